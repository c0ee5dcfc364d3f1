#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** A script object that is no dynamic object but still has a JSON text of its own. */
class ObjectWithJSONConverter
{
public:
    virtual ~ObjectWithJSONConverter() = default;

    virtual void writeAsJSON (juce::OutputStream& out, int indentLevel, bool allOnOneLine, int maximumDecimalPlaces) = 0;

    static ObjectWithJSONConverter* get (const juce::var& value) { return dynamic_cast<ObjectWithJSONConverter*> (value.getObject()); }
};
} // namespace norvo
