/*
 * Measures one audio block rendered through the plugin instance and the same block handed straight
 * to the processor. runBlocks creates the processor, moves it into the instance, sets the frame
 * limit, initialises, then loops over the route its flag selects. Both routes run at 64, 512 and
 * 2048 frames.
 */
#include <benchmark/benchmark.h>

#include "frontend/InstanceCreation.h"
#include "frontend/au/AUInstance.h"

// One stereo block rendered through the AU-style instance (formats checked, input copied into
// separate output buffers, the callback lock taken) against the processor's own processBlock
// on the same buffers, the baseline.
namespace
{
void runBlocks (benchmark::State& state, bool throughAU)
{
    const int blockSize = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray errors;
    auto processor = norvo::createInstance (norvo::getEmbeddedContent(), errors);
    // Taken before the pointer is moved away, so the restore callback and the direct route can
    // still reach the processor.
    auto& p = *processor;
    norvo::AUInstance instance (
        std::move (processor), [&p] (const void* d, int n) { return p.restoreState (d, n); }, nullptr);

    const uint32_t frames = (uint32_t) blockSize;
    BrindleAUPropertyCall limit { BrindleAUPropertyMaximumFramesPerSlice, BrindleAUScopeGlobal, 0,
                                  const_cast<uint32_t*> (&frames), sizeof (frames), 0 };
    // The frame limit goes in before initialize(), so the instance starts up knowing the block
    // size that render() will ask for.
    instance.setProperty (limit);
    instance.initialize();

    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    const BrindleAURenderCall render { nullptr, frames, in.getArrayOfReadPointers(), out.getArrayOfWritePointers() };
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        in.clear();
        in.setSample (0, 0, 0.5f);

        if (throughAU)
        {
            instance.render (render);
        }
        else
        {
            // processBlock works in place, so the input has to be in the output buffer first.
            out.copyFrom (0, 0, in, 0, 0, blockSize);
            out.copyFrom (1, 0, in, 1, 0, blockSize);
            p.processBlock (out, midi);
        }

        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
}
} // namespace

static void auRenderBlock (benchmark::State& s) { runBlocks (s, true); }
static void processBlockDirect (benchmark::State& s) { runBlocks (s, false); }
BENCHMARK (auRenderBlock)->Arg (64)->Arg (512)->Arg (2048);
BENCHMARK (processBlockDirect)->Arg (64)->Arg (512)->Arg (2048);
