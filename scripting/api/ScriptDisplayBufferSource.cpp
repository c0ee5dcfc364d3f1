#include "scripting/api/ScriptDisplayBufferSource.h"

#include "scripting/api/ProcessorWithScriptingContent.h"

namespace norvo::ScriptingObjects
{
namespace
{
ScriptDisplayBufferSource::RingBufferFactory& ringBufferFactory()
{
    static ScriptDisplayBufferSource::RingBufferFactory factory;
    return factory;
}
} // namespace

void ScriptDisplayBufferSource::setRingBufferFactory (RingBufferFactory factory)
{
    ringBufferFactory() = std::move (factory);
}

ScriptDisplayBufferSource::ScriptDisplayBufferSource (ProcessorWithScriptingContent* owner, Processor* h)
    : ConstScriptingObject (owner != nullptr ? owner->getContentProcessor() : nullptr, 0), holder (h)
{
    addFunction ("getDisplayBuffer", 1, [] (ApiClass& c, const juce::var* a) {
        return static_cast<ScriptDisplayBufferSource&> (c).getDisplayBuffer ((int) a[0]);
    });
}

juce::var ScriptDisplayBufferSource::getDisplayBuffer (int index) const
{
    auto* data = dynamic_cast<ProcessorWithExternalData*> (holder.get());
    const auto& factory = ringBufferFactory();

    if (data == nullptr || factory == nullptr || ! juce::isPositiveAndBelow (index, data->getNumDataObjects (ComplexDataType::DisplayBuffer)))
        return juce::var();

    return factory (dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor()), index, data);
}
} // namespace norvo::ScriptingObjects
