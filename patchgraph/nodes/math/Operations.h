#pragma once

#include "patchgraph/nodes/math/MathNodeIds.h"

#include <cmath>

// The operations of the math operator nodes. Each gives its id, description, the default of its
// "Value", whether it has a polyphonic form, and one per-sample formula: the frame calls and the
// block loops both run that formula, so a node gives the same bits whichever way it is driven.
// A policy with a `prepare` turns the value into the scalar its formula uses, once per call.
// All arithmetic is single precision.
namespace patchgraph::math
{
/** The magnitude a node's operand is held to: far outside any range a value takes, and sums and
    products of it with a signal stay finite floats. */
inline constexpr double maxOperand = 1.0e6;

inline float limitOperand (double v) noexcept
{
    return (float) juce::jlimit (-maxOperand, maxOperand, v);
}
} // namespace patchgraph::math

namespace patchgraph::math::Operations
{
struct add
{
    static const juce::Identifier& getId() { return NodeIds::add; }
    static juce::String getDescription() { return "Adds a scalar value to the signal"; }
    static constexpr float defaultValue = 0.0f;
    static constexpr bool hasPolyForm = true;
    static float apply (float x, float v) noexcept { return x + v; }
};

struct sub
{
    static const juce::Identifier& getId() { return NodeIds::sub; }
    static juce::String getDescription() { return "Subtracts a scalar value from the signal"; }
    static constexpr float defaultValue = 0.0f;
    static constexpr bool hasPolyForm = true;
    static float apply (float x, float v) noexcept { return x - v; }
};

struct mul
{
    static const juce::Identifier& getId() { return NodeIds::mul; }
    static juce::String getDescription() { return "Multiplies the signal with a scalar value"; }
    static constexpr float defaultValue = 1.0f;
    static constexpr bool hasPolyForm = true;
    static float apply (float x, float v) noexcept { return x * v; }
};

/** Multiplies by 1 / Value, a negative one too; a Value of 0 (or NaN) silences. */
struct div
{
    static const juce::Identifier& getId() { return NodeIds::div; }
    static juce::String getDescription() { return "Divides the signal by scalar value != 0.0"; }
    static constexpr float defaultValue = 1.0f;
    static constexpr bool hasPolyForm = true;
    static float prepare (float v) noexcept { return v == 0.0f || std::isnan (v) ? 0.0f : 1.0f / v; }
    static float apply (float x, float r) noexcept { return x * r; }
};

/** The remainder of the sample divided by Value; a Value of 0 passes the signal. */
struct fmod
{
    static const juce::Identifier& getId() { return NodeIds::fmod; }
    static juce::String getDescription() { return "Calculates the floating point modulo from the signal."; }
    static constexpr float defaultValue = 1.0f;
    static constexpr bool hasPolyForm = true;
    static float apply (float x, float v) noexcept { return v == 0.0f ? x : std::fmod (x, v); }
};

struct intensity
{
    static const juce::Identifier& getId() { return NodeIds::intensity; }
    static const juce::Identifier& getTraitKey() { return NodeIds::intensityTraitKey; }
    static juce::String getDescription() { return "Applies the NORVO intensity formula to the input signal"; }
    static constexpr float defaultValue = 0.0f;
    static constexpr bool hasPolyForm = true;
    static float apply (float x, float v) noexcept { return v * x + (1.0f - v); }
};

struct pow
{
    static const juce::Identifier& getId() { return NodeIds::pow; }
    static juce::String getDescription() { return "Calculates the pow function of the signal with the Value as exponent."; }
    static constexpr float defaultValue = 1.0f;
    static constexpr bool hasPolyForm = true;
    // A power that is undefined (a negative base to a fraction) or beyond a float gives 0.
    static float apply (float x, float v) noexcept
    {
        const auto y = std::pow (x, v);
        return std::isfinite (y) ? y : 0.0f;
    }
};

struct sqrt
{
    static const juce::Identifier& getId() { return NodeIds::sqrt; }
    static juce::String getDescription() { return "Applies the sqrt function on the signal."; }
    static constexpr float defaultValue = 1.0f;
    static constexpr bool hasPolyForm = true;
    // Below 0 the root is undefined: the input is held to its domain.
    static float apply (float x, float) noexcept { return std::sqrt (x >= 0.0f ? x : 0.0f); }
};

struct square
{
    static const juce::Identifier& getId() { return NodeIds::square; }
    static juce::String getDescription() { return "Multiplies the signal with itself."; }
    static constexpr float defaultValue = 1.0f;
    static constexpr bool hasPolyForm = true;
    static float apply (float x, float) noexcept { return x * x; }
};

/** −v below −v, else the smaller of v and x: also for a negative Value, in both paths. */
struct clip
{
    static const juce::Identifier& getId() { return NodeIds::clip; }
    static juce::String getDescription() { return "Truncates the signal range (on both ends) using the Value as limit"; }
    static constexpr float defaultValue = 1.0f;
    static constexpr bool hasPolyForm = true;
    static float apply (float x, float v) noexcept { return x < -v ? -v : (v < x ? v : x); }
};

struct tanh
{
    static const juce::Identifier& getId() { return NodeIds::tanh; }
    static juce::String getDescription() { return "Applies the tanh function on the signal."; }
    static constexpr float defaultValue = 1.0f;
    static constexpr bool hasPolyForm = true;
    static float apply (float x, float v) noexcept { return std::tanh (x * v); }
};

struct abs
{
    static const juce::Identifier& getId() { return NodeIds::abs; }
    static juce::String getDescription() { return "Calculates the absolute signal (folds negative values)."; }
    static constexpr float defaultValue = 0.0f;
    static constexpr bool hasPolyForm = false;
    static float apply (float x, float) noexcept { return std::abs (x); }
};

struct inv
{
    static const juce::Identifier& getId() { return NodeIds::inv; }
    static juce::String getDescription() { return "Inverts the phase of a signal"; }
    static constexpr float defaultValue = 0.0f;
    static constexpr bool hasPolyForm = false;
    static float apply (float x, float) noexcept { return -x; }
};

struct mod_inv
{
    static const juce::Identifier& getId() { return NodeIds::mod_inv; }
    static juce::String getDescription() { return "Inverts a modulation signal from 0-1 to 1-0"; }
    static constexpr float defaultValue = 0.0f;
    static constexpr bool hasPolyForm = false;
    static float apply (float x, float) noexcept { return 1.0f - x; }
};

struct rect
{
    static const juce::Identifier& getId() { return NodeIds::rect; }
    static juce::String getDescription() { return "Rectifies a normalised signal to 0 or 1"; }
    static constexpr float defaultValue = 0.0f;
    static constexpr bool hasPolyForm = false;
    static float apply (float x, float) noexcept { return 0.5f <= x ? 1.0f : 0.0f; }
};

struct mod2sig
{
    static const juce::Identifier& getId() { return NodeIds::mod2sig; }
    static juce::String getDescription() { return "Converts a 0...1 signal to a -1...1 signal."; }
    static constexpr float defaultValue = 0.0f;
    static constexpr bool hasPolyForm = false;
    static float apply (float x, float) noexcept { return (x + x) + (-1.0f); }
};

struct sig2mod
{
    static const juce::Identifier& getId() { return NodeIds::sig2mod; }
    static juce::String getDescription() { return "Converts a -1...1 signal to a 0...1 signal."; }
    static constexpr float defaultValue = 0.0f;
    static constexpr bool hasPolyForm = false;
    static float apply (float x, float) noexcept { return x * 0.5f + 0.5f; }
};

struct pi
{
    static const juce::Identifier& getId() { return NodeIds::pi; }
    static juce::String getDescription() { return "Multiplies the signal with PI (3.13)"; }
    static constexpr float defaultValue = 2.0f;
    static constexpr bool hasPolyForm = false;
    static float prepare (float v) noexcept { return v * juce::MathConstants<float>::pi; }
    static float apply (float x, float f) noexcept { return x * f; }
};

struct sin
{
    static const juce::Identifier& getId() { return NodeIds::sin; }
    static juce::String getDescription() { return "Applies the sin function on the signal."; }
    static constexpr float defaultValue = 2.0f;
    static constexpr bool hasPolyForm = false;
    static float apply (float x, float) noexcept { return std::sin (x); }
};

struct clear
{
    static const juce::Identifier& getId() { return NodeIds::clear; }
    static juce::String getDescription() { return "Clears the signal (sets it to zero)."; }
    static constexpr float defaultValue = 0.0f;
    static constexpr bool hasPolyForm = false;
    static float apply (float, float) noexcept { return 0.0f; }
};

struct fill1
{
    static const juce::Identifier& getId() { return NodeIds::fill1; }
    static juce::String getDescription() { return "Fills the signal with a constant 1.0"; }
    static constexpr float defaultValue = 0.0f;
    static constexpr bool hasPolyForm = false;
    static float apply (float, float) noexcept { return 1.0f; }
};
} // namespace patchgraph::math::Operations
