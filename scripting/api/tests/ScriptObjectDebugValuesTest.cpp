#include "scripting/api/ScriptDataProcessorHandles.h"
#include "scripting/api/ScriptDisplayBufferSource.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/ScriptRoutingMatrix.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "scripting/api/ScriptingSlotFX.h"
#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/effects/EffectKeys.h"

#include <gtest/gtest.h>

#include <functional>

namespace norvo::test
{
namespace
{
// What the debugger shows of a script object: "setUp" gives the script its "write(i)", which
// changes the object on the script's thread, and answers the read the debugger makes of it.
struct DebugValueCase
{
    const char* what;
    const char* onInit;
    std::function<std::function<juce::String()> (JavascriptMidiProcessor& p, EffectProcessor& effect)> setUp;
    std::function<juce::String (int)> textAfter;
};

class ScriptObjectDebugValuesTest : public ScriptChainTest
{
};
} // namespace

TEST_F (ScriptObjectDebugValuesTest, ValuesTheScriptWritesOnItsThreadAreReadWholeAndEndAtTheLastOne)
{
    const DebugValueCase cases[] = {
        // A restore sets the stored id while the module restores itself, then its own again.
        { "a module handle's name", "const h = Synth.getEffect(\"Gain\");\nvar renamed = \"\";\nfunction write(i) { h.restoreState(renamed); }\n",
          [] (JavascriptMidiProcessor& p, EffectProcessor& effect) {
              auto tree = effect.exportAsValueTree();
              tree.setProperty (ProcessorKeys::ID, "Stored", nullptr);
              eval (p, "renamed = \"" + valueTreeToStateText (tree) + "\"");
              const auto held = eval (p, "h");
              auto* handle = dynamic_cast<ScriptingObjects::ModuleHandle*> (held.getObject());
              EXPECT_NE (handle, nullptr);
              return std::function<juce::String()> ([held, handle] { return handle != nullptr ? handle->getDebugName() : juce::String(); });
          },
          [] (int) { return juce::String ("Gain"); } },
        { "a look and feel's functions",
          "const laf = Engine.createGlobalScriptLookAndFeel();\n"
          "function write(i) { laf.registerFunction(\"f\" + i, function(g, obj) {}); }\n",
          [] (JavascriptMidiProcessor& p, EffectProcessor&) {
              const auto held = eval (p, "laf");
              auto* laf = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (held.getObject());
              EXPECT_NE (laf, nullptr);
              return std::function<juce::String()> ([held, laf] {
                  const auto n = laf != nullptr ? laf->getNumChildElements() : 0;
                  const auto last = n > 0 ? laf->getChildElement (n - 1) : nullptr;
                  return juce::String (n) + (last != nullptr ? " " + last->getNameText() : juce::String());
              });
          },
          [] (int i) { return juce::String (i) + (i > 0 ? " %PARENT%.f" + juce::String (i) : juce::String()); } },
        { "a message holder's event", "const m = Engine.createMessageHolder();\nfunction write(i) { m.setNoteNumber(i % 100); }\n",
          [] (JavascriptMidiProcessor& p, EffectProcessor&) {
              const auto held = eval (p, "m");
              auto* holder = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (held.getObject());
              EXPECT_NE (holder, nullptr);
              return std::function<juce::String()> ([held, holder] { return holder != nullptr ? holder->getDebugValue() : juce::String(); });
          },
          [] (int i) {
              ScriptingObjects::ScriptingMessageHolder expected (nullptr);
              NorvoEvent e;
              e.setNoteNumber (i % 100);
              expected.setMessage (e);
              return expected.dump();
          } },
    };

    auto* effect = addTo<EffectProcessor> (mc.chain->getEffectChain(), EffectTypeIds::SimpleGain, "Gain");
    ASSERT_NE (effect, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& p = addCompiledInterface (midiChain(), c.onInit);
        const auto read = c.setUp (p, *effect);
        expectReadsWholeWhileTheScriptWrites (mc, p, 1500, read, c.textAfter);
        midiChain().getHandler()->remove (&p);
    }
}
// The other script objects that name a module: a restore through the module's handle sets the
// stored id on the script's thread while the debugger reads the object's name.
TEST_F (ScriptObjectDebugValuesTest, ObjectsThatNameAModuleReadItsIdWholeWhileTheScriptRestoresIt)
{
    struct NameCase
    {
        const juce::Identifier& type;
        const char* id;
        const char* getter;
    };

    const NameCase cases[] = {
        { EffectTypeIds::SimpleGain, "Routed", "Synth.getRoutingMatrix" },
        { EffectTypeIds::SlotFX, "Slot", "Synth.getSlotFX" },
        { EffectTypeIds::Analyser, "Scope", "Synth.getDisplayBufferSource" },
        { EffectTypeIds::ShapeFX, "Shaper", "Synth.getTableProcessor" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.getter);
        auto* effect = addTo<EffectProcessor> (mc.chain->getEffectChain(), c.type, c.id);
        ASSERT_NE (effect, nullptr);

        const juce::String id (c.id);
        auto& p = addCompiledInterface (midiChain(), "const h = Synth.getEffect(\"" + id + "\");\nconst o = " + c.getter + "(\"" + id
                                                         + "\");\nvar renamed = \"\";\nfunction write(i) { h.restoreState(renamed); }\n");
        auto tree = effect->exportAsValueTree();
        tree.setProperty (ProcessorKeys::ID, "Stored", nullptr);
        eval (p, "renamed = \"" + valueTreeToStateText (tree) + "\"");

        const auto held = eval (p, "o");
        auto* object = dynamic_cast<DebugableObjectBase*> (held.getObject());
        ASSERT_NE (object, nullptr);
        ASSERT_EQ (object->getDebugName(), id);

        expectReadsWholeWhileTheScriptWrites (
            mc, p, 1500, [held, object] { return object->getDebugName(); }, [id] (int) { return id; });
        midiChain().getHandler()->remove (&p);
    }
}
} // namespace norvo::test
