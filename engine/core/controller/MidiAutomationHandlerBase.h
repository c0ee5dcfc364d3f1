#pragma once

#include "engine/core/controller/CustomStateManager.h"
#include "engine/core/controller/MPEListenerList.h"

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
class NorvoEvent;
class Processor;

/** The MIDI-learn table as the controller sees it: a user-preset state ("MidiAutomation") that
    the preset loader restores after the module tree stands, and the holder of the instance's
    MPE data. The plug-in processor makes the handler and hands it to the controller. */
class MidiAutomationHandlerBase : public UserPresetStateManager
{
public:
    // The tree the preset loader keeps while it builds the modules (invalid for none); exports
    // return it meanwhile.
    virtual void setPendingTree (const juce::ValueTree& v) = 0;
    virtual juce::ValueTree getPendingTree() const = 0;

    // Applies a controller event to the learned entries of its number and answers whether it
    // is consumed. Audio thread: reads the table without a lock and allocates nothing.
    virtual bool applyControllerEvent (const NorvoEvent& e) = 0;

    // Takes the entries of the module and the modules below it out of what the audio thread
    // reads, before they are deleted. Any thread but the audio thread.
    virtual void removeEntriesOf (const Processor&) {}

    // The MPE data, as its listeners and as the state stored beside the learn table ("MPEData").
    virtual MPEListenerList& getMPEData() = 0;
    virtual UserPresetStateManager& getMPEState() = 0;

    // Whether changes made on the calling thread go on to the host: false while a learned
    // controller sets its targets on it. Any thread, the audio thread too.
    virtual bool isForwardingToHost() const noexcept = 0;
};
} // namespace norvo
