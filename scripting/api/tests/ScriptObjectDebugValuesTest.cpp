#include "scripting/api/ScriptDataProcessorHandles.h"
#include "scripting/api/ScriptDisplayBufferSource.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/ScriptRoutingMatrix.h"
#include "scripting/api/ScriptUnorderedStack.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "scripting/api/ScriptingSlotFX.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "tests/support/HeldElsewhere.h"

#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/effects/EffectKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <span>
#include <thread>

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

// The name of an object's debugger entry, as the debugger reads it (empty without one).
std::function<juce::String()> entryName (const juce::var& held, int index)
{
    auto* o = dynamic_cast<DebugableObjectBase*> (held.getObject());
    EXPECT_NE (o, nullptr);

    return [held, o, index] {
        auto e = o != nullptr ? o->getChildElement (index) : nullptr;
        return e != nullptr ? e->getNameText() : juce::String();
    };
}

const char* const presetCallbacks = "const uph = Engine.createUserPresetHandler();\nuph.setPreCallback(function(o) {});\nuph.setPostCallback(function(f) {});\n"
                                    "function write(i) { uph.setPreCallback(function(o) { return i; }); uph.setPostCallback(function(f) { return i; }); }\n";

juce::String messageDump (int noteNumber)
{
    ScriptingObjects::ScriptingMessageHolder expected (nullptr);
    NorvoEvent e;
    e.setNoteNumber (noteNumber);
    expected.setMessage (e);
    return expected.dump();
}

std::function<juce::String()> holderValue (JavascriptMidiProcessor& p)
{
    const auto held = ScriptChainTest::eval (p, "m");
    auto* holder = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (held.getObject());
    EXPECT_NE (holder, nullptr);
    return [held, holder] { return holder != nullptr ? holder->getDebugValue() : juce::String(); };
}

// The value text of the engine's top-level debugger entry of that name.
std::function<juce::String()> engineEntryValue (JavascriptMidiProcessor& p, const juce::String& name)
{
    DebugInformationBase::Ptr entry;

    for (int i = 0; i < p.getScriptEngine()->getNumDebugEntries(); ++i)
        if (auto e = p.getScriptEngine()->getDebugEntry (i); e->getNameText() == name)
            entry = e;

    EXPECT_NE (entry, nullptr) << name;
    return [entry] { return entry != nullptr ? entry->getValueText() : juce::String ("no entry"); };
}

class ScriptObjectDebugValuesTest : public ScriptChainTest
{
protected:
    void expectCasesReadWhole (std::span<const DebugValueCase> cases, int numWrites, ScriptWriter writer)
    {
        auto* effect = addTo<EffectProcessor> (mc.chain->getEffectChain(), EffectTypeIds::SimpleGain, "Gain");
        ASSERT_NE (effect, nullptr);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto& p = addCompiledInterface (midiChain(), c.onInit);
            const auto read = c.setUp (p, *effect);
            expectReadsWholeWhileTheScriptWrites (mc, p, numWrites, read, c.textAfter, writer);
            midiChain().getHandler()->remove (&p);
        }
    }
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
          [] (JavascriptMidiProcessor& p, EffectProcessor&) { return holderValue (p); }, [] (int i) { return messageDump (i % 100); } },
        // The entries read the function the script set last.
        { "a timer's callback entry",
          "const t = Engine.createTimerObject();\nt.setTimerCallback(function() {});\n"
          "function write(i) { t.setTimerCallback(function() { return i; }); }\n",
          [] (JavascriptMidiProcessor& p, EffectProcessor&) { return entryName (eval (p, "t"), 1); },
          [] (int) { return juce::String ("%PARENT%.timerCallback"); } },
        // The stopwatch counts from boot until the first reset: a reset made after the case began
        // shows no more time than has passed since.
        { "a timer's stopwatch entry", "const sw = Engine.createTimerObject();\nfunction write(i) { sw.resetCounter(); }\n",
          [] (JavascriptMidiProcessor& p, EffectProcessor&) {
              const auto began = juce::Time::getMillisecondCounter();
              const auto held = eval (p, "sw");
              auto* o = dynamic_cast<DebugableObjectBase*> (held.getObject());
              EXPECT_NE (o, nullptr);
              DebugInformationBase::Ptr entry = o != nullptr ? o->getChildElement (0) : nullptr;
              EXPECT_NE (entry, nullptr);
              return std::function<juce::String()> ([held, entry, began] {
                  const auto elapsed = entry != nullptr ? entry->getValueText().getLargeIntValue() : -1;
                  return juce::String (juce::isPositiveAndNotGreaterThan (elapsed, (juce::int64) (juce::Time::getMillisecondCounter() - began)) ? "reset" : "not reset");
              });
          },
          [] (int i) { return juce::String (i > 0 ? "reset" : "not reset"); } },
        // Each entry keeps what it read last on its own, so each is a case.
        { "a preset handler's pre-callback entry", presetCallbacks, [] (JavascriptMidiProcessor& p, EffectProcessor&) { return entryName (eval (p, "uph"), 0); },
          [] (int) { return juce::String ("%PARENT%.preCallback"); } },
        { "a preset handler's post-callback entry", presetCallbacks, [] (JavascriptMidiProcessor& p, EffectProcessor&) { return entryName (eval (p, "uph"), 1); },
          [] (int) { return juce::String ("%PARENT%.postCallback"); } },
    };

    expectCasesReadWhole (cases, 1500, ScriptWriter::scriptingThread);
}

// MIDI and DSP callbacks write these objects on the audio thread, which never takes the script
// lock, while the debugger reads their entries on the message thread.
TEST_F (ScriptObjectDebugValuesTest, ValuesAnAudioThreadCallbackWritesAreReadWholeAndEndAtTheLastOne)
{
    const DebugValueCase cases[] = {
        { "a message holder's event", "const m = Engine.createMessageHolder();\nfunction write(i) { m.setNoteNumber(i % 100); }\n",
          [] (JavascriptMidiProcessor& p, EffectProcessor&) { return holderValue (p); }, [] (int i) { return messageDump (i % 100); } },
        { "a MIDI list's entry", "const l = Engine.createMidiList();\nfunction write(i) { l.setValue(5, i); }\n",
          [] (JavascriptMidiProcessor& p, EffectProcessor&) {
              const auto held = eval (p, "l");
              auto* o = dynamic_cast<DebugableObjectBase*> (held.getObject());
              EXPECT_NE (o, nullptr);
              return std::function<juce::String()> ([held, o] { return o != nullptr ? o->getChildElement (5)->getValueText() : juce::String(); });
          },
          [] (int i) { return juce::String (i > 0 ? i : -1); } },
        // The stack grows by one number a write: its last entry is the one just inserted.
        { "an unordered stack's entries", "const s = Engine.createUnorderedStack();\nfunction write(i) { s.insert(i); }\n",
          [] (JavascriptMidiProcessor& p, EffectProcessor&) {
              const auto held = eval (p, "s");
              auto* o = dynamic_cast<DebugableObjectBase*> (held.getObject());
              EXPECT_NE (o, nullptr);
              return std::function<juce::String()> ([held, o] {
                  const auto n = o != nullptr ? o->getNumChildElements() : 0;
                  return juce::String (n) + ":" + (n > 0 ? juce::String (o->getChildElement (n - 1)->getValueText().getIntValue()) : "");
              });
          },
          [] (int i) { return juce::String (i) + ":" + (i > 0 ? juce::String (i) : ""); } },
        // The script writes a number through the stack's buffer view; its entry reads the stack.
        { "an unordered stack's number written through its buffer view",
          "const bs = Engine.createUnorderedStack();\nfor (k = 0; k < 6; k++) bs.insert(100 + k);\nconst view = bs.asBuffer(false);\n"
          "function write(i) { view[5] = i; }\n",
          [] (JavascriptMidiProcessor& p, EffectProcessor&) {
              return std::function<juce::String()> ([stack = eval (p, "bs")] {
                  auto* o = dynamic_cast<DebugableObjectBase*> (stack.getObject());
                  return o != nullptr ? juce::String (o->getChildElement (5)->getValueText().getIntValue()) : juce::String ("no stack");
              });
          },
          [] (int i) { return juce::String (i > 0 ? i : 105); } },
        { "an event stack's count",
          "const es = Engine.createUnorderedStack();\nes.setIsEventStack(true, es.BitwiseEqual);\nconst h = Engine.createMessageHolder();\n"
          "function write(i) { h.setTimestamp(i); es.insert(h); }\n",
          [] (JavascriptMidiProcessor& p, EffectProcessor&) {
              const auto held = eval (p, "es");
              auto* o = dynamic_cast<DebugableObjectBase*> (held.getObject());
              EXPECT_NE (o, nullptr);
              return std::function<juce::String()> ([held, o] { return o != nullptr ? o->getDebugValue() : juce::String(); });
          },
          [] (int i) { return "Used: " + juce::String (i); } },
        // Each write adds a global too, growing the list the globals' entries read.
        { "a root variable's entry", "var last = 'n0';\nfunction write(i) { Globals['p' + i] = i; last = 'n' + i; }\n",
          [] (JavascriptMidiProcessor& p, EffectProcessor&) { return engineEntryValue (p, "last"); }, [] (int i) { return "n" + juce::String (i); } },
        { "a global's entry", "Globals.shared = 'g0';\nfunction write(i) { Globals['q' + i] = i; Globals.shared = 'g' + i; }\n",
          [] (JavascriptMidiProcessor& p, EffectProcessor&) { return engineEntryValue (p, "shared"); }, [] (int i) { return "g" + juce::String (i); } },
    };

    expectCasesReadWhole (cases, ScriptingObjects::ScriptUnorderedStack::capacity, ScriptWriter::audioThread);
}

// A callback on the audio thread lets go of the list or stack a register held while the debugger
// reads an entry of it, made before, on the message thread: each read shows the entry's value, the
// entry keeps the object while it lives, and the object goes once the entry went.
TEST_F (ScriptObjectDebugValuesTest, AnEntryOfAnObjectTheScriptLetsGoOfReadsItUntilTheEntryGoes)
{
    struct Case
    {
        const char* what;
        const char* make;
    };

    const Case cases[] = {
        { "a MIDI list's entry", "Engine.createMidiList();\nheld.setValue(0, 7);\n" },
        { "an unordered stack's entry", "Engine.createUnorderedStack();\nheld.insert(7);\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& p = addCompiledInterface (midiChain(), juce::String ("reg held = ") + c.make + "function drop() { held = 0; }\n");

        DebugInformationBase::Ptr parent, entry;

        for (int i = 0; i < p.getScriptEngine()->getNumDebugEntries(); ++i)
            if (auto e = p.getScriptEngine()->getDebugEntry (i); e->getNameText() == "held")
                parent = e;

        ASSERT_NE (parent, nullptr);
        entry = parent->getChildElement (0);
        ASSERT_NE (entry, nullptr);
        ASSERT_EQ (entry->getValueText().getIntValue(), 7);

        const juce::WeakReference<ConstScriptingObject> object (dynamic_cast<ConstScriptingObject*> (eval (p, "held").getObject()));
        ASSERT_NE (object.get(), nullptr);

        std::atomic<bool> reading { false }, done { false };
        std::thread realtime ([&] {
            while (! reading.load())
                std::this_thread::yield();

            // the register's published copies, the one the debugger read last too, hold the
            // object until later runs wrote over them
            for (int i = 0; i < 8; ++i)
                eval (p, "drop()");

            done = true;
        });

        reading = true;
        int others = 0;

        // a view shows the register's row and the entry's row, each read anew
        while (! done.load())
        {
            parent->getValueText();

            if (const auto text = entry->getValueText(); text.isEmpty() || text.getIntValue() != 7)
                ++others;
        }

        realtime.join();
        EXPECT_EQ (others, 0);
        EXPECT_EQ (entry->getValueText().getIntValue(), 7);

        // the register's row read once more moves the debugger off the copy that held the object
        parent->getValueText();
        entry = nullptr;
        parent = nullptr;

        for (int i = 0; i < 8 && object.get() != nullptr; ++i)
            eval (p, "drop()");

        EXPECT_EQ (object.get(), nullptr);
        midiChain().getHandler()->remove (&p);
    }
}

// A look-and-feel's function entry made while its functions are free and first read while the
// script changes them (the write side of the render lock held on another thread) shows the function
// it read as it was made, not nothing.
TEST_F (ScriptObjectDebugValuesTest, ALookAndFeelsFunctionEntryFirstReadWhileItsFunctionsChangeShowsWhatItReadAsItWasMade)
{
    auto& p = addCompiledInterface (midiChain(), "const laf = Engine.createGlobalScriptLookAndFeel();\nlaf.registerFunction(\"f\", function(g, obj) {});\n");
    const auto held = eval (p, "laf");
    auto* laf = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (held.getObject());
    ASSERT_NE (laf, nullptr);
    ASSERT_EQ (laf->getNumChildElements(), 1);
    const auto entry = laf->getChildElement (0);
    auto* value = dynamic_cast<DebugInformation*> (entry.get());
    ASSERT_NE (value, nullptr);

    brindle::test::HeldElsewhere script ([laf] (const auto& hold) {
        const SpinReadWriteLock::WriteScope sl (laf->getRenderLock());
        hold();
    });

    const auto firstRead = value->getValue();
    script.release();

    EXPECT_TRUE (firstRead.isObject()) << "the registered function";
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
