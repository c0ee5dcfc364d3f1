/*
 * Checks the life of modules in a modulator chain: creation through the chain's factory, insertion
 * through its handler, removal and deletion, with the notifications and locks each step causes.
 * The host stands in for the controller and can hold back work, so a test steps through deferred
 * jobs first and message jobs second and looks at the state between them. A module belongs to
 * whoever created it until the handler or the async handler takes it over. The later tests cover
 * the factories: their type lists, menus and the constrainers that hide types.
 */
#include "engine/core/tests/ProcessorTestHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace norvo::test
{
namespace
{

// Stores the member count at the moment of each call, which shows whether the chain was told
// before or after its contents changed.
struct RecordingChainListener : Chain::Handler::Listener
{
    explicit RecordingChainListener (Chain::Handler& h) : handler (h) {}

    void chainChanged (int eventType, Processor* p) override
    {
        events.add (eventType);
        membersWhenTold.add (handler.getNumProcessors());
        // A clear passes no single module, so it is logged as "-".
        ids.add (p != nullptr ? p->getId() : juce::String ("-"));
    }

    Chain::Handler& handler;
    juce::Array<int> events;
    juce::Array<int> membersWhenTold;
    juce::StringArray ids;
};

struct RecordingDeleteListener : Processor::DeleteListener
{
    // Several listeners can share one log, so the log also shows the order in which they were
    // told.
    RecordingDeleteListener (juce::StringArray& log, juce::String name) : order (log), label (std::move (name)) {}

    void processorDeleted (Processor* p) override
    {
        order.add (label + ":" + p->getId());
    }

    juce::StringArray& order;
    juce::String label;
};

struct NamedFactory : FactoryType
{
    explicit NamedFactory (juce::StringArray names) : FactoryType (nullptr)
    {
        // The type id is the name without spaces, as in "Item10" for "Item 10", and the last field
        // is the position in the list.
        for (int i = 0; i < names.size(); ++i)
            types.add ({ juce::Identifier (names[i].removeCharacters (" ")), names[i], i });
    }

    Processor* createProcessor (int, const juce::String&) override { return nullptr; }
    const juce::Array<ProcessorEntry>& getTypeNames() const override { return types; }

    juce::Array<ProcessorEntry> types;
};

struct RefuseByPrefix : FactoryType::Constrainer
{
    // The optional flag outlives the constrainer and is set by its destructor, so a test can see
    // when the factory deletes it.
    RefuseByPrefix (juce::String p, bool* deletedFlag = nullptr) : prefix (std::move (p)), deleted (deletedFlag) {}
    ~RefuseByPrefix() override
    {
        if (deleted != nullptr)
            *deleted = true;
    }

    bool allowType (const juce::Identifier& t) override { return ! t.toString().startsWith (prefix); }
    juce::String getDescription() const override { return "no " + prefix; }

    juce::String prefix;
    bool* deleted;
};

class ChainTest : public ::testing::Test
{
protected:
    // The host is declared before the chain because the chain gets its address; members are
    // destroyed in reverse, so the chain goes first.
    ProcessorTestHost host;
    ScopedTestModulatorTypes types;
    ModulatorChain chain { &host, "Chain", 4, Modulation::GainMode, nullptr };

    // Looks the type up in the chain's own factory, so the index fits the chain's current type
    // list. The caller owns the returned module until it is added to a chain or handed to a
    // removal.
    Processor* create (const juce::Identifier& type, const juce::String& id)
    {
        auto* f = chain.getFactoryType();
        return f->createProcessor (f->getProcessorTypeIndex (type), id);
    }
};

} // namespace

TEST_F (ChainTest, ListenersAreToldAfterInsertionBeforeRemovalAndOnClear)
{
    auto& handler = *chain.getHandler();
    RecordingChainListener listener (handler);
    handler.addListener (&listener);

    auto* a = create (ModulatorTypeIds::LFO, "A");
    auto* b = create (ModulatorTypeIds::LFO, "B");
    handler.add (a, nullptr);
    // The second argument is the sibling to insert before; null appends.
    handler.add (b, a);
    EXPECT_EQ (handler.getProcessor (0), b) << "inserted before its sibling";
    EXPECT_FALSE (handler.add (&chain, nullptr)) << "a chain is not its own member";

    handler.remove (a);
    handler.clear();

    // 0 is an insertion, 1 a removal and 3 a clear. The refused attempt to add the chain to itself
    // leaves no event.
    EXPECT_EQ (listener.events, juce::Array<int> ({ 0, 0, 1, 3 }));
    // Insertions are told afterwards, with 1 and then 2 members. The removal still sees 2, and the
    // clear still sees the 1 that is left.
    EXPECT_EQ (listener.membersWhenTold, juce::Array<int> ({ 1, 2, 2, 1 }));
    EXPECT_EQ (listener.ids, juce::StringArray ({ "A", "B", "A", "-" }));
    EXPECT_EQ (handler.getNumProcessors(), 0);
}

TEST_F (ChainTest, NewMembersTakeTheChainsTreeFlagPreparationAndParent)
{
    // The chain is prepared and activated before it has members, so the values checked below can
    // reach the LFO only through the insertion.
    chain.prepareToPlay (48000.0, 256);
    chain.setActiveInTree (true);

    auto* lfo = create (ModulatorTypeIds::LFO, "LFO");
    chain.getHandler()->add (lfo, nullptr);

    EXPECT_TRUE (lfo->isActiveInTree());
    EXPECT_EQ (lfo->getSampleRate(), 48000.0);
    EXPECT_EQ (lfo->getLargestBlockSize(), 256);
    EXPECT_EQ (lfo->getParentProcessor(), &chain);
    EXPECT_EQ (host.lockCounts[(int) ProcessorModelHost::LockType::IteratorLock], 1);
    EXPECT_EQ (host.lockCounts[(int) ProcessorModelHost::LockType::AudioLock], 1);

    // With false the module is taken out but not deleted, so the test deletes it itself.
    chain.getHandler()->remove (lfo, false);
    EXPECT_FALSE (lfo->isActiveInTree());
    delete lfo;
    chain.setActiveInTree (false);
}

TEST_F (ChainTest, ClearAsyncEmptiesAtOnceAndDeletesLaterTellingDeleteListenersLastFirst)
{
    host.mainChain = std::make_unique<ModulatorChain> (&host, "Master", 1, Modulation::GainMode, nullptr);
    // Held jobs wait for runDeferredJobs, which opens a gap between leaving the chain and being
    // deleted.
    host.holdDeferredJobs = true;

    juce::StringArray log;
    RecordingDeleteListener first (log, "first"), second (log, "second");

    auto* a = create (ModulatorTypeIds::LFO, "A");
    chain.getHandler()->add (a, nullptr);
    a->addDeleteListener (&first);
    a->addDeleteListener (&second);
    // The second registration of the same listener is ignored: the log below holds "first:A" once.
    a->addDeleteListener (&first);
    // The weak reference turns null on deletion, so the test can ask about the module without
    // touching freed memory.
    juce::WeakReference<Processor> watch (a);

    chain.getHandler()->clearAsync (&chain);
    EXPECT_EQ (chain.getHandler()->getNumProcessors(), 0);
    EXPECT_TRUE (a->isMarkedForDeletion());
    EXPECT_NE (watch.get(), nullptr);

    // The deferred stage deletes nothing and tells nobody; both happen in the message job.
    host.runDeferredJobs();
    EXPECT_TRUE (log.isEmpty());
    EXPECT_NE (watch.get(), nullptr);

    host.runMessageJobs();
    EXPECT_EQ (log, juce::StringArray ({ "second:A", "first:A" }));
    EXPECT_EQ (watch.get(), nullptr);
}

// A listener told of the deletion may take others off the list or put new ones on: each
// listener still registered when its turn comes is told once, one taken off is not told.
TEST_F (ChainTest, DeleteListenersThatChangeTheListWhileToldAreEachToldOnce)
{
    struct Changer : Processor::DeleteListener
    {
        void processorDeleted (Processor* p) override
        {
            ++calls;

            if (action)
                action (*p);
        }

        int calls = 0;
        std::function<void (Processor&)> action;
    };

    auto* a = create (ModulatorTypeIds::LFO, "A");
    Changer first, second, third;
    // Listeners are registered by address, so each is allocated on its own and stays put while the
    // vector grows.
    std::vector<std::unique_ptr<Changer>> added;

    // Told last first: the third takes the first off and puts new ones on.
    third.action = [&] (Processor& p) {
        p.removeDeleteListener (&first);

        // Forty additions in the middle of the message change the list enough to upset a walk that
        // relied on its size or storage.
        for (int i = 0; i < 40; ++i)
            p.addDeleteListener (added.emplace_back (std::make_unique<Changer>()).get());
    };

    for (auto* l : { &first, &second, &third })
        a->addDeleteListener (l);

    // Sends the message without deleting the module, so the counts can be checked while it still
    // exists.
    a->sendDeleteMessage();

    EXPECT_EQ (third.calls, 1);
    EXPECT_EQ (second.calls, 1);
    EXPECT_EQ (first.calls, 0) << "taken off before its turn";

    for (auto& l : added)
        EXPECT_EQ (l->calls, 0) << "joined after the message began";

    // The module never joined a chain, so the test owns it; it goes while its listeners are still
    // alive.
    delete a;
}

TEST_F (ChainTest, WhileTheControllerGoesDownRemovalDeletesAtOnce)
{
    host.beingDeleted = true;
    juce::StringArray log;
    RecordingDeleteListener listener (log, "l");
    bool callbackRan = false;

    auto* a = create (ModulatorTypeIds::LFO, "A");
    a->addDeleteListener (&listener);
    // No job is run by hand here, so the callback, the listener's message and the deletion must
    // all have happened inside this call.
    host.getGlobalAsyncModuleHandler().removeAsync (a, [&] { callbackRan = true; });

    EXPECT_TRUE (callbackRan);
    EXPECT_EQ (log, juce::StringArray ({ "l:A" }));
    EXPECT_TRUE (host.messageJobs.empty());
    host.beingDeleted = false;
}

TEST_F (ChainTest, AsyncInsertionRunsOnTheScriptingThreadAtOnceAndIsDeferredElsewhere)
{
    struct Counter : Processor::RebuildListener
    {
        void rebuildRequested (bool force) override
        {
            forced = force;
            ++calls;
        }
        int calls = 0;
        bool forced = false;
    };

    Counter counter;
    chain.addRebuildListener (&counter);
    auto& asyncHandler = host.getGlobalAsyncModuleHandler();

    // On the scripting thread the insertion runs within addAsync, so the member count has changed
    // when the call returns.
    host.currentThread = ProcessorModelHost::TargetThread::ScriptingThread;
    auto* a = create (ModulatorTypeIds::LFO, "A");
    asyncHandler.addAsync (a, [&] { chain.getHandler()->add (a, nullptr); });
    EXPECT_EQ (chain.getHandler()->getNumProcessors(), 1);

    host.currentThread = ProcessorModelHost::TargetThread::MessageThread;
    // From the message thread the insertion becomes a deferred job, and holding it back makes the
    // wait visible.
    host.holdDeferredJobs = true;
    auto* b = create (ModulatorTypeIds::LFO, "B");
    asyncHandler.addAsync (b, [&] { chain.getHandler()->add (b, nullptr); });
    EXPECT_EQ (chain.getHandler()->getNumProcessors(), 1);

    host.runDeferredJobs();
    EXPECT_EQ (chain.getHandler()->getNumProcessors(), 2);

    host.runMessageJobs();
    // The first insertion's rebuild request was still pending when the second was made, so the two
    // end in one call.
    EXPECT_EQ (counter.calls, 1) << "both insertions ask the parent for one rebuild";
    EXPECT_TRUE (counter.forced);
}

TEST_F (ChainTest, PendingDeletionThatNeverRunsStillDeletesTheModule)
{
    host.mainChain = std::make_unique<ModulatorChain> (&host, "Master", 1, Modulation::GainMode, nullptr);
    host.holdDeferredJobs = true;

    juce::WeakReference<Processor> watch (create (ModulatorTypeIds::LFO, "A"));
    host.getGlobalAsyncModuleHandler().removeAsync (watch.get(), {});

    // Destroys the job without running it. The job must own the module, or the module would leak
    // here.
    host.deferredJobs.clear();
    EXPECT_EQ (watch.get(), nullptr);
}

TEST_F (ChainTest, DeletionClearsTheWeakReferencesOfAModuleAndItsChildrenUnderTheAudioLockFirst)
{
    // Stands for an audio-thread reader: what it sees when the destructors start.
    struct Probe : TestLevelModulator
    {
        // Modulation is a virtual base, so the most derived class has to initialise it itself.
        Probe (ProcessorModelHost* h, std::function<void()> f)
            : Modulation (Modulation::GainMode), TestLevelModulator (h, "Probe", Modulation::GainMode),
              onDestroy (std::move (f))
        {
        }
        // Runs before the base destructors, so the callback sees the state at the very start of
        // the probe's destruction.
        ~Probe() override { onDestroy(); }
        std::function<void()> onDestroy;
    };

    host.mainChain = std::make_unique<ModulatorChain> (&host, "Master", 1, Modulation::GainMode, nullptr);
    auto* sub = new ModulatorChain (&host, "Sub", 1, Modulation::GainMode, nullptr);
    juce::WeakReference<Processor> subWatch (sub), probeWatch;
    // Both start as true, so the checks below also fail if the probe's destructor never runs.
    bool subSeen = true, probeSeen = true;
    int locksAtDestruction = 0;

    auto* probe = new Probe (&host, [&] {
        subSeen = subWatch.get() != nullptr;
        probeSeen = probeWatch.get() != nullptr;
        locksAtDestruction = host.lockCounts[(int) ProcessorModelHost::LockType::AudioLock];
    });
    probeWatch = probe;
    ASSERT_TRUE (sub->getHandler()->add (probe, nullptr));

    host.holdDeferredJobs = true;
    host.getGlobalAsyncModuleHandler().removeAsync (sub, {});
    host.runDeferredJobs();
    ASSERT_NE (probeWatch.get(), nullptr) << "nothing is cleared before the message thread deletes";
    // Insertion has already taken the audio lock, so only the difference from this count belongs
    // to the deletion.
    const int locksBefore = host.lockCounts[(int) ProcessorModelHost::LockType::AudioLock];

    host.runMessageJobs();
    EXPECT_FALSE (subSeen);
    EXPECT_FALSE (probeSeen);
    // The one extra lock was taken before the destructor ran: references are cleared under it, and
    // only then are the modules destroyed.
    EXPECT_EQ (locksAtDestruction, locksBefore + 1);
}

TEST_F (ChainTest, VoiceStartChainRefusesOtherKindsAndTheCallerKeepsThem)
{
    chain.setIsVoiceStartChain (true);
    // Created directly because the chain's factory no longer lists this type; the unique pointer
    // frees it after the refusal.
    std::unique_ptr<Processor> lfo (new TestLevelModulator (&host, "LFO", Modulation::GainMode));

    EXPECT_FALSE (chain.getHandler()->add (lfo.get(), nullptr));
    EXPECT_EQ (chain.getHandler()->getNumProcessors(), 0);
    EXPECT_EQ (chain.getFactoryType()->getProcessorTypeIndex (ModulatorTypeIds::LFO), -1);

    auto* velocity = create (ModulatorTypeIds::Velocity, "Velocity");
    EXPECT_TRUE (chain.getHandler()->add (velocity, nullptr));
    // The refusal matters for ownership: a module listed twice would be deleted twice.
    EXPECT_FALSE (chain.getHandler()->add (velocity, nullptr)) << "a member is not added twice";
}

TEST_F (ChainTest, PopupMenuSortsNaturallyAndReturnsTheNextFreeId)
{
    NamedFactory f ({ "Item 10", "Item 2", "alpha" });
    juce::PopupMenu menu;

    // Ids are the base plus the position in the type list, so three types from 100 use 100 to 102
    // and 103 is returned as free.
    EXPECT_EQ (f.fillPopupMenu (menu, 100), 103);

    juce::StringArray texts;
    juce::Array<int> ids;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        ids.add (it.getItem().itemID);
    }

    EXPECT_EQ (texts, juce::StringArray ({ "alpha", "Item 2", "Item 10" }));
    // Sorting moves the entries but not their ids: "alpha" is third in the list and keeps 102 at
    // the top of the menu.
    EXPECT_EQ (ids, juce::Array<int> ({ 102, 101, 100 }));
}

TEST_F (ChainTest, ConstrainerHidesTypesButStoredTypesAreStillFound)
{
    auto& f = *chain.getFactoryType();
    const int all = f.getNumProcessors();
    bool firstDeleted = false;

    f.setConstrainer (new RefuseByPrefix ("Global", &firstDeleted));

    EXPECT_FALSE (f.allowType (ModulatorTypeIds::GlobalTimeVariantModulator));
    EXPECT_TRUE (f.allowType (ModulatorTypeIds::LFO));
    // The prefix rule alone would let this through; the factory also demands that the type is in
    // its list.
    EXPECT_FALSE (f.allowType ("NotListed"));
    // The four hidden types are the global voice start, static time variant, time variant and
    // envelope modulators.
    EXPECT_EQ (f.getNumProcessors(), all - 4);
    // The index counts the unfiltered list: 9 voice start types, 7 time variant types, then
    // position 6 among the envelopes, which is 22. Hidden types still count, so an index does not
    // shift with the constrainer.
    EXPECT_EQ (f.getProcessorTypeIndex (ModulatorTypeIds::GlobalEnvelopeModulator), 9 + 7 + 6);

    f.setConstrainer (new RefuseByPrefix ("Script"));
    EXPECT_TRUE (firstDeleted) << "an owned constrainer replaced by another is deleted";

    NoGlobalEnvelopeConstrainer noGlobalEnvelopes;
    EXPECT_FALSE (noGlobalEnvelopes.allowType (ModulatorTypeIds::GlobalEnvelopeModulator));
    // The refusal goes by the beginning of the id, not by one exact type.
    EXPECT_FALSE (noGlobalEnvelopes.allowType ("GlobalEnvelopeSomething"));
    EXPECT_TRUE (noGlobalEnvelopes.allowType (ModulatorTypeIds::GlobalTimeVariantModulator));
}

TEST_F (ChainTest, ConstrainersPassDownToTheChainsOfAddedModules)
{
    // A module with a chain of its own, exposed as its only child and counted as internal, so the
    // outer chain can find it and pass its constrainer on.
    struct Holder : TestLevelModulator
    {
        Holder (ProcessorModelHost* mc) : Modulation (GainMode), TestLevelModulator (mc, "Holder", GainMode),
                                          inner (mc, "Inner", 1, GainMode, this) {}

        using Processor::getChildProcessor;
        Processor* getChildProcessor (int i) override { return i == 0 ? &inner : nullptr; }
        int getNumChildProcessors() const override { return 1; }
        int getNumInternalChains() const override { return 1; }

        ModulatorChain inner;
    };

    NoGlobalEnvelopeConstrainer constrainer;
    // With false the factory does not take ownership, which a constrainer on the stack requires.
    chain.getFactoryType()->setConstrainer (&constrainer, false);

    auto* holder = new Holder (&host);
    chain.getHandler()->add (holder, nullptr);

    EXPECT_EQ (holder->inner.getFactoryType()->getConstrainer(), &constrainer);
    EXPECT_EQ (holder->inner.getParentProcessor(), holder);
    // Deletes the holder while the constrainer its inner chain points to still exists.
    chain.getHandler()->clear();
}

TEST_F (ChainTest, ModulatorTypeListsHoldTheirIdsAndNames)
{
    VoiceStartModulatorFactoryType voiceStart (4, Modulation::GainMode, &chain);
    TimeVariantModulatorFactoryType timeVariant (4, Modulation::GainMode, &chain);
    EnvelopeModulatorFactoryType envelopes (4, Modulation::GainMode, &chain);

    juce::StringArray voiceStartIds;

    for (auto& e : voiceStart.getTypeNames())
        voiceStartIds.add (e.type.toString());

    EXPECT_EQ (voiceStartIds, juce::StringArray ({ "Constant", "Velocity", "KeyNumber", "Random", "GlobalVoiceStartModulator",
                                                   "GlobalStaticTimeVariantModulator", "ArrayModulator",
                                                   "ScriptVoiceStartModulator", "EventDataModulator" }));
    // The id and the display name differ: this entry's id is "KeyNumber".
    EXPECT_EQ (voiceStart.getTypeNames()[2].name, "Notenumber Modulator");
    EXPECT_EQ (timeVariant.getTypeNames()[4].type, ModulatorTypeIds::GlobalTimeVariantModulator);
    EXPECT_EQ (envelopes.getTypeNames()[6].type, ModulatorTypeIds::GlobalEnvelopeModulator);
    // The text looked up has spaces and a small "v", unlike the display name of the entry it
    // finds.
    EXPECT_EQ (timeVariant.getProcessorTypeIndex ("Hardcoded Timevariant Modulator"), 6);
    EXPECT_EQ (timeVariant.getTypeNames()[6].name, "HardcodedTimeVariantModulator");

    EXPECT_EQ (voiceStart.createProcessor (0, "NotBuiltHere"), nullptr) << "a listed type without a module";
    // An index past the end gives null, just as a listed type that cannot be built does.
    EXPECT_EQ (voiceStart.createProcessor (99, "X"), nullptr);

    std::unique_ptr<Processor> env (envelopes.createProcessor (0, "Env"));
    ASSERT_NE (env, nullptr);
    // The voice count given to the factory is handed on to the envelope it creates.
    EXPECT_EQ (dynamic_cast<EnvelopeModulator*> (env.get())->getNumVoices(), 4);
}

} // namespace norvo::test
