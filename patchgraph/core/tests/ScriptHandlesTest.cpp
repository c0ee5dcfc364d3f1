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
// The node runs as the type it was made of; a script's "set" of another type would be saved as
// it and restored as a node that is not this one, or none.
TEST_F (NetworkTest, AScriptsSetLeavesTheTypeANodeWasMadeOf)
{
    for (const auto& [path, kept] : { std::pair { "core.test_gain", true }, std::pair { "core.test_filter", false }, std::pair { "no.such", false } })
    {
        SCOPED_TRACE (path);
        auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "a") }));
        const auto errorsBefore = consoleErrors (mc).size();
        callScriptFunction (juce::var (n->getNodeWithId ("a")), "set", { "FactoryPath", path });

        auto* restored = load (n->getValueTree().getChild (0).createCopy());
        ASSERT_NE (restored->getNodeWithId ("a"), nullptr);
        EXPECT_EQ (restored->getNodeWithId ("a")->getValueTree()[Keys::FactoryPath].toString(), "core.test_gain");
        EXPECT_EQ (consoleErrors (mc).size() > errorsBefore, ! kept);
    }
}

// Nodes are filed, connected and restored by their id, and a restored network leaves out the
// second node of an id: a script's "set" of "ID" that two nodes would share, or none, is refused.
TEST_F (NetworkTest, AScriptsNewNodeIdIsKeptOnlyWhenNoOtherNodeHasIt)
{
    struct Row
    {
        const char* what;
        juce::var newId;
        juce::String expected;
    };

    const Row rows[] = {
        { "a free id", "c", "c" },
        { "the id of another node", "a", "b" },
        { "an empty id", "", "b" },
        { "its own id", "b", "b" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));
        const auto errorsBefore = consoleErrors (mc).size();
        callScriptFunction (juce::var (n->getNodeWithId ("b")), "set", { "ID", row.newId });

        auto* restored = load (n->getValueTree().getChild (0).createCopy());
        EXPECT_EQ (restored->getNodeList().size(), 3);
        EXPECT_NE (restored->getNodeWithId ("a"), nullptr);
        EXPECT_NE (restored->getNodeWithId (row.expected), nullptr);
        EXPECT_EQ (consoleErrors (mc).size() > errorsBefore, row.expected != row.newId.toString());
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

namespace patchgraph::test
{
// A script's variable holds a container's parameter, connected to a gain outside it; the
// parameter's tree is taken out of the container, which later goes while its network stands. The
// held parameter is no part of the network from its removal on: each of its calls answers on its
// own, before and after the container went, reaches none of its former targets and names nothing
// that went.
TEST_F (NetworkTest, AParameterAScriptHoldsPastItsRemovalAnswersOnItsOwnOnceItsContainerWent)
{
    struct Case
    {
        const char* name;
        juce::Identifier function;
        std::vector<juce::var> args;
        // What must hold afterwards, of the held parameter and the network.
        std::function<bool (const juce::var& parameter, DspNetwork& n)> holds;
    };

    const auto isUndefined = [] (const juce::var& v) { return v.isUndefined() || v.isVoid(); };
    const auto gainValue = [] (DspNetwork& n) { return n.getNodeWithId ("gain")->getParameterFromName ("Gain")->getValue(); };
    const auto hasId = [] (const juce::var& p) { return callScriptFunction (p, "getId", {}).toString() == "P0"; };
    // What the gain took from the parameter while it was listed.
    double driven = 0.0;

    const std::vector<Case> cases {
        { "its value, written", "setValueSync", { 0.25 }, [&] (const juce::var& p, DspNetwork& n) { return (double) callScriptFunction (p, "getValue", {}) == 0.25 && gainValue (n) == driven; } },
        { "its value, sent", "setValueAsync", { 0.75 }, [&] (const juce::var& p, DspNetwork& n) { return hasId (p) && gainValue (n) == driven; } },
        { "its range", "setRangeFromObject", { juce::JSON::parse (R"({"MinValue": 0.0, "MaxValue": 2.0})") }, [] (const juce::var& p, DspNetwork&) { return (double) callScriptFunction (p, "getRangeObject", {})[Keys::MaxValue] == 2.0; } },
        { "a connection from a node of the network", "addConnectionFrom", { juce::JSON::parse (R"({"ID": "mod", "ParameterId": "Value", "Automated": true})") }, [&] (const juce::var& p, DspNetwork& n) {
             return hasId (p) && n.getNodeWithId ("mod")->getValueTree().getChildWithName (Keys::ModulationTargets).getNumChildren() == 0;
         } },
    };

    for (const auto& c : cases)
    {
        for (const auto containerGoes : { false, true })
        {
            const auto where = juce::String (c.name) + (containerGoes ? ", container gone" : "");
            auto container = makeChain ("c", { makeNode ("core.test_gain", "inner") });
            juce::ValueTree parameter (Keys::Parameter, { { Keys::ID, "P0" }, { Keys::MinValue, 0.0 }, { Keys::MaxValue, 1.0 }, { Keys::Value, 0.5 } });
            juce::ValueTree connections (Keys::Connections);
            connections.addChild (juce::ValueTree (Keys::Connection, { { Keys::NodeId, "gain" }, { Keys::ParameterId, "Gain" } }), -1, nullptr);
            parameter.addChild (connections, -1, nullptr);
            juce::ValueTree parameters (Keys::Parameters);
            parameters.addChild (parameter, -1, nullptr);
            container.addChild (parameters, -1, nullptr);

            auto* n = load (makeChain ("net", { makeNode ("core.test_mod", "mod"), makeNode ("core.test_gain", "gain"), container }));
            juce::WeakReference<NodeBase> held (n->getNodeWithId ("c"));
            ASSERT_NE (held.get(), nullptr);

            const auto handle = held->getParameterAsVar ("P0");
            ASSERT_NE (dynamic_cast<Parameter*> (handle.getObject()), nullptr);
            // While listed, it drives the gain.
            const auto before = gainValue (*n);
            callScriptFunction (handle, "setValueSync", { 0.4 });
            driven = gainValue (*n);
            ASSERT_NE (driven, before) << where;

            parameter.getParent().removeChild (parameter, nullptr);
            ASSERT_EQ (held->getParameterFromName ("P0"), nullptr);

            if (containerGoes)
            {
                auto containerTree = held->getValueTree();
                containerTree.getParent().removeChild (containerTree, nullptr);
                n->clear (false, true);
                ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return held.get() == nullptr; }, 10000)) << where;
            }

            EXPECT_TRUE (isUndefined (callScriptFunction (handle, c.function, c.args))) << where;
            EXPECT_TRUE (c.holds (handle, *n)) << where;
            EXPECT_FALSE ((bool) parameter[Keys::Automated]) << where;

            holder.clearAllNetworks();
        }
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A script's variable holds a connection to a container's parameter in a network views may reach;
// the script's thread takes the parameter's tree out of the container and asks the connection for
// its target again and again under the script lock, while the parameter's end, handed to the
// message thread, runs there. Each answer is the parameter whole or none, and none once it went.
TEST_F (NetworkTest, AConnectionsTargetAskedOnAScriptsThreadWhileItsRemovedParameterGoesIsWholeOrNone)
{
    const auto isTarget = [] (const juce::var& v) {
        auto* p = dynamic_cast<Parameter*> (v.getObject());
        return p != nullptr && p->getId() == "P0";
    };
    const auto isNone = [] (const juce::var& v) { return v.getObject() == nullptr; };

    for (int round = 0; round < 20; ++round)
    {
        auto mod = makeNode ("core.test_mod", "mod");
        juce::ValueTree targets (Keys::ModulationTargets);
        targets.addChild (juce::ValueTree (Keys::Connection, { { Keys::NodeId, "c" }, { Keys::ParameterId, "P0" } }), -1, nullptr);
        mod.addChild (targets, -1, nullptr);

        auto container = makeChain ("c", { makeNode ("core.test_gain", "inner") });
        juce::ValueTree parameters (Keys::Parameters);
        parameters.addChild (juce::ValueTree (Keys::Parameter, { { Keys::ID, "P0" }, { Keys::MinValue, 0.0 }, { Keys::MaxValue, 1.0 }, { Keys::Value, 0.5 } }), -1, nullptr);
        container.addChild (parameters, -1, nullptr);

        auto* n = load (makeChain ("net", { mod, container }));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return n->mayBeReachedByViews(); }, 10000));

        const juce::var handle (new ConnectionBase (n, n->getNodeWithId ("mod")->getValueTree().getChildWithName (Keys::ModulationTargets).getChild (0)));
        ASSERT_TRUE (isTarget (callScriptFunction (handle, "getTarget", {})));

        std::atomic<int> wrongReads { 0 };
        std::atomic<bool> done { false };

        std::thread script ([&] {
            {
                const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
                auto tree = n->getNodeWithId ("c")->getValueTree().getChildWithName (Keys::Parameters).getChild (0);
                tree.getParent().removeChild (tree, nullptr);
            }

            for (int i = 0; i < 2000; ++i)
            {
                const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);

                if (const auto result = callScriptFunction (handle, "getTarget", {}); ! isTarget (result) && ! isNone (result))
                    ++wrongReads;
            }

            done = true;
        });

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 60000));
        script.join();
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return isNone (callScriptFunction (handle, "getTarget", {})); }, 10000)) << round;
        EXPECT_EQ (wrongReads.load(), 0) << round;

        holder.clearAllNetworks();
    }
}
} // namespace patchgraph::test
