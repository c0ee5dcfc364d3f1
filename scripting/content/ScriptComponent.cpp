#include "scripting/content/ScriptComponent.h"

#include <cmath>

namespace norvo::ScriptingApi
{
namespace
{
// Stored numbers come back as 32-bit floats; what such a float cannot hold normally reads 0.
double narrowed (double d)
{
    const auto f = (float) d;
    return std::isnormal (f) ? (double) f : 0.0;
}
} // namespace

Content::ScriptComponent::ScriptComponent (Content& owner, const juce::Identifier& componentName, int x, int y)
    : content (&owner), name (componentName)
{
    if (owner.contentPropertyTree.isValid())
        propertyTree = owner.contentPropertyTree.getChildWithProperty (ContentKeys::id, name.toString());

    setDefaultProperty (ContentKeys::x, x);
    setDefaultProperty (ContentKeys::y, y);
    setDefaultProperty (ContentKeys::width, 128);
    setDefaultProperty (ContentKeys::height, 48);
    setDefaultProperty (ContentKeys::min, 0.0);
    setDefaultProperty (ContentKeys::max, 1.0);
    setDefaultProperty (ContentKeys::defaultValue, 0.0);
    setDefaultProperty (ContentKeys::saveInPreset, true);
    setDefaultProperty (ContentKeys::radioGroup, 0);
    value = 0.0;
}

Content::ScriptComponent::~ScriptComponent()
{
    masterReference.clear();
}

float Content::ScriptComponent::getValueAsFloat() const
{
    const auto v = getValue();
    return v.isInt() || v.isInt64() || v.isDouble() || v.isBool() ? (float) (double) v : 0.0f;
}

void Content::ScriptComponent::setDefaultProperty (const juce::Identifier& id, const juce::var& defaultValue)
{
    defaults.set (id, defaultValue);
}

juce::var Content::ScriptComponent::getScriptObjectProperty (const juce::Identifier& id) const
{
    if (propertyTree.isValid() && propertyTree.hasProperty (id))
        return propertyTree.getProperty (id);

    if (const auto* local = localProperties.getVarPointer (id))
        return *local;

    return defaults[id];
}

void Content::ScriptComponent::setScriptObjectProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType)
{
    if (propertyTree.isValid())
        propertyTree.setProperty (id, newValue, nullptr);
    else
        localProperties.set (id, newValue);
}

void Content::ScriptComponent::setPropertiesFromJSON (const juce::var& object)
{
    if (auto* o = object.getDynamicObject())
    {
        for (const auto& p : o->getProperties())
        {
            recordPropertyChange (p.name);
            setScriptObjectProperty (p.name, p.value, juce::sendNotification);
        }
    }
}

void Content::ScriptComponent::setColour (int colourId, juce::uint32 argb)
{
    static const juce::Identifier* const ids[] = { &ContentKeys::bgColour, &ContentKeys::itemColour,
                                                    &ContentKeys::itemColour2, &ContentKeys::textColour };

    if (juce::isPositiveAndBelow (colourId, 4))
        setScriptObjectProperty (*ids[colourId], (juce::int64) argb, juce::sendNotification);
}

//==============================================================================
juce::ValueTree Content::ScriptComponent::exportAsValueTree() const
{
    juce::ValueTree v (ContentKeys::Control);
    v.setProperty (ContentKeys::type, getObjectName().toString(), nullptr);
    v.setProperty (ContentKeys::id, name.toString(), nullptr);

    const auto current = getValue();

    if (current.isObject() || current.isArray())
        v.setProperty (ContentKeys::value, ContentKeys::jsonPrefix + juce::JSON::toString (current, true, 15), nullptr);
    else
        v.setProperty (ContentKeys::value, current, nullptr);

    return v;
}

void Content::ScriptComponent::restoreFromValueTree (const juce::ValueTree& v)
{
    if (v.hasProperty (ContentKeys::value))
        setValue (readStoredValue (v.getProperty (ContentKeys::value)));
}

juce::var Content::ScriptComponent::readStoredValue (const juce::var& stored) const
{
    if (stored.isString())
    {
        const auto text = stored.toString();

        if (text.startsWith (ContentKeys::jsonPrefix))
            return juce::JSON::parse (text.fromFirstOccurrenceOf (ContentKeys::jsonPrefix, false, false));

        if (keepsTextValues())
            return text;

        return narrowed (text.getDoubleValue());
    }

    if (stored.isObject() || stored.isArray() || stored.isVoid())
        return stored;

    return narrowed ((double) stored);
}

//==============================================================================
void Content::ScriptComponent::setControlCallback (const juce::var& function)
{
    auto* c = content.get();

    if (c == nullptr)
        return;

    auto holder = std::make_unique<WeakCallbackHolder> (c->getProcessor(), c->getEngine(), function, 2);

    if (holder->isEmpty())
        controlCallback.reset();
    else
    {
        holder->keepCountedReference();
        controlCallback = std::move (holder);
    }
}

juce::Result Content::ScriptComponent::runControlCallback (const juce::var& newValue)
{
    if (controlCallback == nullptr)
        return juce::Result::fail ("No valid function");

    const juce::var args[2] = { juce::var (this), newValue };
    return controlCallback->callSync (args, 2);
}

void Content::ScriptComponent::setConnection (Processor* p, int parameterIndex)
{
    connectedProcessor = p;
    connectedParameterIndex = p != nullptr ? parameterIndex : -1;
}
} // namespace norvo::ScriptingApi
