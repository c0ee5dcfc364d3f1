#include "patchgraph/core/ConnectionBase.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace patchgraph::test
{
namespace
{
namespace Keys = NetworkKeys;

juce::var callScriptFunction (const juce::var& handle, const juce::Identifier& name, const std::vector<juce::var>& args)
{
    auto* api = dynamic_cast<norvo::ApiClass*> (handle.getObject());
    int index = -1, numArguments = 0;

    if (api == nullptr || ! api->findFunction (name, index, numArguments) || numArguments != (int) args.size())
        return juce::var ("no such function");

    return api->callFunction (index, args.data(), numArguments);
}

juce::ValueTree gainWithMode (const juce::String& id)
{
    auto t = makeNode ("core.test_gain", id);
    juce::ValueTree properties (Keys::Properties);
    properties.addChild (juce::ValueTree (Keys::Property, { { Keys::ID, "Mode" }, { Keys::Value, 3 } }), -1, nullptr);
    t.addChild (properties, -1, nullptr);
    return t;
}

juce::ValueTree modulatedRoot()
{
    auto mod = makeNode ("core.test_mod", "mod");
    juce::ValueTree targets (Keys::ModulationTargets);
    targets.addChild (juce::ValueTree (Keys::Connection, { { Keys::NodeId, "target" }, { Keys::ParameterId, "Gain" } }), -1, nullptr);
    mod.addChild (targets, -1, nullptr);
    return makeChain ("net", { mod, makeNode ("core.test_gain", "target"), gainWithMode ("gain") });
}

bool isNodeWithId (const juce::var& v, const juce::String& id)
{
    auto* node = dynamic_cast<NodeBase*> (v.getObject());
    return node != nullptr && node->getId() == id;
}
} // namespace

// A script's variable holds a handle of a network's part (a parameter, a node, a connection)
// while the network's end runs on the message thread without the script lock, and the script's
// thread calls it under that lock. Each call finds the network whole (the value it holds then),
// reaches nothing while it goes, or finds it gone (the value the part keeps past it), never half
// gone.
TEST_F (NetworkTest, AScriptsHandlesOfANetworksPartsAreReadWholeOrGoneWhileItGoesOnTheMessageThread)
{
    struct Case
    {
        const char* name;
        std::function<juce::var (DspNetwork&)> handle;
        juce::Identifier function;
        std::vector<juce::var> args;
        std::function<bool (const juce::var&)> whileItStands, pastIt;
    };

    const auto isValue = [] (double expected) { return [expected] (const juce::var& v) { return v.isDouble() && (double) v == expected; }; };
    const auto isUndefined = [] (const juce::var& v) { return v.isUndefined() || v.isVoid(); };

    const std::vector<Case> cases {
        { "a parameter's value", [] (DspNetwork& n) { return juce::var (n.getNodeWithId ("gain")->getParameterFromName ("Gain")); }, "getValue", {}, isValue (0.5), isValue (0.5) },
        { "a parameter's connection to itself, refused",
          [] (DspNetwork& n) { return juce::var (n.getNodeWithId ("gain")->getParameterFromName ("Gain")); },
          "addConnectionFrom",
          { juce::JSON::parse (R"({"ID": "gain", "ParameterId": "Gain"})") },
          isUndefined,
          isUndefined },
        { "a node's property", [] (DspNetwork& n) { return juce::var (n.getNodeWithId ("gain")); }, "get", { "Mode" }, [] (const juce::var& v) { return (int) v == 3; }, [] (const juce::var& v) { return (int) v == 3; } },
        { "a connection's source",
          [] (DspNetwork& n) { return juce::var (new ConnectionBase (&n, n.getNodeWithId ("mod")->getValueTree().getChildWithName (Keys::ModulationTargets).getChild (0))); },
          "getSourceNode",
          { false },
          [] (const juce::var& v) { return isNodeWithId (v, "mod"); },
          isUndefined },
    };

    for (const auto& c : cases)
    {
        for (int round = 0; round < 10; ++round)
        {
            auto* n = new DspNetwork (&holder, makeNetworkTree ("net", modulatedRoot()), false);
            n->getNodeWithId ("gain")->getParameterFromName ("Gain")->setValueSync (0.5);
            auto handle = c.handle (*n);
            ASSERT_TRUE (c.whileItStands (callScriptFunction (handle, c.function, c.args))) << c.name;

            std::atomic<int> wrongReads { 0 }, readsWhileItStands { 0 }, readsPastIt { 0 };
            std::atomic<bool> gone { false };

            std::thread script ([&] {
                while (readsPastIt.load() < 50)
                {
                    const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
                    const auto wasGone = gone.load();
                    const auto result = callScriptFunction (handle, c.function, c.args);

                    if (wasGone && c.pastIt (result))
                        ++readsPastIt;
                    else if (! wasGone && c.whileItStands (result))
                        ++readsWhileItStands;
                    else if (! isUndefined (result) && ! c.pastIt (result))
                        ++wrongReads;
                }
            });

            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return readsWhileItStands.load() >= 20; }, 20000)) << c.name;
            delete n;
            gone = true;
            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return readsPastIt.load() >= 50; }, 60000)) << c.name;
            script.join();

            EXPECT_EQ (wrongReads.load(), 0) << c.name << ", round " << round;
            EXPECT_TRUE (c.pastIt (callScriptFunction (handle, c.function, c.args))) << c.name;
        }
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A view reads a node's parameter on the message thread as it paints, while a script's thread
// writes its value and then takes its tree out of the node, each under the script lock. Every
// read is the value before or one the script wrote, and the read once the script is done is the
// last it wrote.
TEST_F (NetworkTest, AParametersValueReadBesideAScriptsWritesAndTheRemovalOfItsTreeIsOneTheScriptWrote)
{
    constexpr int writes = 400;

    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));
    const Parameter::Ptr parameter (n->getNodeWithId ("gain")->getParameterFromName ("Gain"));
    ASSERT_EQ (parameter->getValue(), writtenValue (0));

    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int k = 1; k <= writes; ++k)
        {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            parameter->setValueSync (writtenValue (k));
        }

        {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            auto tree = parameter->getTreeWithValue();
            tree.getParent().removeChild (tree, nullptr);
        }

        done = true;
    });

    const auto [wrongReads, last] = readWhileWritten (writes, done, [&] { return parameter->getValue(); });
    script.join();
    EXPECT_EQ (wrongReads, 0);
    EXPECT_EQ (last, writtenValue (writes));
}
} // namespace patchgraph::test
