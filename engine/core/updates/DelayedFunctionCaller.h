#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace norvo
{
/** Runs a function once after a delay on the message thread, then deletes itself. Create it
    with new (or call()) and forget it; one still waiting when the framework shuts down is deleted
    uncalled, so nothing is left behind when a plug-in unloads with a step pending. */
class DelayedFunctionCaller : public juce::Timer, private juce::DeletedAtShutdown
{
public:
    DelayedFunctionCaller (std::function<void()> f, int delayMs);

    static void call (int delayMs, std::function<void()> f) { new DelayedFunctionCaller (std::move (f), delayMs); }

    void timerCallback() override;

private:
    std::function<void()> function;
};
} // namespace norvo
