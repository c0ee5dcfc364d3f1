#include "scripting/api/ScriptingApiConsole.h"

#include "engine/core/controller/CodeHandler.h"
#include "engine/core/controller/KillStateHandler.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/ScriptErrorReport.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/ScriptValueRelease.h"
#include "norvoscript/interpreter/RootObject.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace norvo::ScriptingApi
{
namespace
{
Console& self (ApiClass& c) { return static_cast<Console&> (c); }

bool isNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isBool() || v.isDouble(); }

// The float sanitizer's rule: zero or a normal finite number.
bool isLegalFloat (float f) { return f == 0.0f || std::isnormal (f); }

// var's == writes a whole number or a bool as text to compare it with a text; these compare the
// same characters without making a string, and leave every other pair to var's own comparison.
bool isTextOf (const juce::String& text, juce::int64 number) noexcept
{
    char digits[24];
    *std::to_chars (digits, digits + sizeof (digits) - 1, number).ptr = 0;
    return text == digits;
}

// The text a var writes for a finite double, written into `room` (null if it does not fit): a
// size of 1e6 or more, or of 1e-5 or less, in 15 decimals of exponent form; a whole number with one
// decimal; others with 10 to 20 decimals by size. Then zeros are cut from the end of the
// decimals (one stays), and the exponent loses its plus sign and leading zeros, or goes if zero.
const char* writeFractionText (double d, char* room, std::size_t size) noexcept
{
    const auto magnitude = std::abs (d);
    const bool exponentForm = magnitude >= 1.0e6 || magnitude <= 1.0e-5;
    int decimals = 1;

    if (exponentForm)
        decimals = 15;
    else if ((double) (int) d != d)
    {
        static constexpr double steps[] = { 1.0e-4, 1.0e-3, 1.0e-2, 1.0e-1, 1.0, 1.0e1, 1.0e2, 1.0e3, 1.0e4, 1.0e5 };
        decimals = 20;

        for (const auto step : steps)
            if (magnitude >= step)
                --decimals;
    }

    const auto written = std::to_chars (room, room + size, d, exponentForm ? std::chars_format::scientific : std::chars_format::fixed, decimals);
    if (written.ec != std::errc())
        return nullptr;

    auto* end = written.ptr;
    auto* exponent = std::find (room, end, 'e');
    auto* point = std::find (room, exponent, '.');
    auto* decimalsEnd = exponent;

    if (point != exponent)
        while (decimalsEnd > point + 2 && decimalsEnd[-1] == '0')
            --decimalsEnd;

    char* out = decimalsEnd;

    if (exponent != end)
    {
        const char* e = exponent + 1;
        const bool negative = *e == '-';

        if (*e == '-' || *e == '+')
            ++e;

        while (e != end && *e == '0')
            ++e;

        if (e != end)
        {
            *out++ = 'e';

            if (negative)
                *out++ = '-';

            out = std::copy (e, (const char*) end, out);
        }
    }

    *out = 0;
    return room;
}

bool equalAsVars (const juce::var& a, const juce::var& b)
{
    // The var's own comparison of two arrays recurses without end into arrays that hold
    // themselves; the script's goes only as deep as its values may nest.
    if (a.isArray() && b.isArray())
        return scriptValuesEqual (a, b);

    if (a.isString() && (b.isInt() || b.isInt64()))
        return isTextOf (a.toString(), (juce::int64) b);

    // The var compares a text with the text of the fraction on its right.
    if (a.isString() && b.isDouble() && std::isfinite ((double) b))
    {
        char room[64];

        if (const auto* text = writeFractionText ((double) b, room, sizeof (room) - 1))
            return a.toString() == text;
    }

    if (b.isString() && (a.isInt() || a.isInt64()))
        return isTextOf (b.toString(), (juce::int64) a);

    // A bool on the left reads the text as a bool instead, which needs no string.
    if (a.isString() && b.isBool())
        return a.toString() == ((bool) b ? "1" : "0");

    return a == b;
}

// The text a value that is no number has as a var, made without allocating: a failed assertion
// on the audio thread names it too.
class NonNumberText
{
public:
    explicit NonNumberText (const juce::var& v)
    {
        if (v.isString() || v.isBinaryData())
            shared = v.toString();
        else if (v.isUndefined())
            fixed = "undefined";
        else if (v.isArray())
            fixed = "[Array]";
        else if (v.isMethod())
            fixed = "Method";
        else if (v.isObject())
            writeObjectText (v.getObject());
    }

    const char* get() const noexcept { return fixed != nullptr ? fixed : shared.toRawUTF8(); }

private:
    // As the var writes it: the pointer's low 32 bits in lower-case hex.
    void writeObjectText (const void* object) noexcept
    {
        static constexpr char prefix[] = "Object 0x";
        std::memcpy (room, prefix, sizeof (prefix) - 1);
        auto* end = std::to_chars (room + sizeof (prefix) - 1, room + sizeof (room) - 1, (juce::uint32) (juce::pointer_sized_int) object, 16).ptr;
        *end = 0;
        fixed = room;
    }

    juce::String shared;
    const char* fixed = nullptr;
    char room[24] {};
};
} // namespace

Console::Console (Processor* owner) : ApiClass (0), ScriptingObject (owner)
{
    using A = const juce::var*;

    addFunction ("print", 1, [] (ApiClass&, A) -> juce::var { return {}; });
    addFunction ("startBenchmark", 0, [] (ApiClass& c, A) -> juce::var { self (c).startBenchmark(); return {}; });
    addFunction ("stopBenchmark", 0, [] (ApiClass&, A) -> juce::var { return {}; });
    addFunction ("stop", 1, [] (ApiClass& c, A a) -> juce::var { self (c).stop ((bool) a[0]); return {}; });
    addFunction ("clear", 0, [] (ApiClass& c, A) -> juce::var { self (c).clear(); return {}; });
    addFunction ("blink", 0, [] (ApiClass&, A) -> juce::var { return {}; });
    addFunction ("assertTrue", 1, [] (ApiClass& c, A a) -> juce::var { self (c).assertTrue (a[0]); return {}; });
    addFunction ("assertEqual", 2, [] (ApiClass& c, A a) -> juce::var { self (c).assertEqual (a[0], a[1]); return {}; });
    addFunction ("assertIsDefined", 1, [] (ApiClass& c, A a) -> juce::var { self (c).assertIsDefined (a[0]); return {}; });
    addFunction ("assertIsObjectOrArray", 1, [] (ApiClass& c, A a) -> juce::var { self (c).assertIsObjectOrArray (a[0]); return {}; });
    addFunction ("assertLegalNumber", 1, [] (ApiClass& c, A a) -> juce::var { self (c).assertLegalNumber (a[0]); return {}; });
    addFunction ("breakInDebugger", 0, [] (ApiClass&, A) -> juce::var { return {}; });
    addFunction ("assertNoString", 1, [] (ApiClass& c, A a) -> juce::var { self (c).assertNoString (a[0]); return {}; });
}

Console::~Console() = default;

juce::Identifier Console::getObjectName() const
{
    static const juce::Identifier name ("Console");
    return name;
}

void Console::startBenchmark()
{
    benchmarkStart = juce::Time::getMillisecondCounterHiRes();
}

void Console::clear()
{
    if (auto* p = getOwningProcessor(); p != nullptr && p->getMainController() != nullptr)
        p->getMainController()->getConsoleHandler().requestClear();
}

// Only the scripting and the sample-loading thread are held: a held audio thread would stop the
// instance's sound, a held message thread its interface. The queued tasks stay for later.
void Console::stop (bool condition)
{
    if (! condition)
        return;

    auto* p = getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    auto* pool = mc != nullptr ? dynamic_cast<JavascriptThreadPool*> (mc->getScriptingThread()) : nullptr;

    if (pool == nullptr)
        return;

    using KT = MainController::KillStateHandler::TargetThread;
    const auto t = mc->getKillStateHandler().getCurrentThread();

    if (t == KT::MessageThread)
    {
        fail ("Breakpoint in UI Thread");
        return;
    }

    if (t != KT::ScriptingThread && t != KT::SampleLoadingThread)
        return;

    const auto start = juce::Time::getMillisecondCounter();

    // The views show the values as the script holds them at the breakpoint.
    if (auto* holder = dynamic_cast<DebugListHolder*> (p))
        holder->getRepaintUpdater().triggerRepaint();

    {
        const JavascriptThreadPool::ScopedSleeper sleeper (*pool, debugLocationId, debugLocationLine);
    }

    // The time spent held does not count against the script's run budget.
    auto* jp = dynamic_cast<JavascriptProcessor*> (p);
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

    if (auto* root = engine != nullptr ? engine->getRootObject() : nullptr)
        root->extendTimeOut ((int) juce::jmin ((juce::uint32) std::numeric_limits<int>::max(), juce::Time::getMillisecondCounter() - start));
}

void Console::assertTrue (const juce::var& condition)
{
    if (! (bool) condition)
        fail ("Assertion failure: condition is false");
}

void Console::assertEqual (const juce::var& v1, const juce::var& v2)
{
    if (! equalAsVars (v1, v2))
        fail ("Assertion failure: values are unequal");
}

void Console::assertIsDefined (const juce::var& v)
{
    if (v.isVoid() || v.isUndefined())
        fail ("Assertion failure: value is undefined");
}

void Console::assertIsObjectOrArray (const juce::var& v)
{
    if (! v.isObject() && ! v.isArray())
        fail ("Assertion failure: value is not object or array. Type: ", NorvoJavascriptEngine::getTypeName (v));
}

void Console::assertLegalNumber (const juce::var& v)
{
    if (! isNumber (v))
        fail ("Assertion failure: value is not a number. Type: ", NorvoJavascriptEngine::getTypeName (v), " Value: ", NonNumberText (v).get());

    const auto f = (float) v;

    if (! isLegalFloat (f))
        fail ("Assertion failure: value is not a legal number. Value: ", (double) f);
}

void Console::assertNoString (const juce::var& v)
{
    if (v.isString())
        fail ("Assertion failure: ", v.toString());
}
} // namespace norvo::ScriptingApi
