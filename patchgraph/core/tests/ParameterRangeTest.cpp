/*
 * Pins down how a ParameterRange is read from and written to trees and script objects under four
 * sets of property names, and how it converts, prints and recognises the identity. Most tests run
 * a table of inputs: treeWith builds a tree from key and value pairs, readRangeFromTree turns it
 * into a range, and the fields are compared. Network keys express inversion by swapped bounds,
 * while the other sets treat order and an "Inverted" property differently, so the key set has to
 * match between writing and reading.
 */
#include "patchgraph/core/ParameterRange.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace patchgraph;

namespace
{
// One row: the properties put into the tree, then the fields expected of the range read back.
// Properties that a row leaves out must come back as the defaults 0, 1, 0 and 1.
struct ReadCase
{
    const char* what;
    RangeKeySet keySet;
    std::vector<std::pair<const char*, juce::var>> properties;
    double start, end, interval, skew;
    bool inverted;
};

juce::ValueTree treeWith (const std::vector<std::pair<const char*, juce::var>>& properties)
{
    // The tree has the Parameter type for each key set, so the property names alone decide what is
    // read.
    juce::ValueTree t (NetworkKeys::Parameter);

    for (const auto& [key, value] : properties)
        t.setProperty (key, value, nullptr);

    return t;
}

// Numerator of the skew that puts a given value at position 0.5: ln 0.5 / ln ((middle - start) /
// (end - start)). For 25 in 0 to 100 that is ln 0.5 / ln 0.25 = 0.5.
const double ln05 = std::log (0.5);
} // namespace

TEST (ParameterRange, ReadsEveryKeySetWithItsDefaultsAndClamps)
{
    using K = RangeKeySet;

    // Network bounds 20000 and 20 come back sorted as 20 to 20000 with inverted set, while
    // automation bounds 5 and 1 keep their order and are not inverted. Equal bounds 3 and 3 widen
    // to 3.01, a negative step becomes 0, and skew is held within 0.001 to 100. A middle position
    // on or outside the bounds gives skew 1. Text counts when the whole of it is a number: " 4.5 "
    // is read as 4.5, but "4 Hz" falls back to the default 1 instead of giving 4.
    const std::vector<ReadCase> cases {
        { "no keys", K::NetworkKeys, {}, 0, 1, 0, 1, false },
        { "equal bounds widen", K::NetworkKeys, { { "MinValue", 3 }, { "MaxValue", 3 } }, 3, 3.01, 0, 1, false },
        { "swapped bounds invert", K::NetworkKeys, { { "MinValue", 20000 }, { "MaxValue", 20 } }, 20, 20000, 0, 1, true },
        { "network keys ignore Inverted", K::NetworkKeys, { { "Inverted", true } }, 0, 1, 0, 1, false },
        { "coarse step kept", K::NetworkKeys, { { "StepSize", 5 } }, 0, 1, 5, 1, false },
        { "negative step", K::NetworkKeys, { { "StepSize", -2 } }, 0, 1, 0, 1, false },
        { "skew 0 raised", K::NetworkKeys, { { "SkewFactor", 0 } }, 0, 1, 0, 0.001, false },
        { "skew 500 lowered", K::NetworkKeys, { { "SkewFactor", 500 } }, 0, 1, 0, 100, false },
        { "middle position", K::ScriptComponentKeys, { { "min", 0 }, { "max", 10 }, { "middlePosition", 2 } }, 0, 10, 0, ln05 / std::log (0.2), false },
        { "middle position 25 of 100", K::ScriptComponentKeys, { { "min", 0 }, { "max", 100 }, { "middlePosition", 25 } }, 0, 100, 0, 0.5, false },
        { "middle beyond the end", K::ScriptComponentKeys, { { "min", 0 }, { "max", 10 }, { "middlePosition", 20 } }, 0, 10, 0, 1, false },
        { "middle at the start", K::ScriptComponentKeys, { { "min", 0 }, { "max", 10 }, { "middlePosition", 0 } }, 0, 10, 0, 1, false },
        { "script step and flag", K::ScriptComponentKeys, { { "stepSize", 0.5 }, { "Inverted", true } }, 0, 1, 0.5, 1, true },
        { "automation keeps order", K::MidiAutomationKeys, { { "Start", 5 }, { "End", 1 } }, 5, 1, 0, 1, false },
        { "automation keys", K::MidiAutomationKeys, { { "Start", -1 }, { "End", 4 }, { "Interval", 0.25 }, { "Skew", 2 } }, -1, 4, 0.25, 2, false },
        { "not finite", K::NetworkKeys, { { "MinValue", std::nan ("") }, { "MaxValue", INFINITY }, { "StepSize", std::nan ("") }, { "SkewFactor", std::nan ("") } }, 0, 1, 0, 1, false },
        { "full keys ignore short keys", K::MidiAutomationFullKeys, { { "Start", 5 }, { "FullEnd", 8 }, { "Inverted", 1 } }, 0, 8, 0, 1, true },
        { "numbers as stored text", K::NetworkKeys, { { "MinValue", "-2" }, { "MaxValue", " 4.5 " }, { "StepSize", "0.5" }, { "SkewFactor", "2e0" } }, -2, 4.5, 0.5, 2, false },
        { "text that is no number", K::NetworkKeys, { { "MinValue", "low" }, { "MaxValue", "abc" }, { "StepSize", "x" }, { "SkewFactor", "steep" } }, 0, 1, 0, 1, false },
        { "text after a number", K::NetworkKeys, { { "MaxValue", "4 Hz" }, { "SkewFactor", "0.5x" } }, 0, 1, 0, 1, false },
        { "lists and objects", K::NetworkKeys, { { "MaxValue", juce::Array<juce::var> { 4 } }, { "SkewFactor", juce::var (new juce::DynamicObject()) } }, 0, 1, 0, 1, false },
        { "script text middle", K::ScriptComponentKeys, { { "max", "ten" }, { "middlePosition", "half" } }, 0, 1, 0, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = readRangeFromTree (treeWith (c.properties), c.keySet);
        EXPECT_DOUBLE_EQ (r.rng.start, c.start);
        EXPECT_DOUBLE_EQ (r.rng.end, c.end);
        EXPECT_DOUBLE_EQ (r.rng.interval, c.interval);
        // Skew gets a tolerance because a middle position reaches it through logarithms, whose
        // last digits may differ.
        EXPECT_NEAR (r.rng.skew, c.skew, 1.0e-12);
        EXPECT_EQ (r.inverted, c.inverted);
        // A range can have the expected fields and still be useless if its width or skew breaks
        // the mapping, so the midpoint is converted as well.
        EXPECT_TRUE (std::isfinite (r.convertFrom0to1 (0.5)));
    }
}

// A hand-edited file may hold any finite bounds: ones too large to widen by 0.01 or too far
// apart for their distance to be a number still give a range whose every position is a value in
// it, and whose every value in it has a position.
TEST (ParameterRange, ExtremeFiniteBoundsStillMapEveryPositionIntoTheRange)
{
    using K = RangeKeySet;
    const auto big = std::numeric_limits<double>::max();

    struct Case
    {
        const char* what;
        RangeKeySet keySet;
        std::vector<std::pair<const char*, juce::var>> properties;
    };

    // Doubles near 1e17 are 16 apart, so adding 0.01 changes nothing and equal bounds would stay
    // equal. From -big to big the distance overflows to infinity, which a plain start + (end -
    // start) * p would carry into its result.
    const std::vector<Case> cases {
        { "equal bounds too large to widen by 0.01", K::NetworkKeys, { { "MinValue", 1.0e17 }, { "MaxValue", 1.0e17 } } },
        { "equal bounds at the largest number", K::NetworkKeys, { { "MinValue", big }, { "MaxValue", big } } },
        { "bounds too far apart", K::NetworkKeys, { { "MinValue", -big }, { "MaxValue", big } } },
        { "automation bounds too far apart", K::MidiAutomationKeys, { { "Start", big }, { "End", -big } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = readRangeFromTree (treeWith (c.properties), c.keySet);
        // Automation keys may keep start above end, so the limits are taken by size and not by
        // name.
        const auto low = juce::jmin (r.rng.start, r.rng.end), high = juce::jmax (r.rng.start, r.rng.end);
        EXPECT_LT (low, high);

        for (auto p : { 0.0, 0.25, 0.5, 1.0 })
        {
            const auto v = r.convertFrom0to1 (p);
            EXPECT_TRUE (std::isfinite (v) && v >= low && v <= high) << "at " << p << ": " << v;
        }

        for (auto v : { low, high })
        {
            // Which end maps to 0 is left open here, as it depends on order and inversion. A NaN
            // fails both comparisons, so it cannot slip through.
            const auto p = r.convertTo0to1 (v);
            EXPECT_TRUE (p >= 0.0 && p <= 1.0) << "of " << v << ": " << p;
        }
    }
}

TEST (ParameterRange, KeySetsAreListedInStoredOrder)
{
    // Joins the names into one text, so a change in their order fails as plainly as a missing
    // name.
    auto names = [] (bool withValue, RangeKeySet set) {
        juce::StringArray s;
        for (const auto& id : getRangePropertyIds (withValue, set))
            s.add (id.toString());
        return s.joinIntoString (",");
    };

    EXPECT_EQ (names (false, RangeKeySet::NetworkKeys), "MinValue,MaxValue,StepSize,SkewFactor");
    EXPECT_EQ (names (true, RangeKeySet::ScriptComponentKeys), "min,max,stepSize,middlePosition,Value");
    EXPECT_EQ (names (false, RangeKeySet::MidiAutomationKeys), "Start,End,Interval,Skew");
    EXPECT_EQ (names (false, RangeKeySet::MidiAutomationFullKeys), "FullStart,FullEnd,Interval,Skew");
    // For the value 7 there are no range keys to list, so just the trailing "Value" is left.
    EXPECT_EQ (names (true, (RangeKeySet) 7), "Value");
}

TEST (ParameterRange, WriteBackKeepsInversionAndCoarseSteps)
{
    // Swapped bounds, plus a step of 12 in a range only 1 wide: both must survive reading and
    // writing unchanged.
    auto stored = treeWith ({ { "MinValue", 1 }, { "MaxValue", 0 }, { "StepSize", 12 }, { "SkewFactor", 0.5 } });
    const auto r = readRangeFromTree (stored, RangeKeySet::NetworkKeys);
    ASSERT_TRUE (r.inverted);
    ASSERT_TRUE (checkRangeInversion (stored));

    juce::ValueTree written (NetworkKeys::Parameter);
    writeRangeToTree (written, r, nullptr);

    // The upper bound is written first, unlike in the stored tree; the equivalence check passes
    // all the same because it compares properties without regard to order.
    EXPECT_EQ (written.getPropertyName (0), NetworkKeys::MaxValue);
    EXPECT_TRUE (written.isEquivalentTo (stored)) << written.toXmlString();
    EXPECT_FALSE (written.hasProperty (NetworkKeys::Inverted));
    EXPECT_EQ (readRangeFromTree (written, RangeKeySet::NetworkKeys), r);

    EXPECT_FALSE (checkRangeInversion ({}));
    EXPECT_FALSE (checkRangeInversion (treeWith ({ { "MinValue", 0.5 } })));
    // Text that is no number must not count as 0 here, or 0.5 would lie above it and the range
    // would pass for inverted. Numbers held as text, as in the next check, are compared by value.
    EXPECT_FALSE (checkRangeInversion (treeWith ({ { "MinValue", 0.5 }, { "MaxValue", "abc" } })));
    EXPECT_TRUE (checkRangeInversion (treeWith ({ { "MinValue", "1" }, { "MaxValue", "0" } })));
    // There is nothing to expect of an invalid tree except that the write returns.
    writeRangeToTree ({}, r, nullptr);
}

TEST (ParameterRange, ObjectsRoundTripInEverySet)
{
    ParameterRange r (-10, 30, 0.5, 0.25);
    r.inverted = true;

    for (auto set : { RangeKeySet::NetworkKeys, RangeKeySet::ScriptComponentKeys, RangeKeySet::MidiAutomationKeys,
                      RangeKeySet::MidiAutomationFullKeys })
    {
        SCOPED_TRACE ((int) set);
        // Starts as a plain number, so the write has to replace the value by an object before it
        // can set properties.
        juce::var object (42);
        writeRangeToVar (object, r, set);
        ASSERT_NE (object.getDynamicObject(), nullptr);

        auto back = readRangeFromVar (object, set);
        EXPECT_DOUBLE_EQ (back.rng.start, -10);
        EXPECT_DOUBLE_EQ (back.rng.end, 30);
        EXPECT_DOUBLE_EQ (back.rng.interval, 0.5);
        // The script set stores a middle position in place of the skew. Here that is -10 + 40 *
        // 0.5^4 = -7.5, and reading it gives ln 0.5 / ln (2.5 / 40) = 0.25 again, apart from
        // rounding.
        EXPECT_NEAR (back.rng.skew, 0.25, 1.0e-9);

        // Objects carry no "Inverted" into the reader; only swapped network bounds say so.
        EXPECT_EQ (back.inverted, set == RangeKeySet::NetworkKeys);
    }

    juce::var automation;
    writeRangeToVar (automation, ParameterRange(), RangeKeySet::MidiAutomationKeys);
    // The exact text fixes the order of the properties and shows that an object does get an
    // "Inverted" flag when written.
    EXPECT_EQ (juce::JSON::toString (automation, true), R"({"Start": 0.0, "End": 1.0, "Inverted": false, "Interval": 0.0, "Skew": 1.0})");
}

TEST (ParameterRange, TextShowsEndsAndMiddle)
{
    ParameterRange inverted (0, 10, 0, 1);
    inverted.inverted = true;

    // The middle is the value at position 0.5, so skew 0.5 shows 100 * 0.5^2 = 25. With a step of
    // 3 the middle 5 drops to 3, although 6 is nearer, while the end stays 10 off the grid.
    // Decimals follow the step, or the width where there is none: two for 0 to 1, one for 0 to 10,
    // none for a whole step.
    const std::vector<std::pair<ParameterRange, const char*>> cases {
        { ParameterRange (0, 1, 0.01), "[0.00 - 0.50 - 1.00]" },
        { ParameterRange (0, 1), "[0.00 - 0.50 - 1.00]" },
        { inverted, "[10.0 - 5.0 - 0.0]" },
        { ParameterRange (0, 10, 3), "[0 - 3 - 10]" },
        { ParameterRange (0, 100, 0, 0.5), "[0.0 - 25.0 - 100.0]" },
    };

    for (const auto& [range, text] : cases)
        EXPECT_EQ (toText (range), text);
}

TEST (ParameterRange, ConversionsFollowInversion)
{
    // The skew is ln 0.5 / ln (980 / 19980), about 0.23, which places 1000 at the middle.
    // Inversion then flips positions but leaves start and end as they are.
    ParameterRange r (20, 20000, 0, ParameterRange::skewForCentre (20, 20000, 1000));
    EXPECT_NEAR (r.convertFrom0to1 (0.5), 1000.0, 1.0e-6);

    r.inverted = true;
    EXPECT_NEAR (r.convertFrom0to1 (0.0), 20000.0, 1.0e-6);
    EXPECT_NEAR (r.convertTo0to1 (20.0), 1.0, 1.0e-12);

    EXPECT_TRUE (ParameterRange().isIdentity());
    EXPECT_FALSE (r.isIdentity());
    // A centre on the upper bound would make the divisor ln 1 = 0, so the skew falls back to 1.
    EXPECT_EQ (ParameterRange::skewForCentre (0, 1, 1), 1.0);
}

TEST (ParameterRange, OnlyAPlainUnitRangeIsTheIdentityWhateverItsStep)
{
    struct Case
    {
        double start, end, interval, skew;
        bool inverted, identity;
    };

    // The first row has a step and still counts as the identity. The others each differ from the
    // plain unit range in one respect: inversion, skew, end, or a start that is NaN.
    for (const auto& c : { Case { 0.0, 1.0, 0.5, 1.0, false, true }, Case { 0.0, 1.0, 0.0, 1.0, true, false },
                           Case { 0.0, 1.0, 0.0, 2.0, false, false }, Case { 0.0, 2.0, 0.0, 1.0, false, false },
                           Case { std::nan (""), 1.0, 0.0, 1.0, false, false } })
    {
        ParameterRange r (c.start, c.end, c.interval, c.skew);
        r.inverted = c.inverted;
        EXPECT_EQ (r.isIdentity(), c.identity) << c.start << " " << c.end << " " << c.interval << " " << c.skew << " " << c.inverted;
    }
}
