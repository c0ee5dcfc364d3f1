#pragma once

#include "engine/core/controller/MacroConnectionOwner.h"
#include "engine/core/threading/SpinReadWriteLock.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace norvo
{
class Processor;

/** The macro slots of a container chain: eight, each with a name, a value and the module
    parameters it is connected to, stored as "macro_controls". Only the master chain's slots
    are used.
*/
class MacroControlBroadcaster : public MacroConnectionOwner
{
public:
    static constexpr int numMacros = 8;

    /** Told when a slot gains or loses a connection. */
    class MacroConnectionListener
    {
    public:
        virtual ~MacroConnectionListener() { masterReference.clear(); }
        virtual void macroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (MacroConnectionListener)
    };

    /** One connection of a slot to a module attribute. The module is held weakly: a module that
        is gone makes the connection inert until it is removed. */
    struct MacroControlledParameterData
    {
        juce::WeakReference<Processor> controlledProcessor;
        juce::String id;
        int parameter = -1;
        juce::String parameterName;
    };

    class MacroControlData
    {
    public:
        MacroControlData (int index, MacroControlBroadcaster& owner);

        int getMacroIndex() const noexcept { return macroIndex; }

        int getNumParameters() const;

        /** A copy of the connection at that position; an empty record outside the list. */
        MacroControlledParameterData getParameter (int position) const;

        /** Appends a connection to a module attribute and announces it. */
        void addParameter (Processor* p, int parameterIndex, const juce::String& parameterName,
                           juce::NotificationType n = juce::sendNotificationSync);

        /** Removes the connections at those positions under the write lock and announces each
            removal asynchronously; positions outside the list are ignored. */
        void removeParameterEntries (const juce::Array<int>& positions);

        /** Removes every connection to the module; with null, those whose module is gone. */
        void removeAllParametersOfProcessor (Processor* p);

        /** Back to a fresh slot: "Macro n", value 0, no connections, nothing announced. */
        void resetToDefault();

        juce::String name;
        float value = 0.0f;

    private:
        MacroControlBroadcaster& parent;
        const int macroIndex;
        mutable SpinReadWriteLock parameterLock;
        juce::OwnedArray<MacroControlledParameterData> controlledParameters;

        JUCE_DECLARE_NON_COPYABLE (MacroControlData)
    };

    MacroControlBroadcaster();
    ~MacroControlBroadcaster() override;

    MacroControlData& getMacroControlData (int index) noexcept { return *macroControls.getUnchecked (juce::jlimit (0, numMacros - 1, index)); }
    int getNumMacroControls() const noexcept { return numMacros; }

    /** Removes the module's connections from every slot. */
    void removeConnectionsOfProcessor (Processor* p) override;

    void addMacroConnectionListener (MacroConnectionListener* l);
    void removeMacroConnectionListener (MacroConnectionListener* l);

    /** Tells the listeners about one connection: at once on the calling thread (sync), later on
        the message thread (async, dropped when the broadcaster or the module went away) or not
        at all. */
    void sendMacroConnectionChangeMessage (int macroIndex, Processor* p, int parameterIndex, bool wasAdded,
                                           juce::NotificationType n);

    /** Appends the "macro_controls" tree to the parent. */
    void saveMacrosToValueTree (juce::ValueTree& parent) const;

    /** Restores the slots from a "macro_controls" child of the tree, if there is one. */
    void loadMacrosFromValueTree (const juce::ValueTree& parent);

private:
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<MacroConnectionListener>> connectionListeners;
    juce::OwnedArray<MacroControlData> macroControls;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MacroControlBroadcaster)
};

} // namespace norvo
