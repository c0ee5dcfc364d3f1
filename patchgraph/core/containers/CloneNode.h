#pragma once

#include "patchgraph/core/containers/NodeContainer.h"
#include "engine/core/threading/PublishedList.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "engine/core/updates/ValueTreeListeners.h"

#include <atomic>
#include <thread>

namespace patchgraph
{
/** How the running clones of a clone container share the signal. */
enum class CloneProcessType
{
    Serial = 0, // one after another, in place
    Parallel,   // each from silence, summed onto the input
    Copy,       // each from a copy of the input, summed in place of it
    Dynamic     // chosen at run time by "SplitSignal"
};

namespace wrap
{
/** The running clone count of a clone container, for the nodes that fan values out to its
    clones. Listeners are held weakly and told the count at once and on every change. The count
    changes on any thread, the audio thread too, while the message thread registers listeners:
    the list is published whole, so a walk never waits and never sees a half-changed list. */
class clone_manager
{
public:
    /** Told the running clone count. */
    class Listener
    {
    public:
        virtual ~Listener();
        virtual void numClonesChanged (int newCount) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    virtual ~clone_manager();

    /** Message thread. */
    void addListener (Listener* l);

    /** Message thread: the listener hears no more counts once this returns. */
    void removeListener (Listener* l);

    virtual int getTotalNumClones() const = 0;
    int getNumClones() const noexcept { return runningClones.load(); }

protected:
    void setNumRunning (int n);

private:
    std::atomic<int> runningClones { 1 };
    norvo::PublishedList<Listener> listeners;
};
} // namespace wrap

/** "container.clone": a row of structurally equal child containers, the clones, of which the
    first "NumClones" run; the rest are bypassed. "SplitSignal" says how they share the signal
    (serial, parallel or copy). Edits of parameters, properties and connections made inside one
    clone are copied to the same place in every other clone, and a clone that differs in
    structure is error 22 (the clones keep running). "DisplayedClones" ("1-3;5") picks the
    clones the editor shows.

    Tree edits run on the thread that makes them (the listeners are synchronous). A new
    "SplitSignal" is sized off the audio thread: at once on the message thread, else shortly
    after from there; meanwhile the clones run as prepared. Bypassed, only the first clone runs.
    Audio thread: no allocation, no lock; blocks longer than prepared go in prepared pieces.
*/
class CloneNode : public SerialNode,
                  public wrap::clone_manager
{
public:
    static constexpr int maxClones = 16;
    static constexpr int maxDuplicates = 128;
    static constexpr juce::uint32 frameColour = 0xFF949494;

    CloneNode (DspNetwork* network, juce::ValueTree data);
    ~CloneNode() override;

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new CloneNode (network, data); }

    juce::String getDescriptionText() const override { return "An array of equal nodes with dynamic resizing"; }
    ParameterSpecList getParameterSpecs() const override;
    bool usesFixedParameters() const override { return true; }

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData&) override {}
    void processEvent (norvo::NorvoEvent& e) override;
    void reset() override;

    int getTotalNumClones() const override { return childList.size(); }
    CloneProcessType getProcessType() const noexcept { return (CloneProcessType) preparedType.load(); }

    /** "NumClones", from any thread: clones 1 to the value run, the rest are bypassed. */
    static void setNumClones (void* obj, double value);

    /** "SplitSignal", from any thread: Serial, Parallel or Copy. */
    static void setSplitSignal (void* obj, double value);

    /** The clones the editor shows, bit i for clone i + 1. */
    const juce::BigInteger& getDisplayedClones() const noexcept { return displayedClones; }
    // From the shown copy of the tree (see NodeBase::getShownProperty). Message thread.
    juce::BigInteger getShownDisplayedClones() const;
    // A "DisplayedClones" text ("1, 3-5") as bits, only clones below numExisting; clone 1 when none.
    static juce::BigInteger parseDisplayedClones (const juce::var& value, int numExisting);

    /** The number a count typed for "duplicate" stands for: its leading digits, at most 128;
        0 for a cancelled box or a text without leading digits. */
    static int parseCloneCount (const juce::String& answer);

    /** Message thread, the toolbar's "duplicate" once it has the answer: the first clone and
        count - 1 copies of it with new ids, in one step under the network's lock. A count
        below 1 changes nothing. */
    void duplicateClones (int count);

    /** Message thread, the toolbar's "delete": only the first clone is left. */
    void deleteClones() { duplicateClones (1); }

    /** Message thread, the toolbar's "hide": whether the editor shows every clone. */
    void setShowClones (bool shouldShowAll);

    /** Whether two node trees have the same factory paths all the way down. */
    static bool sameNodeStructure (const juce::ValueTree& a, const juce::ValueTree& b);

    /** The tree at the place of tree in every clone, its own included, in clone order; an
        invalid tree where a clone has nothing there, none when tree is not inside a clone.
        cloneIndex receives the clone that holds tree (-1 for none). */
    juce::Array<juce::ValueTree> collectCloneTrees (const juce::ValueTree& tree, int& cloneIndex) const;

    /** Told the clone container itself after every structure check. */
    norvo::LambdaBroadcaster<NodeBase*> cloneChangeBroadcaster;

private:
    struct SplitUpdater : public norvo::LockfreeAsyncUpdater
    {
        explicit SplitUpdater (CloneNode& o);
        ~SplitUpdater() override { cancelAndWait(); }
        void handleAsyncUpdate() override { owner.applySplitSignal(); }
        CloneNode& owner;
    };

    void applySplitSignal();
    void processSplit (BlockData& data, int numRunning);
    int getNumRunning() const noexcept;

    void updateNumClonesRange();
    void checkValidClones (const juce::ValueTree& child, bool wasAdded);
    void reportStructureErrors();
    void syncCloneProperty (const juce::ValueTree& tree, const juce::Identifier& id);
    void syncCloneConnections (const juce::ValueTree& child, bool wasAdded);
    void updateDisplayedClones (const juce::var& value);

    // The trees at the same place as tree in every other clone.
    juce::Array<juce::ValueTree> collectCounterparts (const juce::ValueTree& tree) const;
    juce::Array<int> getPathBelowNodes (juce::ValueTree tree) const;

    juce::UndoManager* getUndoManager();

    std::atomic<int> requestedType { (int) CloneProcessType::Copy }, preparedType { (int) CloneProcessType::Copy };
    SplitUpdater splitUpdater { *this };

    // The thread inside prepare: the values it sends itself are read by that prepare.
    std::atomic<std::thread::id> preparingThread {};

    // Sized in prepare: channels x prepared block size each.
    juce::AudioBuffer<float> scratch, inputCopy;
    int preparedBlockSize = 0;

    juce::BigInteger displayedClones;
    norvo::valuetree::ChildListener cloneListListener;
    norvo::valuetree::RecursivePropertyListener valueSync, layoutSync, dataSync;
    norvo::valuetree::RecursiveTypedChildListener structureListener, connectionListener;
    norvo::valuetree::PropertyListener displayedListener;
    juce::Array<juce::Identifier> propertySyncGuard;
    bool connectionSyncGuard = false;
    bool replayingStoredClones = false;
};
} // namespace patchgraph
