/*
 * Works out the values that multi-input control nodes send on. A write stores one input and, where
 * the policy finds something to send, raises a mark; getChangedValue() returns false while the
 * mark is down, otherwise computes the output from the fields as they then stand. Several writes
 * before one query can therefore end in a single value. In delay_cable the mark rises in advance()
 * instead, once enough samples have been counted. The index given to write() is the input's place
 * in the getInputs() list, so the two must change together.
 */
#include "patchgraph/nodes/control/MultiLogic.h"

#include <cmath>

namespace patchgraph::control::multilogic
{
namespace
{
// Limits to lo..hi but lets a NaN through, as the writes that clamp must.
double clampKeepingNaN (double v, double lo, double hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Reading and clearing are one exchange; with a separate read and clear, a mark raised between the
// two would be wiped and its value never sent.
bool takeChanged (RecordField<bool>& flag) noexcept
{
    return flag.exchange (false);
}
} // namespace

//==============================================================================
std::vector<CombinerInput> delay_cable::getInputs()
{
    return { { "Value", 0.0, 1.0, 0.0, 1.0, 0.0, {} }, { "DelayTimeSamples", 0.0, 44100.0, 0.0, 1.0, 0.0, {} } };
}

void delay_cable::registerUnnormalisedInputs()
{
    pimpl::registerUnnormalisedModulation (getId(), { "Value" });
}

void delay_cable::write (int index, double v) noexcept
{
    if (index == 0)
    {
        // A new value restarts the wait and withdraws one that is due but not yet fetched, so of a
        // burst closer together than the delay just the last comes out. Writing the delay leaves
        // the count running; the new length applies at the next advance().
        value = v;
        elapsed = 0.0;
        due = false;
        counting = true;
    }
    else
        delaySamples = v;
}

void delay_cable::advance (int numSamples) noexcept
{
    if (! counting)
        return;

    // Time moves in whole blocks: for a delay of 1000 samples and blocks of 512, elapsed is 512,
    // then 1024, and the second block raises the mark. A delay of 0 is met by the first advance().
    const auto e = elapsed + (double) numSamples;

    if (e >= delaySamples)
    {
        counting = false;
        elapsed = 0.0;
        due = true;
    }
    else
        elapsed = e;
}

bool delay_cable::getChangedValue (double& v) noexcept
{
    if (! takeChanged (due))
        return false;

    v = value;
    return true;
}

//==============================================================================
std::vector<CombinerInput> change::getInputs()
{
    return { { "Value", 0.0, 1.0, 0.0, 1.0, 0.0, {} } };
}

void change::registerUnnormalisedInputs()
{
    pimpl::registerUnnormalisedModulation (getId(), { "Value" });
}

void change::write (int, double v) noexcept
{
    // != keeps NaN a change and 0.0 equal to -0.0.
    const auto before = value.exchange (v);
    changed = v != before;
}

bool change::getChangedValue (double& v) noexcept
{
    if (! takeChanged (changed))
        return false;

    v = value;
    return true;
}

//==============================================================================
std::vector<CombinerInput> bang::getInputs()
{
    return { { "Value", 0.0, 1.0, 0.0, 1.0, 0.0, {} }, { "Bang", 0.0, 1.0, 0.0, 1.0, 1.0, {} } };
}

void bang::registerUnnormalisedInputs()
{
    pimpl::registerUnnormalisedModulation (getId(), { "Value" });
}

void bang::write (int index, double v) noexcept
{
    if (index == 0)
        value = v;
    else
        bangPending = v > 0.5;
}

bool bang::getChangedValue (double& v) noexcept
{
    if (! takeChanged (bangPending))
        return false;

    v = value;
    return true;
}

//==============================================================================
std::vector<CombinerInput> logic_op::getInputs()
{
    return { { "Left", 0.0, 1.0, 0.0, 1.0, 0.0, {} },
             { "Right", 0.0, 1.0, 0.0, 1.0, 0.0, {} },
             { "Operator", 0.0, 2.0, 0.0, 1.0, 1.0, { "AND", "OR", "XOR" } } };
}

void logic_op::write (int index, double v) noexcept
{
    if (index == 2)
    {
        // Truncated, then limited; a NaN selects AND instead of an undefined conversion.
        op = std::isnan (v) ? (int) And : (int) clampKeepingNaN (std::trunc (v), 0.0, 2.0);
        changed = true;
        return;
    }

    // Inputs are compared as states, so 0.7 followed by 0.9 stays True and sends nothing. The
    // first input written after a reset only stores its state, as the other is still Unset; with
    // Left at 0.7 and then Right at 0.2, the second write marks the result, 0 for AND.
    const int newState = v > 0.5 ? True : False;
    auto& input = index == 0 ? left : right;
    const auto& other = index == 0 ? right : left;

    if (input.exchange (newState) != newState && other != Unset)
        changed = true;
}

double logic_op::getResult() const noexcept
{
    const bool l = left == True, r = right == True;

    switch (op.get())
    {
        case Or: return l || r ? 1.0 : 0.0;
        case Xor: return l != r ? 1.0 : 0.0;
        default: return l && r ? 1.0 : 0.0;
    }
}

bool logic_op::getChangedValue (double& v) noexcept
{
    if (! takeChanged (changed))
        return false;

    v = getResult();
    return true;
}

// Forgets both inputs but keeps the operator, so a lone input write sends nothing until its
// partner has been written again.
void logic_op::reset() noexcept
{
    left = Unset;
    right = Unset;
    changed = false;
}

//==============================================================================
std::vector<CombinerInput> minmax::getInputs()
{
    return { { "Value", 0.0, 1.0, 0.0, 1.0, 0.0, {} },
             { "Minimum", 0.0, 1.0, 0.0, 1.0, 0.0, {} },
             { "Maximum", 0.0, 1.0, 1.0, 1.0, 0.0, {} },
             { "Skew", 0.1, 10.0, 1.0, (double) 0.28906482f, 0.0, {} },
             { "Step", 0.0, 1.0, 0.0, 1.0, 0.0, {} },
             { "Polarity", 0.0, 1.0, 0.0, 1.0, 1.0, { "Normal", "Inverted" } } };
}

void minmax::registerUnnormalisedInputs()
{
    pimpl::registerUnnormalisedModulation (getId(), {});
}

void minmax::write (int index, double v) noexcept
{
    switch (index)
    {
        case 0: value = v; break;
        case 1: start = v; break;
        case 2: end = v; break;
        case 3: skew = clampKeepingNaN (v, 0.1, 10.0); break;
        case 4: interval = v; break;
        default: inverted = v > 0.5; break;
    }

    // Recomputed after each write because getMappedValue() skips the scaling, skew and polarity on
    // it. The step is left out of the test, as the rounding to steps runs for an identity range
    // too.
    identity = start == 0.0 && end == 1.0 && skew == 1.0 && ! inverted;
    changed = true;
}

double minmax::getMappedValue() const noexcept
{
    const double s = start, e = end, step = interval, k = skew;
    double y = value;

    if (! identity)
    {
        const double p = inverted ? 1.0 : 0.0;
        auto v = (1.0 - p) * y + (1.0 - y) * p;

        if (k != 1.0)
        {
            // The curve is only defined on 0..1; outside it the log would give a NaN.
            v = clampKeepingNaN (v, 0.0, 1.0);
            // This is v to the power 1 / k: at skew 2, 0.25 becomes 0.5, or 5 in a range of 0 to
            // 10. For v = 0 the log is minus infinity and the exp 0, which gives the minimum.
            y = std::exp (std::log (v) / k) * (e - s) + s;
        }
        else
        {
            y = v * (e - s) + s;

            if (step != 0.0)
                y = y - std::fmod (y, step);
        }
    }

    // The steps are counted from the minimum and halves go up: in 0 to 1 with step 0.25, 0.6 lands
    // on 0.5.
    if (step > 0.0)
        y = s + step * std::floor ((y - s) / step + 0.5);

    // Rounding can overshoot the range: with step 0.6 in 0 to 1, an input of 1 gives 1.2 and is
    // cut to 1. A maximum at or below the minimum yields the minimum for whatever input.
    if (y <= s || e <= s)
        return s;

    return y >= e ? e : y;
}

bool minmax::getChangedValue (double& v) noexcept
{
    if (! takeChanged (changed))
        return false;

    v = getMappedValue();
    return true;
}

//==============================================================================
void pma_base::write (int index, double v) noexcept
{
    (index == 0 ? value : (index == 1 ? multiply : add)) = v;
    changed = true;
}

namespace
{
std::vector<CombinerInput> pmaInputs()
{
    return { { "Value", 0.0, 1.0, 0.0, 1.0, 0.0, {} }, { "Multiply", -1.0, 1.0, 1.0, 1.0, 0.0, {} }, { "Add", -1.0, 1.0, 0.0, 1.0, 0.0, {} } };
}

// P::combine is picked at compile time and alone decides whether the result is limited.
template <typename P>
bool takePmaValue (P& record, double& v) noexcept
{
    if (! takeChanged (record.changed))
        return false;

    v = P::combine (record.value, record.multiply, record.add);
    return true;
}
} // namespace

std::vector<CombinerInput> pma::getInputs()
{
    return pmaInputs();
}

double pma::combine (double value, double multiply, double add) noexcept
{
    return clampKeepingNaN (value * multiply + add, 0.0, 1.0);
}

bool pma::getChangedValue (double& v) noexcept
{
    return takePmaValue (*this, v);
}

std::vector<CombinerInput> pma_unscaled::getInputs()
{
    return pmaInputs();
}

void pma_unscaled::registerUnnormalisedInputs()
{
    pimpl::registerUnnormalisedModulation (getId(), { "Value", "Add" });
}

bool pma_unscaled::getChangedValue (double& v) noexcept
{
    return takePmaValue (*this, v);
}

//==============================================================================
std::vector<CombinerInput> intensity::getInputs()
{
    return { { "Value", 0.0, 1.0, 0.0, 1.0, 0.0, {} }, { "Intensity", 0.0, 1.0, 1.0, 1.0, 0.0, {} } };
}

void intensity::write (int index, double v) noexcept
{
    if (index == 0)
        value = v;
    else
        intensityValue = clampKeepingNaN (v, 0.0, 1.0);

    changed = true;
}

bool intensity::getChangedValue (double& v) noexcept
{
    if (! takeChanged (changed))
        return false;

    // Read once so that both terms use the same intensity. Intensity 0.25 and value 0.4 give 0.1 +
    // 0.75 = 0.85; the lower the intensity, the closer the result stays to 1.
    const double i = intensityValue;
    v = i * value + (1.0 - i);
    return true;
}

//==============================================================================
std::vector<CombinerInput> blend::getInputs()
{
    return { { "Alpha", 0.0, 1.0, 0.0, 1.0, 0.0, {} }, { "Value1", 0.0, 1.0, 0.0, 1.0, 0.0, {} }, { "Value2", 0.0, 1.0, 0.0, 1.0, 0.0, {} } };
}

void blend::write (int index, double v) noexcept
{
    (index == 0 ? alpha : (index == 1 ? value1 : value2)) = v;
    changed = true;
}

bool blend::getChangedValue (double& v) noexcept
{
    if (! takeChanged (changed))
        return false;

    // One read keeps the two weights adding up to 1 while Alpha is being written. An Alpha of 0.25
    // between 2 and 6 gives 1.5 + 1.5 = 3.
    const double a = alpha;
    v = (1.0 - a) * value1 + a * value2;
    return true;
}

//==============================================================================
std::vector<CombinerInput> bipolar::getInputs()
{
    return { { "Value", 0.0, 1.0, 0.0, 1.0, 0.0, {} },
             { "Scale", -1.0, 1.0, 0.0, 1.0, 0.0, {} },
             { "Gamma", 0.5, 2.0, 1.0, (double) 0.6309298f, 0.0, {} } };
}

void bipolar::write (int index, double v) noexcept
{
    (index == 0 ? value : (index == 1 ? scale : gamma)) = v;
    changed = true;
}

double bipolar::compute (double value, double scale, double gamma) noexcept
{
    auto a = value - 0.5;

    if (gamma != 1.0)
    {
        const auto sign = [] (double t) { return 0.0 <= t ? 1.0 : -1.0; };
        // The sign is taken off before pow and put back after, since a negative base with a
        // fractional exponent gives NaN. Doubling maps the half range onto 0 to 1, so its ends
        // stay fixed: value 0.25 with gamma 2 gives -0.125 here and, at scale 1, a result of
        // 0.375.
        const auto twice = 2.0 * a;
        a = sign (a) * std::pow (sign (twice) * twice, gamma) * 0.5;
    }

    return a * scale + 0.5;
}

bool bipolar::getChangedValue (double& v) noexcept
{
    if (! takeChanged (changed))
        return false;

    v = compute (value, scale, gamma);
    return true;
}
} // namespace patchgraph::control::multilogic
