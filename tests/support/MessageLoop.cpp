#include "tests/support/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace brindle::test
{
namespace
{
// Instrumented builds run five to fifteen times slower, more so on a busy machine, while the
// timeouts are only upper bounds: a wait that holds returns as soon as it holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr juce::uint32 timeoutScale = 4;
#else
constexpr juce::uint32 timeoutScale = 1;
#endif
} // namespace

bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs * timeoutScale;

    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return predicate();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace brindle::test
