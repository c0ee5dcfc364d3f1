/*
 * Converts between indexed properties and a JSON object that leaves out values equal to their
 * defaults. Writing goes through storePropertyInObject() and reading through
 * getPropertyWithDefault(), which fills the gaps again. Both loops use the virtual count, keys and
 * defaults, so a subclass that overrides these changes what is written and read.
 */
#include "panels/ObjectWithDefaultProperties.h"

#include <cmath>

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
    // The var is passed by value, but its copy shares the same reference-counted object, so the
    // write reaches the caller's object.
    auto* object = target.getDynamicObject();
    jassert (object != nullptr);

    if (object == nullptr)
        return;

    // With a default of 0.5, a value of 0.5 is left out and reads back as whatever the default is
    // by then: changing a default changes what stored objects mean. A void default has the value
    // written in any case.
    if (! defaultValue.isVoid() && ! defaultValue.isUndefined() && value == defaultValue)
        return;

    const auto id = getDefaultablePropertyId (index);

    if (id.isValid())
        object->setProperty (id, value);
}

juce::var ObjectWithDefaultProperties::getPropertyWithDefault (const juce::var& source, int index) const
{
    const auto id = getDefaultablePropertyId (index);

    // A key that is present with a null counts as present and gives a void, not the default.
    if (auto* object = source.getDynamicObject(); object != nullptr && id.isValid() && object->hasProperty (id))
        return object->getProperty (id);

    return getDefaultProperty (index);
}

double ObjectWithDefaultProperties::getNumberWithDefault (const juce::var& source, int index, double lo, double hi) const
{
    const auto value = getPropertyWithDefault (source, index);
    const auto fallback = (double) getDefaultProperty (index);

    // A void (a JSON null, which is what a NaN is written as), an object or a list is no number.
    const bool isNumber = value.isInt() || value.isInt64() || value.isDouble() || value.isBool() || value.isString();
    // Between 0 and 1 with a default of 0.5, a value of 3 gives 1 and a null gives 0.5. Text
    // without a number converts to 0, not to the default.
    const auto number = isNumber ? (double) value : fallback;
    return juce::jlimit (lo, hi, std::isfinite (number) ? number : std::isfinite (fallback) ? fallback
                                                                                            : lo);
}

int ObjectWithDefaultProperties::getIntWithDefault (const juce::var& source, int index, int lo, int hi) const
{
    // The limits are ints, so the clamped number fits before the cast, which cuts the fraction:
    // 2.9 becomes 2.
    return (int) getNumberWithDefault (source, index, lo, hi);
}

void ObjectWithDefaultProperties::addDefaultableProperty (const juce::Identifier& id, const juce::var& defaultValue)
{
    defaultProperties.add ({ id, defaultValue });
}

void ObjectWithDefaultProperties::setPropertyValues (const juce::Array<juce::Value>& values)
{
    // Copies of a juce::Value share their source, so fromDynamicObject() also changes the values
    // the caller holds.
    propertyValues = values;
}
} // namespace norvo
