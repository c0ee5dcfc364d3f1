#pragma once

#include <juce_core/juce_core.h>

namespace zstd
{

/** The wrapper's self-test; one instance registers itself with JUCE's test list when the
    program is loaded and runs only when a test runner asks for it. */
class ZStdUnitTests : public juce::UnitTest
{
public:
    ZStdUnitTests();

    void runTest() override;
};

} // namespace zstd
