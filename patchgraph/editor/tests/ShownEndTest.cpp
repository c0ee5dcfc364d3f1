#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/ParameterSlider.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "tests/support/DeadlockWatchdog.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace patchgraph::test
{
namespace
{
class ShownEndTest : public EditorTest
{
protected:
    ShownEndTest() { registerNodeEditors(); }
};
} // namespace

// A network editor shows a network. A script's thread holds the script lock and lets go of the
// last hold of what the editor showed (a node, a parameter or the network itself a script's
// variable kept past the holder's hold, as a recompile does, or the network's holder itself) while
// the message thread waits for that lock inside a message.
// The let-go must not wait for the message thread: it ends, the message thread takes the lock,
// and what was shown goes there, gone from the editor.
TEST_F (ShownEndTest, ALastHoldOfWhatAnEditorShowedLetGoOfUnderTheScriptLockGoesOnTheMessageThread)
{
    enum class LastHold
    {
        nodeInAScriptsVariable,
        parameterInAScriptsVariable,
        networkInAScriptsVariable,
        theHolder
    };

    struct Case
    {
        const char* name;
        LastHold lastHold;
    };

    for (const auto& c : { Case { "a node a script's variable holds", LastHold::nodeInAScriptsVariable },
                           Case { "a parameter a script's variable holds", LastHold::parameterInAScriptsVariable },
                           Case { "the network a script's variable holds", LastHold::networkInAScriptsVariable },
                           Case { "the network's holder", LastHold::theHolder } })
    {
        SCOPED_TRACE (c.name);
        auto owner = std::make_unique<TestHolder> (mc);
        auto* n = new DspNetwork (owner.get(), makeNetworkTree ("net", makeChain ("net", { makeNode ("core.test_gain", "gain") })), false);
        owner->addNetwork (n);
        owner->setActiveNetwork (n);

        auto editor = std::make_unique<DspNetworkGraph> (n);
        editor->setBounds (0, 0, 1200, 900);
        deliver();
        ASSERT_NE (findNodeComponent<NodeComponent> (*editor, "gain"), nullptr);

        const juce::WeakReference<DspNetwork> network (n);
        const juce::WeakReference<NodeBase> node (n->getNodeWithId ("gain"));
        const juce::WeakReference<Parameter> parameter (node->getParameterFromName ("Gain"));
        const auto lastHeldStands = [&] {
            switch (c.lastHold)
            {
                case LastHold::nodeInAScriptsVariable: return node.get() != nullptr;
                case LastHold::parameterInAScriptsVariable: return parameter.get() != nullptr;
                case LastHold::networkInAScriptsVariable:
                case LastHold::theHolder: return network.get() != nullptr;
            }

            return false;
        };

        juce::var scriptVariable;

        if (c.lastHold != LastHold::theHolder)
        {
            switch (c.lastHold)
            {
                case LastHold::nodeInAScriptsVariable: scriptVariable = juce::var (node.get()); break;
                case LastHold::parameterInAScriptsVariable: scriptVariable = juce::var (parameter.get()); break;
                case LastHold::networkInAScriptsVariable: scriptVariable = juce::var (n); break;
                case LastHold::theHolder: break;
            }

            // The holder lets go on the message thread: the script's variable is the last hold.
            owner->clearAllNetworks();
            deliver();
            ASSERT_TRUE (lastHeldStands());
        }

        brindle::test::DeadlockWatchdog watchdog ("a shown end under the script lock beside the message thread's wait for it", std::chrono::seconds (30));
        std::atomic<bool> holding { false }, letGo { false };

        std::thread script ([&] {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            holding = true;

            if (c.lastHold == LastHold::theHolder)
                owner = nullptr;
            else
                scriptVariable = juce::var();

            letGo = true;
        });

        while (! holding.load())
            std::this_thread::yield();

        bool tookTheLock = false, letGoBeforeTheLockWasTaken = false;

        {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            tookTheLock = sl.isLocked();
            letGoBeforeTheLockWasTaken = letGo.load();
        }

        script.join();
        watchdog.disarm();

        EXPECT_TRUE (tookTheLock);
        EXPECT_TRUE (letGoBeforeTheLockWasTaken);
        // No message ran since: it still stands, so its end comes on the message thread.
        EXPECT_TRUE (lastHeldStands());
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return network.get() == nullptr && node.get() == nullptr && parameter.get() == nullptr; }));
        EXPECT_EQ (editor->getNetwork(), nullptr);
        EXPECT_EQ (findNodeComponent<NodeComponent> (*editor, "gain"), nullptr);
        paint (*editor);
        editor = nullptr;
        deliver();
    }
}

// A knob keeps showing a parameter a script's variable holds past its node, so it reads the
// parameter's value on the message thread, which then has no target and names no node, while the
// script's thread writes that value under the script lock. Every read is the value before or one
// the script wrote, and the read once the script is done is the last it wrote.
TEST_F (ShownEndTest, AKnobsReadOfAParameterHeldPastItsNodeBesideTheScriptsWritesIsOneTheScriptWrote)
{
    constexpr int writes = 400;

    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));
    auto editor = std::make_unique<DspNetworkGraph> (n);
    editor->setBounds (0, 0, 1200, 900);
    deliver();

    const Parameter::Ptr parameter (n->getNodeWithId ("gain")->getParameterFromName ("Gain"));
    const auto knob = [&] {
        std::function<ParameterSlider*(juce::Component&)> find = [&] (juce::Component& parent) -> ParameterSlider* {
            for (auto* c : parent.getChildren())
            {
                if (auto* s = dynamic_cast<ParameterSlider*> (c); s != nullptr && s->getParameter() == parameter.get())
                    return s;

                if (auto* inner = find (*c))
                    return inner;
            }

            return nullptr;
        };

        return find (*editor);
    }();

    ASSERT_NE (knob, nullptr);
    holder.clearAllNetworks();
    deliver();
    ASSERT_EQ (parameter->getParentNode(), nullptr);
    ASSERT_EQ (knob->getDisplayedValue(), writtenValue (0));

    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int k = 1; k <= writes; ++k)
        {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            parameter->setValueSync (writtenValue (k));
        }

        done = true;
    });

    const auto [wrongReads, last] = readWhileWritten (writes, done, [&] { return knob->getDisplayedValue(); });
    script.join();
    EXPECT_EQ (wrongReads, 0);
    EXPECT_EQ (last, writtenValue (writes));
    editor = nullptr;
    deliver();
}
} // namespace patchgraph::test
