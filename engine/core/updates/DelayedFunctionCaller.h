#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace norvo
{
/** Runs a function once after a delay on the message thread, then deletes itself. Create it
    with new and forget it; one still waiting when the framework shuts down is deleted uncalled. */
class DelayedFunctionCaller : public juce::Timer, private juce::DeletedAtShutdown
{
public:
    DelayedFunctionCaller (std::function<void()> f, int delayMs);

    void timerCallback() override;

private:
    std::function<void()> function;
};
} // namespace norvo
