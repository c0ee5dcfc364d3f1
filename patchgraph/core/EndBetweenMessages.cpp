#include "patchgraph/core/EndBetweenMessages.h"

#include "engine/core/util/ThreadChecks.h"

namespace patchgraph
{
EndBetweenMessages::EndBetweenMessages (bool shown)
{
    if (shown && juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! norvo::isMessageThreadOrLocked())
        lock.emplace (juce::Thread::getCurrentThread());
}
} // namespace patchgraph
