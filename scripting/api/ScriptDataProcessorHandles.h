#pragma once

#include "engine/core/processors/Processor.h"
#include "engine/data/ComplexDataFactory.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo
{
class ProcessorWithScriptingContent;
class Table;
class MultiChannelAudioBuffer;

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
    HeldModule holdModule() const override { return HeldModule (module, isAudioThreadOf (getOwningProcessor())); }

    /** Null once the module is gone, or for a module without complex data. */
    ProcessorWithExternalData* getDataHolder() const noexcept { return dynamic_cast<ProcessorWithExternalData*> (module.get()); }

    bool objectExists() const override { return module != nullptr; }
    bool objectDeleted() const override { return module == nullptr; }
    juce::String getDebugName() const override { return module != nullptr ? module->getId() : juce::String ("Invalid"); }

    /** A new script object for the module's slot (with the validity check), or an empty value
        for a module that is gone or holds no complex data. The index is not checked here. */
    juce::var createDataReference (ComplexDataType t, int index) const;

protected:
    DataProcessorHandle (ProcessorWithScriptingContent* owner, Processor* module, bool withAttributes);

private:
    juce::WeakReference<Processor> module;
};

/** "TableProcessor": edits the tables of a module by index. */
class ScriptingTableProcessor : public DataProcessorHandle
{
public:
    ScriptingTableProcessor (ProcessorWithScriptingContent* owner, Processor* module);

    juce::Identifier getObjectName() const override { return "TableProcessor"; }

    /** The module's table at the index, or null. */
    Table* getTable (int index) const;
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

    /** The module's first audio file while the handle is valid, else null. */
    MultiChannelAudioBuffer* getAudioFile() const;
};
} // namespace ScriptingObjects
} // namespace norvo
