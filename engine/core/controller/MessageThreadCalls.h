#pragma once

#include <functional>

namespace norvo
{
class MainController;

/** Any thread: runs f on the message thread after the caller returned, while the instance
    stands. The call finds the instance in a record of the standing ones under the record's lock,
    never through a weak reference read there while the instance goes on another thread. */
void callOnMessageThreadLater (MainController& mc, std::function<void (MainController&)> f);

/** Any thread, for good: no call of the instance runs from here on, and it returns once one
    under way on the message thread left. An instance torn down on the host's thread calls it
    first; the controller's destructor does again. */
void leaveMessageThreadCalls (MainController& mc);
} // namespace norvo
