/*
 * Drives ModuleHandler against a live synth chain and checks that a module asked for by id exists
 * once and is deleted once, with the audio stopped or running. One rendered host block makes the
 * engine count as running, and from then on insertions and deletions go through the loading queue.
 * Further blocks let that queue move on: a test that wants work to stay queued renders none, and
 * one that wants it done renders from a second thread while it pumps the message loop. The last
 * test checks findParentProcessor on the same chain.
 */
#include "scripting/api/ModuleHandler.h"

#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "engine/modules/synths/SynthKeys.h"
#include "scripting/api/tests/HearsTheDeletion.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <functional>
#include <thread>

namespace norvo::test
{
namespace
{
class ModuleHandlerTest : public ScriptChainTest
{
protected:
    ApiHelpers::ModuleHandler handler { mc.chain.get(), nullptr };

    // Returns the text the handler throws, or an empty string when the call throws nothing. The
    // handler reports a refusal as a juce::String, so that is the type caught here.
    juce::String addError (const juce::String& type, const juce::String& id)
    {
        try
        {
            handler.addModule (&midiChain(), type, id);
        }
        catch (const juce::String& s)
        {
            return s;
        }

        return {};
    }
};

TEST_F (ModuleHandlerTest, AddsOnceReturnsExistingAndRefusesUnknownTypes)
{
    auto* first = handler.addModule (&midiChain(), "Transposer", "T1");
    ASSERT_NE (first, nullptr);

    // While the engine does not run the insertion happens at once.
    EXPECT_EQ (first->getParentProcessor(), &midiChain());
    // The id alone decides: T1 is taken, so its Transposer comes back although another type is
    // asked for.
    EXPECT_EQ (handler.addModule (&midiChain(), "ChokeGroupProcessor", "T1"), first);

    const int before = midiChain().getHandler()->getNumProcessors();
    EXPECT_EQ (addError ("NoSuchType", "X"), "Module with type NoSuchType could not be generated.");
    EXPECT_EQ (midiChain().getHandler()->getNumProcessors(), before);

    // T1 already stands at index 0, so only an insertion at the given index, not an append, puts
    // T0 there.
    auto* atFront = handler.addModule (&midiChain(), "Transposer", "T0", 0);
    EXPECT_EQ (midiChain().getHandler()->getProcessor (0), atFront);
}

TEST_F (ModuleHandlerTest, QuickAddsWhileAudioRunsMakeOneModuleOnTheLoadingThread)
{
    renderHostBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());

    Processor* first = nullptr;
    Processor* second = nullptr;

    // Creation waits for the audio to go quiet, so the blocks keep coming meanwhile.
    std::atomic<bool> stop { false };
    // Until the join below only EXPECTs may follow: a failed ASSERT would return from the test and
    // destroy a joinable std::thread, which ends the process.
    std::thread blocks ([&] {
        while (! stop.load())
            renderHostBlock();
    });

    first = handler.addModule (&midiChain(), "Transposer", "Quick");
    // No message loop runs between the two calls, so the second must find the first module by its
    // id even while its insertion is still waiting.
    second = handler.addModule (&midiChain(), "Transposer", "Quick");
    EXPECT_EQ (first, second);

    // The loading thread inserts the module under the iterator lock; reading the chain under it
    // sees the whole insertion.
    const auto inserted = [&] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::IteratorLock);
        return midiChain().getHandler()->contains (first);
    };

    EXPECT_TRUE (brindle::test::runMessageLoopUntil (inserted, 5000));
    EXPECT_EQ (first->getParentProcessor(), &midiChain());
    stop.store (true);
    blocks.join();

    // Equal pointers would not show a second module that was inserted but not returned, so the
    // chain is searched for the id as well.
    int count = 0;

    for (int i = 0; i < midiChain().getHandler()->getNumProcessors(); ++i)
        count += midiChain().getHandler()->getProcessor (i)->getId() == "Quick" ? 1 : 0;

    EXPECT_EQ (count, 1);
}

TEST_F (ModuleHandlerTest, TheAudioThreadMayNeitherAddNorRemove)
{
    auto* t = handler.addModule (&midiChain(), "Transposer", "T");
    juce::String addText, removeText;

    audio.run ([&] {
        mc.getKillStateHandler().registerAudioThread();

        try
        {
            handler.addModule (&midiChain(), "Transposer", "Other");
        }
        catch (const juce::String& s)
        {
            addText = s;
        }

        try
        {
            handler.removeModule (t);
        }
        catch (const juce::String& s)
        {
            removeText = s;
        }
    });

    EXPECT_EQ (addText, "Modules can't be added from the audio thread!");
    EXPECT_EQ (removeText, "Effects can't be removed from the audio thread!");
    EXPECT_EQ (t->getParentProcessor(), &midiChain());

    // A null module is accepted and changes nothing. The refused removal left t in place for this
    // one, and the count of 0 also shows that Other was never added.
    handler.removeModule (nullptr);
    handler.removeModule (t);
    EXPECT_EQ (midiChain().getHandler()->getNumProcessors(), 0);
}

TEST_F (ModuleHandlerTest, AModuleARemovalQueuedHasOneOwnerWhateverGoesBeforeTheRemovalRuns)
{
    // What may delete the removed module, or take it out again, before the queued removal ran.
    const struct
    {
        const char* meanwhile;
        // Runs between the script's removal and the first block after it, so the queued removal is
        // still waiting when it acts.
        std::function<void (ApiHelpers::ModuleHandler&, Processor& owner, Processor& module)> act;
    } cases[] = {
        { "the chain's module is deleted", [this] (auto&, Processor& owner, Processor&) { mc.chain->getHandler()->remove (&owner, true); } },
        { "the chain is cleared", [] (auto&, Processor& owner, Processor&) {
             dynamic_cast<ModulatorSynth&> (owner).getMidiProcessorChain().getHandler()->clearAsync (nullptr);
         } },
        { "the script removes it again", [] (auto& h, Processor&, Processor& module) { h.removeModule (&module); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.meanwhile);
        auto* owner = addChildSynth ("Owner");
        ASSERT_NE (owner, nullptr);
        auto* module = &addByType<MidiProcessor> (MidiTypeIds::Transposer, &owner->getMidiProcessorChain());
        // After act the plain pointers may point to deleted modules; the weak references turn null
        // and tell what still lives.
        juce::WeakReference<Processor> ownerRef (owner), moduleRef (module);

        // With the audio running and no block coming, the removal waits in the loading queue.
        renderHostBlock();
        handler.removeModule (module);
        c.act (handler, *owner, *module);

        if (auto* stillThere = dynamic_cast<ModulatorSynth*> (ownerRef.get()))
        {
            EXPECT_FALSE (stillThere->getMidiProcessorChain().getHandler()->contains (module));
        }

        std::atomic<bool> stop { false };
        std::thread blocks ([&] {
            while (! stop.load())
                renderHostBlock();
        });

        // A dead module is not enough: a function still pending for the chain would run into the
        // next round.
        const auto removalRan = [&] { return moduleRef == nullptr && ! mc.getSampleManager().hasPendingFunction (mc.chain.get()); };
        EXPECT_TRUE (brindle::test::runMessageLoopUntil (removalRan, 5000));
        stop.store (true);
        blocks.join();

        if (ownerRef != nullptr)
            mc.chain->getHandler()->remove (ownerRef.get(), true);
    }
}

// An instance deleted while a script's removal waits in the loading queue ends the module and its
// children once: the views of each hear of it once, on the thread that deletes the instance.
TEST_F (ModuleHandlerTest, AnInstanceDeletedWhileARemovalWaitsEndsTheModuleOnceAndTellsTheViewsOfItsChildren)
{
    // A separate instance, because the test destroys it while the fixture's controller has to live
    // on.
    auto instance = std::make_unique<SynthTestController>();
    instance->prepareToPlay (sampleRate, blockSize);
    ApiHelpers::ModuleHandler h (instance->chain.get(), nullptr);

    auto* synth = addTo<ModulatorSynth> (*instance->chain, SynthTypeIds::WavetableSynth, "S");
    ASSERT_NE (synth, nullptr);
    auto* child = &addByType<MidiProcessor> (MidiTypeIds::Transposer, &synth->getMidiProcessorChain());

    HearsTheDeletion synthsView, childsView;
    synth->addDeleteListener (&synthsView);
    child->addDeleteListener (&childsView);
    const juce::WeakReference<Processor> synthRef (synth), childRef (child);

    // With the audio running and no block coming, the removal waits in the loading queue.
    audio.run ([&] { instance->processBlockInChunks (hostAudio, hostMidi); });
    h.removeModule (synth);
    // Had the removal run at once, synth would be gone already and deleting the instance would
    // prove nothing.
    ASSERT_NE (synthRef.get(), nullptr) << "the removal did not wait";
    EXPECT_FALSE (instance->chain->getHandler()->contains (synth));

    instance.reset();

    EXPECT_EQ (synthRef.get(), nullptr);
    EXPECT_EQ (childRef.get(), nullptr);
    // Zero would mean a view was left with a dead module, two that the module was ended twice.
    EXPECT_EQ (synthsView.told.load(), 1);
    EXPECT_EQ (childsView.told.load(), 1);
    EXPECT_FALSE (synthsView.toldElsewhere.load());
    EXPECT_FALSE (childsView.toldElsewhere.load());
}

TEST_F (ModuleHandlerTest, ParentLookUp)
{
    auto* root = mc.chain.get();
    auto& gainChain = root->getGainChain();

    EXPECT_EQ (findParentProcessor (root, false), nullptr);
    EXPECT_EQ (findParentProcessor (root, true), nullptr);
    EXPECT_EQ (findParentProcessor (&midiChain(), false), root);
    EXPECT_EQ (findParentProcessor (&midiChain(), true), root);

    // The flag asks for the enclosing synth instead of the direct parent: t sits in the MIDI
    // chain, which sits in root, so it gives midiChain() without the flag and root with it.
    auto* t = handler.addModule (&midiChain(), "Transposer", "T");
    EXPECT_EQ (findParentProcessor (t, false), &midiChain());
    EXPECT_EQ (findParentProcessor (t, true), root);

    EXPECT_EQ (findParentProcessor (&gainChain, false), root);
    EXPECT_EQ (findParentProcessor (&gainChain, true), root);

    // A module outside the tree has no parent, with or without the flag.
    JavascriptMidiProcessor loose (&mc, "loose");
    EXPECT_EQ (findParentProcessor (&loose, false), nullptr);
    EXPECT_EQ (findParentProcessor (&loose, true), nullptr);
}
} // namespace
} // namespace norvo::test
