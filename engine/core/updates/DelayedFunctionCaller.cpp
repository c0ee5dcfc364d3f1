/*
 * One timer tick drives the object's whole life: stop, call, delete.
 */
#include "engine/core/updates/DelayedFunctionCaller.h"

namespace norvo
{
DelayedFunctionCaller::DelayedFunctionCaller (std::function<void()> f, int delayMs) : function (std::move (f))
{
    startTimer (delayMs);
}

void DelayedFunctionCaller::timerCallback()
{
    // A message loop run inside the function could otherwise tick this again.
    stopTimer();

    if (function)
        function();

    delete this;
}
} // namespace norvo
