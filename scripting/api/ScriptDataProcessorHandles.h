#pragma once

#include "engine/core/processors/Processor.h"
#include "engine/data/ComplexDataFactory.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo
{
class ProcessorWithScriptingContent;

namespace ScriptingObjects
{
/** What the handles of a module's complex data share: a weak reference to the module and, for
    the kinds that have them, one constant per attribute. They hold no state of their own and
    give their defaults once the module is gone.
*/
class DataProcessorHandle : public ConstScriptingObject,
                            public ModuleReference
{
public:
    Processor* getModule() const noexcept override { return module.get(); }
    HeldModule holdModule() const override { return HeldModule (linked, isAudioThreadOf (getOwningProcessor())); }

    bool objectExists() const override { return linked.isLinked(); }
    bool objectDeleted() const override { return ! linked.isLinked(); }
    juce::String getDebugName() const override;

    /** A new script object for the module's slot (with the validity check), or an empty value
        for a module that is gone or holds no complex data. The index is not checked here. */
    juce::var createDataReference (ComplexDataType t, int index) const;

protected:
    DataProcessorHandle (ProcessorWithScriptingContent* owner, Processor* module, bool withAttributes);

private:
    juce::WeakReference<Processor> module;
    // What the methods read through: a script's audio callback too, while a builder may delete
    // the module on another thread.
    LinkedModule linked;
    mutable LastScriptRead<juce::String> debugName;
};

/** "TableProcessor": edits the tables of a module by index. */
class ScriptingTableProcessor : public DataProcessorHandle
{
public:
    ScriptingTableProcessor (ProcessorWithScriptingContent* owner, Processor* module);

    juce::Identifier getObjectName() const override { return "TableProcessor"; }
};

/** "SliderPackProcessor": the handle of a module that owns slider packs. */
class ScriptSliderPackProcessor : public DataProcessorHandle
{
public:
    ScriptSliderPackProcessor (ProcessorWithScriptingContent* owner, Processor* module);

    juce::Identifier getObjectName() const override { return "SliderPackProcessor"; }
};

/** "AudioSampleProcessor": attributes, bypass and the first audio file of a module. */
class ScriptingAudioSampleProcessor : public DataProcessorHandle
{
public:
    ScriptingAudioSampleProcessor (ProcessorWithScriptingContent* owner, Processor* module);

    juce::Identifier getObjectName() const override { return "AudioSampleProcessor"; }
};
} // namespace ScriptingObjects
} // namespace norvo
