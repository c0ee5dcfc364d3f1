#pragma once

#include "engine/core/controller/WorkerMessageLock.h"

#include <new>
#include <optional>

namespace patchgraph
{
/** Holds the message thread's lock for an object's end elsewhere than on the message thread, once
    the network's views may have read the object (shown): they read nodes and parameters through
    weak references between messages, so they find it whole or gone, and null after. A thread asked
    to exit gives the wait up (its owner may be waiting for it there); the object then goes at once. */
class EndBetweenMessages
{
public:
    explicit EndBetweenMessages (bool shown);

private:
    std::optional<norvo::WorkerMessageLock> lock;
    JUCE_DECLARE_NON_COPYABLE (EndBetweenMessages)
};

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
} // namespace patchgraph
