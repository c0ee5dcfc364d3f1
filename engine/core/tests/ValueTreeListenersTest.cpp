#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/updates/ValueTreeHelpers.h"
#include "engine/core/updates/ValueTreeListeners.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace norvo::valuetree;
using brindle::test::runMessageLoopFor;
using brindle::test::runMessageLoopUntil;

namespace
{
const juce::Identifier a ("a"), b ("b"), c ("c"), child ("Child"), other ("Other"), root ("Root");

struct Recorder
{
    juce::StringArray calls;

    PropertyListener::Callback property()
    {
        return [this] (juce::Identifier id, juce::var v) { calls.add (id.toString() + "=" + v.toString()); };
    }

    ChildListener::Callback children()
    {
        return [this] (juce::ValueTree t, bool added) { calls.add ((added ? "+" : "-") + t.getType().toString() + t["n"].toString()); };
    }

    juce::String joined() const { return calls.joinIntoString (" "); }
};

juce::ValueTree numbered (const juce::Identifier& type, int n)
{
    juce::ValueTree t (type);
    t.setProperty ("n", n, nullptr);
    return t;
}
} // namespace

TEST (PropertyListener, SynchronousSetUpDeliversThePresentStateInOrder)
{
    juce::ValueTree t (root);
    t.setProperty (b, 2, nullptr);
    t.setProperty (a, 1, nullptr);

    Recorder all, some;
    PropertyListener everything, listed;
    everything.setCallback (t, {}, AsyncMode::Synchronously, all.property());
    listed.setCallback (t, { a, c }, AsyncMode::Synchronously, some.property());

    EXPECT_EQ (all.joined(), "b=2 a=1");
    EXPECT_EQ (some.joined(), "a=1 c=");
}

TEST (PropertyListener, EachWatchedIdKeepsItsOwnLastValue)
{
    juce::ValueTree t (root);
    Recorder r;
    PropertyListener l;
    l.setCallback (t, { a, b }, AsyncMode::Synchronously, r.property());

    t.setProperty (a, 1, nullptr);
    t.setProperty (b, 1, nullptr);
    t.setProperty (c, 1, nullptr);
    numbered (child, 0).setProperty (a, 5, nullptr);
    t.appendChild (numbered (child, 1), nullptr);
    t.getChild (0).setProperty (a, 7, nullptr);

    EXPECT_EQ (r.joined(), "a= b= a=1 b=1");
}

TEST (PropertyListener, DeferredModesMergeABurstIntoOneCall)
{
    juce::ValueTree t (root);
    Recorder async, merged;
    PropertyListener asyncListener, mergedListener;
    asyncListener.setCallback (t, { a }, AsyncMode::Asynchronously, async.property());
    mergedListener.setCallback (t, {}, AsyncMode::Coallescated, merged.property());
    runMessageLoopFor (20);
    async.calls.clear();
    merged.calls.clear();

    for (int i = 1; i <= 10; ++i)
    {
        t.setProperty (a, i, nullptr);
        t.setProperty (b, i, nullptr);
    }

    EXPECT_TRUE (async.calls.isEmpty());
    runMessageLoopFor (20);

    EXPECT_EQ (async.joined(), "a=10");
    EXPECT_EQ (merged.joined(), "Coallescated=");
}

TEST (PropertyListener, ChangesMadeDuringDeliveryArriveWithTheNextOne)
{
    juce::ValueTree t (root);
    juce::StringArray seen;
    PropertyListener l;

    l.setCallback (t, {}, AsyncMode::Asynchronously, [&] (juce::Identifier id, juce::var) {
        seen.add (id.toString());

        if (id == a)
            for (int i = 0; i < 20; ++i)
                t.setProperty ("p" + juce::String (i), i, nullptr);
    });

    t.setProperty (a, 1, nullptr);
    runMessageLoopFor (40);

    EXPECT_EQ (seen.size(), 21);
    EXPECT_EQ (seen[0], "a");
}

TEST (PropertyListener, NothingArrivesAfterDestructionOrWithoutACallback)
{
    juce::ValueTree t (root);
    Recorder r;

    {
        PropertyListener l;
        l.setCallback (t, {}, AsyncMode::Asynchronously, r.property());
        t.setProperty (a, 1, nullptr);
    }

    PropertyListener empty, emptyAsync;
    empty.setCallback (t, {}, AsyncMode::Synchronously, {});
    emptyAsync.setCallback (t, {}, AsyncMode::Asynchronously, {});
    t.setProperty (a, 2, nullptr);

    runMessageLoopFor (20);
    EXPECT_TRUE (r.calls.isEmpty());
}

// A listener deleted on a worker while the message thread is inside its delivery: the delivery
// ends whole (every queued change arrives) before the deletion finishes, and nothing arrives after.
TEST (PropertyListener, AListenerDeletedOnAnotherThreadDuringItsDeliveryIsFoundWholeOrGone)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<Base> (juce::ValueTree, std::function<void()>)> listen;
        std::function<void (juce::ValueTree)> change;
    };

    const std::vector<Case> cases {
        { "property",
          [] (juce::ValueTree t, std::function<void()> hit) {
              auto l = std::make_unique<PropertyListener>();
              l->setCallback (t, { a, b, c }, AsyncMode::Asynchronously, [hit] (juce::Identifier, juce::var) { hit(); });
              return std::unique_ptr<Base> (std::move (l));
          },
          [] (juce::ValueTree t) {
              for (auto id : { a, b, c })
                  t.setProperty (id, 1, nullptr);
          } },
        { "recursive property",
          [] (juce::ValueTree t, std::function<void()> hit) {
              auto l = std::make_unique<RecursivePropertyListener>();
              l->setCallback (t, { a }, AsyncMode::Asynchronously, [hit] (juce::ValueTree, juce::Identifier) { hit(); });
              return std::unique_ptr<Base> (std::move (l));
          },
          [] (juce::ValueTree t) {
              for (int i = 0; i < 3; ++i)
                  t.getChild (i).setProperty (a, 1, nullptr);
          } },
        { "child",
          [] (juce::ValueTree t, std::function<void()> hit) {
              auto l = std::make_unique<ChildListener>();
              l->setCallback (t, AsyncMode::Asynchronously, [hit] (juce::ValueTree, bool) { hit(); });
              return std::unique_ptr<Base> (std::move (l));
          },
          [] (juce::ValueTree t) {
              for (int i = 0; i < 3; ++i)
                  t.appendChild (numbered (other, i), nullptr);
          } },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        juce::ValueTree t (root);

        for (int i = 0; i < 3; ++i)
            t.appendChild (numbered (child, i), nullptr);

        std::atomic<bool> armed { false }, inside { false }, deleting { false }, deleted { false }, deletedWhileInside { false };
        std::atomic<int> calls { 0 };

        auto listener = tc.listen (t, [&] {
            if (! armed)
                return;

            if (calls++ == 0)
            {
                inside = true;

                for (int i = 0; i < 2000 && ! deleting; ++i)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));

                // Leaves the deleter the time to go through, were it not held back.
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }

            deletedWhileInside = deletedWhileInside || deleted;
        });

        // The set-up's own delivery of the children (the child listener's) goes first.
        runMessageLoopFor (20);
        armed = true;
        tc.change (t);

        std::thread deleter ([&] {
            for (int i = 0; i < 10000 && ! inside; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            deleting = true;
            listener.reset();
            deleted = true;
        });

        EXPECT_TRUE (runMessageLoopUntil ([&] { return deleted.load(); }, 10000));
        deleter.join();

        EXPECT_EQ (calls.load(), 3);
        EXPECT_FALSE (deletedWhileInside.load());

        tc.change (t);
        runMessageLoopFor (20);
        EXPECT_EQ (calls.load(), 3);
    }
}

TEST (RecursivePropertyListener, ReportsChildrenOnlyForListedIds)
{
    juce::ValueTree t (root);
    t.appendChild (numbered (child, 1), nullptr);

    juce::StringArray sync, async;
    auto record = [] (juce::StringArray& into) { return [&into] (juce::ValueTree tree, juce::Identifier id) { into.add (tree.getType().toString() + "." + id.toString()); }; };

    RecursivePropertyListener s, as, none;
    s.setCallback (t, { a }, AsyncMode::Synchronously, record (sync));
    as.setCallback (t, { a }, AsyncMode::Asynchronously, record (async));
    none.setCallback (t, {}, AsyncMode::Synchronously, record (sync));

    t.getChild (0).setProperty (a, 1, nullptr);
    t.getChild (0).setProperty (a, 2, nullptr);
    t.setProperty (b, 1, nullptr);
    t.setProperty (a, 1, nullptr);

    EXPECT_EQ (sync.joinIntoString (" "), "Child.a Child.a Root.a");
    runMessageLoopFor (20);
    EXPECT_EQ (async.joinIntoString (" "), "Child.a Child.a Root.a");
}

TEST (ChildListener, ReportsExistingChildrenThenChangesByMode)
{
    juce::ValueTree t (root);
    for (int i = 0; i < 3; ++i)
        t.appendChild (numbered (child, i), nullptr);

    Recorder sync, async, merged;
    ChildListener s, as, m;
    s.setCallback (t, AsyncMode::Synchronously, sync.children());
    EXPECT_EQ (sync.joined(), "+Child0 +Child1 +Child2");

    as.setCallback (t, AsyncMode::Asynchronously, async.children());
    m.setCallback (t, AsyncMode::Coallescated, merged.children());
    runMessageLoopFor (20);
    async.calls.clear();
    merged.calls.clear();

    t.appendChild (numbered (child, 3), nullptr);
    t.removeChild (0, nullptr);
    t.getChild (0).appendChild (numbered (other, 9), nullptr);

    EXPECT_EQ (s.getLastRemoveIndex(), 0);
    runMessageLoopFor (20);

    EXPECT_EQ (sync.joined(), "+Child0 +Child1 +Child2 +Child3 -Child0");
    EXPECT_EQ (async.joined(), "+Child3 -Child0");
    EXPECT_EQ (merged.joined(), "+Child1 +Child2 +Child3 -Child0");
}

TEST (ChildListener, DescendantsOnlyWhenAccepted)
{
    juce::ValueTree t (root);
    t.appendChild (numbered (child, 0), nullptr);

    Recorder direct, deep;
    ChildListener d, all;
    d.setCallback (t, AsyncMode::Synchronously, direct.children());
    all.setAcceptDescendants (true);
    all.setCallback (t, AsyncMode::Synchronously, deep.children());
    direct.calls.clear();
    deep.calls.clear();

    t.getChild (0).appendChild (numbered (other, 1), nullptr);

    EXPECT_TRUE (direct.calls.isEmpty());
    EXPECT_EQ (deep.joined(), "+Other1");
    EXPECT_EQ (all.getLastParent(), t.getChild (0));
}

TEST (RecursiveTypedChildListener, MatchesOwnTypeAtSetUpAndParentTypeAfterwards)
{
    juce::ValueTree t (child);
    t.setProperty ("n", 0, nullptr);
    auto inner = numbered (other, 1);
    inner.appendChild (numbered (child, 2), nullptr);
    t.appendChild (inner, nullptr);

    Recorder r;
    RecursiveTypedChildListener l;
    l.setTypesToWatch ({ child });
    l.setCallback (t, AsyncMode::Synchronously, r.children());
    EXPECT_EQ (r.joined(), "+Child0 +Child2");

    inner.appendChild (numbered (other, 3), nullptr);
    inner.getChild (0).appendChild (numbered (other, 4), nullptr);
    inner.getChild (0).removeChild (0, nullptr);

    EXPECT_EQ (r.joined(), "+Child0 +Child2 +Other4 -Other4");
}

TEST (RemoveListener, FiresForTheTreeOrAnyAncestorWithTheParentChain)
{
    juce::ValueTree t (root);
    auto grandParent = numbered (child, 0);
    auto parent = numbered (child, 1);
    auto watched = numbered (child, 2);
    t.appendChild (grandParent, nullptr);
    grandParent.appendChild (parent, nullptr);
    parent.appendChild (watched, nullptr);

    juce::StringArray removed;
    RemoveListener chain, direct;
    chain.setCallback (watched, AsyncMode::Synchronously, true, [&] (juce::ValueTree& v) { removed.add ("chain" + v["n"].toString()); });
    direct.setCallback (watched, AsyncMode::Synchronously, false, [&] (juce::ValueTree& v) { removed.add ("direct" + v["n"].toString()); });

    t.removeChild (grandParent, nullptr);
    EXPECT_EQ (removed.joinIntoString (" "), "chain0");

    parent.removeChild (watched, nullptr);
    EXPECT_EQ (removed.joinIntoString (" "), "chain0 direct2");
}

TEST (RemoveListener, ATreeWithoutParentIsWatchedOnceTheMessageThreadRuns)
{
    juce::ValueTree t (root);
    auto orphan = numbered (child, 1);
    int calls = 0;

    RemoveListener l;
    l.setCallback (orphan, AsyncMode::Synchronously, false, [&] (juce::ValueTree&) { ++calls; });
    t.appendChild (orphan, nullptr);
    runMessageLoopFor (20);

    t.removeChild (orphan, nullptr);
    EXPECT_EQ (calls, 1);

    {
        RemoveListener gone;
        gone.setCallback (numbered (child, 2), AsyncMode::Synchronously, false, [&] (juce::ValueTree&) { ++calls; });
    }
    runMessageLoopFor (20);
    EXPECT_EQ (calls, 1);
}

TEST (ValueTreeHelpers, ParentWalks)
{
    juce::ValueTree t (root);
    auto middle = numbered (other, 0);
    auto leaf = numbered (child, 1);
    t.appendChild (middle, nullptr);
    middle.appendChild (leaf, nullptr);

    juce::StringArray visited;
    EXPECT_FALSE (forEachParent (leaf, [&] (juce::ValueTree& v) { visited.add(v.getType().toString()); return false; }));
    EXPECT_EQ (visited.joinIntoString (" "), "Child Other Root");
    EXPECT_TRUE (forEachParent (leaf, [] (juce::ValueTree&) { return true; }));
    EXPECT_FALSE (forEachParent ({}, [] (juce::ValueTree&) { return true; }));

    EXPECT_EQ (findParentWithType (leaf, root), t);
    EXPECT_FALSE (findParentWithType (leaf, child).isValid());
}

TEST (ValueTreeHelpers, JsonRoundTripOfUniformAndMixedChildren)
{
    juce::ValueTree list (root);
    list.setProperty ("name", "x", nullptr);
    for (int i = 0; i < 3; ++i)
        list.appendChild (numbered (child, i), nullptr);
    list.appendChild (juce::ValueTree (child), nullptr);

    juce::Result result = juce::Result::fail ("not set");
    const auto json = valueTreeToJSON (list, &result);
    EXPECT_TRUE (result.wasOk());
    EXPECT_EQ (json["ChildId"].toString(), "Child");
    EXPECT_EQ (json["Children"].size(), 4);
    EXPECT_TRUE (jsonToValueTree (json, root, false).isEquivalentTo (list));

    juce::ValueTree mixed (root);
    mixed.appendChild (numbered (child, 1), nullptr);
    mixed.appendChild (juce::ValueTree (other), nullptr);
    const auto mixedJson = valueTreeToJSON (mixed, &result);
    EXPECT_TRUE (result.wasOk());
    EXPECT_TRUE (jsonToValueTree (mixedJson, root, false).isEquivalentTo (mixed));

    auto* outer = new juce::DynamicObject();
    outer->setProperty (root, mixedJson);
    EXPECT_TRUE (jsonToValueTree (juce::var (outer), root, true).isEquivalentTo (mixed));

    mixed.appendChild (numbered (child, 2), nullptr);
    const auto lossy = valueTreeToJSON (mixed, &result);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("child 0 (\"Child\") of \"Root\"")) << result.getErrorMessage();
    EXPECT_EQ ((int) lossy["Child"]["n"], 2);

    EXPECT_EQ (jsonToValueTree (juce::var (3), root, false).getNumProperties(), 0);
}
