#include "scripting/api/ComplexDataReference.h"

namespace norvo
{
namespace
{
ComplexDataReference::Factory& factory()
{
    static ComplexDataReference::Factory f;
    return f;
}
} // namespace

void ComplexDataReference::setFactory (Factory f)
{
    factory() = std::move (f);
}

ComplexDataReference::Factory ComplexDataReference::getFactory()
{
    return factory();
}

juce::var ComplexDataReference::create (ProcessorWithScriptingContent* owner, ComplexDataType t, int index, ProcessorWithExternalData* holder)
{
    if (t == ComplexDataType::Filter || t == ComplexDataType::numDataTypes || factory() == nullptr)
        return {};

    return factory() (owner, t, index, holder);
}

ComplexDataReference* ComplexDataReference::fromVar (const juce::var& v)
{
    return dynamic_cast<ComplexDataReference*> (v.getObject());
}
} // namespace norvo
