#include "scripting/content/ScriptedControlAudioParameter.h"

#include "base/SaturatingCast.h"
#include "engine/core/util/RangeSkew.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "engine/modules/control/TypedValueText.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace norvo
{
namespace
{
using Type = ScriptedControlAudioParameter::Type;

Type typeOf (const ScriptingApi::Content::ScriptComponent& c)
{
    const auto n = c.getObjectName();

    if (n == ComponentTypeIds::ScriptSlider)
        return Type::Slider;
    if (n == ComponentTypeIds::ScriptButton)
        return Type::Button;
    if (n == ComponentTypeIds::ScriptComboBox)
        return Type::ComboBox;
    if (n == ComponentTypeIds::ScriptPanel)
        return Type::Panel;

    return Type::Unsupported;
}

// An end a float does not hold (NaN, Infinity, 1e39) reads as 0, as a stored interface reads it.
// Half of float's range at most, so that the range's width is a float too.
float rangeEnd (const juce::var& v)
{
    const auto d = (double) v;
    const auto f = std::abs (d) <= (double) std::numeric_limits<float>::max() * 0.5 ? (float) d : 0.0f;
    return std::isnormal (f) ? f : 0.0f;
}

juce::String displayName (const ScriptingApi::Content::ScriptComponent& c)
{
    const auto n = c.getScriptObjectProperty (ContentKeys::pluginParameterName).toString();
    return n.isNotEmpty() ? n : c.getName().toString();
}
} // namespace

int ScriptedControlAudioParameter::addParametersForFrontInterfaces (juce::AudioProcessor& host, MainController* mc)
{
    int numAdded = 0;
    bool first = true;

    // Each interface is held while its controls are read: a builder may delete one meanwhile.
    JavascriptMidiProcessor::forEachFrontInterface (mc, [&] (JavascriptMidiProcessor& front) {
        // Two interfaces may name their controls alike; a host needs every id once.
        const auto idPrefix = std::exchange (first, false) ? juce::String() : front.getId() + ".";
        auto* content = dynamic_cast<ScriptingApi::Content*> (front.getScriptingContent());

        if (content == nullptr)
            return;

        for (int i = 0; i < content->getNumComponents(); ++i)
        {
            auto* c = content->getComponent (i);
            auto* connector = dynamic_cast<PluginParameterConnector*> (c);

            if (connector == nullptr || connector->getConnectedParameter() != nullptr || ! c->isAutomatable()
                || ! (bool) c->getScriptObjectProperty (ContentKeys::isPluginParameter))
                continue;

            host.addParameter (new ScriptedControlAudioParameter (*c, host, front, i, idPrefix));
            ++numAdded;
        }
    });

    return numAdded;
}

ScriptedControlAudioParameter::ScriptedControlAudioParameter (ScriptingApi::Content::ScriptComponent& c, juce::AudioProcessor& owner,
                                                              Processor& sp, int index, const juce::String& idPrefix)
    : juce::RangedAudioParameter (idPrefix + c.getName().toString(), displayName (c)),
      processor (owner), controller (sp.getMainController()), component (&c), componentIndex (index), defaultFromPreset (idPrefix.isEmpty()),
      type (typeOf (c))
{
    scriptProcessor.set (&sp);

    const auto start = rangeEnd (c.getScriptObjectProperty (ContentKeys::min));
    auto end = rangeEnd (c.getScriptObjectProperty (ContentKeys::max));

    // An empty or reversed range still maps: every host value then gives the start.
    if (! (end > start))
        end = start + 1.0f;

    float interval = 0.0f, skew = 1.0f;
    meta = (bool) c.getScriptObjectProperty (ContentKeys::isMetaParameter);

    switch (type)
    {
        case Type::Slider:
        {
            // A step size of 0 or less makes the parameter continuous.
            interval = juce::jmax (0.0f, (float) (double) c.getScriptObjectProperty (ContentKeys::stepSize));
            suffix = c.getScriptObjectProperty (ContentKeys::suffix).toString();
            const auto middle = (float) (double) c.getScriptObjectProperty (ContentKeys::middlePosition);

            skew = (float) norvo::skewForCentre (start, end, middle);
            break;
        }
        case Type::Button:
            interval = 1.0f;
            meta = meta || saturatingInt (c.getScriptObjectProperty (ContentKeys::radioGroup)) != 0;
            break;
        case Type::ComboBox:
            interval = 1.0f;
            if (auto* combo = dynamic_cast<ScriptingApi::Content::ScriptComboBox*> (&c))
                items = combo->getItemList();
            break;
        case Type::Panel:
            interval = juce::jmax (0.001f, (float) (double) c.getScriptObjectProperty (ContentKeys::stepSize));
            break;
        case Type::Unsupported:
            break;
    }

    range = juce::NormalisableRange<float> (start, end, interval, skew);
    converter = c.getValueToTextConverter();

    if (auto* connector = dynamic_cast<PluginParameterConnector*> (&c))
        connector->setConnectedParameter (this);
}

ScriptedControlAudioParameter::~ScriptedControlAudioParameter()
{
    // A send under way on the message thread reads the component let go of below.
    pendingSend.cancelAndWait();

    if (auto* connector = dynamic_cast<PluginParameterConnector*> (component.get()); connector != nullptr && connector->getConnectedParameter() == this)
        connector->setConnectedParameter (nullptr);
}

ScriptingObjects::LinkedModule::Use ScriptedControlAudioParameter::holdModule() const
{
    return ScriptingObjects::LinkedModule::Use (scriptProcessor, isAudioOrExportThread (controller));
}

float ScriptedControlAudioParameter::getValue() const
{
    const auto use = holdModule();
    auto* sp = use.get();
    return sp != nullptr ? range.convertTo0to1 (juce::jlimit (range.start, range.end, sp->getAttribute (componentIndex))) : 0.0f;
}

float ScriptedControlAudioParameter::snapped (float v) const
{
    if (range.interval > 0.0f)
        v = range.start + range.interval * std::floor ((v - range.start) / range.interval + 0.5f);

    return v <= range.start ? range.start : juce::jmin (v, range.end);
}

void ScriptedControlAudioParameter::setValue (float newValue)
{
    const auto use = holdModule();
    auto* sp = use.get();
    auto* module = dynamic_cast<ProcessorWithScriptingContent*> (sp);

    if (sp == nullptr || module == nullptr)
        return;

    const auto v = snapped (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, newValue)));

    // Hosts repeat values; the control's callback runs for changes only.
    if (sp->getAttribute (componentIndex) == v)
        return;

    module->setControlValue (componentIndex, v, ValueSource::Host);
    sp->sendAttributeChangeMessage (componentIndex, dispatch::DispatchType::sendNotificationAsync);
}

float ScriptedControlAudioParameter::getDefaultValue() const
{
    const auto use = holdModule();
    auto* sp = use.get();

    if (sp == nullptr)
        return 0.0f;

    if (auto* mc = dynamic_cast<const MainController*> (sp->getModelHost()); mc != nullptr && defaultFromPreset)
        if (auto* source = mc->getDefaultPresetSource())
            if (auto v = source->getDefaultControlValue (paramID))
                return range.convertTo0to1 (juce::jlimit (range.start, range.end, (float) *v));

    if (type != Type::Slider)
        return 0.0f;

    return range.convertTo0to1 (juce::jlimit (range.start, range.end, sp->getDefaultValue (componentIndex)));
}

int ScriptedControlAudioParameter::getNumSteps() const
{
    switch (type)
    {
        case Type::Slider:
        case Type::Panel:
            return range.interval > 0.0f ? (int) ((range.end - range.start) / range.interval) : juce::AudioProcessor::getDefaultNumParameterSteps();
        case Type::Button: return 2;
        case Type::ComboBox: return items.size();
        case Type::Unsupported: break;
    }

    return std::numeric_limits<int>::max();
}

bool ScriptedControlAudioParameter::isDiscrete() const
{
    return type == Type::Button || type == Type::ComboBox;
}

bool ScriptedControlAudioParameter::isBoolean() const
{
    return type == Type::Button;
}

juce::String ScriptedControlAudioParameter::getText (float normalisedValue, int maximumLength) const
{
    const auto x = juce::jlimit (0.0f, 1.0f, normalisedValue);
    // The text names the step the control takes from this value, which is what a restored state
    // hands back to the host. A button shows "Off" up to one half, as it always has.
    const auto v = type == Type::Button ? range.convertFrom0to1 (x) : snapped (range.convertFrom0to1 (x));
    juce::String text;

    if (converter.active)
    {
        // A combo box counts its items from 1.
        text = converter.getTextForValue ((double) v - (type == Type::ComboBox ? 1.0 : 0.0));
        return maximumLength > 0 ? text.substring (0, maximumLength) : text;
    }

    switch (type)
    {
        case Type::Slider: text = juce::String (v, 1); break;
        case Type::Button: text = normalisedValue > 0.5f ? "On" : "Off"; break;
        case Type::ComboBox:
            if (! items.isEmpty())
                text = items[juce::jlimit (0, items.size() - 1, saturatingRound<int> (v) - 1)];
            break;
        case Type::Panel: text = juce::String (saturatingCast<int> (v)); break;
        case Type::Unsupported: break;
    }

    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

float ScriptedControlAudioParameter::getValueForText (const juce::String& text) const
{
    // A text that names no value leaves the parameter where it is.
    if (const auto v = controlValueForText (text); v.has_value() && ! std::isnan (*v))
        return range.convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, *v));

    return getValue();
}

std::optional<double> ScriptedControlAudioParameter::controlValueForText (const juce::String& text) const
{
    // A combo box's values count its items from 1.
    const auto itemValue = [this] (int index) -> std::optional<double> {
        if (index < 0)
            return std::nullopt;
        return index + (type == Type::ComboBox ? 1 : 0);
    };

    // The control's own typed-value rule, the one its value box and text editor follow.
    if (converter.active && ! converter.itemList.isEmpty())
        return itemValue (saturatingCast<int> (readTypedValue (converter, text).value_or (-1.0), -1));

    if (converter.active)
        return readTypedValue (converter, text);

    switch (type)
    {
        case Type::Slider: return readTypedValue ({}, text);
        case Type::Button:
        {
            ValueToTextConverter onOff;
            onOff.active = true;
            onOff.itemList = { "Off", "On" };
            return readTypedValue (onOff, text);
        }
        case Type::ComboBox: return itemValue (items.indexOf (text, true));
        case Type::Panel:
            if (const auto v = readTypedValue ({}, text))
                return std::trunc (*v);
            break;
        case Type::Unsupported: break;
    }

    return std::nullopt;
}

int ScriptedControlAudioParameter::findParameterIndex() const
{
    return processor.getParameters().indexOf (const_cast<ScriptedControlAudioParameter*> (this));
}

void ScriptedControlAudioParameter::sendToHost (float controlValue, ValueSource source)
{
    if (source == ValueSource::Host || source == ValueSource::MidiLearn)
        return;

    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        pendingValue.store (controlValue);
        pendingSend.triggerAsyncUpdate();
        return;
    }

    notifyHost (controlValue);
}

// The control holds the value already, so the host is only told: setValueNotifyingHost would hand
// the value back to setValue as the host's.
void ScriptedControlAudioParameter::notifyHost (float controlValue)
{
    beginChangeGesture();
    sendValueChangedMessageToListeners (range.convertTo0to1 (juce::jlimit (range.start, range.end, controlValue)));
    endChangeGesture();
}
} // namespace norvo
