/*
 * Makes a deep copy of a script value in two passes: checkCloneable first refuses what is cyclic,
 * too deep or too large, then copyWhole recurses without guards of its own. Each kind of value has
 * its branch, and the order matters, since the later ones catch what the earlier ones let through.
 * The first failure travels up unchanged and ends the whole copy.
 */
#include "norvoscript/ScriptValueCopy.h"

#include "engine/core/util/CheckedClone.h"
#include "engine/data/VariantBuffer.h"
#include "norvoscript/DebugableObjectBase.h"

#include <typeinfo>

namespace norvo
{
namespace
{
juce::String kindOf (juce::ReferenceCountedObject& object)
{
    if (auto* d = dynamic_cast<DebugableObjectBase*> (&object))
        return d->getObjectName().toString();

    return "native";
}

// Walks a value the check has measured (no cycles, bounded depth), so recursion ends.
juce::Result copyWhole (const juce::var& value, juce::var& copy, const juce::String& name)
{
    if (value.isString())
    {
        // Built from the raw characters because copying a juce::String shares its counted text;
        // this one has storage of its own.
        copy = juce::String (value.toString().toRawUTF8());
        return juce::Result::ok();
    }

    if (const auto* list = value.getArray())
    {
        juce::Array<juce::var> copied;
        copied.ensureStorageAllocated (list->size());

        for (const auto& element : *list)
        {
            juce::var c;

            // For [1, [2, handle]] the inner call fails at the handle, and the half-filled lists
            // go with their stack frames.
            if (auto r = copyWhole (element, c, name); r.failed())
                return r;

            copied.add (std::move (c));
        }

        copy = std::move (copied);
        return juce::Result::ok();
    }

    if (auto* buffer = VariantBuffer::getBuffer (value))
    {
        const auto size = buffer->getSize();
        VariantBuffer::Ptr copied (new VariantBuffer (size));

        if (size > 0)
            buffer->copySamplesTo (copied->getWritePointer(), 0, size);

        copy = juce::var (copied.get());
        return juce::Result::ok();
    }

    // The exact type is compared, so a subclass is not flattened into a plain object that lost its
    // behaviour.
    if (auto* object = value.getDynamicObject(); object != nullptr && typeid (*object) == typeid (juce::DynamicObject))
    {
        juce::DynamicObject::Ptr copied (new juce::DynamicObject());
        const auto& properties = object->getProperties();

        for (int i = 0; i < properties.size(); ++i)
        {
            juce::var c;

            if (auto r = copyWhole (properties.getValueAt (i), c, name); r.failed())
                return r;

            copied->setProperty (properties.getName (i), c);
        }

        copy = juce::var (copied.get());
        return juce::Result::ok();
    }

    if (auto* object = value.getDynamicObject())
    {
        // A kind with a cloning of its own (a script function): kept when it makes one of its kind.
        if (auto cloned = object->clone(); cloned != nullptr && typeid (*cloned) == typeid (*object))
        {
            copy = juce::var (cloned.get());
            return juce::Result::ok();
        }
    }

    // Any object still here is neither a buffer nor plain and gave no clone of its own type;
    // assigning it would share it instead of copying it.
    if (auto* object = value.getObject())
        return juce::Result::fail (name + " holds a " + kindOf (*object) + " object, which cannot be copied");

    // Binary data is cloned for a block of its own; numbers, truth values and void copy by plain
    // assignment.
    copy = value.isBinaryData() ? value.clone() : value;
    return juce::Result::ok();
}
} // namespace

juce::Result copyScriptValueWhole (const juce::var& value, juce::var& copy, const juce::String& name)
{
    // Cleared before the value is read, so copy must not be the same variable as value.
    copy = juce::var();

    if (auto r = checkCloneable (value, name); r.failed())
        return r;

    // Filled apart from copy, which therefore stays void if the walk fails midway.
    juce::var result;

    if (auto r = copyWhole (value, result, name); r.failed())
        return r;

    copy = std::move (result);
    return juce::Result::ok();
}
} // namespace norvo
