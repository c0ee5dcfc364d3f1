/*
 * Builds the script-visible Math object and the range conversions behind it. The constructor
 * registers constants and lambdas that take their arguments as an array of juce::var, then names
 * the functions whose calls may be folded into constants. Several functions keep an int result for
 * int input and work in double otherwise. The range functions first turn their range argument into
 * a Range through readRangeObject(), which accepts fixed-layout and dynamic objects, and then map
 * the value with the helpers at the top.
 */
#include "norvoscript/interpreter/RootObject.h"

#include "base/SaturatingCast.h"
#include "engine/core/util/RangeSkew.h"
#include "norvoscript/fixobj/ObjectReference.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

namespace
{
// One generator for the process: 48-bit linear congruential, stepped atomically so that engines
// on several threads draw from one sequence without tearing its state.
juce::uint32 nextRandom32()
{
    // The initialiser runs once, on the first draw, and masks the seed to the 48 bits the
    // generator steps in.
    static std::atomic<juce::uint64> state { [] {
        auto seed = (juce::uint64) juce::Time::getHighResolutionTicks() ^ (juce::uint64) juce::Random::getSystemRandom().nextInt64();
        return (seed ^ 0x5DEECE66DULL) & ((1ULL << 48) - 1);
    }() };

    constexpr juce::uint64 mask = (1ULL << 48) - 1;
    auto current = state.load (std::memory_order_relaxed);
    juce::uint64 next;

    // A failed exchange reloads current with the state another thread stored, so next is worked
    // out again from that and no two calls consume the same step.
    do
        next = (current * 25214903917ULL + 11) & mask;
    while (! state.compare_exchange_weak (current, next, std::memory_order_relaxed));

    // The low bits of a generator with a power-of-two modulus repeat in short cycles, so the
    // result is taken from bits 16 to 47.
    return (juce::uint32) (next >> 16);
}

double toDouble (const juce::var& v) { return (double) v; }

bool isComparable (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble() || v.isBool() || v.isString(); }

juce::var minOrMax (const juce::var* a, bool wantMax)
{
    if (a[0].isInt() && a[1].isInt())
        return wantMax ? juce::jmax ((int) a[0], (int) a[1]) : juce::jmin ((int) a[0], (int) a[1]);

    auto x = toDouble (a[0]), y = toDouble (a[1]);
    // Comparisons with NaN are false, so x is returned then: max (1.0, NaN) gives 1.0, while max
    // (NaN, 1.0) gives NaN.
    return (wantMax ? y > x : y < x) ? y : x;
}

double from0To1 (double x, const RO::MathClass::Range& r)
{
    // Inversion comes first here and last in to0To1(), so that the two mappings mirror each other.
    if (r.inverted)
        x = 1.0 - x;

    // The exponential of the scaled logarithm is x to the power 1 / skew. With 0 to 100 and a skew
    // of 0.5, x = 0.5 becomes 0.25 and gives 25. For a positive skew, x = 0 passes through minus
    // infinity and gives start. This path returns before the interval is applied.
    if (r.skew != 1.0)
        return r.start + (r.end - r.start) * std::exp (std::log (x) / r.skew);

    auto result = r.start + x * (r.end - r.start);
    // Cutting off the remainder moves the result towards zero to a multiple of the interval: with
    // 0 to 1 and an interval of 0.25, 0.6 gives 0.5. Zero means no steps and is tested first
    // because fmod by zero is NaN.
    return r.interval != 0.0 ? result - std::fmod (result, r.interval) : result;
}

double to0To1 (double x, const RO::MathClass::Range& r)
{
    double y;

    // A skew other than 1 takes precedence over the interval. In 0 to 100 with a skew of 0.5, 25
    // gives the square root of 0.25, which is 0.5. Start and end must differ, since their distance
    // is the divisor in each branch.
    if (r.skew != 1.0)
        y = std::pow ((x - r.start) / (r.end - r.start), r.skew);
    else if (r.interval != 0.0)
        y = (x - std::fmod (x, r.interval) - r.start) / (r.end - r.start);
    else
        y = (x - r.start) / (r.end - r.start);

    return r.inverted ? 1.0 - y : y;
}
} // namespace

namespace
{
// The range layouts scripts make as fixed-layout objects, told apart by their layout hash; the
// members are 32-bit floats in member order.
RO::MathClass::Range readFixedLayoutRange (fixobj::ObjectReference& o)
{
    // Member i needs 4 * (i + 1) bytes, so index 4 needs a block of at least 20. A member that
    // does not fit reads as 0.
    auto valueAt = [&o] (int i) {
        float v = 0.0f;

        // a layout of another size with a colliding hash must not be read past its block
        if (o.data != nullptr && 4 * (i + 1) <= o.elementSize)
            std::memcpy (&v, o.data + 4 * i, sizeof (float));

        return (double) v;
    };

    RO::MathClass::Range r;
    r.start = valueAt (0);
    r.end = valueAt (1);

    // The hash decides what the members from index 2 on mean; those a layout lacks keep the
    // defaults of Range.
    switch ((juce::uint32) o.layoutHash)
    {
        case 0x47F98D7Fu:
        case 0xD35F0993u:
            r.skew = valueAt (2);
            r.interval = valueAt (3);
            r.inverted = valueAt (4) > 0.5;
            break;
        case 0xAB6A7484u:
            // The third member of this layout is a centre value, not a skew, so it is converted
            // with the limits read above.
            r.skew = norvo::skewForCentre (r.start, r.end, valueAt (2));
            r.interval = valueAt (3);
            r.inverted = valueAt (4) > 0.5;
            break;
        case 0x7F7B7A55u:
        case 0xDDB21FBBu:
            r.skew = valueAt (2);
            break;
        case 0x578D4868u:
            r.skew = norvo::skewForCentre (r.start, r.end, valueAt (2));
            break;
        case 0x5FF76414u:
        case 0xA2903FC5u:
        case 0xBCDEF417u:
            r.interval = valueAt (2);
            break;
        default:
        {
            // An unlisted layout is an error and does not fall back to a default range; the
            // message carries the object's JSON to show which one it was.
            juce::MemoryOutputStream out;
            o.writeAsJSON (out, 0, true, 15);
            throw juce::String ("unknown type layout " + out.toString());
        }
    }

    return r;
}
} // namespace

// Fixed-layout objects are tried first. Of the dynamic ones, three key spellings are known, told
// apart by the presence of "MaxValue", "max" or "Start" in that order, and the first match wins.
// Arrays and values that are no object give a default Range.
RO::MathClass::Range RO::MathClass::readRangeObject (const juce::var& value)
{
    if (auto* fixed = fixobj::ObjectReference::get (value))
        return readFixedLayoutRange (*fixed);

    Range r;
    auto* d = value.getDynamicObject();

    if (d == nullptr || value.isArray())
        return r;

    // An absent key takes the default, so an object with only "max" set to 10 gives 0 to 10
    // without steps.
    auto read = [d] (const char* key, double defaultValue) {
        auto v = d->getProperty (key);
        return v.isVoid() ? defaultValue : (double) v;
    };

    r.inverted = (bool) d->getProperty ("Inverted");

    if (d->hasProperty ("MaxValue"))
    {
        r.start = read ("MinValue", 0.0);
        r.end = read ("MaxValue", 1.0);
        r.interval = read ("StepSize", 0.0);
        r.skew = read ("SkewFactor", 1.0);
    }
    else if (d->hasProperty ("max"))
    {
        r.start = read ("min", 0.0);
        r.end = read ("max", 1.0);
        r.interval = read ("stepSize", 0.0);

        if (d->hasProperty ("middlePosition"))
        {
            r.skew = norvo::skewForCentre (r.start, r.end, read ("middlePosition", 0.5));
            r.symmetricSkew = false;
        }
    }
    else if (d->hasProperty ("Start"))
    {
        r.start = read ("Start", 0.0);
        r.end = read ("End", 1.0);
        r.interval = read ("StepSize", 0.0);
        r.skew = read ("Skew", 1.0);
    }

    return r;
}

juce::Identifier RO::MathClass::getObjectName() const
{
    static const juce::Identifier name ("Math");
    return name;
}

// The expression sees the argument as a double named x. Its result is a double even for int input,
// unless the expression wraps it in a juce::var itself, as the two tests for inf and NaN do.
#define NORVO_MATH_UNARY(name, expression) \
    addFunction (name, 1, [] (ApiClass&, const juce::var* a) -> juce::var { auto x = toDouble (a[0]); return expression; })

RO::MathClass::MathClass() : ApiClass (8)
{
    addConstant ("PI", 3.141592653589793);
    addConstant ("E", 2.718281828459045);
    addConstant ("SQRT2", 1.4142135623730951);
    addConstant ("SQRT1_2", 0.7071067811865476);
    addConstant ("LN2", 0.6931471805599453);
    addConstant ("LN10", 2.302585092994046);
    addConstant ("LOG2E", 1.4426950408889634);
    addConstant ("LOG10E", 0.4342944819032518);

    addFunction ("abs", 1, [] (ApiClass&, const juce::var* a) -> juce::var {
        if (! a[0].isInt())
            return std::abs (toDouble (a[0]));

        // the lowest int has no positive int
        const auto v = (int) a[0];
        // Negating the lowest int would overflow, so -2147483648 gives the double 2147483648.0;
        // other ints stay ints.
        return v == std::numeric_limits<int>::min() ? juce::var (-(double) v) : juce::var (std::abs (v));
    });

    addFunction ("round", 1, [] (ApiClass&, const juce::var* a) -> juce::var {
        if (a[0].isInt())
            return a[0];

        // ties to even, as the default rounding mode does; out-of-range values saturate
        return saturatingRound<int> (toDouble (a[0]));
    });

    // Dividing by 2^32 keeps the result below 1: the largest draw is 4294967295.
    addFunction ("random", 0, [] (ApiClass&, const juce::var*) -> juce::var { return (double) nextRandom32() / 4294967296.0; });

    addFunction ("randInt", 2, [] (ApiClass&, const juce::var* a) -> juce::var {
        // a 32-bit draw times a range of up to 2^32 - 1 needs all 64 bits, so the product is unsigned
        auto low = (juce::int64) saturatingInt (a[0]), high = juce::jmax ((juce::int64) saturatingInt (a[1]), low);
        // The top half of the product scales the draw to the range, with high excluded: for 10 and
        // 14, a draw of 2^31 gives 2 and so 12. A high below low was raised to low, which then is
        // the result.
        return (int) (low + (juce::int64) (((juce::uint64) nextRandom32() * (juce::uint64) (high - low)) >> 32));
    });

    addFunction ("min", 2, [] (ApiClass&, const juce::var* a) -> juce::var { return minOrMax (a, false); });
    addFunction ("max", 2, [] (ApiClass&, const juce::var* a) -> juce::var { return minOrMax (a, true); });

    addFunction ("range", 3, [] (ApiClass&, const juce::var* a) -> juce::var {
        if (a[0].isInt())
        {
            // The type of the value decides how the limits are read: for an int they are converted
            // to ints too.
            auto v = (int) a[0], low = saturatingInt (a[1]), high = saturatingInt (a[2]);
            return v < low ? low : (high < v ? high : v);
        }

        auto v = toDouble (a[0]), low = toDouble (a[1]), high = toDouble (a[2]);
        return v < low ? low : (high < v ? high : v);
    });

    addFunction ("sign", 1, [] (ApiClass&, const juce::var* a) -> juce::var {
        if (a[0].isInt())
        {
            auto v = (int) a[0];
            return v < 0 ? -1 : (v > 0 ? 1 : 0);
        }

        auto x = toDouble (a[0]);
        // NaN fails both comparisons and gives 0.0.
        return x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0);
    });

    NORVO_MATH_UNARY ("toDegrees", x * 57.29577951308232);
    NORVO_MATH_UNARY ("toRadians", x * 0.017453292519943295);
    NORVO_MATH_UNARY ("sin", std::sin (x));
    NORVO_MATH_UNARY ("asin", std::asin (x));
    NORVO_MATH_UNARY ("sinh", std::sinh (x));
    NORVO_MATH_UNARY ("asinh", std::asinh (x));
    NORVO_MATH_UNARY ("cos", std::cos (x));
    NORVO_MATH_UNARY ("acos", std::acos (x));
    NORVO_MATH_UNARY ("cosh", std::cosh (x));
    NORVO_MATH_UNARY ("acosh", std::acosh (x));
    NORVO_MATH_UNARY ("tan", std::tan (x));
    NORVO_MATH_UNARY ("atan", std::atan (x));
    NORVO_MATH_UNARY ("tanh", std::tanh (x));
    NORVO_MATH_UNARY ("atanh", std::atanh (x));
    NORVO_MATH_UNARY ("log", std::log (x));
    NORVO_MATH_UNARY ("log10", std::log10 (x));
    NORVO_MATH_UNARY ("exp", std::exp (x));

    addFunction ("pow", 2, [] (ApiClass&, const juce::var* a) -> juce::var { return std::pow (toDouble (a[0]), toDouble (a[1])); });

    NORVO_MATH_UNARY ("sqr", x * x);
    NORVO_MATH_UNARY ("sqrt", std::sqrt (x));
    NORVO_MATH_UNARY ("ceil", std::ceil (x));
    NORVO_MATH_UNARY ("floor", std::floor (x));

    addFunction ("fmod", 2, [] (ApiClass&, const juce::var* a) -> juce::var { return std::fmod (toDouble (a[0]), toDouble (a[1])); });

    addFunction ("smoothstep", 3, [] (ApiClass&, const juce::var* a) -> juce::var {
        // Writing the test as a negated "greater than" also turns away NaN limits, and it
        // guarantees a positive divisor below.
        if (! isComparable (a[1]) || ! isComparable (a[2]) || ! (toDouble (a[2]) > toDouble (a[1])))
            return 0.0;

        auto t = juce::jlimit (0.0, 1.0, (toDouble (a[0]) - toDouble (a[1])) / (toDouble (a[2]) - toDouble (a[1])));
        // With limits 0 and 10, a value of 2.5 gives t = 0.25 and a result of 0.15625.
        return juce::jlimit (0.0, 1.0, t * t * (3.0 - 2.0 * t));
    });

    addFunction ("wrap", 2, [] (ApiClass&, const juce::var* a) -> juce::var {
        auto v = toDouble (a[0]), n = toDouble (a[1]);
        // The outer fmod is for negative multiples of n: wrap (-5, 5) reaches 5 - 0 = 5, which
        // must become 0. wrap (-1, 5) gives 4.
        return v >= 0.0 ? std::fmod (v, n) : std::fmod (n - std::fmod (-v, n), n);
    });

    addFunction ("from0To1", 2, [] (ApiClass&, const juce::var* a) -> juce::var { return from0To1 (toDouble (a[0]), readRangeObject (a[1])); });
    addFunction ("to0To1", 2, [] (ApiClass&, const juce::var* a) -> juce::var { return to0To1 (toDouble (a[0]), readRangeObject (a[1])); });

    addFunction ("skew", 3, [] (ApiClass&, const juce::var* a) -> juce::var { return norvo::skewForCentre (toDouble (a[0]), toDouble (a[1]), toDouble (a[2])); });

    NORVO_MATH_UNARY ("isinf", juce::var (std::isinf (x)));
    NORVO_MATH_UNARY ("isnan", juce::var (std::isnan (x)));
    // isnormal() is false for NaN, infinities, subnormals and zero, so all of these come out as
    // 0.0.
    NORVO_MATH_UNARY ("sanitize", std::isnormal (x) ? x : 0.0);

    // "random" and "randInt" are left out on purpose: a folded call would repeat one draw for
    // good. A name here must match a function registered above.
    for (auto* name : { "abs", "round", "min", "max", "range", "sign", "toDegrees", "toRadians", "sin", "asin", "sinh", "asinh",
                        "cos", "acos", "cosh", "acosh", "tan", "atan", "tanh", "atanh", "log", "log10", "exp", "pow", "sqr", "sqrt",
                        "ceil", "floor", "fmod", "smoothstep", "wrap", "from0To1", "to0To1", "skew", "isinf", "isnan", "sanitize" })
        addConstantFoldableFunction (name);
}

#undef NORVO_MATH_UNARY
} // namespace norvo
