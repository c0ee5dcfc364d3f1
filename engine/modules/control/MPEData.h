#pragma once

#include "engine/core/controller/CustomStateManager.h"
#include "engine/core/controller/MPEListenerList.h"
#include "engine/core/processors/Dispatchable.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"

#include <functional>

namespace norvo
{
class MPEModulator;

/** The instance's MPE settings: the mode, the MPE modulators that take part, and the objects
    that follow both. Stored as "MPEData" in the master chain's state and in user presets; a
    restored or reset state is applied on the sample-loading thread, one job after the other,
    each with the tree it was handed. Connections and listeners are guarded by locks of their
    own, and listeners are called from copies, outside them.
*/
class MidiControllerAutomationHandler::MPEData : public MPEListenerList,
                                                 public UserPresetStateManager,
                                                 public Dispatchable
{
public:
    enum class EventType
    {
        ModeChanged = 0,
        ModulatorAdded,
        ModulatorRemoved,
        DataReloaded
    };

    explicit MPEData (MainController& mc);
    ~MPEData() override;

    /** Connects a modulator once and sets its bypass from the mode; tells the other listeners
        later, on the message thread, when n asks for it. */
    void addConnection (MPEModulator* m, juce::NotificationType n = juce::sendNotificationAsync);

    /** Disconnects a connected modulator (bypassing it while it is in the tree) and tells the
        other listeners later; for one that is not connected, tells every listener at once that
        the set of modulators changed. */
    void removeConnection (MPEModulator* m);

    /** Disconnects and bypasses every modulator, then sets every MPE modulator of the tree back
        to its defaults; the mode stays. */
    void reset() override;

    bool contains (const MPEModulator* m) const;
    int getNumConnections() const;
    MPEModulator* getConnection (int index) const;

    /** The connection looked up as a job on it: while the job lives, the modulator found stays
        whole though a script's builder deletes it on its thread; null past the end, or for one
        gone or being deleted. */
    ModuleJobGate::ScopedJob holdConnection (int index) const;

    /** Queues one notification for the message thread; a modulator gone by then drops it. */
    void sendAsyncNotificationMessage (MPEModulator* m, EventType type);

    /** The ids of the tree's MPE modulators that are not connected, in tree order. */
    juce::StringArray getListOfUnconnectedModulators (bool prettyNames) const;

    /** "MPEGlideSlide" becomes "Glide Slide". */
    static juce::String getPrettyName (const juce::String& id);

    juce::ValueTree exportAsValueTree() const override;

    /** Hands a copy of the tree to a job that applies it on the sample-loading thread (at once
        when the caller is that thread or nothing renders). */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getUserPresetStateId() const override { return mpeDataId; }

    /** On the sample-loading thread, after the restores handed over before: resets, turns the
        mode off without telling anyone directly, and sends the mode later. */
    void resetUserPresetState() override;

private:
    struct Data : public Processor::DeleteListener
    {
        explicit Data (MPEData& o) : owner (o) {}
        void processorDeleted (Processor* p) override;

        // A copy of the connections, live or not, in connection order.
        juce::Array<juce::WeakReference<Processor>> getConnections() const;

        MPEData& owner;
        mutable juce::CriticalSection lock;
        juce::Array<juce::WeakReference<Processor>> connections;
    };

    // Runs the change on the sample-loading thread, where restores and resets follow each other.
    void applyOnLoadingThread (std::function<void()> change);
    void applyStoredData (const juce::ValueTree& stored);
    Processor* getMasterChain() const;

    MainController& mainController;
    std::unique_ptr<Data> data;

    JUCE_DECLARE_NON_COPYABLE (MPEData)
};

using MPEData = MidiControllerAutomationHandler::MPEData;
} // namespace norvo
