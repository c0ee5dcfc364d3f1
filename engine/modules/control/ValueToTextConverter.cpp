/*
 * Turns values into display text and back, and packs a converter into one stored text. Display
 * tries the item list, then the mode's function, then a plain number; typed text goes the same way
 * through readTypedValue, which turns away texts that name no value before a mode's reader sees
 * them. A mode is a pair of function pointers from a single table, and that table also maps the
 * pair to its stored name and back. The number helpers at the top serve the mode functions and the
 * plain path alike.
 */
#include "engine/modules/control/ValueToTextConverter.h"

#include "base/NumberLiteralText.h"

#include "engine/modules/control/TypedValueText.h"

#include "codec/zstd/ZCompressor.h"
#include "engine/core/controller/TempoSyncer.h"
#include "base/Base64Text.h"
#include "base/SaturatingCast.h"
#include "engine/modules/control/ControlKeys.h"

#include <array>
#include <charconv>
#include <cmath>

namespace norvo
{
namespace
{
// Halves go to the even neighbour.
double roundToEven (double v) noexcept
{
    // Follows the thread's rounding mode, to nearest even by default: 0.5 gives 0, 1.5 gives 2 and
    // 2.5 gives 2.
    return std::nearbyint (v);
}

const juce::String& invalidText()
{
    static const juce::String text ("Invalid");
    return text;
}

// The dependency's fixed-point text stops at 48 characters, so a huge value would lose digits;
// this keeps them all. NaN and the infinities name no value and read as an unknown tempo does.
juce::String numberText (double v, int decimals, const juce::String& unit)
{
    if (! std::isfinite (v))
        return invalidText();

    // Adding zero turns a rounded -0 into 0.
    if (decimals == 0)
        v = roundToEven (v) + 0.0;

    // Room for the longest double: 309 digits before the point, a sign, the point and the four
    // decimals callers ask for at most. The result of to_chars is therefore used without looking
    // at its error code.
    std::array<char, 400> text;
    const auto end = std::to_chars (text.data(), text.data() + text.size(), v, std::chars_format::fixed, decimals).ptr;
    return juce::String (text.data(), (size_t) (end - text.data())) + unit;
}

// 25 reads "25.0 Hz", 440 reads "440 Hz" and 1500 reads "1.5 kHz". NaN fails both comparisons and
// reaches the last line, where numberText turns it into the invalid text.
juce::String frequencyToText (double v)
{
    if (v < 30.0)
        return numberText (v, 1, " Hz");

    if (v < 1000.0)
        return numberText (v, 0, " Hz");

    return numberText (v / 1000.0, 1, " kHz");
}

// The number at the start of a text, after spaces and a sign; the rest is its unit.
struct LeadingNumber
{
    double value = 0.0;
    juce::String unit;
};

// "1,5 kHz" collects the digits "1.5" and the unit "kHz"; the k is then taken off, which leaves
// 1500 and "Hz". A second point ends the number, so "1.2.3" gives 1.2 with the unit ".3".
std::optional<LeadingNumber> readLeadingNumber (const juce::String& text)
{
    auto t = text.trim();
    auto p = t.getCharPointer();
    double sign = 1.0;

    // The typographic minus counts as well: texts pasted from documents carry it.
    if (*p == '+' || *p == '-' || *p == 0x2212)
    {
        sign = *p == '+' ? 1.0 : -1.0;
        ++p;

        while (p.isWhitespace())
            ++p;
    }

    juce::String digits;
    bool point = false;

    for (; ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c >= '0' && c <= '9')
            digits << juce::String::charToString (c);
        // A decimal comma, as typed where it is the custom, is a point as well.
        else if ((c == '.' || c == ',') && ! point)
        {
            point = true;
            digits << ".";
        }
        else
            break;
    }

    // A sign or a point alone is no number; without this "-" would read as zero.
    if (! digits.containsAnyOf ("0123456789"))
        return std::nullopt;

    auto unit = juce::String (p).trim();
    auto value = sign * doubleFromText (digits);

    if (unit.startsWithChar ('k') || unit.startsWithChar ('K'))
    {
        value *= 1000.0;
        unit = unit.substring (1).trimStart();
    }

    // Comes after the factor for thousands, which can itself push a large value to infinity.
    if (! std::isfinite (value))
        return std::nullopt;

    return LeadingNumber { value, unit };
}

double textToFrequency (const juce::String& t)
{
    return readLeadingNumber (t).value_or (LeadingNumber {}).value;
}

juce::String timeToText (double v)
{
    if (v > 1000.0)
        return numberText (v * 0.001, 1, "s");

    return numberText (v, 0, "ms");
}

// Only a unit that starts with "s" scales: "2s" gives 2000, while "250ms" and a bare "250" both
// give 250.
double textToTime (const juce::String& t)
{
    const auto n = readLeadingNumber (t).value_or (LeadingNumber {});
    const bool seconds = n.unit.startsWithIgnoreCase ("s");
    return n.value * (seconds ? 1000.0 : 1.0);
}

// Indices outside the 19 note values read "Invalid", unlike the tempo syncer's own fallback.
juce::String tempoToText (double v)
{
    const auto i = roundToEven (v);

    // Written as a negated range so that NaN, for which both comparisons are false, is turned away
    // too. It has to stand before the cast, since converting an out-of-range double to int is
    // undefined.
    if (! (i >= 0.0 && i < (double) TempoSyncer::numTempos))
        return invalidText();

    return TempoSyncer::getTempoName ((int) i);
}

double textToTempo (const juce::String& t)
{
    const auto i = TempoSyncer::getTempoIndex (t);
    return (double) (i == -1 ? TempoSyncer::quarterIndex : i);
}

// The sign becomes the letter: -0.5 reads "50L", 0.5 reads "50R" and the centre reads "0L".
juce::String panToText (double v)
{
    return numberText (std::abs (v) * 100.0, 0, v > 0.0 ? "R" : "L");
}

double textToPan (const juce::String& t)
{
    const auto n = readLeadingNumber (t).value_or (LeadingNumber {});
    const auto v = n.value * 0.01;
    // The letter L decides the side whatever the sign, so "50L" and "-50L" both give -0.5. Without
    // it the sign counts: "-50" gives -0.5 and "50R" gives 0.5.
    return n.unit.startsWithIgnoreCase ("L") ? -std::abs (v) : v;
}

juce::String percentageToText (double v)
{
    return numberText (v * 100.0, 0, "%");
}

double textToPercentage (const juce::String& t)
{
    return readLeadingNumber (t).value_or (LeadingNumber {}).value * 0.01;
}

struct Mode
{
    // A reference, so the name it is bound to must outlive the static table.
    const juce::String& name;
    ValueToTextConverter::ValueToTextFunction valueToText;
    ValueToTextConverter::TextToValueFunction textToValue;
};

const std::array<Mode, 5>& getModes()
{
    static const std::array<Mode, 5> modes { { { ValueConverterModes::Frequency, frequencyToText, textToFrequency },
                                               { ValueConverterModes::Time, timeToText, textToTime },
                                               { ValueConverterModes::TempoSync, tempoToText, textToTempo },
                                               { ValueConverterModes::Pan, panToText, textToPan },
                                               { ValueConverterModes::NormalizedPercentage, percentageToText, textToPercentage } } };
    return modes;
}

using Compressor = zstd::SharedZCompressor<zstd::NoDictionaryProvider<void>>;
} // namespace

//==============================================================================
ValueToTextConverter ValueToTextConverter::createForMode (const juce::String& modeName)
{
    ValueToTextConverter c;
    // An unknown name leaves both functions null and the converter inactive.
    c.active = c.setMode (modeName);
    return c;
}

// Sets the two functions together and leaves them as they were when the name is unknown. The
// active flag is the caller's to set.
bool ValueToTextConverter::setMode (const juce::String& modeName)
{
    for (const auto& m : getModes())
    {
        if (m.name == modeName)
        {
            valueToText = m.valueToText;
            textToValue = m.textToValue;
            return true;
        }
    }

    return false;
}

juce::String ValueToTextConverter::getModeName() const
{
    // Both functions must match, so a converter with a pair of its own, or with none, has no mode
    // name and is stored without one.
    for (const auto& m : getModes())
        if (m.valueToText == valueToText && m.textToValue == textToValue)
            return m.name;

    return {};
}

//==============================================================================
juce::String ValueToTextConverter::getTextForValue (double v) const
{
    if (! active)
        return std::isfinite (v) ? juce::String (v) : invalidText();

    if (! itemList.isEmpty())
    {
        // The limits are checked on the double, before the cast, so a huge value can't overflow
        // the index. With three items -1 gives the first, 1.6 the third and 3 an empty text.
        const auto i = juce::jmax (0.0, roundToEven (v));
        return i < (double) itemList.size() ? itemList[(int) i] : juce::String();
    }

    if (valueToText != nullptr)
        return valueToText (v);

    // A step of zero, or one that is no step at all, leaves every decimal there is room for.
    const auto decimals = juce::jlimit (0, 4, saturatingRound<int> (-std::log10 (stepSize), 4));
    // A step of 0.01 gives two decimals; a step of 10 would give -1 and is held at none.
    return numberText (v, decimals, suffix);
}

std::optional<double> readTypedValue (const ValueToTextConverter& c, const juce::String& text)
{
    const auto t = text.trim();

    if (c.active && ! c.itemList.isEmpty())
    {
        const auto i = c.itemList.indexOf (t, true);
        return i >= 0 ? std::optional<double> ((double) i) : std::nullopt;
    }

    // Asks the tempo syncer directly, because textToTempo answers an unknown name with the quarter
    // note and the caller could not tell that from a match.
    if (c.active && c.textToValue == textToTempo)
    {
        const auto i = TempoSyncer::getTempoIndex (t);
        return i >= 0 ? std::optional<double> ((double) i) : std::nullopt;
    }

    // The mode's reader sees a text with a number only, so it never has to guess.
    if (! readLeadingNumber (t).has_value())
        return std::nullopt;

    if (c.active && c.textToValue != nullptr)
        return c.textToValue (t);

    // The unit is ignored here, but a leading k still counts: "3k" gives 3000.
    return readLeadingNumber (t)->value;
}

// Stored entries read a text that names nothing as -1 with items, the quarter note in the tempo
// mode, else 0.
double ValueToTextConverter::getValueForText (const juce::String& t) const
{
    if (const auto v = readTypedValue (*this, t))
        return *v;

    // These cases follow the order in readTypedValue, where items go before the mode; keep the two
    // in step.
    if (active && ! itemList.isEmpty())
        return -1.0;

    if (active && textToValue == textToTempo)
        return (double) TempoSyncer::quarterIndex;

    return 0.0;
}

//==============================================================================
juce::String ValueToTextConverter::toString() const
{
    juce::ValueTree v (ControlKeys::ValueConverter);

    // One line per item, split again by fromString, so an item must not contain a line break
    // itself.
    if (! itemList.isEmpty())
        v.setProperty (ControlKeys::items, itemList.joinIntoString ("\n"), nullptr);

    v.setProperty (ControlKeys::active, active, nullptr);

    if (suffix.isNotEmpty())
        v.setProperty (ControlKeys::suffix, suffix, nullptr);

    if (const auto mode = getModeName(); mode.isNotEmpty())
        v.setProperty (ControlKeys::function, mode, nullptr);

    juce::MemoryBlock compressed;
    const auto r = Compressor::getInstance().call ([&] (auto& c) { return c.compress (v, compressed); });
    jassert (r.wasOk());
    juce::ignoreUnused (r);

    return Base64Text::encode (compressed.getData(), compressed.getSize());
}

ValueToTextConverter ValueToTextConverter::fromString (const juce::String& text, juce::Result& result)
{
    // Cleared first, so a failure left in the caller's result from an earlier read does not
    // survive a good one.
    result = juce::Result::ok();
    ValueToTextConverter c;

    if (text.isEmpty())
        return c;

    juce::MemoryBlock compressed;

    if (! Base64Text::decode (text, compressed))
    {
        result = juce::Result::fail ("the converter text is not base-64 data");
        return c;
    }

    juce::ValueTree v;
    const auto r = Compressor::getInstance().call ([&] (auto& z) { return z.expand (compressed, v); });

    // Data may expand without an error and still give no tree; both cases return the converter
    // while it is still the default.
    if (r.failed() || ! v.isValid())
    {
        result = juce::Result::fail ("the converter data cannot be read: " + r.getErrorMessage());
        return c;
    }

    c.active = (bool) v.getProperty (ControlKeys::active, false);

    for (const auto& line : juce::StringArray::fromLines (v.getProperty (ControlKeys::items).toString().trim()))
        if (line.trim().isNotEmpty())
            c.itemList.add (line);

    c.suffix = v.getProperty (ControlKeys::suffix).toString();
    // An unknown or missing mode name leaves the functions null; an active converter without items
    // then shows plain numbers with the suffix.
    c.setMode (v.getProperty (ControlKeys::function).toString());
    return c;
}

ValueToTextConverter ValueToTextConverter::fromString (const juce::String& text)
{
    auto ignored = juce::Result::ok();
    return fromString (text, ignored);
}
} // namespace norvo
