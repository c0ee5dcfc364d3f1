#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace norvo
{
/** A shared pointer's deleter for objects that must end on the message thread: there, or with no
    message manager, it deletes at once; elsewhere a posted call owns the object, so it goes also
    when the queue is dropped unrun at shutdown, and here when nothing could be posted. */
struct MessageThreadDeleter
{
    template <typename T>
    void operator() (T* object) const
    {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || juce::MessageManager::existsAndIsCurrentThread())
        {
            delete object;
            return;
        }

        auto owned = std::make_shared<std::unique_ptr<T>> (object);
        juce::MessageManager::callAsync ([owned] { owned->reset(); });
    }
};
} // namespace norvo
