#include "patchgraph/core/tests/TestNodes.h"
#include "engine/core/tests/ControllerTestSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>

// One modulation source sending a normalised value to N gain parameters (range 0 to 2, skew 0.3)
// through its output holder and a scaled target chain, against the baseline of the same N
// conversions done in direct C++ (the range mapped by hand) and handed to each parameter's
// callback. The difference divided by N is what the holder and the chain add per target.

namespace
{
using namespace patchgraph;

struct Setup
{
    explicit Setup (int numTargets)
    {
        test::TestFactory::install();

        auto source = test::makeNode ("core.test_mod", "mod");
        juce::ValueTree targets (NetworkKeys::ModulationTargets);
        auto chain = test::makeChain ("bench", { source });

        for (int i = 0; i < numTargets; ++i)
        {
            const auto id = "g" + juce::String (i);
            auto gain = test::makeNode ("core.test_gain", id);
            juce::ValueTree parameters (NetworkKeys::Parameters);
            auto p = ParameterSpec ("Gain", ParameterRange (0.0, 2.0, 0.0, 0.3)).createValueTree();
            parameters.addChild (p, -1, nullptr);
            gain.addChild (parameters, -1, nullptr);
            chain.getChildWithName (NetworkKeys::Nodes).addChild (gain, -1, nullptr);

            juce::ValueTree c (NetworkKeys::Connection);
            c.setProperty (NetworkKeys::NodeId, id, nullptr);
            c.setProperty (NetworkKeys::ParameterId, "Gain", nullptr);
            targets.addChild (c, -1, nullptr);
        }

        source.addChild (targets, -1, nullptr);
        network = new DspNetwork (&holder, test::makeNetworkTree ("bench", chain), false);
        holder.setActiveNetwork (network.get());
        network->setNumChannels (2);
        network->prepareToPlay (44100.0, 512.0);

        output = dynamic_cast<ModulationSourceNode*> (network->getNodeWithId ("mod"))->getOutputHolder();

        for (int i = 0; i < numTargets; ++i)
            callbacks.add (network->getNodeWithId ("g" + juce::String (i))->getParameterFromName ("Gain")->getDynamicParameter());
    }

    norvo::test::TestController mc;
    test::TestHolder holder { mc };
    DspNetwork::Ptr network;
    parameter::dynamic_base_holder* output = nullptr;
    juce::Array<parameter::dynamic_base*> callbacks;
};

void BM_SendThroughScaledChain (benchmark::State& state)
{
    Setup s ((int) state.range (0));
    double v = 0.0;

    for (auto _ : state)
    {
        v = v > 0.99 ? 0.0 : v + 0.01;
        s.output->send (v);
    }

    state.SetItemsProcessed (state.iterations());
}

void BM_DirectParameterCalls (benchmark::State& state)
{
    Setup s ((int) state.range (0));
    double v = 0.0;

    for (auto _ : state)
    {
        v = v > 0.99 ? 0.0 : v + 0.01;

        for (auto* c : s.callbacks)
            c->send (2.0 * std::exp (std::log (v) / 0.3));
    }

    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (BM_SendThroughScaledChain)->Arg (1)->Arg (8)->Arg (32);
BENCHMARK (BM_DirectParameterCalls)->Arg (1)->Arg (8)->Arg (32);
