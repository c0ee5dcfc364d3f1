#pragma once

#include "engine/core/processors/Processor.h"
#include "engine/core/controller/ScriptLockedRead.h"
#include "engine/data/ComplexDataFactory.h"
#include "norvoscript/ScriptingObject.h"
#include "scripting/api/LinkedModule.h"

namespace norvo
{
class ProcessorWithScriptingContent;

namespace ScriptingObjects
{
/** "DisplayBufferSource": hands out the display buffers of a module by index. */
class ScriptDisplayBufferSource : public ConstScriptingObject
{
public:
    ScriptDisplayBufferSource (ProcessorWithScriptingContent* owner, Processor* holder);

    juce::Identifier getObjectName() const override { return "DisplayBufferSource"; }
    bool objectExists() const override { return holder != nullptr; }
    bool objectDeleted() const override { return holder == nullptr; }
    juce::String getDebugName() const override;

    /** A new ring-buffer object, or an empty value for an index the holder lacks, a holder
        that is gone, or while no script-object factory is installed (ComplexDataReference). */
    juce::var getDisplayBuffer (int index) const;

private:
    juce::WeakReference<Processor> holder;
    // What getDisplayBuffer reads through: a script's audio callback too, while a builder may
    // delete the module on another thread.
    LinkedModule heldHolder;
    mutable LastScriptRead<juce::String> debugName;
};
} // namespace ScriptingObjects
} // namespace norvo
