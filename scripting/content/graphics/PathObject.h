#pragma once

#include "engine/core/controller/ScriptLockedRead.h"
#include "scripting/content/ScriptPathSource.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo::ScriptingObjects
{
/** The script "Path": one vector path that scripts build, measure, transform and store as text
    (the path string form, or the binary form in the MemoryBlock base-64 text that stored paths
    rely on). Text or data the path readers cannot take leaves the path cleared. Used by one
    thread at a time. */
class PathObject : public ConstScriptingObject,
                   public ScriptPathSource
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PathObject>;

    explicit PathObject (Processor* owner);

    juce::Identifier getObjectName() const override { return "Path"; }

    /** The bounds as "x y width height". Any thread: the debugger reads it on the message thread
        while the script changes the path. */
    juce::String getDebugValue() const override;

    juce::Path& getPath() noexcept { return path; }
    const juce::Path& getPath() const noexcept { return path; }
    juce::Path getScriptPath() const override { return path; }

    /** A base-64 text, an array of bytes or another path object. */
    void loadFromData (const juce::var& data);
    juce::String toBase64() const;

    /** The bounds of the path scaled about the origin, as [x, y, w, h]. */
    juce::var getBounds (float scaleFactor) const;

    /** The outline of the stroke (dashed when dots holds lengths), widened by empty sub-paths to
        the bounds of this path. */
    PathObject* createStrokedPath (const juce::var& strokeData, const juce::var& dotData) const;

private:
    juce::Path path;
    mutable LastScriptRead<juce::String> debugValue;
};
} // namespace norvo::ScriptingObjects
