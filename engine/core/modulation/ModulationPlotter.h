#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo
{
/** What a modulation shows its values in. The engine knows no widgets: the interface's plotter
    implements this and a modulation reaches it through Modulation::setPlotter. addValues runs on
    the audio thread and must neither block nor allocate; the rest runs on the message thread. */
class ModulationPlotter
{
public:
    virtual ~ModulationPlotter() = default;

    virtual void addValues (const float* data, int startSample, int numSamples) = 0;

    // The modulation mode of the watched modulation (Modulation::Mode).
    virtual void setPlotterMode (int modulationMode) = 0;

    virtual void setValueToText (std::function<juce::String (float)> f) = 0;

    // Called by the plotter's destructor, so the modulation forgets it before it goes.
    virtual void setDeletionCallback (std::function<void (ModulationPlotter&)> f) = 0;
};
} // namespace norvo
