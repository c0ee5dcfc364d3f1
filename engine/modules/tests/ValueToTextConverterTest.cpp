/*
 * Checks the converter that turns control values into display text and back, and the stored form
 * it is saved in. Most tests run a table of cases through a converter made for a named mode or set
 * up by hand, and print the failing case. Typed text goes through readTypedValue, which can answer
 * with nothing, while getValueForText has to return some number. The storage tests send a
 * converter through toString and fromString, unpack the payload with an external tool, and feed in
 * damaged text.
 */
#include "base/Base64Text.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/control/TypedValueText.h"
#include "engine/modules/control/ValueToTextConverter.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

using namespace norvo;

namespace
{
// A value and the text it must be shown as.
struct TextCase
{
    const char* mode;
    double value;
    const char* text;
};

// The opposite direction: a text and the number it must be read as.
struct ValueCase
{
    const char* mode;
    const char* text;
    double value;
};
} // namespace

TEST (ValueToTextConverterTest, ModesFormatValues)
{
    // The edges matter here. 999.6 rounds to 1000 but stays in Hz, because the unit follows the
    // value and not the rounded text. Frequency changes unit at 1000 itself, while 1000 ms is
    // still written in ms. A centred pan reads 0L, and 0.125 gives 12%, as the half in 12.5 goes
    // to the even neighbour.
    const TextCase cases[] = {
        { "Frequency", 12.5, "12.5 Hz" },
        { "Frequency", 999.6, "1000 Hz" },
        { "Frequency", 440.0, "440 Hz" },
        { "Frequency", 1000.0, "1.0 kHz" },
        { "Time", 1000.0, "1000ms" },
        { "Time", 1500.0, "1.5s" },
        { "Pan", -0.5, "50L" },
        { "Pan", 0.5, "50R" },
        { "Pan", 0.0, "0L" },
        { "TempoSync", 5.0, "1/4" },
        { "TempoSync", 19.0, "Invalid" },
        { "TempoSync", -1.0, "Invalid" },
        { "NormalizedPercentage", 0.256, "26%" },
        { "NormalizedPercentage", 0.125, "12%" },
    };

    for (const auto& c : cases)
    {
        const auto conv = ValueToTextConverter::createForMode (c.mode);
        EXPECT_TRUE (conv.active) << c.mode;
        EXPECT_EQ (conv.getTextForValue (c.value), juce::String (c.text)) << c.mode << " " << c.value;
    }
}

// A value from a script or a host may be NaN, infinite or far beyond any range: it reads
// "Invalid" when it names no number, and every digit of the number otherwise.
TEST (ValueToTextConverterTest, NonFiniteAndHugeValuesGiveTheirWholeNumberOrInvalid)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    // Large numbers must be written out digit by digit, without an exponent or a cut. A negative
    // time stays in ms however large it is, since it lies below the switch to seconds. Pan 1e307
    // is finite, but times 100 it overflows to infinity and so reads Invalid. -0.3 ms rounds to
    // zero and must not keep its minus sign.
    const TextCase cases[] = {
        { "Time", nan, "Invalid" },
        { "Time", -inf, "Invalid" },
        { "Time", -1e20, "-100000000000000000000ms" },
        { "Time", 1e20, "100000000000000000.0s" },
        { "Time", -0.3, "0ms" },
        { "Frequency", nan, "Invalid" },
        { "Frequency", inf, "Invalid" },
        { "Frequency", 1e60, "999999999999999874122120252033165764280595840825189990400.0 kHz" },
        { "Frequency", -1e20, "-100000000000000000000.0 Hz" },
        { "Pan", nan, "Invalid" },
        { "Pan", 1e19, "1000000000000000000000R" },
        { "Pan", 1e307, "Invalid" },
        { "NormalizedPercentage", -inf, "Invalid" },
        { "NormalizedPercentage", 1e19, "1000000000000000000000%" },
        { "TempoSync", nan, "Invalid" },
        { "TempoSync", 1e20, "Invalid" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ValueToTextConverter::createForMode (c.mode).getTextForValue (c.value), juce::String (c.text)) << c.mode << " " << c.value;

    // Without a mode, the step size sets the decimals: 1.0 gives none and 0.01 gives two. A step
    // of zero, below zero or NaN can't set a count, so four are used. A value that is not finite
    // reads Invalid even when the converter is inactive.
    const struct
    {
        bool active;
        double step;
        double value;
        const char* text;
    } plainCases[] = {
        { true, 1.0, 1e21, "1000000000000000000000 dB" },
        { true, 0.01, -1e50, "-100000000000000007629769841091887003294964970946560.00 dB" },
        { true, 0.0, 0.5, "0.5000 dB" },
        { true, -1.0, 0.5, "0.5000 dB" },
        { true, nan, 0.5, "0.5000 dB" },
        { true, 1.0, nan, "Invalid" },
        { false, 0.01, nan, "Invalid" },
        { false, 0.01, -inf, "Invalid" },
    };

    for (const auto& c : plainCases)
    {
        ValueToTextConverter plain;
        plain.active = c.active;
        plain.stepSize = c.step;
        plain.suffix = " dB";
        EXPECT_EQ (plain.getTextForValue (c.value), juce::String (c.text)) << c.step << " " << c.value;
    }
}

TEST (ValueToTextConverterTest, ModesParseTexts)
{
    // A time without a unit counts as ms. 1/5 is no known tempo and falls back to 5, the index of
    // 1/4.
    const ValueCase cases[] = {
        { "Frequency", "1.5 kHz", 1500.0 },
        { "Frequency", "440 Hz", 440.0 },
        { "Time", "2s", 2000.0 },
        { "Time", "250ms", 250.0 },
        { "Time", "80", 80.0 },
        { "Pan", "50L", -0.5 },
        { "Pan", "50R", 0.5 },
        { "TempoSync", "1/8T", 9.0 },
        { "TempoSync", "1/5", 5.0 },
        { "NormalizedPercentage", "40%", 0.4 },
    };

    // The comparison allows a few units in the last place, as a scaled result such as 40 / 100 may
    // be rounded.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (ValueToTextConverter::createForMode (c.mode).getValueForText (c.text), c.value) << c.mode << " " << c.text;
}

// What a musician types into a value box or a host's text field; nothing where the text names
// no value, so the control keeps its own.
TEST (ValueToTextConverterTest, TypedTextsNameTheirValueOrNothing)
{
    // A comma works as a decimal point, so ",5 kHz" is 0.5 times 1000. A second comma ends the
    // number, which makes "1,5,3" read 1.5. The number has to come first: "dB 6" names nothing,
    // while a space after the sign is accepted.
    const struct
    {
        const char* mode; // "" for a plain number, "Items" for an off/on switch
        const char* text;
        std::optional<double> value;
    } cases[] = {
        { "Frequency", "3k", 3000.0 },
        { "Frequency", "3 kHz", 3000.0 },
        { "Frequency", "3 khz", 3000.0 },
        { "Frequency", "3000", 3000.0 },
        { "Frequency", " 8.0 kHz ", 8000.0 },
        { "Frequency", "1,5 kHz", 1500.0 },
        { "Frequency", "1,5k", 1500.0 },
        { "Frequency", ",5 kHz", 500.0 },
        { "Frequency", ", kHz", std::nullopt },
        { "Frequency", "abc", std::nullopt },
        { "Frequency", "kHz", std::nullopt },
        { "", "+6", 6.0 },
        { "", "-6 dB", -6.0 },
        { "", "- 6 dB", -6.0 },
        { "", "+18.0 dB", 18.0 },
        { "", ".5", 0.5 },
        { "", "1,5", 1.5 },
        { "", "-2,25 dB", -2.25 },
        { "", "1,5,3", 1.5 },
        { "", ",", std::nullopt },
        { "", "abc", std::nullopt },
        { "", "", std::nullopt },
        { "", "+", std::nullopt },
        { "", "dB 6", std::nullopt },
        { "Time", "2s", 2000.0 },
        { "Time", "1.5 s", 1500.0 },
        { "Time", "1,5 s", 1500.0 },
        { "Time", "250ms", 250.0 },
        { "Time", "slow", std::nullopt },
        { "Pan", "50L", -0.5 },
        { "Pan", "left", std::nullopt },
        { "NormalizedPercentage", "40%", 0.4 },
        { "TempoSync", "1/8T", 9.0 },
        { "TempoSync", "no such tempo", std::nullopt },
        { "Items", "off", 0.0 },
        { "Items", "On", 1.0 },
        { "Items", " ON ", 1.0 },
        { "Items", "maybe", std::nullopt },
    };

    for (const auto& c : cases)
    {
        const juce::String mode (c.mode);
        auto converter = ValueToTextConverter::createForMode (mode);

        // The table's "Items" label stands for a list set up by hand. The value is the index of
        // the matching entry, found without regard to case or outer spaces, so " ON " gives 1.
        if (mode == "Items")
        {
            converter.active = true;
            converter.itemList = { "Off", "On" };
        }

        // Comparing optionals keeps "no value" apart from a real 0, which "off" gives.
        EXPECT_EQ (readTypedValue (converter, c.text), c.value) << c.mode << " '" << c.text << "'";
    }

    // Stored entries keep reading a text that names nothing as they always did.
    EXPECT_EQ (ValueToTextConverter::createForMode ("TempoSync").getValueForText ("no such tempo"), 5.0);
    // A converter without a mode falls back to 0 here, where the tempo mode falls back to 5.
    EXPECT_EQ (ValueToTextConverter().getValueForText ("abc"), 0.0);
}

TEST (ValueToTextConverterTest, ItemsSuffixAndInactiveConverters)
{
    ValueToTextConverter items;
    items.active = true;
    items.itemList = { "A", "B" };

    // The value is rounded to the nearest index: 1.4 gives entry 1, but 1.6 gives 2, which is past
    // the end and reads as empty text. Values below zero take the first entry. In the other
    // direction an unknown text gives -1, which is no valid index.
    EXPECT_EQ (items.getTextForValue (0.4), "A");
    EXPECT_EQ (items.getTextForValue (1.4), "B");
    EXPECT_EQ (items.getTextForValue (1.6), "");
    EXPECT_EQ (items.getTextForValue (2.0), "");
    EXPECT_EQ (items.getTextForValue (-3.0), "A");
    EXPECT_EQ (items.getValueForText ("B"), 1.0);
    EXPECT_EQ (items.getValueForText ("C"), -1.0);

    // While inactive, the converter leaves its suffix off the text, yet still reads a number that
    // is followed by one.
    ValueToTextConverter plain;
    plain.suffix = " dB";
    EXPECT_EQ (plain.getTextForValue (0.5), "0.5");
    EXPECT_EQ (plain.getValueForText ("3.5 dB"), 3.5);

    // Switching it on adds the suffix and the two decimals of the default step.
    plain.active = true;
    EXPECT_EQ (plain.getTextForValue (0.5), "0.50 dB");
    plain.stepSize = 1.0;
    EXPECT_EQ (plain.getTextForValue (2.4), "2 dB");

    // An unknown mode name gives an inactive converter, not an error.
    EXPECT_FALSE (ValueToTextConverter::createForMode ("Decibel").active);
}

TEST (ValueToTextConverterTest, StoredTextKeepsModeItemsActiveAndSuffix)
{
    auto c = ValueToTextConverter::createForMode ("Pan");
    c.itemList = { "X", "Y" };
    c.suffix = "st";
    // Set away from the default on purpose: the step size is not stored, so the restored converter
    // must show 0.01 again.
    c.stepSize = 1.0;

    const auto back = ValueToTextConverter::fromString (c.toString());
    EXPECT_TRUE (back.active);
    EXPECT_EQ (back.getModeName(), "Pan");
    EXPECT_EQ (back.itemList, c.itemList);
    EXPECT_EQ (back.suffix, "st");
    EXPECT_EQ (back.stepSize, 0.01);

    const auto inactive = ValueToTextConverter::fromString (ValueToTextConverter().toString());
    EXPECT_FALSE (inactive.active);
    EXPECT_TRUE (inactive.getModeName().isEmpty());
    EXPECT_TRUE (inactive.itemList.isEmpty());
}

// The payload is a plain zstd frame holding the dependency's binary tree form.
TEST (ValueToTextConverterTest, StoredPayloadIsAZstdFrameOfABinaryTree)
{
    auto c = ValueToTextConverter::createForMode ("Time");
    c.suffix = "x";

    juce::MemoryBlock frame;
    ASSERT_TRUE (Base64Text::decode (c.toString(), frame));

    // The temporary name is used for a directory, so that both payload files go with one delete at
    // the end.
    const auto dir = juce::File::createTempFile ("converter");
    ASSERT_TRUE (dir.createDirectory());
    const auto in = dir.getChildFile ("payload.zst");
    const auto out = dir.getChildFile ("payload");
    ASSERT_TRUE (in.replaceWithData (frame.getData(), frame.getSize()));

    // Needs the zstd command on the machine. An independent decoder shows that the frame is a
    // standard one, which a round trip through the converter could not.
    juce::ChildProcess zstd;
    ASSERT_TRUE (zstd.start (juce::StringArray { "zstd", "-q", "-d", in.getFullPathName(), "-o", out.getFullPathName() }));
    zstd.waitForProcessToFinish (10000);
    ASSERT_EQ (zstd.getExitCode(), 0u);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (out.loadFileAsData (bytes));
    // The tree is built from the bytes in memory, so the directory can go before the checks below.
    const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    dir.deleteRecursively();

    ASSERT_TRUE (tree.hasType (ControlKeys::ValueConverter));
    // The three are active, suffix and function. An empty item list adds no property.
    EXPECT_EQ (tree.getNumProperties(), 3);
    EXPECT_EQ (tree.getPropertyName (0), ControlKeys::active);
    EXPECT_EQ (tree[ControlKeys::suffix].toString(), "x");
    EXPECT_EQ (tree[ControlKeys::function].toString(), "Time");
}

TEST (ValueToTextConverterTest, UnreadableTextsGiveAnInactiveConverterAndAReason)
{
    const juce::String good = ValueToTextConverter::createForMode ("Frequency").toString();
    // These break in different ways: no encoded form, a length far beyond the data that follows, a
    // text cut in half, and eight well-encoded bytes that are no zstd frame.
    const juce::String texts[] = { "garbage", "99999999.AAAA", good.substring (0, good.length() / 2),
                                   "8." + juce::MemoryBlock ("12345678", 8).toBase64Encoding().fromFirstOccurrenceOf (".", false, false) };

    for (const auto& t : texts)
    {
        // Starts as ok, so a failure seen below must come from fromString.
        auto r = juce::Result::ok();
        const auto c = ValueToTextConverter::fromString (t, r);
        EXPECT_TRUE (r.failed()) << t;
        EXPECT_FALSE (c.active);
        EXPECT_TRUE (c.getModeName().isEmpty());
    }

    // Starts as failed, so fromString must reset it: an empty text means nothing was stored and is
    // no error.
    auto r = juce::Result::fail ("x");
    EXPECT_FALSE (ValueToTextConverter::fromString ({}, r).active);
    EXPECT_TRUE (r.wasOk());
}
