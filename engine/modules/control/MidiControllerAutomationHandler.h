#pragma once

#include "engine/core/controller/MidiAutomationHandlerBase.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "engine/core/updates/SafeChangeBroadcaster.h"
#include "engine/modules/control/RangeMapping.h"
#include "engine/modules/control/ValueToTextConverter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace norvo
{
class MainController;
class Processor;

/** The instance's MIDI-learn table: which controller number drives which module attribute,
    custom automation slot or macro slot, over which range, skew, step and direction. Stored as
    "MidiAutomation" in the master chain's state and in user presets. It holds the instance's
    MPE data. Listeners hear of every restore and clear.
*/
class MidiControllerAutomationHandler : public MidiAutomationHandlerBase,
                                        public SafeChangeBroadcaster
{
public:
    class MPEData;

    /** One learned connection. Two entries are the same connection when they target the same
        module (or both none) and attribute. */
    struct AutomationData : public RestorableObject
    {
        using Range = RangeMapping::Range;

        /** A "Controller" tree; requires the module to exist. */
        juce::ValueTree exportAsValueTree() const override;

        /** Reads a "Controller" tree, finding the module by id below the master chain. */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        /** Back to a default entry; the last value stays. */
        void clear();

        /** Compares the modules inside the module gate, where their weak references are cleared:
            either entry may be a copy kept outside the table. Not for the audio thread. */
        bool isSameConnection (const AutomationData& other) const;

        /** Whether the entry has a target to drive: a macro slot, or a module with the attribute
            (or the custom automation slot) it names. */
        bool hasTarget() const noexcept;

        /** Sets the module the entry drives (null for none). */
        void setModule (Processor* p);

        MainController* mainController = nullptr;
        juce::WeakReference<Processor> processor;
        // The same module for the audio thread, which may not read a weak reference another thread
        // clears: an entry leaves the table before its module goes (removeEntriesOf), so while the
        // entry is in the table its module is whole.
        Processor* module = nullptr;
        int attribute = -1;
        Range parameterRange { RangeMapping::makeRange (0.0, 1.0) };
        Range fullRange { RangeMapping::makeRange (0.0, 1.0) };
        float lastValue = -1.0f;
        int macroIndex = -1;
        int ccNumber = -1;
        bool inverted = false;
        bool used = false;
        ValueToTextConverter textConverter;

        /** What the last restore could not read, for the report. */
        juce::String problem;
    };

    explicit MidiControllerAutomationHandler (MainController& mc);
    ~MidiControllerAutomationHandler() override;

    /** The pending tree while a preset's modules are built, else the used entries whose module
        exists, controller 0 to 127, each list in order. */
    juce::ValueTree exportAsValueTree() const override;

    /** Replaces the table with the entries of a "MidiAutomation" tree. Children of another type,
        with wrong types, controllers outside 0 to 127 or already listed for their controller are
        skipped; entries that reach no target are kept inert. Both are reported on the console.
        The listeners hear of it before it returns while the host restores the instance's
        state, asynchronously otherwise. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getUserPresetStateId() const override { return midiAutomationId; }
    void resetUserPresetState() override { clear(); }

    void setPendingTree (const juce::ValueTree& v) override;
    juce::ValueTree getPendingTree() const override;

    /** Drives the targets of the controller's active entries with the host-forwarding flag
        cleared: the host does not hear what a controller sets. Consumed when one was driven and
        consumeAutomatedControllers is set. Audio thread: no lock, no allocation. */
    bool applyControllerEvent (const NorvoEvent& e) override;

    /** Takes the entries of the module and of the modules below it out of the table, under the
        audio lock, so the audio thread reaches none of them once this returns. */
    void removeEntriesOf (const Processor& module) override;

    MPEListenerList& getMPEData() override;
    UserPresetStateManager& getMPEState() override;
    MPEData& getMPEDataObject() noexcept { return *mpeData; }

    /** Empties the table under the audio lock and tells the listeners asynchronously. */
    void clear();

    /** A copy of the n-th entry in table order, used or not; a default entry out of range. Read,
        as the count and the copies below, from the table as last swapped in, without the audio
        lock, so a paint never waits for a block that holds it (an export's). Not the audio thread. */
    AutomationData getDataFromIndex (int n) const;
    int getNumEntries() const;

    /** Copies of every entry in table order, from one table swapped in. */
    std::vector<AutomationData> getEntries() const;

    /** Edits of the n-th entry in table order. The table is copied, the copy changed and swapped
        in under the audio lock, so the audio thread never reads an entry half written and never
        frees one; a table another thread swapped in meanwhile is edited in its turn, never
        replaced by the old copy. With an expected entry (a copy read earlier), only an entry n
        with its controller and target is edited. False when there is no such entry n. The
        listeners hear nothing: the next controller message uses the new values. Message thread. */
    bool setEntryRange (int n, const AutomationData::Range& newRange, const AutomationData* expected = nullptr);
    bool setEntryInverted (int n, bool shouldBeInverted, const AutomationData* expected = nullptr);
    bool setEntryConverter (int n, const ValueToTextConverter& newConverter, const AutomationData* expected = nullptr);

    /** Removes the n-th entry alone: another controller learned for the same target stays. The
        listeners hear of it asynchronously. False when there is no entry n (or none like the
        expected one). Message thread. */
    bool removeEntry (int n, const AutomationData* expected = nullptr);

    bool isAnyActive() const noexcept { return anyActive.load(); }

    /** Learn mode: the next controller that arrives drives this target over the full range the
        control shows, and is consumed. The target waits in the unlearned entry; another call
        replaces it. Message thread. */
    void setUnlearnedData (Processor* p, int attribute, const AutomationData::Range& range, const ValueToTextConverter& converter);

    /** Leaves learn mode without learning. Message thread. */
    void deactivateMidiLearning();

    /** Whether a target waits for its controller. Any thread. */
    bool isLearning() const noexcept { return learning.load(); }

    /** Whether this target is the one that waits for its controller. Message thread. */
    bool isLearning (const Processor* p, int attribute) const;

    /** The controller that drives the target, or -1, read as getDataFromIndex reads. Message thread. */
    int getMidiControllerNumber (const Processor* p, int attribute) const;

    /** Forgets every controller of the target; false when none drove it. The listeners hear of
        it asynchronously. Message thread. */
    bool removeMidiControlledParameter (const Processor* p, int attribute);

    /** The instance's host-forwarding flag: whether changes of interface controls made on the
        calling thread go on to the host's parameters. True but while a
        ScopedHostForwardingSuspender of this thread stands. Any thread, the audio thread too. */
    bool isForwardingToHost() const noexcept override;

    /** Clears the host-forwarding flag for the calling thread while it stands (a learned
        controller while it sets its targets) and puts the previous value back; changes that
        other threads make meanwhile still reach the host. While another thread holds the flag
        cleared it leaves it to that thread. Any thread, the audio thread too: allocates nothing. */
    class ScopedHostForwardingSuspender
    {
    public:
        explicit ScopedHostForwardingSuspender (MidiControllerAutomationHandler& handler) noexcept;
        ~ScopedHostForwardingSuspender();

    private:
        MidiControllerAutomationHandler& owner;
        bool cleared = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedHostForwardingSuspender)
    };

    // Settings of the learning interface, set by scripts.
    std::atomic<bool> exclusiveMode { false };
    std::atomic<bool> consumeAutomatedControllers { true };

    /** The name the learn menus give controllers and the display names of their numbers. A
        script sets them on its own thread while menus read them on the message thread: both
        take the settings' lock. Any thread but the audio thread. */
    void setControllerNumberNames (const juce::String& label, const juce::StringArray& names);
    juce::String getControllerNameLabel() const;
    juce::StringArray getControllerNames() const;

    /** The controller numbers the learn menus offer. Any thread but the audio thread. */
    void setPopupControllers (const juce::BigInteger& numbers);
    juce::BigInteger getPopupControllers() const;

private:
    mutable juce::CriticalSection learnMenuLock;
    juce::StringArray controllerNames;
    juce::String controllerNameLabel { "MIDI CC" };
    juce::BigInteger popupControllers;

    using Table = std::array<juce::Array<AutomationData>, 128>;

    void swapInTable (Table& newTable);

    // Under the audio lock, with the table just swapped in: the readers' copy of it becomes
    // that one's, made by the caller outside the lock; the old copy goes back in entries.
    using Entries = std::shared_ptr<const std::vector<AutomationData>>;
    static Entries listInOrder (const Table& t);
    void publish (Entries& entries);
    Entries getPublished() const;

    // Moves the entry's target to where the controller value (0 to 127) puts it. Allocates
    // nothing and takes no lock.
    void applyControllerValue (AutomationData& a, int value);

    // Copies the table, lets the edit change the n-th entry's list at the entry's position and
    // swaps the copy in; false, and nothing swapped, when there is no entry n or it is not the
    // expected one.
    bool editEntry (int n, const AutomationData* expected, const std::function<void (juce::Array<AutomationData>&, int)>& edit);

    // Copies the table, lets the change work on the copy and swaps it in, unless another swap
    // came between: then it starts again from that table. False when the change declines.
    bool changeTable (const std::function<bool (Table&)>& change);

    // Enters the learned controller into the table, on the message thread.
    struct LearnCompleter : public LockfreeAsyncUpdater
    {
        explicit LearnCompleter (MidiControllerAutomationHandler& h);
        ~LearnCompleter() override { cancelAndWait(); }
        void handleAsyncUpdate() override;
        MidiControllerAutomationHandler& handler;
    };

    MainController& mainController;
    mutable juce::CriticalSection pendingLock;
    juce::ValueTree pendingTree;
    std::unique_ptr<MPEData> mpeData;
    std::atomic<bool> anyActive { false };
    // The thread that holds the host-forwarding flag cleared, or null.
    std::atomic<juce::Thread::ThreadID> hostForwardingSuspendedOn { nullptr };
    Table automationData;
    // Counts the swaps, under the audio lock: a change copied from an older table starts again.
    juce::uint64 tableGeneration = 0;
    // The table's entries in order, as last swapped in, for the readers off the audio thread.
    mutable juce::SpinLock publishedLock;
    Entries published = std::make_shared<const std::vector<AutomationData>>();
    AutomationData unlearnedData;
    // Set while the unlearned entry waits; the audio thread takes it with a controller number.
    std::atomic<bool> learning { false };
    std::atomic<int> learnedController { -1 };
    std::atomic<int> learnedValue { 0 };
    std::unique_ptr<LearnCompleter> learnCompleter;

    JUCE_DECLARE_NON_COPYABLE (MidiControllerAutomationHandler)
};
} // namespace norvo
