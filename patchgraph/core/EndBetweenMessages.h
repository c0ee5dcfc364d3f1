#pragma once

#include "engine/core/controller/BetweenMessages.h"

#include <functional>
#include <new>

namespace norvo
{
class MainController;
}

namespace patchgraph
{
/** An object's end elsewhere than on the message thread, once the network's views may have read
    the object (shown), goes between messages: they read nodes and parameters through weak
    references there, so they find it whole or gone, and null after. */
using EndBetweenMessages = norvo::BetweenMessages;

/** The body of a destroying operator delete: the object's destructors and its freeing, under the
    scope above. The object came from a plain operator new (no extended alignment). */
template <typename Object>
void endBetweenMessages (Object* object, bool shown)
{
    const EndBetweenMessages scope (shown);
    auto* allocation = dynamic_cast<void*> (object);
    object->~Object();
    ::operator delete (allocation);
}

/** An end on the message thread of what a script may read without holding it (a parameter or a
    child that a script's variable holds names its node by a plain or weak pointer), under the
    instance's script lock, which a script holds while it runs. The lock is waited for only
    briefly, as a script that holds it may be waiting for the message thread (an end above); while
    it stays taken, the end is kept, with the object whole, and tried again on a timer by tries
    that never wait. Once the instance went, no script of it runs and the end takes no lock; one
    still kept at the program's end runs then. Message thread. */
void endUnderScriptLock (norvo::MainController* instance, std::function<void()> end);
} // namespace patchgraph
