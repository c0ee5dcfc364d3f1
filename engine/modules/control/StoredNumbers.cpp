/*
 * Reads numbers from stored properties through one shared parser, so the check and the read accept
 * the same values.
 */
#include "engine/modules/control/StoredNumbers.h"

#include "base/NumberLiteralText.h"

#include <cmath>

namespace norvo::StoredNumbers
{
namespace
{
bool parse (const juce::var& value, double& result)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        result = (double) value;
        return std::isfinite (result);
    }

    if (! value.isString())
        return false;

    const auto number = finiteNumberFromWholeText (value.toString());
    result = number.value_or (0.0);
    return number.has_value();
}
} // namespace

bool isNumber (const juce::var& value)
{
    double ignored = 0.0;
    return parse (value, ignored);
}

double read (const juce::ValueTree& v, const juce::Identifier& key, double fallback)
{
    double result = 0.0;
    // parse writes to result even when it fails (0.0 for a text, the infinity itself), so its
    // return value picks the fallback.
    return v.hasProperty (key) && parse (v.getProperty (key), result) ? result : fallback;
}
} // namespace norvo::StoredNumbers
