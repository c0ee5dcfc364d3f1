#include "norvoscript/ApiClass.h"
#include "norvoscript/interpreter/RootObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using norvo::NorvoJavascriptEngine;

namespace
{
// What the editor asks of the engine for a token under the mouse.
struct Reader
{
    const char* what;
    std::function<juce::String (NorvoJavascriptEngine&, const juce::String&)> read;
};

const Reader readers[] = {
    { "the hover text", [] (NorvoJavascriptEngine& e, const juce::String& t) { return e.getHoverText (t); } },
    { "the object lookup",
      [] (NorvoJavascriptEngine& e, const juce::String& t) {
          auto* o = e.findDebugObject (t);
          return o != nullptr ? o->getDebugName() : juce::String();
      } },
};

juce::var rootValue (NorvoJavascriptEngine& engine, const char* name)
{
    return engine.getRootObject()->getProperty (name);
}

// A script function that waits inside a C++ call until the test lets it go, and says whether it
// was let go before its generous cap ran out.
struct Hold : public norvo::ApiClass
{
    Hold() : ApiClass (0)
    {
        addFunction ("wait", 0, [] (norvo::ApiClass& self, const juce::var*) {
            auto& h = static_cast<Hold&> (self);
            h.entered = true;
            h.insideOrDone.signal();
            h.letGoBeforeTheCap = h.letGo.wait (10000);
            return juce::var (1);
        });
    }

    juce::Identifier getObjectName() const override { return "Hold"; }

    std::atomic<bool> entered { false }, letGoBeforeTheCap { true };
    juce::WaitableEvent insideOrDone { true }, letGo { true };
};
} // namespace

// A token shows its value when it names one through names, members and indexes; anything that
// would run code (a call, an assignment, an increment, a declaration) shows nothing and changes
// nothing, so hovering over a line never acts on the script.
TEST (HoverText, ShowsNamesMembersAndIndexesAndRunsNothingElse)
{
    struct Shown
    {
        const char* token;
        const char* text;
    };

    const Shown shown[] = {
        { "n", "n: 1" },
        { "obj.a.b", "obj.a.b: deep" },
        { "values[1][0]", "values[1][0]: 20" },
        { "values[i][1]", "values[i][1]: 30" },
        { "obj['a'][\"b\"]", "obj['a'][\"b\"]: deep" },
        { "k", "k: fixed" },
        { "r", "r: 7" },
        { "N.c", "N.c: inside" },
        { "5", "" },
        { "missing.member", "missing.member: undefined" },
        { "values[", "" },
    };

    const char* const script = "var n = 1;\nvar i = 1;\nvar touched = false;\nvar values = [10, [20, 30]];\n"
                               "var obj = { a: { b: 'deep' }, f: function() { touched = true; return 'called'; } };\n"
                               "const var k = 'fixed';\nreg r = 7;\nnamespace N { const var c = 'inside'; }\n"
                               "function bump() { touched = true; return 'bumped'; }\n"
                               "inline function inl() { touched = true; return 'inlined'; }\n";

    const char* const refused[] = { "bump()", "obj.f()", "inl()", "values[bump()]", "n = 5", "n++", "--n", "n += 2",
                                    "touched = true", "eval('n = 9')", "namespace Z", "reg q", "const var z", "[bump()]",
                                    "{ a: bump() }", "n, bump()", "isDefined(bump())", "new Thing()" };

    for (const auto& reader : readers)
    {
        SCOPED_TRACE (reader.what);
        NorvoJavascriptEngine engine;
        const auto r = engine.execute (script);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

        for (const auto* token : refused)
        {
            EXPECT_EQ (reader.read (engine, token), "") << token;
            EXPECT_EQ ((int) rootValue (engine, "n"), 1) << token;
            EXPECT_FALSE ((bool) rootValue (engine, "touched")) << token;
        }

        auto& data = engine.getRootObject()->getSpecialData();
        EXPECT_EQ (data.getNamespace ("Z"), nullptr);
        EXPECT_EQ (data.varRegister.getNumUsedRegisters(), 1);
        EXPECT_FALSE (data.constObjects.contains ("z"));

        // the script itself still runs what a hover refused
        EXPECT_EQ (engine.evaluate ("bump()").toString(), "bumped");
        EXPECT_TRUE ((bool) rootValue (engine, "touched"));
    }

    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute (script).wasOk());

    for (const auto& s : shown)
        EXPECT_EQ (engine.getHoverText (s.token), s.text) << s.token;
}

// The editor asks for a token that calls a slow function while the audio thread is about to run
// a MIDI callback, which takes no lock: the callback runs and leaves its value while the hover is
// still inside the call, or the hover never calls it at all (it does not: a hover runs no code).
TEST (HoverText, AHoverOverASlowCallHoldsNoAudioCallbackBack)
{
    static thread_local bool onAudioThread = false;

    for (const auto& reader : readers)
    {
        for (const char* token : { "slow()", "Hold.wait()", "values[slow()]" })
        {
            SCOPED_TRACE (juce::String (reader.what) + " of " + token);
            NorvoJavascriptEngine engine;
            juce::ReferenceCountedObjectPtr<Hold> hold (new Hold());
            engine.registerApiClass (hold.get());
            engine.setRealtimeThreadCheck ([] { return onAudioThread; });
            const auto onNote = engine.registerCallbackName ("onNote", 1, 1.0);
            const auto r = engine.execute ("var values = [1, 2];\nvar last = 0;\nfunction slow() { return Hold.wait(); }\n"
                                           "function onNote(number) { last = number; }\n");
            ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

            juce::String hovered;
            std::thread hover ([&] {
                hovered = reader.read (engine, token);
                hold->insideOrDone.signal();
            });

            ASSERT_TRUE (hold->insideOrDone.wait (10000));

            juce::Result ran = juce::Result::fail ("never ran");
            std::thread audio ([&] {
                onAudioThread = true;
                engine.getRootObject()->getSpecialData().callbacks[onNote]->setParameterValue (0, 42);
                ran = engine.executeCallback (onNote);
                hold->letGo.signal();
            });

            audio.join();
            hover.join();

            EXPECT_TRUE (ran.wasOk()) << ran.getErrorMessage();
            EXPECT_EQ ((int) rootValue (engine, "last"), 42);
            EXPECT_TRUE (hold->letGoBeforeTheCap.load()) << "the audio callback waited for the hover's call";
            EXPECT_FALSE (hold->entered.load()) << "the hover ran the script's call";
            EXPECT_EQ (hovered, "");
        }
    }
}
