#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** What a block's bypass annotation needs of a script broadcaster. */
class BypassableBroadcaster
{
public:
    virtual ~BypassableBroadcaster() = default;

    virtual bool isBypassed() const = 0;
    virtual void setBypassed (bool shouldBeBypassed) = 0;

    /** Sends the last values again: synchronously for 911 or true, asynchronously for 912, 913
        or false. */
    virtual void resendLastMessage (const juce::var& syncMode) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (BypassableBroadcaster)
};
} // namespace norvo
