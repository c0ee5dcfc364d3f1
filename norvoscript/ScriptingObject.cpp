/*
 * Holds the out-of-line parts of the script object bases, among them the lookup of an indexed
 * element through a weak reference.
 */
#include "norvoscript/ScriptingObject.h"

namespace norvo
{
ScriptingObject::ScriptingObject (Processor* owner) : owningProcessor (owner) {}

ScriptingObject::~ScriptingObject() = default;

ConstScriptingObject::ConstScriptingObject (Processor* owner, int numConstants)
    : ScriptingObject (owner), ApiClass (numConstants)
{
}

ConstScriptingObject::~ConstScriptingObject() = default;

AssignableObject::~AssignableObject() = default;

juce::Identifier AssignableObject::getIndexedName (int index)
{
    // Making an Identifier from text goes through JUCE's shared name pool, so this does not belong
    // on the audio thread.
    return juce::Identifier ("%PARENT%[" + juce::String (index) + "]");
}

juce::var AssignableObject::IndexedValue::operator()() const
{
    if (auto* o = object.get())
        return o->getAssignedValue (index);

    return {};
}
} // namespace norvo
