#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo
{
/** A script value that stands for a vector path, as panels take one for their cursor. The
    script path object of the scripted graphics gives its path through it. */
class ScriptPathSource
{
public:
    virtual ~ScriptPathSource() = default;
    virtual juce::Path getScriptPath() const = 0;
};
} // namespace norvo
