#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>

namespace brindle::test
{
/** A listener's part that notes its name in a shared record each time it hears a call, then
    runs what it was given to do inside its first call. */
struct HeardByName
{
    HeardByName (const juce::String& n, juce::StringArray& h) : name (n), heard (h) {}

    void hear()
    {
        heard.add (name);

        if (inside)
            std::exchange (inside, nullptr)();
    }

    const juce::String name;
    juce::StringArray& heard;
    std::function<void()> inside;
};
} // namespace brindle::test
