#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** An object whose named members scripts read and assign with the dot (obj.x, obj.x = v), for
    names the object decides itself rather than properties it stores. */
class AssignableDotObject
{
public:
    virtual ~AssignableDotObject() = default;

    /** false: the name is none of the object's members (the object reports why). */
    virtual bool assignMember (const juce::Identifier& id, const juce::var& newValue) = 0;
    virtual juce::var readMember (const juce::Identifier& id) const = 0;
};
} // namespace norvo
