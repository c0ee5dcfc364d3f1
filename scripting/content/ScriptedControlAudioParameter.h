#pragma once

#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "scripting/api/PluginParameterConnector.h"
#include "scripting/content/ScriptComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace norvo
{
/** The host parameter of one interface control (a slider, button or combo box whose
    `isPluginParameter` is set). Host values reach the control as attribute changes of its
    script module; the control's own changes reach the host in one gesture on the message thread.
*/
class ScriptedControlAudioParameter : public juce::AudioProcessorParameterWithID,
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

    /** Gives the host one parameter for every automatable control of the front interface
        whose "isPluginParameter" is set, in component order; answers how many it added. Call it
        before the host reads the parameters (at start-up). */
    static int addParametersForFrontInterface (juce::AudioProcessor& host, MainController* mc);

    /** `componentIndex` is the control's attribute index in `scriptProcessor`. */
    ScriptedControlAudioParameter (ScriptingApi::Content::ScriptComponent& component, juce::AudioProcessor& owner,
                                   Processor& scriptProcessor, int componentIndex);
    ~ScriptedControlAudioParameter() override;

    float getValue() const override;
    /** Any thread, the audio thread too: allocates nothing and takes no lock. */
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getLabel() const override { return type == Type::Slider ? suffix : juce::String(); }
    int getNumSteps() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return meta; }

    void sendToHost (float controlValue) override;

    Type getType() const noexcept { return type; }
    const juce::NormalisableRange<float>& getRange() const noexcept { return range; }

private:
    struct PendingSend : public LockfreeAsyncUpdater
    {
        explicit PendingSend (ScriptedControlAudioParameter& p) : parameter (p) {}
        void handleAsyncUpdate() override { parameter.sendToHost (parameter.pendingValue.load()); }
        ScriptedControlAudioParameter& parameter;
    };

    float snapped (float controlValue) const;
    int findParameterIndex() const;

    juce::AudioProcessor& processor;
    juce::WeakReference<Processor> scriptProcessor;
    juce::WeakReference<ScriptingApi::Content::ScriptComponent> component;
    const int componentIndex;
    Type type = Type::Unsupported;
    juce::NormalisableRange<float> range;
    juce::String suffix;
    juce::StringArray items;
    ValueToTextConverter converter;
    bool meta = false;

    // The last value the host set: the control's change to it is the host's own and goes
    // nowhere, on whatever thread and however late its callback runs.
    std::atomic<float> lastHostValue { 0.0f };
    std::atomic<bool> lastHostValueValid { false };
    std::atomic<float> pendingValue { 0.0f };
    PendingSend pendingSend { *this };
};
} // namespace norvo
