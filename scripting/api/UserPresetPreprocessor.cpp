/*
 * Turns a user-preset tree into an object a script can change, and such an object back into a
 * tree. The way back starts from a copy of the original preset and replaces only the controls and
 * the state children, so its other parts and the root's properties survive. The replaced controls
 * stay at hand during the rebuild, because an unchanged value takes its old stored text from them.
 * The helpers come in pairs, one for each direction, and a change to one needs the matching change
 * in the other.
 */
#include "scripting/api/UserPresetPreprocessor.h"

#include "engine/core/util/CheckedClone.h"
#include "base/CheckedJson.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/util/ValueTreeConverters.h"
#include "base/Base64Text.h"
#include "engine/resources/UserPresetFileKeys.h"
#include "scripting/api/UserPresetObjectKeys.h"
#include "scripting/api/WholeWalk.h"

#include <cstring>
#include <optional>

namespace norvo
{
namespace
{
namespace K = UserPresetObjectKeys;

// Both directions loop over this list, so an entry added here is converted and written back alike.
// The children are looked up directly below the preset's root.
const juce::Identifier stateChildren[] = { UserPresetKeys::Modules, UserPresetKeys::MidiAutomation, UserPresetKeys::MPEData };

// One format serves both the stored text and the comparison in storeValue. The order of members
// counts there, so an object with the same members in another order is a changed one.
juce::String toJson (const juce::var& v) { return juce::JSON::toString (v, false, 15); }

// The script value of a "JSON" text; nothing when the text is no such value or does not parse.
std::optional<juce::var> parseJsonValue (const juce::var& stored)
{
    // The prefix must match in case, and a number or a void value has none, so callers go on with
    // the stored value. "JSON[1,2]" gives the array [1,2].
    if (! stored.isString() || ! stored.toString().startsWith (K::jsonPrefix))
        return std::nullopt;

    juce::var parsed;
    juce::String error;

    if (parseCheckedJson (stored.toString().substring (K::jsonPrefix.length()), parsed, error, JsonLimits::forData()) != JsonFailure::none)
        return std::nullopt;

    return parsed;
}

std::optional<juce::Array<float>> decodeFloats (const juce::var& stored)
{
    // The bytes are taken as floats in the machine's own order, as encodeFloats writes them.
    juce::MemoryBlock mb;

    if (! Base64Text::decode (stored.toString(), mb))
        return std::nullopt;

    juce::Array<float> values;
    // Only whole floats count: 10 bytes give 2 values and the last 2 bytes are dropped.
    values.resize ((int) (mb.getSize() / sizeof (float)));

    if (! values.isEmpty())
        std::memcpy (values.getRawDataPointer(), mb.getData(), (size_t) values.size() * sizeof (float));

    return values;
}

juce::String encodeFloats (const juce::Array<float>& values)
{
    return Base64Text::encode (values.begin(), (size_t) values.size() * sizeof (float));
}

// Tables store records of (x, y, curve); slider packs one float per slider. Anything the
// conversion cannot read keeps its text.
juce::var unpackData (const juce::String& componentType, const juce::var& stored)
{
    // Empty data becomes a void value, which packData turns into an empty text again.
    if (stored.toString().isEmpty())
        return {};

    const bool isTable = componentType == K::ScriptTable;

    if (! isTable && componentType != K::ScriptSliderPack)
        return stored;

    auto floats = decodeFloats (stored);

    if (! floats.has_value())
        return stored;

    juce::Array<juce::var> result;

    if (isTable)
    {
        // Less than one record leaves no point to show, so the script gets a void value and not an
        // empty array.
        if (floats->size() < 3)
            return {};

        // Seven floats give two records, from the indices 0 to 2 and 3 to 5; the seventh is
        // dropped.
        for (int i = 0; i + 2 < floats->size(); i += 3)
            result.add (juce::Array<juce::var> { (*floats)[i], (*floats)[i + 1], (*floats)[i + 2] });
    }
    else
    {
        for (auto f : *floats)
            result.add (f);
    }

    return result;
}

// The way back from unpackData. A string passes as it is, which carries the texts that were never
// unpacked.
juce::var packData (const juce::String& componentType, const juce::var& value)
{
    if (value.isVoid() || value.isUndefined())
        return juce::String();

    const auto* list = value.getArray();

    // With no list, or for another component type, there is nothing to encode: a string is kept
    // and any other value becomes an empty text.
    if (list == nullptr || (componentType != K::ScriptTable && componentType != K::ScriptSliderPack))
        return value.isString() ? value : juce::var (juce::String());

    juce::Array<float> floats;

    for (const auto& entry : *list)
    {
        if (componentType == K::ScriptSliderPack)
        {
            floats.add ((float) entry);
        }
        else if (const auto* record = entry.getArray())
        {
            // Each record fills exactly three floats, or all later records would shift when read
            // back. [0.5, 1] is stored as 0.5, 1, 0; a fourth number is left out, and so is an
            // entry that is no array.
            for (int i = 0; i < 3; ++i)
                floats.add (i < record->size() ? (float) (*record)[i] : 0.0f);
        }
    }

    return encodeFloats (floats);
}

juce::var treeToObject (const juce::ValueTree& child)
{
    // A missing child gives an empty object, so the script finds the property in every preset.
    juce::var result (new juce::DynamicObject());

    if (child.isValid())
        valueTreeToVar (result, child);

    return result;
}

// The stored form of a control's value: a value the script left as it was keeps its stored
// text, so that an unchanged preset comes back unchanged.
juce::var storeValue (const juce::var& value, const juce::var& previous)
{
    // Numbers, strings and flags need no JSON text and are stored as the script left them.
    if (! value.isObject() && ! value.isArray())
        return value;

    // One the script made that cannot be written leaves the stored value as it was.
    if (checkCloneable (value).failed())
        return previous;

    // The old text is parsed and written again before the comparison, so spacing does not count: a
    // stored "JSON[1,2]" stays exactly that while the script's value is still [1, 2]. A control
    // new to the preset has no old text and always gets a new one.
    if (auto old = parseJsonValue (previous); old.has_value() && toJson (*old) == toJson (value))
        return previous;

    return K::jsonPrefix + toJson (value);
}
} // namespace

juce::ValueTree UserPresetPreprocessor::findContent (const juce::ValueTree& preset)
{
    // Each look-up on an invalid tree gives an invalid tree again, so a missing level needs no
    // check here; callers test the result or loop over nothing.
    if (preset.hasType (K::ControlData))
        return preset.getChildWithName (K::InterfaceData).getChildWithName (K::Content);

    return preset.getChildWithName (K::Content);
}

juce::var UserPresetPreprocessor::createPresetObject (const juce::ValueTree& preset, bool unpackComplexData)
{
    auto* object = new juce::DynamicObject();
    // The var takes its reference at once, so the object is owned before anything is added.
    juce::var result (object);
    object->setProperty (K::version, preset.getProperty (UserPresetFileKeys::Version));

    juce::Array<juce::var> controls;

    for (const auto& child : findContent (preset))
    {
        auto* control = new juce::DynamicObject();
        // Read before the loop, as the data may come before the type among the properties.
        const auto componentType = child[K::type].toString();

        for (int i = 0; i < child.getNumProperties(); ++i)
        {
            const auto name = child.getPropertyName (i);
            auto v = child[name];

            if (unpackComplexData && name == K::value)
                v = parseJsonValue (v).value_or (v);
            else if (unpackComplexData && name == K::data)
                v = unpackData (componentType, v);

            control->setProperty (name, v);
        }

        controls.add (juce::var (control));
    }

    object->setProperty (K::Content, controls);

    for (const auto& id : stateChildren)
        object->setProperty (id, treeToObject (preset.getChildWithName (id)));

    return result;
}

juce::ValueTree UserPresetPreprocessor::applyPresetObject (const juce::ValueTree& preset, const juce::var& given, bool unpackComplexData)
{
    // the script's callback may have put the dialog's values in, which another thread writes
    const auto object = forWholeWalk (given);

    // Here the caller gets the very tree it passed in, not a copy of it.
    if (object.getDynamicObject() == nullptr)
        return preset;

    auto copy = preset.createCopy();

    if (auto content = findContent (copy); content.isValid())
    {
        // A deep copy, taken before the children go. The content handle refers to the tree inside
        // the copied preset, so emptying and filling it changes the result directly.
        const auto previous = content.createCopy();
        content.removeAllChildren (nullptr);

        if (const auto* list = object[K::Content].getArray())
        {
            for (const auto& element : *list)
            {
                // An element that is no object still adds a control, one without properties.
                juce::ValueTree control (K::Control);
                auto* props = element.getDynamicObject();

                if (props != nullptr)
                {
                    // Controls are matched by id and not by position, so the script may reorder
                    // them. An unknown id gives an invalid tree, whose value reads as void.
                    const auto old = previous.getChildWithProperty (K::id, props->getProperty (K::id));
                    // The type decides how data is packed, wherever the script put it.
                    const auto componentType = props->getProperty (K::type).toString();

                    for (const auto& p : props->getProperties())
                    {
                        auto v = p.value;

                        // Runs with or without unpacking: a value that is an object or array
                        // cannot stay as it is in the tree.
                        if (p.name == K::value)
                            v = storeValue (v, old[K::value]);
                        else if (unpackComplexData && p.name == K::data)
                            v = packData (componentType, v);

                        control.setProperty (p.name, v, nullptr);
                    }
                }

                content.appendChild (control, nullptr);
            }
        }
    }

    for (const auto& id : stateChildren)
    {
        // The new children go to the end in the list's order. One the object lacks is replaced by
        // an empty tree of its name, so all of them exist afterwards.
        copy.removeChild (copy.getChildWithName (id), nullptr);
        auto child = valueTreeFromVar (object[id], id);
        copy.appendChild (child.isValid() ? child : juce::ValueTree (id), nullptr);
    }

    return copy;
}
} // namespace norvo
