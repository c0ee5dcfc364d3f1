#include "norvoscript/interpreter/RootObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using norvo::NorvoJavascriptEngine;
using FunctionObject = NorvoJavascriptEngine::RootObject::FunctionObject;

namespace
{
// Each make captures a number and its negative together, so a whole set of values sums to zero.
const char* makingAgain = "var up = 0;\n"
                          "var down = 0;\n"
                          "const var box = [0];\n"
                          "function make() { up += 1; down -= 1; return function [up, down, box](a) { return up + down + a; }; }\n"
                          "var holder = [make()];\n"
                          "function onNoteOn(number, velocity) {\n"
                          "  for (k = 0; k < 64; k++) make();\n"
                          "}";

struct MadeAgain
{
    MadeAgain()
    {
        onNoteOn = engine.registerCallbackName ("onNoteOn", 2, 1.0);
        const auto compiled = engine.execute (makingAgain);
        EXPECT_TRUE (compiled.wasOk()) << compiled.getErrorMessage();
        holder = engine.getRootObject()->getProperty ("holder");
        function = holder.isArray() ? dynamic_cast<FunctionObject*> ((*holder.getArray())[0].getObject()) : nullptr;
    }

    // Makes the function again and again on a thread of its own until the other side is done,
    // which starts once the first make is in: through the script's loop, or straight through the
    // function's own entry for a make, which leaves the copies only for a few instructions.
    template <typename OtherSide>
    void makeAgainWhile (bool throughTheScript, OtherSide&& otherSide)
    {
        std::atomic<bool> making { false }, done { false };

        std::thread maker ([&] {
            const juce::Identifier names[] = { "up", "down" };
            juce::var previous[2 * norvo::script::CapturedValues::numCopies];

            for (int i = 1; ! done.load(); ++i)
            {
                if (throughTheScript)
                {
                    engine.executeCallback (onNoteOn);
                }
                else
                {
                    const juce::var values[] = { i, -i };
                    function->setCapturedValues (names, values, previous, 2);
                }

                making = true;
            }
        });

        while (! making.load())
            std::this_thread::yield();

        otherSide();
        done = true;
        maker.join();
    }

    int lastMade() { return (int) engine.getRootObject()->getProperty ("up"); }

    NorvoJavascriptEngine engine;
    int onNoteOn = -1;
    juce::var holder;
    FunctionObject* function = nullptr;
};
} // namespace

// While the script's thread makes a closure again in a tight loop, a reader on another thread
// (a call in an audio callback) gets into a copy with no write in the way at its first try, and
// reads the values of one make whole.
TEST (CapturedValues, AReaderGetsInAtItsFirstTryWhileTheClosureIsMadeAgainInATightLoop)
{
    for (const auto throughTheScript : { true, false })
    {
        SCOPED_TRACE (throughTheScript ? "made by the script" : "made straight");
        MadeAgain m;
        ASSERT_NE (m.function, nullptr);

        size_t mostTried = 0;
        int torn = 0;

        m.makeAgainWhile (throughTheScript, [&] {
            for (int i = 0; i < 100000; ++i)
            {
                const auto tried = m.function->capturedValues.read ([&] (const juce::NamedValueSet& values) {
                    torn += (int) values["up"] + (int) values["down"] == 0 ? 0 : 1;
                });

                mostTried = std::max (mostTried, tried);
            }
        });

        EXPECT_EQ (mostTried, 1u);
        EXPECT_EQ (torn, 0);
    }
}

// A walk of what values hold (the let-go list's pass, beside running code) goes through a
// function while another thread makes it again, and leaves it whole: a call afterwards sees the
// last make's values.
TEST (CapturedValues, AWalkOfHeldValuesGoesThroughAFunctionWhileItIsMadeAgain)
{
    MadeAgain m;
    ASSERT_NE (m.function, nullptr);

    m.makeAgainWhile (true, [&] {
        for (int i = 0; i < 2000; ++i)
        {
            std::vector<juce::var> values { m.holder };
            // nothing may go: only the walk is wanted here
            norvo::script::releaseUnheldOf (
                values, {}, [] (const std::function<void()>& read) {
                    read();
                    return true; },
                [] { return false; });
        }
    });

    const juce::var argument[] = { 5 };
    const auto made = m.lastMade();
    EXPECT_EQ ((int) m.engine.getRootObject()->getProperty ("down"), -made);
    EXPECT_EQ ((int) m.engine.callFunctionWithErrorHandling ((*m.holder.getArray())[0], juce::var::NativeFunctionArgs (juce::var(), argument, 1)), 5);

    const auto values = m.function->capturedValues.getCopy();
    EXPECT_EQ ((int) values["up"], made);
    EXPECT_EQ ((int) values["down"], -made);
    EXPECT_TRUE (values["box"].isArray());
}
