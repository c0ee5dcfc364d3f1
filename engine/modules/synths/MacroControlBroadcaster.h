#pragma once

#include "engine/core/controller/MacroConnectionOwner.h"
#include "engine/core/processors/RestorableObject.h"
#include "engine/core/threading/LockedTarget.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/modules/control/RangeMapping.h"
#include "engine/modules/control/ValueToTextConverter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <functional>
#include <vector>

namespace norvo
{
class Processor;
class CustomAutomationModel;
class MainController;

/** The macro slots of a container chain: eight, each with a name, a value from 0 to 127 and the
    module attributes (or custom automation slots) it drives, stored as "macro_controls". Only
    the master chain's slots are used.
*/
class MacroControlBroadcaster : public MacroConnectionOwner
{
public:
    static constexpr int numMacros = 8;

    /** Whether the calling thread is driving a macro slot's connections now, so that what they
        set can name the macro as its source. Any thread, the audio thread too. */
    static bool isApplyingMacroOnThisThread() noexcept { return macroDepthHere > 0; }

    /** Told when a slot gains or loses a connection. */
    class MacroConnectionListener
    {
    public:
        virtual ~MacroConnectionListener() { masterReference.clear(); }
        virtual void macroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (MacroConnectionListener)
    };

    using Range = RangeMapping::Range;

    /** One connection of a slot to a module attribute or a custom automation slot. The module is
        held weakly: a module that is gone makes the connection inert until it is removed. A
        read-only connection belongs to the macro: its writes are announced to the attribute's
        listeners, and a control bound to it does not write back into the macro. */
    class MacroControlledParameterData : public RestorableObject
    {
    public:
        MacroControlledParameterData() = default;
        explicit MacroControlledParameterData (MacroControlBroadcaster* owner) : broadcaster (owner) {}
        MacroControlledParameterData (const MacroControlledParameterData&) = default;
        MacroControlledParameterData& operator= (const MacroControlledParameterData&) = default;

        juce::ValueTree exportAsValueTree() const override;

        /** Reads a "controlled_parameter" tree, finds the module by its id below the owning chain,
            and points the index at the stored name when the attribute at the index has another. */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        /** The target value for a slot value of 0 to 127: mapped through the sub-range and snapped
            to its step. */
        double getTargetValue (float macroValue) const noexcept;

        /** Writes the slot value to the target. Any thread: allocates nothing. */
        void applyValue (float macroValue, CustomAutomationModel* model) const;

        Processor* getProcessor() const noexcept { return controlledProcessor.get(); }

        juce::String id;
        int parameter = -1;
        juce::String parameterName;
        ValueToTextConverter converter;
        juce::WeakReference<Processor> controlledProcessor;
        Range fullRange { RangeMapping::makeRange (0.0, 1.0) };
        Range parameterRange { RangeMapping::makeRange (0.0, 1.0) };
        bool inverted = false;
        bool readOnly = true;
        bool isCustomAutomation = false;

    private:
        MacroControlBroadcaster* broadcaster = nullptr;
    };

    class MacroControlData : public RestorableObject
    {
    public:
        MacroControlData (int index, MacroControlBroadcaster& owner);

        int getMacroIndex() const noexcept { return macroIndex; }
        const juce::String& getMacroName() const noexcept { return macroName; }
        void setMacroName (const juce::String& newName) { macroName = newName; }
        float getCurrentValue() const noexcept { return currentValue.load(); }
        int getMidiController() const noexcept { return midiController; }

        /** Stores the value unclamped and drives every connection; while it does,
            isApplyingMacroOnThisThread() is true on the calling thread. Any thread: takes only
            the read side of the slot's lock and allocates nothing. */
        void setValue (float newValue);

        int getNumParameters() const;

        /** A copy of the connection at that position; an empty record outside the list. */
        MacroControlledParameterData getParameter (int position) const;

        /** The position of the first connection to that module and index, or -1. */
        int findParameterIndex (const Processor* p, int parameterIndex) const;

        /** Appends a read-only connection and announces it; in exclusive macro mode only the first
            connection stays beside it. */
        void addParameter (Processor* p, int parameterIndex, const juce::String& parameterName,
                           const ValueToTextConverter& converter, const Range& range, bool isCustomAutomation,
                           juce::NotificationType n = juce::sendNotificationSync);

        /** Removes the first connection with that name: a custom automation connection by the slot
            that has the name as its id, any other by parameter name and, when given, module. */
        void removeParameter (const juce::String& name, const Processor* p = nullptr);

        /** Removes the connections at those positions under the write lock and announces each
            removal asynchronously; positions outside the list are ignored. */
        void removeParameterEntries (const juce::Array<int>& positions);

        /** Removes every connection to the module; with null, those whose module is gone. */
        void removeAllParametersOfProcessor (Processor* p);

        /** Finds and takes out the connections the test picks (given each one's position), at
            most the limit of them (-1: all), in one write section, so that a removal on another
            thread meanwhile cannot make a found position name another connection; then announces
            each removal asynchronously. */
        void removeParametersWhere (const std::function<bool (int, const MacroControlledParameterData&)>& picks, int limit = -1);

        /** Changes the connection at that position under the write lock; the macro table edits
            sub-range, inversion and the read-only flag this way. */
        void editParameter (int position, const std::function<void (MacroControlledParameterData&)>& edit);

        /** Sets the read-only flag of the connection at that position under the write lock, then
            announces the connection again, asynchronously: a control bound to it takes its
            writable state from the flag. */
        void setParameterReadOnly (int position, bool shouldBeReadOnly);

        juce::ValueTree exportAsValueTree() const override;

        /** Name (unless the interface names the macros), value and controller from a "macro"
            tree, and its children as the new connections; announces nothing. */
        void restoreFromValueTree (const juce::ValueTree& v) override;

    private:
        // Whether the calling thread is walking this slot's connections: a change of them then
        // waits in the deferred list for the walk's end.
        bool isWalkedHere() const noexcept;

        MacroControlBroadcaster& parent;
        const int macroIndex;
        mutable SpinReadWriteLock parameterLock;
        juce::String macroName;
        std::atomic<float> currentValue { 0.0f };
        int midiController = -1;
        juce::OwnedArray<MacroControlledParameterData> controlledParameters;

        JUCE_DECLARE_NON_COPYABLE (MacroControlData)
    };

    /** ownerChain is the chain that derives from the broadcaster. */
    explicit MacroControlBroadcaster (Processor& ownerChain);
    ~MacroControlBroadcaster() override;

    /** The slot, or null outside 0 to 7. */
    MacroControlData* getMacroControlData (int index) const noexcept { return macroControls[index]; }
    int getNumMacroControls() const noexcept { return numMacros; }

    /** Removes the module's connections from every slot. */
    void removeConnectionsOfProcessor (Processor* p) override;

    /** Connects the attribute of the module with that id (searched from the chain down) to the
        slot, after taking it from every slot that drove it. Unknown ids do nothing. */
    void addControlledParameter (int macroIndex, const juce::String& moduleId, int parameterIndex,
                                 const juce::String& parameterName, const ValueToTextConverter& converter,
                                 const Range& range);

    /** The first slot with a connection to that module attribute, or -1. */
    int getMacroIndexForParameter (const Processor* p, int parameterIndex) const;

    /** The first slot with a custom automation connection to the slot of that id, or -1. */
    int getMacroIndexForCustomAutomation (const juce::String& automationId) const;

    void addMacroConnectionListener (MacroConnectionListener* l);
    void removeMacroConnectionListener (MacroConnectionListener* l);

    /** Tells the listeners about one connection: at once on the calling thread (sync), later on
        the message thread (async, dropped when the broadcaster or the module went away) or not
        at all. Listeners are called from a copy of the list, outside its lock. */
    void sendMacroConnectionChangeMessage (int macroIndex, Processor* p, int parameterIndex, bool wasAdded,
                                           juce::NotificationType n);

    /** Announces every current connection as added or removed, later on the message thread. */
    void sendMacroConnectionChangeMessageForAll (bool wasAdded);

    /** Appends the "macro_controls" tree to the parent. */
    void saveMacrosToValueTree (juce::ValueTree& parent) const;

    /** Restores the slots from a "macro_controls" child of the tree, if there is one: the old
        connections are announced as removed, the new ones as added, and each slot's value is
        applied to its new connections; with alsoLoadValues the stored values again after that. */
    void restoreMacrosFromPreset (const juce::ValueTree& tree, bool alsoLoadValues);

    /** Sets each slot to the value stored in a "macro_controls" child of the tree. */
    void loadMacroValuesFromValueTree (const juce::ValueTree& tree);

    /** Sends the chain's "macros changed" notification, asynchronously. */
    void sendMacroChangeMessage();

    /** The slot that the next touched control joins, -1 for none. Message thread. */
    void setMacroLearnIndex (int slotIndex) noexcept { macroLearnIndex = slotIndex; }
    int getMacroLearnIndex() const noexcept { return macroLearnIndex; }

    Processor& getOwnerChain() const noexcept { return ownerChain; }

    /** The owning chain's controller; null for a chain outside a controller. */
    MainController* getMainController() const noexcept;

private:
    Processor& ownerChain;
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<MacroConnectionListener>> connectionListeners;
    juce::OwnedArray<MacroControlData> macroControls;
    int macroLearnIndex = -1;
    inline static thread_local int macroDepthHere = 0;

    // The slots whose connections the calling thread is driving, outermost first: a connection
    // that adds to or removes from one of them while it is walked waits for the walk's end, in
    // the deferred list, as the walk holds the slot's read side.
    static constexpr int maxWalkDepth = 8;
    inline static thread_local std::array<const MacroControlData*, maxWalkDepth> walkedHere {};
    inline static thread_local std::vector<std::function<void()>> deferredHere;

    // Whether this thread deferred a change: the list is first touched only then, since a thread's
    // first touch of it registers its destructor, which allocates (the audio thread drives slots).
    inline static thread_local bool deferredAny = false;

    // The announcements posted to the message thread find the broadcaster through this: a
    // container chain may go on a builder's thread while one runs.
    LockedTarget<MacroControlBroadcaster> messageThreadTarget { *this };
};

} // namespace norvo
