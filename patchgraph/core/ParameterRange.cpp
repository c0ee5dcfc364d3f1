/*
 * Translates ranges between ParameterRange and the stored key sets, in trees and script objects,
 * and maps values through them. Both readers end in readRangeFromTree, which alone replaces,
 * limits or widens unusable stored numbers; readRangeFromVar only gathers the keys into a
 * temporary tree for it. Direction is kept apart from the bounds in memory, as the inverted flag.
 * Stored under the network keys it becomes swapped bounds, so readers and writers of that set have
 * to swap in the same cases.
 */
#include "patchgraph/core/ParameterRange.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/util/RangeSkew.h"

#include <cmath>
#include <limits>

namespace patchgraph
{
namespace
{
// keysOf fills this by position, so the member order has to match its braced lists: start, end,
// step, skew.
struct KeySet
{
    juce::Identifier start, end, step, skew;
};

KeySet keysOf (RangeKeySet keySet)
{
    using namespace NetworkKeys;
    namespace rk = RangeKeys;

    switch (keySet)
    {
        case RangeKeySet::NetworkKeys: return { MinValue, MaxValue, StepSize, SkewFactor };
        case RangeKeySet::ScriptComponentKeys: return { rk::min, rk::max, rk::stepSize, rk::middlePosition };
        case RangeKeySet::MidiAutomationKeys: return { rk::Start, rk::End, rk::Interval, rk::Skew };
        case RangeKeySet::MidiAutomationFullKeys: return { rk::FullStart, rk::FullEnd, rk::Interval, rk::Skew };
    }

    // Reached only by a value outside the enumeration, and gives null identifiers; callers
    // therefore test isKnown first.
    return {};
}

// Compares with the last enumerator, so a set appended after it stays unknown until this bound
// moves too.
bool isKnown (RangeKeySet keySet)
{
    return juce::isPositiveAndNotGreaterThan ((int) keySet, (int) RangeKeySet::MidiAutomationFullKeys);
}

// Stored numbers that are not finite (hand-edited or corrupted trees) read as the default, and
// so does what is no number: a list, an object, or text that is not all one number (XML stores
// numbers as text, so text that is one is read).
double finiteOr (const juce::var& stored, double fallback)
{
    auto v = fallback;

    if (stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isBool())
    {
        v = (double) stored;
    }
    else if (stored.isString())
    {
        const auto text = stored.toString().trim();
        auto p = text.getCharPointer();
        v = juce::CharacterFunctions::readDoubleValue (p);

        // The whole text has to be consumed: "0.5" is read, while "12 Hz" stops before the unit
        // and gives the fallback.
        if (text.isEmpty() || p == text.getCharPointer() || ! p.isEmpty())
            return fallback;
    }

    return std::isfinite (v) ? v : fallback;
}

// The value at proportion 0.5, which the script-component keys store instead of a skew.
double middleOf (const ParameterRange& r)
{
    // Inverts the skew curve: with 0 to 100 and a skew of 0.5, 0.5 to the power of 2 is 0.25, so
    // the middle is 25.
    return r.rng.start + (r.rng.end - r.rng.start) * std::pow (0.5, 1.0 / r.rng.skew);
}
} // namespace

ParameterRange::ParameterRange (double start, double end, double interval, double skew)
{
    rng.start = start;
    rng.end = end;
    rng.interval = interval;
    rng.skew = skew;
}

double ParameterRange::convertFrom0to1 (double proportion) const
{
    // Inversion flips the proportion and leaves the bounds alone. An inverted linear 0 to 10 maps
    // 0.2 to 8, and convertTo0to1 flips afterwards to bring 8 back to 0.2.
    return rng.convertFrom0to1 (inverted ? 1.0 - proportion : proportion);
}

double ParameterRange::convertTo0to1 (double value) const
{
    const auto p = rng.convertTo0to1 (value);
    return inverted ? 1.0 - p : p;
}

double ParameterRange::snapToLegalValue (double value) const
{
    return rng.snapToLegalValue (value);
}

double snapDownToStep (const juce::NormalisableRange<double>& range, double value)
{
    // Takes off the remainder counted from the start: with start 0.5 and step 1, 3.2 leaves 0.7
    // and becomes 2.5. A step of zero means continuous and must skip fmod, which would return NaN.
    return range.interval != 0.0 ? value - std::fmod (value - range.start, range.interval) : value;
}

bool ParameterRange::isIdentity() const noexcept
{
    // The step is left out because the proportion conversions do not snap: a stepped 0 to 1 range
    // still counts as identity.
    return rng.start == 0.0 && rng.end == 1.0 && rng.skew == 1.0 && ! inverted;
}

double ParameterRange::skewForCentre (double start, double end, double centre)
{
    return norvo::skewForCentre (start, end, centre);
}

bool ParameterRange::operator== (const ParameterRange& other) const noexcept
{
    return rng.start == other.rng.start && rng.end == other.rng.end && rng.interval == other.rng.interval
           && rng.skew == other.rng.skew && rng.symmetricSkew == other.rng.symmetricSkew
           && inverted == other.inverted;
}

juce::Array<juce::Identifier> getRangePropertyIds (bool includeValue, RangeKeySet keySet)
{
    juce::Array<juce::Identifier> ids;

    if (isKnown (keySet))
    {
        const auto k = keysOf (keySet);
        ids.addArray ({ k.start, k.end, k.step, k.skew });
    }

    if (includeValue)
        ids.add (NetworkKeys::Value);

    return ids;
}

ParameterRange readRangeFromTree (const juce::ValueTree& tree, RangeKeySet keySet)
{
    ParameterRange r;

    if (! isKnown (keySet))
        return r;

    // Bounds past this are taken as it, so that their distance is a number too.
    constexpr auto largestBound = std::numeric_limits<double>::max() / 4.0;

    const auto k = keysOf (keySet);
    auto start = juce::jlimit (-largestBound, largestBound, finiteOr (tree[k.start], 0.0));
    auto end = juce::jlimit (-largestBound, largestBound, finiteOr (tree[k.end], 1.0));

    // Past about 1e14 adding 0.01 changes nothing: the next number up is the smallest widening.
    if (start == end)
        end = juce::jmax (start + 0.01, std::nextafter (start, std::numeric_limits<double>::infinity()));

    if (keySet == RangeKeySet::NetworkKeys)
    {
        // MinValue 10 with MaxValue 0 becomes 0 to 10, inverted. The swap keeps start below end,
        // as NormalisableRange expects. Equal bounds were widened upwards before this, so they
        // never read as inverted.
        if (start > end)
        {
            std::swap (start, end);
            r.inverted = true;
        }
    }
    else
    {
        r.inverted = (bool) tree.getProperty (NetworkKeys::Inverted, false);
    }

    r.rng.start = start;
    r.rng.end = end;

    // Only negative steps are refused: coarse steps such as 12 semitones are real ranges.
    if (tree.hasProperty (k.step))
        r.rng.interval = juce::jmax (0.0, finiteOr (tree[k.step], 0.0));

    // Has to follow the bounds, because a stored middle only turns into a skew relative to them.
    // Without the key the skew stays 1.
    if (tree.hasProperty (k.skew))
    {
        const auto stored = finiteOr (tree[k.skew], 1.0);

        if (keySet == RangeKeySet::ScriptComponentKeys)
        {
            // These keys do not sort their bounds, so the limits are ordered here for jlimit. For
            // 0 to 100, a stored middle of 25 gives a skew of 0.5.
            const auto middle = juce::jlimit (juce::jmin (start, end), juce::jmax (start, end), stored);
            r.rng.symmetricSkew = false;
            r.rng.skew = ParameterRange::skewForCentre (start, end, middle);
        }
        else
        {
            // The skew must stay above zero, since the conversions divide by it; a stored 0
            // becomes 0.001.
            r.rng.skew = juce::jlimit (0.001, 100.0, stored);
        }
    }

    return r;
}

void writeRangeToTree (juce::ValueTree tree, const ParameterRange& range, juce::UndoManager* undoManager)
{
    using namespace NetworkKeys;

    if (! tree.isValid())
        return;

    // An inverted 0 to 10 is stored as MinValue 10 and MaxValue 0, with no separate flag. Tree
    // listeners run after each changed property, so between the two writes they can see a new
    // bound beside an old one.
    if (range.inverted)
    {
        tree.setProperty (MaxValue, range.rng.start, undoManager);
        tree.setProperty (MinValue, range.rng.end, undoManager);
    }
    else
    {
        tree.setProperty (MinValue, range.rng.start, undoManager);
        tree.setProperty (MaxValue, range.rng.end, undoManager);
    }

    tree.setProperty (StepSize, range.rng.interval, undoManager);
    tree.setProperty (SkewFactor, range.rng.skew, undoManager);
}

bool checkRangeInversion (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return false;

    // Equal bounds are not inverted, as in readRangeFromTree. A tree holding only MinValue 2 is,
    // because the missing maximum counts as 1.
    return finiteOr (tree[NetworkKeys::MinValue], 0.0) > finiteOr (tree[NetworkKeys::MaxValue], 1.0);
}

ParameterRange readRangeFromVar (const juce::var& object, RangeKeySet keySet)
{
    // Copying into a tree gives script objects the same repairs as stored ranges. Anything but an
    // object leaves the copy empty and yields the default range.
    juce::ValueTree copy (NetworkKeys::Parameter);

    if (auto* d = object.getDynamicObject())
        for (const auto& id : getRangePropertyIds (false, keySet))
            if (d->hasProperty (id))
                copy.setProperty (id, d->getProperty (id), nullptr);

    return readRangeFromTree (copy, keySet);
}

void writeRangeToVar (juce::var& object, const ParameterRange& range, RangeKeySet keySet)
{
    if (! isKnown (keySet))
        return;

    // An existing object is changed in place: its other properties stay, and every var referring
    // to it sees the new range.
    if (object.getDynamicObject() == nullptr)
        object = juce::var (new juce::DynamicObject());

    auto* d = object.getDynamicObject();
    const auto k = keysOf (keySet);

    if (keySet == RangeKeySet::NetworkKeys)
    {
        d->setProperty (range.inverted ? k.end : k.start, range.rng.start);
        d->setProperty (range.inverted ? k.start : k.end, range.rng.end);
    }
    else
    {
        d->setProperty (k.start, range.rng.start);
        d->setProperty (k.end, range.rng.end);
        d->setProperty (NetworkKeys::Inverted, range.inverted);
    }

    d->setProperty (k.step, range.rng.interval);

    // The script-component keys hold a middle position, so that the object reads back the same.
    d->setProperty (k.skew, keySet == RangeKeySet::ScriptComponentKeys ? middleOf (range) : range.rng.skew);
}

juce::String toText (const ParameterRange& range)
{
    const auto& r = range.rng;
    int decimals;

    // A step of 0.01 gives two decimals; steps of 1 or more give none. The small addition stops a
    // logarithm landing just under a whole number from losing a decimal in the cast.
    if (r.interval != 0.0)
        decimals = juce::jmax (0, (int) (-std::log10 (r.interval) + 1.0e-9));
    else
        decimals = (juce::jmax (r.end, r.start) - r.start) > 2.0 ? 1 : 2;

    double middle;

    // A skewed middle is shown where the curve puts it, without moving it onto a step.
    if (r.skew != 1.0)
    {
        middle = middleOf (range);
    }
    else
    {
        middle = r.start + 0.5 * (r.end - r.start);

        // Whole steps towards zero; the tolerance keeps 0.5 on a step of 0.01 at 0.5.
        if (r.interval != 0.0)
            middle = std::trunc (middle / r.interval + std::copysign (1.0e-9, middle)) * r.interval;
    }

    // Only the ends trade places, since proportion 0.5 is its own mirror image: an inverted,
    // stepless 0 to 1 reads "[1.00 - 0.50 - 0.00]".
    const auto first = range.inverted ? r.end : r.start;
    const auto last = range.inverted ? r.start : r.end;

    auto text = [decimals] (double v) { return juce::String (v, decimals, false); };
    return "[" + text (first) + " - " + text (middle) + " - " + text (last) + "]";
}
} // namespace patchgraph
