#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace brindle::test
{
/** Collects what the process logs while it is installed, from any thread. */
struct CapturedLog : public juce::Logger
{
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        const std::scoped_lock sl (lock);
        lines.add (message);
    }

    juce::StringArray get()
    {
        const std::scoped_lock sl (lock);
        return lines;
    }

    std::mutex lock;
    juce::StringArray lines;
};
} // namespace brindle::test
