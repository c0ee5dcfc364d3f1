// One source value reaching eight module attributes through the modulation matrix's parameter
// targets, as the global modulator container sends it on the audio thread.
// Baseline: the same eight attributes set directly with their change notification.
#include "bench/InterfaceHost.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/modules/synths/SynthKeys.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "scripting/content/ScriptComponent.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace norvo;

constexpr int numTargets = 8;

template <class T, class ChainType>
T* add (ChainType& chain, const juce::Identifier& type, const juce::String& id)
{
    auto* factory = chain.getFactoryType();
    auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), id);
    chain.getHandler()->add (p, nullptr);
    return dynamic_cast<T*> (p);
}

// A container with one LFO and eight sound generators.
struct MatrixController : public test::SynthTestController
{
    MatrixController()
    {
        auto* container = add<GlobalModulatorContainer> (*chain, SynthTypeIds::GlobalModulatorContainer, "Global");
        add<Modulator> (*dynamic_cast<Chain*> (container->getChildProcessor (ModulatorSynth::GainModulation)), ModulatorTypeIds::LFO, "LFO");

        for (int i = 0; i < numTargets; ++i)
            synths.add (add<ModulatorSynth> (*chain, SynthTypeIds::WavetableSynth, "S" + juce::String (i)));
    }

    juce::Array<ModulatorSynth*> synths;
};

// The interface's matrix drives each generator's gain from the LFO through a knob of its own.
juce::String makeMatrixInterface()
{
    juce::String onInit ("const mm = Engine.createModulationMatrix(\"Global\");\n");

    for (int i = 0; i < numTargets; ++i)
    {
        const juce::String n (i);
        onInit << "Content.addKnob(\"K" << n << "\").setRange(0, 1, 0);\n"
               << "mm.addParameterTarget({ \"ID\": \"T" << n << "\", \"Target\": \"S" << n << "\", \"Parameter\": \"Gain\", \"Component\": \"K" << n
               << "\" });\nmm.connect(\"LFO\", \"T" << n << "\", true);\n";
    }

    return onInit;
}

struct MatrixHost : public brindle::bench::BasicInterfaceHost<MatrixController>
{
    // Every knob at its top, so each target follows the source unscaled.
    MatrixHost() : BasicInterfaceHost (makeMatrixInterface()), cable (patchgraph::routing::GlobalRoutingManager::obtain (&mc)->getCable ("LFO"))
    {
        for (int i = 0; content != nullptr && i < numTargets; ++i)
        {
            auto* c = dynamic_cast<MatrixTargetComponent*> (content->getComponent (i));

            if (auto data = c != nullptr ? c->getModulationPopupData() : nullptr; data != nullptr && data->valueFunction)
                data->valueFunction (1.0);
        }
    }

    patchgraph::routing::GlobalRoutingManager::Cable::Ptr cable;
};

void BM_MatrixCableValueThroughEightParameterTargets (benchmark::State& state)
{
    MatrixHost host;

    if (! host.ok || host.cable == nullptr || host.cable->getNumTargets() != numTargets)
    {
        state.SkipWithError ("the matrix did not connect its eight targets");
        return;
    }

    double v = 0.25;

    for (auto _ : state)
    {
        v = 1.0 - v;
        host.cable->sendValueFrom (nullptr, v);
    }

    if (host.mc.synths.getFirst()->getAttribute (ModulatorSynth::Gain) != (float) v)
        state.SkipWithError ("the value did not arrive");
}
BENCHMARK (BM_MatrixCableValueThroughEightParameterTargets);

void BM_EightDirectAttributeSetsBaseline (benchmark::State& state)
{
    MatrixHost host;
    float v = 0.25f;

    for (auto _ : state)
    {
        v = 1.0f - v;

        for (auto* s : host.mc.synths)
            s->setAttribute (ModulatorSynth::Gain, v, juce::sendNotification);
    }
}
BENCHMARK (BM_EightDirectAttributeSetsBaseline);
} // namespace
