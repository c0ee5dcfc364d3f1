#include "ui/panels/ObjectWithDefaultProperties.h"

namespace norvo
{
juce::var ObjectWithDefaultProperties::toDynamicObject() const
{
    juce::var object (new juce::DynamicObject());

    for (int i = 0; i < getNumDefaultableProperties(); ++i)
    {
        const auto value = juce::isPositiveAndBelow (i, propertyValues.size()) ? propertyValues.getReference (i).getValue() : juce::var();
        storePropertyInObject (object, i, value, getDefaultProperty (i));
    }

    return object;
}

void ObjectWithDefaultProperties::fromDynamicObject (const juce::var& object)
{
    for (int i = 0; i < getNumDefaultableProperties(); ++i)
    {
        const auto value = getPropertyWithDefault (object, i);

        if (juce::isPositiveAndBelow (i, propertyValues.size()))
            propertyValues.getReference (i).setValue (value);
    }
}

juce::var ObjectWithDefaultProperties::getDefaultProperty (int index) const
{
    return juce::isPositiveAndBelow (index, defaultProperties.size()) ? defaultProperties.getReference (index).second : juce::var();
}

int ObjectWithDefaultProperties::getNumDefaultableProperties() const
{
    return defaultProperties.size();
}

juce::Identifier ObjectWithDefaultProperties::getDefaultablePropertyId (int index) const
{
    return juce::isPositiveAndBelow (index, defaultProperties.size()) ? defaultProperties.getReference (index).first : juce::Identifier();
}

void ObjectWithDefaultProperties::storePropertyInObject (juce::var target, int index, const juce::var& value,
                                                         const juce::var& defaultValue) const
{
    auto* object = target.getDynamicObject();
    jassert (object != nullptr);

    if (object == nullptr)
        return;

    if (! defaultValue.isVoid() && ! defaultValue.isUndefined() && value == defaultValue)
        return;

    const auto id = getDefaultablePropertyId (index);

    if (id.isValid())
        object->setProperty (id, value);
}

juce::var ObjectWithDefaultProperties::getPropertyWithDefault (const juce::var& source, int index) const
{
    const auto id = getDefaultablePropertyId (index);

    if (auto* object = source.getDynamicObject(); object != nullptr && id.isValid() && object->hasProperty (id))
        return object->getProperty (id);

    return getDefaultProperty (index);
}

void ObjectWithDefaultProperties::addDefaultableProperty (const juce::Identifier& id, const juce::var& defaultValue)
{
    defaultProperties.add ({ id, defaultValue });
}

void ObjectWithDefaultProperties::setPropertyValues (const juce::Array<juce::Value>& values)
{
    propertyValues = values;
}
} // namespace norvo
