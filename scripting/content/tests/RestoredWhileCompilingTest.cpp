#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/MessageLoop.h"

#include <functional>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

// A stored script and the value of its knob; the onInit loop keeps the script's compilation busy.
struct StoredScript
{
    const char* name;
    double knobValue;
};

juce::String busyOnInit (const char* name)
{
    return juce::String ("const var K = Content.addKnob(\"K\", 0, 0);\nGlobals.restored = \"") + name
           + "\";\nvar busy = 0;\nfor (i = 0; i < 30000; i++)\n\tbusy = busy + i;\n";
}

class RestoredWhileCompilingTest : public ContentTest
{
protected:
    // A module's state with that script, compiled, and its knob at that value.
    juce::ValueTree stateOf (const StoredScript& s)
    {
        auto& made = addScript ({ { CB::onInit, busyOnInit (s.name) } });
        eval (made, "K.setValue(" + juce::String (s.knobValue) + ")");
        return made.exportAsValueTree();
    }

    static void restoreInto (JavascriptMidiProcessor& module, const juce::ValueTree& state)
    {
        auto copy = state.createCopy();
        copy.setProperty ("ID", module.getId(), nullptr);
        module.restoreFromValueTree (copy);
    }

    // Host blocks run until every queued compilation ran and the last one's script said its name.
    bool compilationsLandedWith (const char* name)
    {
        return brindle::test::runMessageLoopUntil ([&] {
            renderHostBlock();
            return mc.getKillStateHandler().getNumOpenTickets() == 0 && global ("restored").toString() == name;
        },
                                                   20000);
    }

    void expectHolds (JavascriptMidiProcessor& module, const StoredScript& s)
    {
        EXPECT_EQ (module.getSnippet (CB::onInit)->getAllContent(), busyOnInit (s.name));
        EXPECT_EQ ((double) eval (module, "K.getValue()"), s.knobValue);
    }
};

// Two restores of one script module while the audio runs, so the first one's compilation is
// queued on the scripting thread, or runs there, while the second writes its script and values:
// the module ends with the second state's script and knob value, and so does a fresh module
// restored from what it saves. The second restore comes from the loading thread again or from
// another thread.
TEST_F (RestoredWhileCompilingTest, ASecondRestoreBesideTheFirstOnesCompilationLeavesTheSecondStateWhole)
{
    const StoredScript first { "A", 0.25 }, second { "B", 0.75 };
    const auto stateA = stateOf (first);
    const auto stateB = stateOf (second);

    renderHostBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());

    for (const bool secondFromAnotherThread : { false, true })
    {
        SCOPED_TRACE (secondFromAnotherThread ? "the second restore on another thread" : "both on the loading thread");

        auto& module = addScript ({ { CB::onInit, "Globals.restored = \"none\";" } });
        ASSERT_TRUE (compilationsLandedWith ("none"));

        WorkerThread loading, other;
        loading.run ([&] { restoreInto (module, stateA); });
        (secondFromAnotherThread ? other : loading).run ([&] { restoreInto (module, stateB); });

        ASSERT_TRUE (compilationsLandedWith (second.name));
        expectHolds (module, second);

        auto& fresh = addScript ({ { CB::onInit, "Globals.restored = \"fresh\";" } });
        restoreInto (fresh, module.exportAsValueTree());
        ASSERT_TRUE (compilationsLandedWith (second.name));
        expectHolds (fresh, second);
    }
}
} // namespace
} // namespace norvo::test
