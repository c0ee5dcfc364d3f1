#pragma once

#include "engine/data/WaveformBroadcaster.h"
#include "ui/toolkit/displays/RingBufferComponentBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace norvo
{
class Processor;

/** One waveform of a module as a line across the component, filled towards the middle: a value
    of +1 lies one pixel below the top edge, -1 one pixel above the bottom. The values come from
    the module's waveform broadcaster, which tells the display when they change, or from an
    attached ring buffer, whose first channel is drawn. The path has one point per pixel column
    whatever the number of values, and the drawing is cached. The display keeps its own copy of
    the values, so a module that replaces its table leaves nothing dangling. Message thread. */
class WaveformComponent : public juce::Component, public RingBufferComponentBase, private WaveformBroadcaster::Listener
{
public:
    /** A display of the broadcaster's waveform at the index (-1 shows waveform 0); without a
        broadcaster it shows what an attached ring buffer holds. */
    explicit WaveformComponent (WaveformBroadcaster* broadcaster = nullptr, int index = -1);
    ~WaveformComponent() override;

    int getWaveformIndex() const noexcept { return index; }

    /** The values to draw, copied, with the gain each is drawn with; rebuilds the path. */
    void setTableValues (const float* values, int numValues, float normaliseFactor);

    /** Reads the broadcaster's values for this display's index again. */
    void updateFromBroadcaster();

    int getNumTableValues() const noexcept { return (int) values.size(); }
    const juce::Path& getPath() const noexcept { return path; }

    void refresh() override;
    juce::Colour getColourForAnalyserBase (int colourId) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct HeldBroadcaster;

    void waveformChanged (WaveformBroadcaster& source) override;
    void rebuildPath();

    int index = 0;
    bool madeForBroadcaster = false, isModule = false;
    // A broadcaster that is a module is read only while held as a job on the module: a script's
    // builder may delete it on its thread, and its weak reference would still name it while the
    // module's own parts are already gone.
    juce::WeakReference<Processor> module;
    juce::WeakReference<WaveformBroadcaster> broadcaster;
    std::vector<float> values;
    float normalise = 1.0f;
    juce::Path path;

    JUCE_DECLARE_NON_COPYABLE (WaveformComponent)
};
} // namespace norvo
