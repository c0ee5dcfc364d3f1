#pragma once

#include <functional>

namespace brindle::test
{
// Runs the message loop of the calling (message) thread until the predicate holds or the
// timeout passes (longer under a sanitizer). Returns whether the predicate held.
bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs = 2000);

// Runs the message loop for the given time.
void runMessageLoopFor (int milliseconds);
} // namespace brindle::test
