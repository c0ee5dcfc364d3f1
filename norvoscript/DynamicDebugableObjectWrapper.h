#pragma once

#include "norvoscript/DebugableObjectBase.h"

namespace norvo
{
/** Shows a plain dynamic object in the debug views: its methods as functions, its other
    properties as constants, under a name and a category the caller gives. Keeps the object
    alive. */
class DynamicDebugableObjectWrapper : public DebugableObjectBase
{
public:
    DynamicDebugableObjectWrapper (juce::DynamicObject::Ptr object, const juce::Identifier& name, const juce::String& category)
        : objectName (name), categoryText (category), wrapped (std::move (object))
    {
    }

    juce::Identifier getObjectName() const override { return objectName; }
    juce::String getCategoryText() const override { return categoryText; }
    juce::String getDebugValue() const override { return categoryText; }

    void addFunctionNames (juce::Array<juce::Identifier>& names) const override;
    void addConstantNames (juce::Array<juce::Identifier>& names) const override;

    /** The value of the index-th property that is no method; void past the end. */
    juce::var getConstantValue (int index) const;

private:
    juce::Identifier objectName;
    juce::String categoryText;
    juce::DynamicObject::Ptr wrapped;
};
} // namespace norvo
