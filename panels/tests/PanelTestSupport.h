#pragma once

#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/resources/ResourceHost.h"

#include <array>
#include <limits>

namespace norvo::test
{
/** An instance whose message boxes are kept, title and text, in the order they were shown. */
struct MessageCountingController : public SynthTestController, public ResourceHost
{
    FileHandlerBase* getProjectFileHandler() override { return nullptr; }
    void showMessageWindow (const juce::String& title, const juce::String& text, int) override { messages.add (title + ": " + text); }

    juce::StringArray messages;
};

/** Numbers a layout from outside may hold where a panel reads one, in the order the tables of
    expected readings follow: NaN, +inf, -inf, 1e308, -1e308, INT_MAX, INT_MIN, -5. */
inline const std::array<juce::var, 8>& hostileNumbers()
{
    static const std::array<juce::var, 8> numbers { std::numeric_limits<double>::quiet_NaN(),
                                                    std::numeric_limits<double>::infinity(),
                                                    -std::numeric_limits<double>::infinity(),
                                                    1e308,
                                                    -1e308,
                                                    std::numeric_limits<int>::max(),
                                                    std::numeric_limits<int>::min(),
                                                    -5 };
    return numbers;
}
} // namespace norvo::test
