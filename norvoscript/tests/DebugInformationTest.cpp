#include "engine/core/CompiledTypefaces.h"
#include "engine/core/threading/ScriptGlobalsWrite.h"
#include "engine/data/VariantBuffer.h"
#include "norvoscript/DebugInformation.h"
#include "norvoscript/interpreter/RootObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

using norvo::NorvoJavascriptEngine;

namespace
{
juce::StringArray listEntries (NorvoJavascriptEngine& engine)
{
    juce::StringArray entries;

    for (int i = 0; i < engine.getNumDebugEntries(); ++i)
    {
        auto e = engine.getDebugEntry (i);
        entries.add (juce::String (e->getTypeNumber()) + " " + e->getNameText());
    }

    return entries;
}

// The debugger's entry of the last callback the engine lists.
norvo::DebugInformationBase::Ptr lastCallbackEntry (NorvoJavascriptEngine& engine)
{
    norvo::DebugInformationBase::Ptr entry;

    for (int i = 0; i < engine.getNumDebugEntries(); ++i)
        if (engine.getDebugEntry (i)->getTypeNumber() == 5)
            entry = engine.getDebugEntry (i);

    return entry;
}

// The engine's top-level debugger entry of that name, or null.
norvo::DebugInformationBase::Ptr entryNamed (NorvoJavascriptEngine& engine, const juce::String& name)
{
    for (int i = 0; i < engine.getNumDebugEntries(); ++i)
        if (engine.getDebugEntry (i)->getNameText() == name)
            return engine.getDebugEntry (i);

    return nullptr;
}

// Gives engine the globals object, counts its runs on the threads isRealtime names as realtime,
// registers a two-parameter "onControl" and runs script; answers the callback's index, or -1
// when the script failed.
int setUpWithGlobals (NorvoJavascriptEngine& engine, juce::DynamicObject& globals, std::function<bool()> isRealtime, const char* script)
{
    engine.setGlobalObject (&globals);
    engine.setRealtimeThreadCheck (std::move (isRealtime));
    auto onControl = engine.registerCallbackName ("onControl", 2, 1.0);

    if (! engine.execute (script).wasOk())
        return -1;

    engine.rebuildDebugInformation();
    return onControl;
}

// Runs the two-parameter callback on another thread, as the audio thread does without the script
// lock (run i passes i and -i), and reads on this thread until the runs are done. startRunning
// runs first on that thread (to mark it as the audio thread).
void readWhileACallbackRuns (NorvoJavascriptEngine& engine, int callbackIndex, int numRuns, const std::function<void()>& read,
                             const std::function<void()>& startRunning = {})
{
    auto& callback = *engine.getRootObject()->getSpecialData().callbacks[callbackIndex];
    std::atomic<bool> reading { false }, done { false };

    std::thread audio ([&] {
        if (startRunning)
            startRunning();

        // Runs that all end before the first read would race nothing, and leave it unread.
        while (! reading.load())
            std::this_thread::yield();

        for (int i = 1; i <= numRuns; ++i)
        {
            callback.setParameterValue (0, i);
            callback.setParameterValue (1, -i);
            EXPECT_TRUE (engine.executeCallback (callbackIndex).wasOk());
        }

        done = true;
    });

    reading = true;

    do
        read();
    while (! done.load());

    audio.join();
}
} // namespace

TEST (DebugInformation, ListsWhatTheScriptDefinedInOrder)
{
    NorvoJavascriptEngine engine;
    juce::DynamicObject::Ptr globals (new juce::DynamicObject());
    engine.setGlobalObject (globals.get());
    auto onTimer = engine.registerCallbackName ("onTimer", 0, 1.0);
    engine.registerCallbackName ("onControl", 2, 1.0);

    auto r = engine.execute ("/** the gain */\n"
                             "const var gain = 0.5;\n"
                             "reg counter = 3;\n"
                             "global shared = 1;\n"
                             "var level = 2;\n"
                             "function helper(a) { return a; }\n"
                             "namespace Tools { const var k = 1; }\n"
                             "inline function twice(x) { return x * 2; }\n"
                             "function onTimer() { counter++; }\n");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    engine.rebuildDebugInformation();

    EXPECT_EQ (listEntries (engine).joinIntoString (", "),
               "2 SyncNotification, 2 AsyncNotification, 2 AsyncHiPriorityNotification, 2 gain, 0 counter, 6 Math, 4 shared, "
               "1 Array, 1 String, 1 level, 1 helper, 8 Tools, 3 InlineFunction, 5 onTimer, 0 Graphics, 2 event");

    // values are read when asked
    auto counter = engine.getDebugEntry (4);
    EXPECT_EQ (counter->getValueText(), "3");
    ASSERT_TRUE (engine.executeCallback (onTimer).wasOk());
    EXPECT_EQ (counter->getValueText(), "4");

    EXPECT_EQ (engine.getRootObject()->getSpecialData().getDebugName(), "RootNamespace");
    EXPECT_EQ (engine.getDebugEntry (3)->getDescription().getText(), "the gain");
    EXPECT_EQ (engine.getDebugEntry (3)->getDebugLocation().charNumber, 26);

    // the built-in classes Array and String are listed but kept out of the watch table
    EXPECT_FALSE (engine.getDebugEntry (7)->isShownInWatchTable());
    EXPECT_TRUE (engine.getDebugEntry (9)->isShownInWatchTable());

    auto* twice = engine.getDebugEntry (12)->getObject();
    ASSERT_NE (twice, nullptr);
    EXPECT_EQ (twice->getDescription().getText(), "Description: \nParameters: x");
    EXPECT_EQ (engine.getDebugEntry (12)->getTypeText(), "twice(x)");

    EXPECT_EQ (engine.getDebugEntry (5)->getNumChildElements(), 8);
    EXPECT_EQ (engine.getDebugEntry (5)->getChildElement (0)->getInsertText(), "%PARENT%.PI");
    EXPECT_FALSE (engine.getDebugEntry (5)->isShownInWatchTable());

    EXPECT_EQ (engine.getDebugEntry (99), nullptr);
}

TEST (DebugInformation, ProxiesHoverTextsAndLookups)
{
    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("var values = [1, 2]; var name = 'x'; var num = 5;").wasOk());
    engine.rebuildDebugInformation();

    auto event = engine.getDebugEntry (engine.getNumDebugEntries() - 1);
    EXPECT_EQ (event->getInsertText(), "event");
    EXPECT_FALSE (event->isShownInWatchTable());
    ASSERT_EQ (event->getNumChildElements(), 20);
    EXPECT_EQ (event->getChildElement (0)->getNameText(), "event.mouseDownX");
    EXPECT_EQ (event->getChildElement (0)->getTypeText(), "int");
    EXPECT_EQ (event->getChildElement (20), nullptr);
    EXPECT_EQ (event->getObject()->getChildElementForId ("wheel"), nullptr);
    auto resultText = event->getObject()->getChildElementForId ("result")->getDescription();
    EXPECT_EQ (resultText.getText(), "\nthe result of the popup menue");
    ASSERT_EQ (resultText.getNumAttributes(), 1);
    EXPECT_TRUE (resultText.getAttribute (0).font.isBold());
    EXPECT_EQ (resultText.getAttribute (0).font.getHeight(), 14.0f);

    EXPECT_EQ (engine.getDebugEntry (engine.getNumDebugEntries() - 2)->getInsertText(), "g");

    EXPECT_EQ (engine.getHoverText ("num"), "num: 5");
    EXPECT_EQ (engine.getHoverText ("5"), "");
    EXPECT_EQ (engine.getHoverText ("nonsense("), "");

    EXPECT_NE (engine.findDebugObject ("Math"), nullptr);
    EXPECT_NE (engine.findDebugObject ("event"), nullptr);
    EXPECT_EQ (engine.findDebugObject (""), nullptr);
    EXPECT_EQ (engine.findDebugObject ("num"), nullptr);

    juce::uint32 colour;
    char letter;
    NorvoJavascriptEngine::getTypeColourAndLetter (9, colour, letter);
    EXPECT_EQ (letter, 'V');
    EXPECT_EQ (colour, 0x9900CCCCu);
    NorvoJavascriptEngine::getTypeColourAndLetter (0, colour, letter);
    EXPECT_EQ (letter, 'R');
    EXPECT_EQ (colour, 0x99CC0000u);
}

namespace
{
using RO = NorvoJavascriptEngine::RootObject;

// Turns every literal 1 into 100.
struct ReplaceOnes : public RO::OptimizationPass
{
    juce::String getPassName() const override { return "Replace ones"; }

    norvo::script::StatementPtr getOptimizedStatement (RO::Statement*, RO::Statement* child) override
    {
        if (auto* l = dynamic_cast<RO::LiteralValue*> (child); l != nullptr && l->value == juce::var (1))
            return std::make_unique<RO::LiteralValue> (l->location, 100);

        return nullptr;
    }
};

struct ChangesNothing : public RO::OptimizationPass
{
    juce::String getPassName() const override { return "Nothing"; }
    norvo::script::StatementPtr getOptimizedStatement (RO::Statement*, RO::Statement*) override { return nullptr; }
};
} // namespace

TEST (OptimisationPasses, RewriteEveryTreeOfTheEngine)
{
    NorvoJavascriptEngine engine;
    auto onTimer = engine.registerCallbackName ("onTimer", 0, 1.0);
    ASSERT_TRUE (engine.execute ("inline function one() { return 1; }\n"
                                 "namespace N { inline function two() { return 1 + 1; } }\n"
                                 "function f() { return 1; }\n"
                                 "var result = 0;\n"
                                 "function onTimer() { result = one() + N.two() + f() + 2; }")
                     .wasOk());

    auto& data = engine.getRootObject()->getSpecialData();
    ChangesNothing nothing;
    EXPECT_EQ (nothing.executePass (data.callbacks[onTimer]->statements.get()).passName, "Nothing");
    EXPECT_EQ (data.applyOptimisationPass (nothing), 0);

    ReplaceOnes ones;
    EXPECT_EQ (data.applyOptimisationPass (ones), 4);
    ASSERT_TRUE (engine.executeCallback (onTimer).wasOk());
    EXPECT_EQ ((int) engine.getRootObject()->getProperty ("result"), 100 + 200 + 100 + 2);
}

namespace
{
// Keeps the function a script hands it, as API objects keep callbacks.
struct Keeper : public norvo::ApiClass
{
    Keeper() : ApiClass (0)
    {
        addFunction ("keep", 1, [] (norvo::ApiClass& self, const juce::var* args) {
            static_cast<Keeper&> (self).kept = args[0];
            return juce::var();
        });
    }

    juce::Identifier getObjectName() const override { return "Keeper"; }
    void addKeptFunctions (juce::Array<juce::var>& list) override { list.add (kept); }

    juce::var kept;
};
} // namespace

// The functions an API object keeps are rewritten with the rest; a compilation runs every
// registered pass over what it parsed.
TEST (OptimisationPasses, ReachTheFunctionsApiObjectsKeepAndRunWhenCodeIsCompiled)
{
    NorvoJavascriptEngine engine;
    juce::ReferenceCountedObjectPtr<Keeper> keeper (new Keeper());
    engine.registerApiClass (keeper.get());
    ASSERT_TRUE (engine.execute ("Keeper.keep(function() { return 1; });").wasOk());

    auto& data = engine.getRootObject()->getSpecialData();
    ReplaceOnes ones;
    EXPECT_EQ (data.applyOptimisationPass (ones), 1);

    juce::Result r = juce::Result::ok();
    engine.registerNativeObject ("kept", keeper->kept);
    EXPECT_EQ ((int) engine.evaluate ("kept()", &r), 100) << r.getErrorMessage();

    data.optimisationPasses.add (new ReplaceOnes());
    ASSERT_TRUE (engine.execute ("function f() { return 1; }").wasOk());
    EXPECT_EQ ((int) engine.evaluate ("f()", &r), 100) << r.getErrorMessage();
}

// An API object that only a constant holds, of a namespace or of the root, has its kept
// functions rewritten too.
TEST (OptimisationPasses, ReachTheFunctionsOfApiObjectsThatConstantsHold)
{
    const std::pair<const char*, const char*> cases[] = {
        { "a namespace's constant", "namespace N { const var k = Made; }\nN.k.keep(function() { return 1; });" },
        { "a constant of the root", "const var k = Made;\nk.keep(function() { return 1; });" },
    };

    for (const auto& [what, code] : cases)
    {
        NorvoJavascriptEngine engine;
        juce::ReferenceCountedObjectPtr<Keeper> keeper (new Keeper());
        engine.registerNativeObject ("Made", juce::var (keeper.get()));
        ASSERT_TRUE (engine.execute (code).wasOk()) << what;

        ReplaceOnes ones;
        EXPECT_EQ (engine.getRootObject()->getSpecialData().applyOptimisationPass (ones), 1) << what;

        juce::Result r = juce::Result::ok();
        engine.registerNativeObject ("kept", keeper->kept);
        EXPECT_EQ ((int) engine.evaluate ("kept()", &r), 100) << what << r.getErrorMessage();
    }
}

namespace
{
struct Gadget : public juce::ReferenceCountedObject,
                public norvo::DebugableObjectBase
{
    juce::Identifier getObjectName() const override { return "Gadget"; }
    juce::String getDataTypeText() const override { return "Gadget kind"; }
};
} // namespace

TEST (DebugInformation, NamesTheTypeOfEveryValue)
{
    juce::MemoryBlock block (4);

    const std::pair<juce::var, const char*> cases[] = {
        { juce::var(), "undefined" },
        { juce::var::undefined(), "undefined" },
        { juce::var (juce::Array<juce::var> { 1, 2 }), "Array" },
        { juce::var (true), "bool" },
        { juce::var (3), "int" },
        { juce::var ((juce::int64) 1 << 40), "int" },
        { juce::var (new norvo::VariantBuffer (2)), "Buffer" },
        { juce::var (new Gadget()), "Gadget kind" },
        { juce::var (new juce::DynamicObject()), "Object" },
        { juce::var (0.5), "double" },
        { juce::var ("text"), "String" },
        { juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); })), "function" },
        { juce::var (block), "undefined" },
    };

    for (const auto& [value, name] : cases)
        EXPECT_EQ (norvo::DebugInformation::getVarTypeName (value), name) << name;

    // The watch table shows these names for what a script holds.
    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("var nothing; var big = 1099511627776; var ratio = 0.5;").wasOk());
    engine.rebuildDebugInformation();

    juce::StringArray types;

    for (int i = 0; i < engine.getNumDebugEntries(); ++i)
        if (auto e = engine.getDebugEntry (i); juce::StringArray ({ "nothing", "big", "ratio" }).contains (e->getNameText()))
            types.add (e->getNameText() + " " + e->getVarTypeText());

    EXPECT_EQ (types, juce::StringArray ({ "nothing undefined", "big int", "ratio double" }));
}

TEST (DebugInformation, FunctionDescriptionsStyleEachRun)
{
    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("/** doubles it */\ninline function scale(value, factor) { return value * factor; }").wasOk());
    engine.rebuildDebugInformation();

    norvo::DebugableObjectBase* scale = nullptr;

    for (int i = 0; i < engine.getNumDebugEntries(); ++i)
        if (engine.getDebugEntry (i)->getTypeNumber() == 3)
            scale = engine.getDebugEntry (i)->getObject();

    ASSERT_NE (scale, nullptr);
    const auto d = scale->getDescription();

    struct Run
    {
        const char* text;
        juce::Typeface::Ptr face;
        float height;
        juce::uint32 colour;
    };

    const auto bold = norvo::CompiledTypefaces::getLatoBold();
    const auto code = norvo::CompiledTypefaces::getCodeRegular();
    const Run expected[] = { { "Description: ", bold, 14.0f, 0xFF000000 },
                             { "doubles it", norvo::CompiledTypefaces::getLatoRegular(), 13.0f, 0xFF333333 },
                             { "\nParameters: ", bold, 14.0f, 0xFF000000 },
                             { "value", code, 14.0f, 0xFF00008B },
                             { ", ", bold, 14.0f, 0xFF000000 },
                             { "factor", code, 14.0f, 0xFF00008B } };

    ASSERT_EQ (d.getNumAttributes(), (int) std::size (expected));
    EXPECT_EQ (d.getText(), "Description: doubles it\nParameters: value, factor");
    EXPECT_EQ (d.getWordWrap(), juce::AttributedString::byWord);

    for (int i = 0; i < d.getNumAttributes(); ++i)
    {
        const auto& a = d.getAttribute (i);
        const auto& e = expected[i];
        SCOPED_TRACE (e.text);
        EXPECT_EQ (d.getText().substring (a.range.getStart(), a.range.getEnd()), e.text);
        EXPECT_EQ (a.font.getTypefacePtr(), e.face);
        EXPECT_FLOAT_EQ (a.font.getHeight(), e.height);
        EXPECT_EQ (a.colour.getARGB(), e.colour);
    }
}

// The debugger shows a callback as "name()" of type "Callback", its parameters first and then its
// locals as members; a member outliving its callback reads undefined.
TEST (DebugInformation, ShowsACallbackWithItsParametersThenItsLocals)
{
    norvo::DebugInformationBase::Ptr firstParameter, lastLocal;

    {
        NorvoJavascriptEngine engine;
        auto onControl = engine.registerCallbackName ("onControl", 2, 1.0);
        auto r = engine.execute ("function onControl(number, value)\n"
                                 "{\n"
                                 "    local a = number;\n"
                                 "    local b = value;\n"
                                 "    local c = 7;\n"
                                 "}\n");
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

        auto& callback = *engine.getRootObject()->getSpecialData().callbacks[onControl];
        callback.setParameterValue (0, 3);
        callback.setParameterValue (1, "knob");
        ASSERT_TRUE (engine.executeCallback (onControl).wasOk());
        engine.rebuildDebugInformation();

        auto entry = lastCallbackEntry (engine);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->getNameText(), "onControl");
        EXPECT_EQ (entry->getTypeText(), "Callback");
        EXPECT_EQ (entry->getObject()->getDebugName(), "onControl()");
        EXPECT_EQ (entry->getValueText(), "0.00%");

        juce::StringArray members;

        for (int i = 0; i < entry->getNumChildElements(); ++i)
        {
            auto child = entry->getChildElement (i);
            members.add (child->getNameText() + "=" + child->getValueText());
            EXPECT_EQ (child->getTypeNumber(), 5);
        }

        EXPECT_EQ (members.joinIntoString (", "), "%PARENT%.number=3, %PARENT%.value=knob, %PARENT%.a=3, %PARENT%.b=knob, %PARENT%.c=7");
        firstParameter = entry->getChildElement (0);
        lastLocal = entry->getChildElement (4);
    }

    for (auto& member : { firstParameter, lastLocal })
    {
        auto* withValue = dynamic_cast<norvo::DebugInformation*> (member.get());
        ASSERT_NE (withValue, nullptr);
        EXPECT_TRUE (withValue->getValue().isUndefined());
    }
}

// A MIDI or DSP callback runs on the audio thread, which takes no lock, while the debugger's views
// read the callback's members on the message thread (a view looking its object up again walks
// every entry): each read shows a value a run left, and the last run's once the runs are done.
TEST (DebugInformation, ACallbacksMembersReadWholeWhileItRunsOnAnotherThread)
{
    NorvoJavascriptEngine engine;
    auto onControl = engine.registerCallbackName ("onControl", 2, 1.0);
    ASSERT_TRUE (engine.execute ("function onControl(number, value)\n{\n    local twice = number * 2;\n}\n").wasOk());
    engine.rebuildDebugInformation();

    auto entry = lastCallbackEntry (engine);
    ASSERT_NE (entry, nullptr);
    ASSERT_EQ (entry->getNumChildElements(), 3);

    constexpr int numRuns = 2000;

    const auto members = [&entry] {
        juce::StringArray texts;

        for (int i = 0; i < 3; ++i)
            texts.add (entry->getChildElement (i)->getValueText());

        return texts;
    };

    int unwritten = 0;
    juce::String firstUnwritten;

    readWhileACallbackRuns (engine, onControl, numRuns, [&] {
        for (auto& text : members())
        {
            const auto n = std::abs (text.getIntValue());
            const auto isLeft = text.isEmpty() || (n <= 2 * numRuns && juce::String (text.getIntValue()) == text);

            if (! isLeft && unwritten++ == 0)
                firstUnwritten = text;
        }
    });

    EXPECT_EQ (unwritten, 0) << "a value no run left, first: " << firstUnwritten;
    EXPECT_EQ (members().joinIntoString (" "), juce::String (numRuns) + " " + juce::String (-numRuns) + " " + juce::String (2 * numRuns));
}

// A MIDI callback writes a register on the audio thread, which takes no lock, while the debugger's
// entry for the register reads it on the message thread: each read shows a value a run left, and
// the last run's once the runs are done.
TEST (DebugInformation, ARegisterReadsWholeWhileACallbackWritesItOnAnotherThread)
{
    NorvoJavascriptEngine engine;
    auto onControl = engine.registerCallbackName ("onControl", 2, 1.0);
    ASSERT_TRUE (engine.execute ("reg last = 0;\nfunction onControl(number, value)\n{\n    last = number;\n}\n").wasOk());
    engine.rebuildDebugInformation();

    auto entry = entryNamed (engine, "last");
    ASSERT_NE (entry, nullptr);

    constexpr int numRuns = 2000;
    int unwritten = 0;
    juce::String firstUnwritten;

    readWhileACallbackRuns (engine, onControl, numRuns, [&] {
        const auto text = entry->getValueText();

        if (! juce::isPositiveAndNotGreaterThan (text.getIntValue(), numRuns) || juce::String (text.getIntValue()) != text)
            if (unwritten++ == 0)
                firstUnwritten = text;
    });

    EXPECT_EQ (unwritten, 0) << "a value no run left, first: " << firstUnwritten;
    EXPECT_EQ (entry->getValueText(), juce::String (numRuns));
}

// A MIDI callback on the audio thread, which takes no lock, adds a property to the globals at each
// run and puts new texts into a global and a root variable, while the debugger reads on this
// thread: the entries, the list's rebuild and the hover text each show a value a run left (or
// the script's first), and the last run's once the runs are done.
TEST (DebugInformation, RootAndGlobalValuesReadWholeWhileAnAudioCallbackGrowsTheGlobals)
{
    static thread_local bool onAudioThread = false;
    constexpr int numRuns = 2000;

    // the value in "<prefix><n>" texts, or -1 for any other text
    auto runOf = [] (const juce::String& text, const juce::String& prefix) {
        const auto n = text.fromFirstOccurrenceOf (prefix, false, false);
        return text.startsWith (prefix) && juce::String (n.getIntValue()) == n && juce::isPositiveAndNotGreaterThan (n.getIntValue(), numRuns) ? n.getIntValue() : -1;
    };

    // the last global the list shows with the number it holds, as "p<n> <value>"
    auto lastListedGlobal = [] (NorvoJavascriptEngine& engine) {
        juce::String shown;

        for (int i = 0; i < engine.getNumDebugEntries(); ++i)
            if (auto e = engine.getDebugEntry (i); e->getTypeNumber() == 4 && e->getNameText().startsWith ("p"))
                shown = e->getNameText() + " " + e->getValueText();

        return shown;
    };

    struct Case
    {
        const char* what;
        std::function<juce::String (NorvoJavascriptEngine&)> read;
        std::function<bool (const juce::String&)> isWhole;
        juce::String last;
    };

    const Case cases[] = {
        { "a root variable's entry", [] (NorvoJavascriptEngine& e) { return entryNamed (e, "last")->getValueText(); },
          [&] (const juce::String& t) { return runOf (t, "n") >= 0; }, "n" + juce::String (numRuns) },
        { "a global's entry", [] (NorvoJavascriptEngine& e) { return entryNamed (e, "shared")->getValueText(); },
          [&] (const juce::String& t) { return runOf (t, "g") >= 0; }, "g" + juce::String (numRuns) },
        { "the list's rebuild",
          [&] (NorvoJavascriptEngine& e) {
              e.rebuildDebugInformation();
              return lastListedGlobal (e);
          },
          [&] (const juce::String& t) { return t.isEmpty() || juce::String (runOf (t.upToFirstOccurrenceOf (" ", false, false), "p")) == t.fromFirstOccurrenceOf (" ", false, false); },
          "p" + juce::String (numRuns) + " " + juce::String (numRuns) },
        { "the hover text", [] (NorvoJavascriptEngine& e) { return e.getHoverText ("last"); },
          [&] (const juce::String& t) { return t.isEmpty() || runOf (t, "last: n") >= 0; }, "last: n" + juce::String (numRuns) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NorvoJavascriptEngine engine;
        juce::DynamicObject::Ptr globals (new juce::DynamicObject());
        const auto onControl = setUpWithGlobals (
            engine, *globals, [] { return onAudioThread; },
            "var last = 'n0';\nGlobals.shared = 'g0';\nfunction onControl(number, value)\n{\n"
            "    Globals['p' + number] = number;\n    Globals.shared = 'g' + number;\n    last = 'n' + number;\n}\n");
        ASSERT_GE (onControl, 0);
        ASSERT_NE (entryNamed (engine, "last"), nullptr);
        ASSERT_NE (entryNamed (engine, "shared"), nullptr);

        int torn = 0;
        juce::String firstTorn;

        readWhileACallbackRuns (
            engine, onControl, numRuns,
            [&] {
                const auto text = c.read (engine);

                if (! c.isWhole (text) && torn++ == 0)
                    firstTorn = text;
            },
            [] { onAudioThread = true; });

        EXPECT_EQ (torn, 0) << "a value no run left, first: " << firstTorn;
        EXPECT_EQ (c.read (engine), c.last);
    }
}

// A preset's life cycle clears the globals from C++ on a thread of its own, outside any run, and
// scripts store new globals after each clear, while the debugger reads on this thread: each read
// of the global's entry and each rebuilt list shows a whole value (an old or a new one), and the
// last stored one once the writes are done.
TEST (DebugInformation, GlobalsReadWholeWhileCppClearsThemOutsideARun)
{
    static thread_local bool onAudioThread = false;
    constexpr int numReads = 200;

    // the number in "<prefix><n>", or -1 for any other text
    auto numberIn = [] (const juce::String& text, const juce::String& prefix) {
        const auto n = text.fromFirstOccurrenceOf (prefix, false, false);
        return text.startsWith (prefix) && n.isNotEmpty() && juce::String (n.getIntValue()) == n ? n.getIntValue() : -1;
    };

    struct Case
    {
        const char* what;
        std::function<juce::String (NorvoJavascriptEngine&)> read;
        std::function<bool (const juce::String&)> isWhole;
        std::function<juce::String (int)> lastOf;
    };

    const auto listedGlobals = [] (NorvoJavascriptEngine& e) {
        e.rebuildDebugInformation();
        juce::StringArray shown;

        for (int i = 0; i < e.getNumDebugEntries(); ++i)
            if (auto entry = e.getDebugEntry (i); entry->getTypeNumber() == 4)
                shown.add (entry->getNameText() + "=" + entry->getValueText());

        return shown.joinIntoString (" ");
    };

    const Case cases[] = {
        { "a global's entry", [] (NorvoJavascriptEngine& e) { return entryNamed (e, "shared")->getValueText(); },
          [&] (const juce::String& t) { return t.isEmpty() || numberIn (t, "g") >= 0; }, [] (int n) { return "g" + juce::String (n); } },
        { "the list's rebuild", listedGlobals,
          // one stored number's property with its number, and the text stored with it or a later
          // one (the entries read after the list is made), each none once a clear came between
          [&] (const juce::String& t) {
              const auto shared = t.fromFirstOccurrenceOf ("shared=", false, false).upToFirstOccurrenceOf (" ", false, false);
              const auto stored = numberIn (t.fromFirstOccurrenceOf (" p", false, false).upToFirstOccurrenceOf ("=", false, false), "");
              const auto listed = "shared=" + shared + " p" + juce::String (stored) + "=";
              const auto value = t.fromFirstOccurrenceOf (listed, false, false);
              return t.isEmpty()
                     || (stored > 0 && t.startsWith (listed) && (value.isEmpty() || value == juce::String (stored))
                         && (shared.isEmpty() || numberIn (shared, "g") >= stored));
          },
          [] (int n) { return "shared=g" + juce::String (n) + " p" + juce::String (n) + "=" + juce::String (n); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NorvoJavascriptEngine engine;
        juce::DynamicObject::Ptr globals (new juce::DynamicObject());
        const auto onControl = setUpWithGlobals (
            engine, *globals, [] { return onAudioThread; },
            "Globals.shared = 'g0';\nfunction onControl(number, value)\n{\n"
            "    Globals.shared = 'g' + number;\n    Globals['p' + number] = number;\n}\n");
        ASSERT_GE (onControl, 0);
        ASSERT_NE (entryNamed (engine, "shared"), nullptr);

        auto& callback = *engine.getRootObject()->getSpecialData().callbacks[onControl];
        std::atomic<bool> writing { false }, readsDone { false };
        int lastStored = 0;

        std::thread writer ([&] {
            onAudioThread = true;

            do
            {
                ++lastStored;
                norvo::clearScriptGlobals (*globals);
                callback.setParameterValue (0, lastStored);
                EXPECT_TRUE (engine.executeCallback (onControl).wasOk());
                writing = true;
            } while (! readsDone.load());
        });

        while (! writing.load())
            std::this_thread::yield();

        int torn = 0;
        juce::String firstTorn;

        for (int i = 0; i < numReads; ++i)
            if (const auto text = c.read (engine); ! c.isWhole (text) && torn++ == 0)
                firstTorn = text;

        readsDone = true;
        writer.join();

        EXPECT_EQ (torn, 0) << "a value no write left, first: " << firstTorn;
        EXPECT_EQ (c.read (engine), c.lastOf (lastStored));
    }
}

// The script's own thread puts a new array into one register (as a timer callback does, under the
// script lock) while a MIDI callback on the audio thread writes only another one: neither thread's
// publication copies the register the other writes, and both entries end at their last values.
TEST (DebugInformation, ARunPublishesOnlyTheRegistersItWrote)
{
    NorvoJavascriptEngine engine;
    auto onControl = engine.registerCallbackName ("onControl", 2, 1.0);
    auto onTimer = engine.registerCallbackName ("onTimer", 1, 1.0);
    ASSERT_TRUE (engine.execute ("reg list = [];\nreg last = 0;\nfunction onControl(number, value)\n{\n    last = number;\n}\n"
                                 "function onTimer(n)\n{\n    list = [n];\n}\n")
                     .wasOk());
    engine.rebuildDebugInformation();

    auto list = entryNamed (engine, "list"), last = entryNamed (engine, "last");
    ASSERT_NE (list, nullptr);
    ASSERT_NE (last, nullptr);

    constexpr int numRuns = 2000;
    auto& timer = *engine.getRootObject()->getSpecialData().callbacks[onTimer];
    int numTimerRuns = 0;

    readWhileACallbackRuns (engine, onControl, numRuns, [&] {
        timer.setParameterValue (0, ++numTimerRuns);
        EXPECT_TRUE (engine.executeCallback (onTimer).wasOk());
    });

    EXPECT_EQ (list->getValueText(), "[" + juce::String (numTimerRuns) + "]");
    EXPECT_EQ (last->getValueText(), juce::String (numRuns));
}

// A script function shows in the debugger under its name, as an object "Function" of type "function".
TEST (DebugInformation, ShowsAFunctionUnderItsNameAsAFunction)
{
    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("function helper(a) { return a; }").wasOk());

    auto* f = dynamic_cast<norvo::DebugableObjectBase*> (engine.getRootObject()->getProperty ("helper").getObject());
    ASSERT_NE (f, nullptr);
    EXPECT_EQ (f->getObjectName().toString(), "Function");
    EXPECT_EQ (f->getDataTypeText(), "function");
    EXPECT_EQ (f->getDebugName(), "helper");
}

// A function lists what it captured, each value read when the debugger asks; a copy of it captured
// nothing, and a debugger reading while another thread writes the values gets nothing.
TEST (DebugInformation, ShowsTheValuesAFunctionCapturedAsItsChildren)
{
    using FunctionObject = NorvoJavascriptEngine::RootObject::FunctionObject;

    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("var level = 3;\n"
                                 "var f;\n"
                                 "function refresh() { f = function[level, this](a) { return level + a; }; }\n"
                                 "refresh();\n"
                                 "function plain(a) { return a; }")
                     .wasOk());

    auto* f = dynamic_cast<FunctionObject*> (engine.getRootObject()->getProperty ("f").getObject());
    auto* plain = dynamic_cast<FunctionObject*> (engine.getRootObject()->getProperty ("plain").getObject());
    ASSERT_NE (f, nullptr);
    ASSERT_NE (plain, nullptr);

    EXPECT_EQ (plain->getNumChildElements(), 0);
    EXPECT_EQ (plain->getChildElement (0), nullptr);

    ASSERT_EQ (f->getNumChildElements(), 2);
    auto level = f->getChildElement (0);
    auto self = f->getChildElement (1);
    ASSERT_NE (level, nullptr);
    ASSERT_NE (self, nullptr);
    EXPECT_EQ (f->getChildElement (2), nullptr);

    EXPECT_EQ (level->getNameText(), "%PARENT%.level");
    EXPECT_EQ (level->getTypeNumber(), 7);
    EXPECT_EQ (level->getDebugLocation().charNumber, f->getLocation().charNumber);
    EXPECT_EQ (level->getValueText(), "3");
    EXPECT_EQ (self->getNameText(), "%PARENT%.this");
    EXPECT_TRUE (dynamic_cast<norvo::DebugInformation&> (*self).getValue().isUndefined());

    ASSERT_TRUE (engine.execute ("level = 5; refresh();").wasOk());
    EXPECT_EQ (level->getValueText(), "5");

    juce::DynamicObject::Ptr copy = f->clone();
    auto* copied = dynamic_cast<FunctionObject*> (copy.get());
    ASSERT_NE (copied, nullptr);
    EXPECT_EQ (copied->functionCode, f->functionCode);
    EXPECT_EQ (copied->parameters, f->parameters);
    EXPECT_EQ (copied->getNumChildElements(), 0);

    std::atomic<int> step { 0 };
    std::thread writer ([&] {
        const norvo::SpinReadWriteLock::WriteScope sl (f->capturedValuesLock);
        step = 1;

        while (step.load() != 2)
            std::this_thread::yield();
    });

    while (step.load() != 1)
        std::this_thread::yield();

    EXPECT_EQ (f->getNumChildElements(), 0);
    EXPECT_EQ (f->getChildElement (0), nullptr);
    EXPECT_TRUE (dynamic_cast<norvo::DebugInformation&> (*level).getValue().isUndefined());
    step = 2;
    writer.join();

    EXPECT_EQ (level->getValueText(), "5");
}

// A namespace lists its registers, then its inline functions, then its constants.
TEST (DebugInformation, ShowsANamespaceWithItsRegistersFunctionsAndConstants)
{
    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("namespace N\n"
                                 "{\n"
                                 "    reg r1 = 1;\n"
                                 "    reg r2 = 2;\n"
                                 "    inline function twice(x) { return x * 2; }\n"
                                 "    const var a = 3;\n"
                                 "    const var b = 4;\n"
                                 "    const var c = 5;\n"
                                 "}\n"
                                 "namespace Empty {}\n")
                     .wasOk());

    auto& data = engine.getRootObject()->getSpecialData();
    ASSERT_EQ (data.namespaces.size(), 2);
    auto& n = *data.namespaces[0];

    EXPECT_EQ (n.getDataTypeText(), "Namespace");
    EXPECT_EQ (n.getDebugValue(), "N");
    ASSERT_EQ (n.getNumChildElements(), 6);

    juce::StringArray children;

    for (int i = 0; i < n.getNumChildElements(); ++i)
    {
        auto e = n.getChildElement (i);
        children.add (juce::String (e->getTypeNumber()) + " " + e->getNameText() + "=" + (e->getTypeNumber() == 3 ? juce::String() : e->getValueText()));
    }

    EXPECT_EQ (children.joinIntoString (", "), "0 N.r1=1, 0 N.r2=2, 3 N.twice=, 2 a=3, 2 b=4, 2 c=5");
    EXPECT_EQ (n.getChildElement (6), nullptr);
    EXPECT_EQ (data.namespaces[1]->getNumChildElements(), 0);
}

// A callback on another thread writes in place into the arrays and objects that a root variable, a
// global, a constant, a register and the callback's own local hold, while the debugger reads their
// entries (and a constant's element) on this thread: each text shows values some run wrote, and the last run's once the
// runs are done.
TEST (DebugInformation, ValuesInsideHeldObjectsReadWholeWhileACallbackWritesThemInPlace)
{
    constexpr int numRuns = 2000;

    // every "<prefix><n>" in text names a run, and there is at least one
    auto namesRuns = [] (const juce::String& text, const juce::String& prefix) {
        auto rest = text;
        int found = 0;

        while (rest.contains (prefix))
        {
            rest = rest.fromFirstOccurrenceOf (prefix, false, false);
            const auto n = rest.initialSectionContainingOnly ("0123456789");

            if (n.isEmpty() || ! juce::isPositiveAndNotGreaterThan (n.getIntValue(), numRuns))
                return false;

            ++found;
        }

        return found > 0;
    };

    struct Case
    {
        const char* what;
        const char* entry;
        int child; // -1 for the entry itself
        const char* prefix;
        juce::String last;
    };

    const auto n = juce::String (numRuns);
    const Case cases[] = {
        { "a root variable's array", "list", -1, "n", "[\"n" + n + "\", \"m" + n + "\"]" },
        { "a global's object", "shared", -1, "g", "{\"a\": \"g" + n + "\", \"b\": [\"h" + n + "\"]}" },
        { "a constant's array", "kept", -1, "c", "[c" + n + ", d" + n + "]" },
        { "a constant's element", "kept", 1, "d", "d" + n },
        { "a register's array", "r", -1, "r", "[r" + n + "]" },
        { "a callback local's array", "onControl", 2, "n", "[n" + n + ", m" + n + "]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NorvoJavascriptEngine engine;
        juce::DynamicObject::Ptr globals (new juce::DynamicObject());
        const auto onControl = setUpWithGlobals (
            engine, *globals, [] { return false; },
            "var list = ['n0', 'm0'];\nGlobals.shared = { a: 'g0', b: ['h0'] };\nconst var kept = ['c0', 'd0'];\nreg r = ['r0'];\n"
            "function onControl(number, value)\n{\n"
            "    list[0] = 'n' + number;\n    list[1] = 'm' + number;\n"
            "    Globals.shared.a = 'g' + number;\n    Globals.shared.b[0] = 'h' + number;\n"
            "    kept[0] = 'c' + number;\n    kept[1] = 'd' + number;\n    r[0] = 'r' + number;\n    local held = list;\n}\n");
        ASSERT_GE (onControl, 0);

        auto entry = entryNamed (engine, c.entry);
        ASSERT_NE (entry, nullptr);

        const auto read = [&] {
            auto e = c.child < 0 ? entry : entry->getChildElement (c.child);
            return e != nullptr ? e->getValueText() : juce::String ("no element");
        };

        int torn = 0;
        juce::String firstTorn;

        readWhileACallbackRuns (engine, onControl, numRuns, [&] {
            const auto text = read();

            // before the first run ends an entry may still show the script's first values, and the
            // local nothing
            if (! (text.isEmpty() || namesRuns (text, c.prefix)) && torn++ == 0)
                firstTorn = text;
        });

        EXPECT_EQ (torn, 0) << "a value no run left, first: " << firstTorn;
        EXPECT_EQ (read(), c.last);
    }
}

// A value text is written from one read of the value, taken between runs: a callback on another
// thread writes in place into an object a root variable keeps that is no plain object (a call's
// scope object, or the root itself, which a function holds as "this"), even makes it hold itself
// for a moment, and the entry's text never mixes two runs; at the end it shows the last one's.
TEST (DebugInformation, AValueTextOfAnObjectTheRunsWriteInPlaceIsWrittenFromOneRead)
{
    constexpr int numRuns = 2000;

    struct Case
    {
        const char* what;
        const char* kept;
        const char* run;
    };

    const Case cases[] = {
        { "a call's scope object", "function outer(a) { keepThis(); }\nouter(1);\n", "    kept.list = [number, number];\n" },
        { "a call's scope object that holds itself between runs", "function outer(a) { keepThis(); }\nouter(1);\n",
          "    kept.list = kept;\n    kept.list = [number, number];\n" },
        { "the root", "keepThis();\n", "    kept.list = [number, number];\n" },
    };

    // the two numbers of the text's list, as "x y"
    const auto listIn = [] (const juce::String& text) {
        const auto list = text.fromFirstOccurrenceOf ("\"list\": [", false, false).upToFirstOccurrenceOf ("]", false, false);
        return list.upToFirstOccurrenceOf (", ", false, false) + " " + list.fromFirstOccurrenceOf (", ", false, false);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NorvoJavascriptEngine engine;
        juce::DynamicObject::Ptr globals (new juce::DynamicObject());
        const auto script = juce::String ("var kept = 0;\nfunction keepThis() { kept = this; }\n") + c.kept
                            + "kept.list = [0, 0];\nfunction onControl(number, value)\n{\n" + c.run + "}\n";
        const auto onControl = setUpWithGlobals (
            engine, *globals, [] { return true; }, script.toRawUTF8());
        ASSERT_GE (onControl, 0);

        auto entry = entryNamed (engine, "kept");
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (listIn (entry->getValueText()), "0 0");

        int torn = 0;
        juce::String firstTorn;

        readWhileACallbackRuns (engine, onControl, numRuns, [&] {
            const auto text = entry->getValueText();
            const auto numbers = listIn (text);

            if (numbers.upToFirstOccurrenceOf (" ", false, false) != numbers.fromFirstOccurrenceOf (" ", false, false) && torn++ == 0)
                firstTorn = text;
        });

        EXPECT_EQ (torn, 0) << "a value no run left, first: " << firstTorn;
        EXPECT_EQ (listIn (entry->getValueText()), juce::String (numRuns) + " " + juce::String (numRuns));
    }
}
