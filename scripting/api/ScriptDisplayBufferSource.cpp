#include "scripting/api/ScriptDisplayBufferSource.h"

#include "base/SaturatingCast.h"
#include "scripting/api/ComplexDataReference.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptDataRead.h"
#include "scripting/api/ScriptModuleHandles.h"

namespace norvo::ScriptingObjects
{
ScriptDisplayBufferSource::ScriptDisplayBufferSource (ProcessorWithScriptingContent* owner, Processor* h)
    : ConstScriptingObject (owner != nullptr ? owner->getContentProcessor() : nullptr, 0), holder (h)
{
    heldHolder.set (h);

    addFunction ("getDisplayBuffer", 1, [] (ApiClass& c, const juce::var* a) {
        return static_cast<ScriptDisplayBufferSource&> (c).getDisplayBuffer (saturatingInt (a[0], -1));
    });
}

juce::var ScriptDisplayBufferSource::getDisplayBuffer (int index) const
{
    // Held while its buffer is counted and a reference to it is made, on an audio thread as a
    // use of the link that the module's deletion clears and waits for.
    const LinkedModule::Use module (heldHolder, isAudioThreadOf (getOwningProcessor()));
    auto* data = module.as<ProcessorWithExternalData>();

    if (data == nullptr || ! juce::isPositiveAndBelow (index, ScriptDataRead (data, module.get()).getNumObjects (ComplexDataType::DisplayBuffer)))
        return juce::var();

    return ComplexDataReference::create (dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor()), ComplexDataType::DisplayBuffer, index, data);
}

juce::String ScriptDisplayBufferSource::getDebugName() const
{
    return moduleDebugName (HeldModule (heldHolder, isAudioThreadOf (getOwningProcessor())), debugName);
}
} // namespace norvo::ScriptingObjects
