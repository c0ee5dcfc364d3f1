/*
 * Splits the wrapped object's properties by whether they hold a method, reading them afresh on
 * each call, so a constant's index can shift when properties change.
 */
#include "norvoscript/DynamicDebugableObjectWrapper.h"

namespace norvo
{
void DynamicDebugableObjectWrapper::addFunctionNames (juce::Array<juce::Identifier>& names) const
{
    if (wrapped != nullptr)
        for (const auto& p : wrapped->getProperties())
            if (p.value.isMethod())
                names.add (p.name);
}

void DynamicDebugableObjectWrapper::addConstantNames (juce::Array<juce::Identifier>& names) const
{
    if (wrapped != nullptr)
        for (const auto& p : wrapped->getProperties())
            if (! p.value.isMethod())
                names.add (p.name);
}

juce::var DynamicDebugableObjectWrapper::getConstantValue (int index) const
{
    juce::Array<juce::Identifier> names;
    addConstantNames (names);
    // A null object leaves the list empty, so the range check also keeps wrapped from being
    // dereferenced.
    return juce::isPositiveAndBelow (index, names.size()) ? wrapped->getProperty (names[index]) : juce::var();
}
} // namespace norvo
