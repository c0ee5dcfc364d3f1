// Property writes of an interface component and host values reaching a control.
// Baselines: juce::ValueTree::setProperty for the writes, juce::AudioParameterFloat::setValue for
// the host values.
#include "bench/InterfaceHost.h"
#include "frontend/InstanceCreation.h"
#include "scripting/content/ScriptedControlAudioParameter.h"
#include "tests/support/StubAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace norvo;

constexpr int numSets = 500;

// One script module whose interface holds a knob.
struct KnobHost : public brindle::bench::InterfaceHost
{
    KnobHost() : InterfaceHost ("Content.addKnob(\"K\").setRange(0, 100, 1);") {}
};

// Two values in turn, so every call is a change.
void alternateValues (benchmark::State& state, juce::AudioProcessorParameter& parameter)
{
    float v = 0.25f;

    for (auto _ : state)
    {
        v = 1.0f - v;
        parameter.setValue (v);
    }
}

void BM_ComponentPropertySets (benchmark::State& state)
{
    KnobHost host;

    if (! host.ok || host.content == nullptr)
    {
        state.SkipWithError ("compile failed");
        return;
    }

    auto* knob = host.content->getComponent (0);
    int round = 0;

    for (auto _ : state)
    {
        ++round;

        for (int i = 0; i < numSets; ++i)
            knob->setScriptObjectPropertyWithChangeMessage (ContentKeys::x, round + i);
    }
}
BENCHMARK (BM_ComponentPropertySets)->Unit (benchmark::kMicrosecond);

void BM_ValueTreeSetPropertyBaseline (benchmark::State& state)
{
    juce::ValueTree tree ("Component");
    int round = 0;

    for (auto _ : state)
    {
        ++round;

        for (int i = 0; i < numSets; ++i)
            tree.setProperty (ContentKeys::x, round + i, nullptr);
    }
}
BENCHMARK (BM_ValueTreeSetPropertyBaseline)->Unit (benchmark::kMicrosecond);

void BM_HostParameterSetValue (benchmark::State& state)
{
    KnobHost host;

    if (! host.ok || host.content == nullptr)
    {
        state.SkipWithError ("compile failed");
        return;
    }

    test::StubAudioProcessor plugin;
    auto* parameter = new ScriptedControlAudioParameter (*host.content->getComponent (0), plugin, *host.processor, 0);
    plugin.addParameter (parameter);
    alternateValues (state, *parameter);
}
BENCHMARK (BM_HostParameterSetValue);

// The product's own host parameters: the first argument is the parameter's index, 0 (Low Shelf
// Frequency, a network parameter of the equaliser) or 12 (Input Gain, a module's attribute).
void BM_ProductHostParameterSetValue (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray errors;
    auto processor = createInstance (getEmbeddedContent(), errors);
    auto& parameters = processor->getParameters();
    const int index = (int) state.range (0);

    if (! juce::isPositiveAndBelow (index, parameters.size()))
    {
        state.SkipWithError ("the product has no parameter of that index");
        return;
    }

    state.SetLabel (parameters[index]->getName (64).toStdString());
    alternateValues (state, *parameters[index]);
}
BENCHMARK (BM_ProductHostParameterSetValue)->Arg (0)->Arg (12);

void BM_AudioParameterFloatSetValueBaseline (benchmark::State& state)
{
    test::StubAudioProcessor plugin;
    juce::AudioProcessorParameter* parameter = new juce::AudioParameterFloat ("K", "K", juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), 0.0f);
    plugin.addParameter (parameter);
    alternateValues (state, *parameter);
}
BENCHMARK (BM_AudioParameterFloatSetValueBaseline);
} // namespace
