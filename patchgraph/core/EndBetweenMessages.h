#pragma once

#include "engine/core/controller/BetweenMessages.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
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

namespace detail
{
bool handsItsEnd (bool shown);
void postLastHold (std::function<void()> letGo);
} // namespace detail

/** For a destroying operator delete, before the end below. Off the message thread, and not
    between its messages, the end of what views may have read (shown) would wait for that thread,
    which may itself be waiting for a lock this thread holds (the script lock, for a script's
    variable let go of by a recompile). So the object's last hold is taken anew and handed to a
    posted call instead: the end runs once that lets go of it on the message thread, or where the
    queue is dropped unrun, or here when nothing can be posted. Answers whether it was handed. */
template <typename Object>
bool handEndToTheMessageThread (Object* object, bool shown)
{
    if (! detail::handsItsEnd (shown))
        return false;

    auto hold = std::make_shared<juce::ReferenceCountedObjectPtr<Object>> (object);
    detail::postLastHold ([hold] { *hold = nullptr; });
    return true;
}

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
