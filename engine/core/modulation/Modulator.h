#pragma once

#include "engine/core/events/NorvoEvent.h"
#include "engine/core/modulation/Modulation.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{

/** The base of every modulator module. The chain that holds it hands it every event of the
    owning sound generator.

    Modulation is a virtual base: the most derived class constructs it with the mode.
*/
class Modulator : public Processor,
                  public virtual Modulation
{
public:
    Modulator (ProcessorModelHost* controller, const juce::String& moduleId);

    /** Audio thread. */
    virtual void handleNorvoEvent (const NorvoEvent& e) {}

    juce::Colour getColour() const override { return juce::Colour (0xffbe952c); }
};

} // namespace norvo
