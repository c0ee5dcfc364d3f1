#pragma once

#include "engine/core/updates/SafeChangeBroadcaster.h"
#include "norvoscript/SharedCallbackSlot.h"

namespace norvo
{
class MidiControllerAutomationHandler;

namespace ScriptingObjects
{
/** "MidiAutomationHandler": the instance's MIDI-learn table as a list of JSON objects, one per
    learned connection with its "Controller" entry's properties, and the settings of the
    learning menu. A script function hears of every change of the table.

    The methods run on the calling script's thread; the change callback is queued for the
    scripting thread once the table's change message reached the message thread.
*/
class ScriptedMidiAutomationHandler : public ConstScriptingObject,
                                      public SafeChangeListener
{
public:
    explicit ScriptedMidiAutomationHandler (Processor* owner);
    ~ScriptedMidiAutomationHandler() override;

    juce::Identifier getObjectName() const override { return "MidiAutomationHandler"; }

    juce::var getAutomationDataObject() const;

    /** Replaces the table; anything but a list keeps it as it is. */
    void setAutomationDataFromObject (const juce::var& list);
    void setControllerNumbersInPopup (const juce::var& numbers);
    void setExclusiveMode (bool shouldBeExclusive);
    void setConsumeAutomatedControllers (bool shouldConsume);
    void setControllerNumberNames (const juce::String& ccName, const juce::var& names);

    /** A function is called at once with the table, then after every change. */
    void setUpdateCallback (const juce::var& f);

    void changeListenerCallback (SafeChangeBroadcaster*) override;

private:
    MidiControllerAutomationHandler* const handler;
    // Set on the script's thread, called from the message thread's change message.
    SharedCallbackSlot updateCallback;
};
} // namespace ScriptingObjects
} // namespace norvo
