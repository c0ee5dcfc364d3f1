#pragma once

namespace norvo
{

/** What the note generators need of a sampler's round-robin groups; the sampler implements it. */
class RoundRobinGroupTarget
{
public:
    virtual ~RoundRobinGroupTarget() = default;

    /** At least 1. */
    virtual int getNumRoundRobinGroups() const = 0;

    /** Switches the sampler's own group selection on or off. */
    virtual void setRoundRobinEnabled (bool shouldBeEnabled) = 0;

    /** The group (1 .. count) the next notes play; refused while the own selection is on or
        for a group above the count. Audio thread.
    */
    virtual bool setActiveRoundRobinGroup (int oneBasedGroup) = 0;
};

} // namespace norvo
