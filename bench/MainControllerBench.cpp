#include <benchmark/benchmark.h>

#include "engine/core/controller/MainController.h"
#include "engine/core/controller/PassThroughChain.h"

namespace
{
class BenchController : public norvo::MainController
{
public:
    BenchController() : chain (std::make_unique<norvo::PassThroughChain> (*this)) {}
    ~BenchController() override
    {
        shutdownBackgroundThreads();
        chain.reset();
    }

    norvo::Processor* getMainSynthChain() override { return chain.get(); }
    const norvo::Processor* getMainSynthChain() const override { return chain.get(); }
    norvo::AudioChain* getMainAudioChain() override { return chain.get(); }
    const norvo::AudioChain* getMainAudioChain() const override { return chain.get(); }

    std::unique_ptr<norvo::PassThroughChain> chain;
};
} // namespace

// One host block through the main controller with a chain that renders nothing: the cost of
// the controller's own work per block (kill state, audio lock, clock, MIDI output).
static void emptyChainBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    BenchController mc;
    mc.prepareToPlay (44100.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        mc.processBlockInChunks (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (emptyChainBlock)->Arg (512)->Arg (64)->Arg (16);
