#include "engine/modules/control/StoredNumbers.h"
#include "tests/support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

namespace
{
using namespace norvo;

// Trees read from XML hold their numbers as texts in the one format the files are written in,
// whatever the locale of the host that reads them; a text that is more or less than a finite
// number is none.
TEST (StoredNumbers, ReadTextsAsTheFilesWriteThemUnderADecimalCommaLocale)
{
    brindle::test::DecimalCommaLocale locale;

    if (! locale.isActive())
        GTEST_SKIP() << "no locale with a decimal comma could be set";

    const juce::Identifier key ("value");
    const auto missing = -99.0;

    const std::pair<juce::var, double> cases[] = {
        { "1.5", 1.5 },
        { " -2.25e1 ", -22.5 },
        { "0.125", 0.125 },
        { ".5", 0.5 },
        { 3, 3.0 },
        { 0.75, 0.75 },
        { "1,5", missing },
        { "1.5x", missing },
        { "0x10", missing },
        { "nan", missing },
        { "inf", missing },
        { "1e999", missing },
        { "", missing },
    };

    for (const auto& [stored, expected] : cases)
    {
        juce::ValueTree v ("Macro");
        v.setProperty (key, stored, nullptr);
        EXPECT_EQ (StoredNumbers::read (v, key, missing), expected) << stored.toString();
        EXPECT_EQ (StoredNumbers::isNumber (stored), expected != missing) << stored.toString();
    }
}
} // namespace
