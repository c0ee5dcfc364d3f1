#pragma once

#include "engine/core/processors/Processor.h"
#include "engine/data/ComplexDataFactory.h"
#include "scripting/engine/ScriptingObject.h"

#include <functional>

namespace norvo
{
class ProcessorWithScriptingContent;

namespace ScriptingObjects
{
/** "DisplayBufferSource": hands out the display buffers of a module by index. */
class ScriptDisplayBufferSource : public ConstScriptingObject
{
public:
    /** Makes the script object of one display buffer: (script processor, buffer index, holder). */
    using RingBufferFactory = std::function<juce::var (ProcessorWithScriptingContent*, int, ProcessorWithExternalData*)>;

    /** Installed once by the layer that makes ring-buffer objects, before scripts run. */
    static void setRingBufferFactory (RingBufferFactory factory);

    ScriptDisplayBufferSource (ProcessorWithScriptingContent* owner, Processor* holder);

    juce::Identifier getObjectName() const override { return "DisplayBufferSource"; }
    bool objectExists() const override { return holder != nullptr; }
    bool objectDeleted() const override { return holder == nullptr; }
    juce::String getDebugName() const override { return holder != nullptr ? holder->getId() : juce::String ("Invalid"); }

    /** A new ring-buffer object, or an empty value for an index the holder lacks, a holder
        that is gone, or while no factory is installed. */
    juce::var getDisplayBuffer (int index) const;

private:
    juce::WeakReference<Processor> holder;
};
} // namespace ScriptingObjects
} // namespace norvo
