#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
/** An object whose properties have keys and defaults and travel as a JSON object. A class that
    adds properties numbers them right after its base's: it answers the indices from the base's
    count on and hands the lower ones to the base. The generic form keeps its keys, defaults and
    values in lists; panels override the operations and keep their values in members. Message
    thread. */
class ObjectWithDefaultProperties
{
public:
    virtual ~ObjectWithDefaultProperties() = default;

    /** A new object holding every property that differs from its default. */
    virtual juce::var toDynamicObject() const;

    /** Reads every property from the object, the default for a missing key. */
    virtual void fromDynamicObject (const juce::var& object);

    /** Void for an index outside the properties. */
    virtual juce::var getDefaultProperty (int index) const;

    virtual int getNumDefaultableProperties() const;

    /** A null identifier for an index outside the properties. */
    virtual juce::Identifier getDefaultablePropertyId (int index) const;

    /** Writes the value under the key of the index, unless the default is neither void nor
        undefined and the value equals it. The target must hold an object. */
    void storePropertyInObject (juce::var target, int index, const juce::var& value, const juce::var& defaultValue = {}) const;

    /** The source's value under the key of the index, or the index's default when the source is
        no object or lacks the key. */
    juce::var getPropertyWithDefault (const juce::var& source, int index) const;

    /** The property as a number within lo and hi; the index's default when the value is no
        finite number (NaN, infinity, a null, an object). Layouts come from outside, and a value
        the panels hand on unchecked would reach JUCE, or an int, out of any range. */
    double getNumberWithDefault (const juce::var& source, int index, double lo, double hi) const;

    /** The same for a property read as an int. */
    int getIntWithDefault (const juce::var& source, int index, int lo, int hi) const;

    /** The generic lists: the next index's key and default, and the values by index (fewer
        values than keys leave the last properties without one). */
    void addDefaultableProperty (const juce::Identifier& id, const juce::var& defaultValue);
    void setPropertyValues (const juce::Array<juce::Value>& values);

private:
    juce::Array<std::pair<juce::Identifier, juce::var>> defaultProperties;
    juce::Array<juce::Value> propertyValues;
};
} // namespace norvo
