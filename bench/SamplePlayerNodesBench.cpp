/*
 * Compares sample-playing nodes with hand-written loops or direct calls that do similar work on
 * the same kind of sine source. The node benchmarks prepare a node, load a source into its slot,
 * set its parameters and then share one render loop. The counterparts keep their own read position
 * and wrap it before it can leave the source. Both kinds finish by setting the same real-time
 * counter, so their results can be read side by side.
 */
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/sampler/TimeStretch.h"
#include "patchgraph/nodes/core/FilePlayer.h"
#include "patchgraph/nodes/core/Granulator.h"
#include "patchgraph/nodes/core/Recorder.h"
#include "patchgraph/nodes/core/StretchPlayer.h"

#include <benchmark/benchmark.h>

// The sample-playing nodes at 48 kHz in 512-sample stereo blocks, each beside the plain loop it
// stands for: one iteration is one block. "realtime_share" is the part of the block's duration
// that rendering it takes. The granulator keeps as many grains playing as its shortest distance
// (400 samples) and longest grain (800 ms) allow; "grains" says how many that were, and the plain
// loop sums that many grains with the same window and interpolation.

namespace
{
using namespace patchgraph;

constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

// The channels get different frequencies, 0.01 and 0.013 radians per frame, so left and right hold
// different data.
juce::AudioSampleBuffer makeSource (int numSamples)
{
    juce::AudioSampleBuffer b (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.5f * std::sin ((float) i * (c == 0 ? 0.01f : 0.013f)));

    return b;
}

/** Prepares the node for stereo blocks and gives its slot that many seconds of the source. */
template <typename Node>
void prepareWithSource (Node& node, int seconds)
{
    // The node is prepared first, then the buffer of its slot is filled, and only then is the
    // filled buffer handed back to the node as external data.
    node.prepare ({ sampleRate, blockSize, 2, nullptr });
    auto* file = dynamic_cast<norvo::MultiChannelAudioBuffer*> (node.getSlot().getEmbeddedData());
    // The cast applies to the rate alone, before the multiplication: 4 seconds give 48000 * 4 =
    // 192000 frames.
    core::recorder::RecordingProvider::load (*file, makeSource ((int) sampleRate * seconds), sampleRate);
    node.setExternalData (plexo::ExternalData (file), 0);
}

void setRealtimeShare (benchmark::State& state)
{
    // A block lasts 512 / 48000 s, about 10.67 ms. The rate flag multiplies this by the iterations
    // and divides by the elapsed time; the inversion turns that into time spent per time rendered.
    // A block rendered in 107 µs shows about 0.01.
    state.counters["realtime_share"] = benchmark::Counter ((double) blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** One iteration: one cleared stereo block through the node. */
template <typename Node>
void renderBlocks (benchmark::State& state, Node& node)
{
    juce::AudioSampleBuffer buffer (2, blockSize);

    for (auto _ : state)
    {
        buffer.clear();
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, blockSize, 0, 2 };
        node.process (d);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[blockSize - 1]);
    }

    setRealtimeShare (state);
}

void BM_GranulatorNode (benchmark::State& state)
{
    core::granulator g;
    prepareWithSource (g, 4);
    g.setGrainSize (800.0);
    g.setDensity (0.99);
    g.setSpread (0.5);
    g.setSeed (61);

    // No note-off follows, so the note is held through the warm-up and the measurement.
    norvo::NorvoEvent on (norvo::NorvoEvent::Type::NoteOn, 64, 100);
    g.handleEvent (on);
    juce::AudioSampleBuffer buffer (2, blockSize);

    // Up to the steady state, where grains end as fast as new ones start.
    for (int i = 0; i < 200; ++i)
    {
        // 200 blocks are 102400 samples, more than twice the 38400 samples of an 800 ms grain. The
        // output of these blocks is not read.
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, blockSize, 0, 2 };
        g.process (d);
    }

    renderBlocks (state, g);
    state.counters["grains"] = g.getNumPlayingGrains();
}

void BM_GrainsSummedInAPlainLoop (benchmark::State& state)
{
    // 800 ms at 48 kHz are 38400 samples, and one grain every 400 samples makes 38400 / 400 = 96
    // overlapping grains.
    constexpr int numGrains = 96, length = 38400;
    const auto source = makeSource (48000 * 4);
    struct Grain
    {
        // Counts frames from the grain's own start; the two pointers already include its offset
        // into the source, which must outlive them.
        double position;
        const float *left, *right;
    };

    std::vector<Grain> grains;

    for (int i = 0; i < numGrains; ++i)
        grains.push_back ({ (double) (i * 400), source.getReadPointer (0, i * 37), source.getReadPointer (1, i * 37) });

    juce::AudioSampleBuffer buffer (2, blockSize);
    const float fade = length / 4.0f;

    for (auto _ : state)
    {
        buffer.clear();
        auto* l = buffer.getWritePointer (0);
        auto* r = buffer.getWritePointer (1);

        for (int s = 0; s < blockSize; ++s)
        {
            double sumL = 0.0, sumR = 0.0;

            for (auto& g : grains)
            {
                const auto i = (int) g.position;
                const auto f = (float) (g.position - i);
                // A linear ramp over the first and last quarter, squared on the next line. At
                // frame 4800 of a 9600-frame fade the ramp is 0.5 and the weight 0.25.
                const auto env = juce::jmin (1.0f, juce::jmin ((float) i, (float) (length - i)) / fade);
                const auto w = env * env;
                sumL += (g.left[i] + f * (g.left[i + 1] - g.left[i])) * w;
                sumR += (g.right[i] + f * (g.right[i + 1] - g.right[i])) * w;
                // Wrapping at length - 1 keeps i at 38398 or less, so i + 1 stays inside the
                // grain.
                g.position = g.position + 1.0 >= length - 1 ? 0.0 : g.position + 1.0;
            }

            l[s] += (float) sumL;
            r[s] += (float) sumR;
        }

        benchmark::DoNotOptimize (r[blockSize - 1]);
    }

    state.counters["grains"] = numGrains;
    setRealtimeShare (state);
}

void BM_StretchPlayerNodeAtRatio2 (benchmark::State& state)
{
    core::stretch_player p;
    prepareWithSource (p, 8);
    p.setClockSync (0.0);
    p.setTimeRatio (2.0);
    renderBlocks (state, p);
}

void BM_StretchWrapperDirectlyAtRatio2 (benchmark::State& state)
{
    const auto source = makeSource (48000 * 8);
    norvo::time_stretch_wrapper w (true);
    w.configure (2, sampleRate);
    juce::AudioSampleBuffer buffer (2, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        // Each block consumes 1024 input frames for 512 output frames, which is the ratio of 2.
        // The 384000 frames hold exactly 375 such steps, then reading restarts at 0.
        if (position + 2 * blockSize > source.getNumSamples())
            position = 0;

        const float* in[2] = { source.getReadPointer (0, position), source.getReadPointer (1, position) };
        w.process (in, 2 * blockSize, buffer.getArrayOfWritePointers(), blockSize);
        position += 2 * blockSize;
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[blockSize - 1]);
    }

    setRealtimeShare (state);
}

void BM_FilePlayerNode (benchmark::State& state)
{
    core::file_player<1> p;
    prepareWithSource (p, 4);
    p.setFreqRatio (1.37);
    renderBlocks (state, p);
}

void BM_PlainInterpolatedCopy (benchmark::State& state)
{
    const auto source = makeSource (48000 * 4);
    const auto n = source.getNumSamples();
    juce::AudioSampleBuffer buffer (2, blockSize);
    double position = 0.0;

    for (auto _ : state)
    {
        buffer.clear();

        for (int s = 0; s < blockSize; ++s)
        {
            // The neighbour of the last frame is frame 0, so interpolation across the loop point
            // stays in range.
            const auto i = (int) position, j = (i + 1) % n;
            const auto f = (float) (position - i);

            for (int c = 0; c < 2; ++c)
            {
                const auto* d = source.getReadPointer (c);
                buffer.getWritePointer (c)[s] += d[i] + (d[j] - d[i]) * f;
            }

            position += 1.37;

            // Subtracting the length keeps the fraction: 191999.5 + 1.37 becomes 0.87. One
            // subtraction is enough because the step is far shorter than the source.
            if (position >= n)
                position -= n;
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (1)[blockSize - 1]);
    }

    setRealtimeShare (state);
}
} // namespace

BENCHMARK (BM_GranulatorNode)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_GrainsSummedInAPlainLoop)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StretchPlayerNodeAtRatio2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StretchWrapperDirectlyAtRatio2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FilePlayerNode)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlainInterpolatedCopy)->Unit (benchmark::kMicrosecond);
