#include "scripting/api/ModuleHandler.h"

#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/synths/SynthKeys.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
class ModuleHandlerTest : public ScriptChainTest
{
protected:
    ApiHelpers::ModuleHandler handler { mc.chain.get(), nullptr };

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
    EXPECT_EQ (handler.addModule (&midiChain(), "ChokeGroupProcessor", "T1"), first);

    const int before = midiChain().getHandler()->getNumProcessors();
    EXPECT_EQ (addError ("NoSuchType", "X"), "Module with type NoSuchType could not be generated.");
    EXPECT_EQ (midiChain().getHandler()->getNumProcessors(), before);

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
    std::thread blocks ([&] {
        while (! stop.load())
            renderHostBlock();
    });

    first = handler.addModule (&midiChain(), "Transposer", "Quick");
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

    handler.removeModule (nullptr);
    handler.removeModule (t);
    EXPECT_EQ (midiChain().getHandler()->getNumProcessors(), 0);
}

TEST_F (ModuleHandlerTest, ParentLookUp)
{
    auto* root = mc.chain.get();
    auto& gainChain = root->getGainChain();

    EXPECT_EQ (findParentProcessor (root, false), nullptr);
    EXPECT_EQ (findParentProcessor (root, true), nullptr);
    EXPECT_EQ (findParentProcessor (&midiChain(), false), root);
    EXPECT_EQ (findParentProcessor (&midiChain(), true), root);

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
