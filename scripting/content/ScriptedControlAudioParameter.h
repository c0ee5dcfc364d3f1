#pragma once

#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "scripting/api/LinkedModule.h"
#include "scripting/api/PluginParameterConnector.h"
#include "scripting/content/ScriptComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>

namespace norvo
{
/** The host parameter of one interface control (a slider, button or combo box whose
    `isPluginParameter` is set). Host values reach the control, and through it what it drives, as
    the host's changes, which the host never hears back; every other change of the control but a
    learned controller's reaches the host in one gesture on the message thread. Hosts that carry a
    parameter's own range and unit (LV2) read them from its range and label; the normalised values
    map onto the range as the control's skew does.
*/
class ScriptedControlAudioParameter : public juce::RangedAudioParameter,
                                      public PluginParameterConnector::HostParameter
{
public:
    enum class Type
    {
        Slider = 0,
        Button,
        ComboBox,
        Panel,
        Unsupported
    };

    /** Gives the host one parameter for every automatable control of every front interface
        whose "isPluginParameter" is set: the interfaces in tree order, each one's controls in
        component order. The first interface's parameters have their control's name as their
        id, the others' are prefixed with their interface's id. Answers how many it added. Call
        it before the host reads the parameters (at start-up). */
    static int addParametersForFrontInterfaces (juce::AudioProcessor& host, MainController* mc);

    /** `componentIndex` is the control's attribute index in `scriptProcessor`. The id is the
        control's name after `idPrefix`; only a parameter without a prefix takes its default
        from the default preset, which holds the first interface's values. */
    ScriptedControlAudioParameter (ScriptingApi::Content::ScriptComponent& component, juce::AudioProcessor& owner,
                                   Processor& scriptProcessor, int componentIndex, const juce::String& idPrefix = {});
    ~ScriptedControlAudioParameter() override;

    float getValue() const override;
    /** Sets the control as the host's change, which never comes back to the host; a value the
        control holds already changes nothing.
        Any thread, the audio thread too: allocates nothing and takes no lock. */
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    /** A slider's suffix without the space before it: the unit a host shows beside the value. */
    juce::String getLabel() const override { return type == Type::Slider ? suffix.trim() : juce::String(); }
    int getNumSteps() const override;
    /** Buttons and combo boxes: hosts show them as steps and never ramp between them. A slider's
        step size only rounds the values it takes. */
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    /** The normalised value of a typed text, as hosts hand it back to setValue; a text that
        names no value (no item of a combo box) answers the current value. */
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return meta; }

    /** Tells the host of a control's value in one gesture, on the message thread; the host's
        own values and those a learned controller sets go nowhere. */
    void sendToHost (float controlValue, ValueSource source) override;

    Type getType() const noexcept { return type; }
    const juce::NormalisableRange<float>& getRange() const noexcept { return range; }
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    struct PendingSend : public LockfreeAsyncUpdater
    {
        explicit PendingSend (ScriptedControlAudioParameter& p) : LockfreeAsyncUpdater (p.controller), parameter (p) {}
        ~PendingSend() override { cancelAndWait(); }
        void handleAsyncUpdate() override { parameter.notifyHost (parameter.pendingValue.load()); }
        ScriptedControlAudioParameter& parameter;
    };

    float snapped (float controlValue) const;
    std::optional<double> controlValueForText (const juce::String& text) const;
    int findParameterIndex() const;
    /** The interface's module for one read, whole while the result lives; null once a builder
        deleted it. Any thread, the audio thread too: there it takes no job and never waits. */
    ScriptingObjects::LinkedModule::Use holdModule() const;
    // Message thread.
    void notifyHost (float controlValue);

    juce::AudioProcessor& processor;
    // The host reads and sets the parameter on its threads while a builder may delete the module.
    ScriptingObjects::LinkedModule scriptProcessor;
    MainController* const controller;
    juce::WeakReference<ScriptingApi::Content::ScriptComponent> component;
    const int componentIndex;
    const bool defaultFromPreset;
    Type type = Type::Unsupported;
    juce::NormalisableRange<float> range;
    juce::String suffix;
    juce::StringArray items;
    ValueToTextConverter converter;
    bool meta = false;

    std::atomic<float> pendingValue { 0.0f };
    PendingSend pendingSend { *this };
};
} // namespace norvo
