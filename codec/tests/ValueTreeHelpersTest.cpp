#include "codec/helpers/ValueTreeHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

TEST (ValueTreeHelpers, Base64TextBecomesATreeOrNothing)
{
    juce::ValueTree tree ("Preset");
    tree.setProperty ("Gain", 0.5, nullptr);
    tree.appendChild (juce::ValueTree ("Module"), nullptr);
    EXPECT_TRUE (norvo::valueTreeFromBase64 (norvo::valueTreeToBase64 (tree)).isEquivalentTo (tree));

    // A text saved in a file with a line ending reads the same.
    for (const auto* ending : { "\n", "\r\n" })
        EXPECT_TRUE (norvo::valueTreeFromBase64 (norvo::valueTreeToBase64 (tree) + ending).isEquivalentTo (tree));

    juce::MemoryBlock notATree ("plain bytes", 11);

    // A count the characters cannot hold is refused before anything is allocated for it.
    for (const auto& text : { juce::String(), juce::String ("no count prefix"), juce::String ("12.***"),
                              notATree.toBase64Encoding(), juce::String ("2000000000.AAAA") })
        EXPECT_FALSE (norvo::valueTreeFromBase64 (text).isValid()) << text;
}

TEST (ValueTreeHelpers, VisitStopsAtTheFirstFalse)
{
    juce::ValueTree root ("Root");
    juce::ValueTree first ("First"), stop ("Stop"), later ("Later");
    first.appendChild (juce::ValueTree ("FirstChild"), nullptr);
    stop.appendChild (juce::ValueTree ("StopChild"), nullptr);
    root.appendChild (first, nullptr);
    root.appendChild (stop, nullptr);
    root.appendChild (later, nullptr);

    juce::StringArray visited;
    const auto completed = valuetree::forEachWhileTrue (root, [&] (juce::ValueTree& t) {
        visited.add (t.getType().toString());
        return t.getType() != juce::Identifier ("Stop");
    });

    EXPECT_FALSE (completed);
    EXPECT_EQ (visited.joinIntoString (","), "Root,First,FirstChild,Stop");
    EXPECT_TRUE (valuetree::forEachWhileTrue (root, [] (juce::ValueTree&) { return true; }));
    EXPECT_THROW (valuetree::forEachWhileTrue (root, {}), std::bad_function_call);
}

// A callback that adds, removes or moves nodes of the tree being walked meets the children as
// they stood when the walk reached their parent, and nothing is read from a list that changed.
TEST (ValueTreeHelpers, ACallbackChangingTheTreeDuringTheVisitIsSafe)
{
    const struct
    {
        const char* name;
        std::function<void (juce::ValueTree& visited, juce::ValueTree& root)> change;
        const char* expected;
    } cases[] = {
        { "nothing changes", [] (juce::ValueTree&, juce::ValueTree&) {}, "Root,A,AChild,B,C" },
        { "siblings added",
          [] (juce::ValueTree& v, juce::ValueTree& root) {
              if (v.hasType ("A"))
                  for (int i = 0; i < 200; ++i)
                      root.appendChild (juce::ValueTree ("Added"), nullptr);
          },
          "Root,A,AChild,B,C" },
        { "all children removed",
          [] (juce::ValueTree& v, juce::ValueTree& root) {
              if (v.hasType ("A"))
                  root.removeAllChildren (nullptr);
          },
          "Root,A,AChild,B,C" },
        { "a node removes itself",
          [] (juce::ValueTree& v, juce::ValueTree&) {
              if (v.hasType ("B"))
                  v.getParent().removeChild (v, nullptr);
          },
          "Root,A,AChild,B,C" },
        { "a node's own children replaced",
          [] (juce::ValueTree& v, juce::ValueTree&) {
              if (v.hasType ("A"))
              {
                  v.removeAllChildren (nullptr);
                  v.appendChild (juce::ValueTree ("NewChild"), nullptr);
              }
          },
          "Root,A,NewChild,B,C" },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree root ("Root"), a ("A");
        a.appendChild (juce::ValueTree ("AChild"), nullptr);
        root.appendChild (a, nullptr);
        root.appendChild (juce::ValueTree ("B"), nullptr);
        root.appendChild (juce::ValueTree ("C"), nullptr);

        juce::StringArray visited;
        EXPECT_TRUE (valuetree::forEachWhileTrue (root, [&] (juce::ValueTree& t) {
            visited.add (t.getType().toString());
            c.change (t, root);
            return true;
        })) << c.name;
        EXPECT_EQ (visited.joinIntoString (","), c.expected) << c.name;
    }
}

// A chain far deeper than any stored tree may be (a script can build one) is walked to its end
// and stopped at its end on a thread with the 512 kB stack a host's threads may have.
TEST (ValueTreeHelpers, AVeryDeepTreeIsWalkedToItsEnd)
{
    constexpr int depth = 20000;
    std::vector<juce::ValueTree> chain { juce::ValueTree ("Node") };

    for (int i = 1; i < depth; ++i)
    {
        chain.emplace_back ("Node");
        chain[(size_t) i - 1].appendChild (chain.back(), nullptr);
    }

    struct Walker : public juce::Thread
    {
        explicit Walker (const juce::ValueTree& t) : juce::Thread ("deep walk", 512 * 1024), tree (t) {}

        void run() override
        {
            completed = valuetree::forEachWhileTrue (tree, [this] (juce::ValueTree&) { return ++count > 0; });
            stopAt = depth;
            stopped = ! valuetree::forEachWhileTrue (tree, [this] (juce::ValueTree&) { return ++stopCount < stopAt; });
        }

        juce::ValueTree tree;
        int count = 0, stopCount = 0, stopAt = 0;
        bool completed = false, stopped = false;
    } walker (chain.front());

    ASSERT_TRUE (walker.startThread());
    ASSERT_TRUE (walker.waitForThreadToExit (-1));
    EXPECT_TRUE (walker.completed);
    EXPECT_EQ (walker.count, depth);
    EXPECT_TRUE (walker.stopped);
    EXPECT_EQ (walker.stopCount, depth);

    // Taken apart from the bottom: releasing such a chain whole recurses as deep as it is.
    walker.tree = {};

    for (auto i = chain.size(); --i > 0;)
        chain[i - 1].removeChild (chain[i], nullptr);
}

} // namespace
