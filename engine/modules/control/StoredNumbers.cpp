#include "engine/modules/control/StoredNumbers.h"

#include <cmath>
#include <cstdlib>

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

    const auto text = value.toString().trim();

    if (text.isEmpty())
        return false;

    const auto utf8 = text.toStdString();
    char* end = nullptr;
    result = std::strtod (utf8.c_str(), &end);
    return end == utf8.c_str() + utf8.size() && std::isfinite (result);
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
    return v.hasProperty (key) && parse (v.getProperty (key), result) ? result : fallback;
}
} // namespace norvo::StoredNumbers
