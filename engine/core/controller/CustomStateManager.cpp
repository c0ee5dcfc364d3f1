#include "engine/core/controller/CustomStateManager.h"

#include "engine/core/util/ValueTreeConverters.h"

namespace norvo
{
const juce::Identifier UserPresetStateManager::midiAutomationId ("MidiAutomation");
const juce::Identifier UserPresetStateManager::mpeDataId ("MPEData");
const juce::Identifier UserPresetStateManager::customJsonId ("CustomJSON");
const juce::Identifier UserPresetStateManager::modulesId ("Modules");
const juce::Identifier UserPresetStateManager::additionalStatesId ("AdditionalStates");

namespace
{
// A plain value (a number, text or bool) has no tree form of its own, so it is stored as this one
// property; an object's tree would need a member of this name and nothing else to look the same.
const juce::Identifier plainValueId ("_plainValue");

bool isPlainValue (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble() || v.isBool() || v.isString();
}

// The characters of an XML name that every reader takes, whatever its locale: ASCII letters,
// digits (not first), "_", "-" and ".".
bool isNameStart (juce::juce_wchar c)
{
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNameBody (juce::juce_wchar c)
{
    return isNameStart (c) || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

// An escape "_x" + hex digits + "_" starts here: its length, or 0.
int escapeLengthAt (const juce::String& text, int i)
{
    if (text[i] != '_' || text[i + 1] != 'x')
        return 0;

    int end = i + 2;

    while (end < text.length() && end - (i + 2) < 6 && juce::CharacterFunctions::getHexDigitValue (text[end]) >= 0)
        ++end;

    return end - (i + 2) >= 4 && text[end] == '_' ? end + 1 - i : 0;
}

// A script's member name as an XML name: "Osc 1" or "2" would make a file that no reader
// parses, and the whole preset with it. A character the name can't hold is written as
// "_x" + its hex code + "_" (an underscore that starts such a text as well); other names stay.
juce::String toXmlName (const juce::String& name)
{
    // "_x_" stands for the empty name, so a name of that text has its underscore written out.
    if (name == "_x_")
        return "_x005f_x_";

    juce::String result;

    for (int i = 0; i < name.length(); ++i)
    {
        const auto c = name[i];
        const bool fits = (i == 0 ? isNameStart (c) : isNameBody (c)) && escapeLengthAt (name, i) == 0;
        result << (fits ? juce::String::charToString (c) : "_x" + juce::String::toHexString ((int) c).paddedLeft ('0', 4) + "_");
    }

    return result.isEmpty() ? juce::String ("_x_") : result;
}

juce::String fromXmlName (const juce::String& name)
{
    if (name == "_x_")
        return {};

    juce::String result;

    for (int i = 0; i < name.length();)
    {
        if (const auto n = escapeLengthAt (name, i); n > 0)
        {
            result << juce::String::charToString ((juce::juce_wchar) name.substring (i + 2, i + n - 1).getHexValue32());
            i += n;
        }
        else
        {
            result << juce::String::charToString (name[i++]);
        }
    }

    return result;
}

juce::ValueTree renamed (const juce::ValueTree& tree, juce::String (*rename) (const juce::String&), bool keepType)
{
    juce::ValueTree result (keepType ? tree.getType() : juce::Identifier (rename (tree.getType().toString())));

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        result.setProperty (rename (name.toString()), tree[name], nullptr);
    }

    for (const auto& child : tree)
        result.appendChild (renamed (child, rename, false), nullptr);

    return result;
}
} // namespace

juce::ValueTree CustomStateManager::exportAsValueTree() const
{
    juce::var plain, object;

    walkListeners ([&] (Listener& l) {
        auto state = l.saveCustomPreset ("Unused");

        if (state.isObject())
        {
            object = state;
            return false;
        }

        if (plain.isVoid() && isPlainValue (state))
            plain = state;

        return true;
    });

    if (object.isObject())
        return renamed (valueTreeFromVar (object, customJsonId), toXmlName, true);

    juce::ValueTree tree (customJsonId);

    if (! plain.isVoid())
        tree.setProperty (plainValueId, plain, nullptr);

    return tree;
}

void CustomStateManager::restoreFromValueTree (const juce::ValueTree& v)
{
    juce::var state;

    if (v.getNumChildren() == 0 && v.getNumProperties() == 1 && v.hasProperty (plainValueId))
    {
        state = varFromNumericText (v.getProperty (plainValueId));
    }
    else
    {
        state = juce::var (new juce::DynamicObject());
        valueTreeToVar (state, renamed (v, fromXmlName, true));
    }

    walkListeners ([&state] (Listener& l) {
        l.restoreCustomState (state);
        return true;
    });
}
} // namespace norvo
