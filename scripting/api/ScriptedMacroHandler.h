#pragma once

#include "engine/core/updates/ClosableAsyncUpdate.h"
#include "engine/modules/synths/MacroControlBroadcaster.h"
#include "norvoscript/SharedCallbackSlot.h"

namespace norvo::ScriptingObjects
{
/** "MacroHandler": every connection of the eight macro slots as one list of JSON objects
    ("MacroIndex", "Processor", "Attribute", ranges, "Inverted", "CustomAutomation" and the
    value-to-text "converter"), read and replaced as a whole, and a script function that hears
    of every change once per message-thread turn.

    The methods run on the calling script's thread; changes reach the function through the
    message thread and then the scripting thread.
*/
class ScriptedMacroHandler : public ConstScriptingObject,
                             public MacroControlBroadcaster::MacroConnectionListener
{
public:
    explicit ScriptedMacroHandler (Processor* owner);
    ~ScriptedMacroHandler() override;

    juce::Identifier getObjectName() const override { return "MacroHandler"; }

    juce::var getMacroDataObject() const;

    /** Replaces every connection by the list's; anything but a list keeps them. Elements with a
        bad slot, module or custom automation id are skipped. */
    void setMacroDataFromObject (const juce::var& list);
    void setUpdateCallback (const juce::var& f);
    void setExclusiveMode (bool shouldBeExclusive);

    void macroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) override;

private:
    MacroControlBroadcaster* getBroadcaster() const;
    void tellUpdateCallback();

    // Set on the script's thread, called from the message thread's update.
    SharedCallbackSlot updateCallback;

    // The script's variable may hold it last on the script's thread: a message-thread call under
    // way is waited for before anything of it goes.
    ClosableAsyncUpdate update { [this] { tellUpdateCallback(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptedMacroHandler)
};
} // namespace norvo::ScriptingObjects
