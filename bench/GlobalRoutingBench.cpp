/*
 * Compares one signal slot and one cable with plain loops that do equivalent work. In the signal
 * pair a ramp is written at half gain and read by each receiver at full gain; in the cable pair a
 * changing value goes to targets that only store it. Obtaining the manager, connecting the sender
 * and attaching the targets all come before the timed loops, so only the traffic is measured.
 */
#include "engine/core/tests/ControllerTestSupport.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"

#include <benchmark/benchmark.h>

// The global routing manager's audio and value paths against the same work written directly:
// a signal slot with one sender and four receivers per 512-sample stereo block against one
// scaled copy and four multiply-adds per channel, and a cable sent to 1, 8 and 64 targets
// against direct calls of the same targets.

namespace
{
using Manager = patchgraph::routing::GlobalRoutingManager;

constexpr int blockSize = 512;
constexpr int numReceivers = 4;

// A ramp from 0 to 511/512, the same in both channels: sample 256 is 0.5. data points into this
// object's own buffer, so a copy of the struct would still point at the samples of the original.
struct StereoBlock
{
    StereoBlock() : buffer (2, blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, (float) i / blockSize);

        buffer.copyFrom (1, 0, buffer, 0, 0, blockSize);
        data.channels = buffer.getArrayOfWritePointers();
        data.numChannels = 2;
        data.numSamples = blockSize;
    }

    juce::AudioBuffer<float> buffer;
    patchgraph::BlockData data;
};

void BM_SignalSlotOneSenderFourReceivers (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::TestController mc;
    auto manager = Manager::obtain (&mc);
    auto signal = manager->getSignal ("bench");
    patchgraph::ProcessSpecs specs;
    specs.sampleRate = 44100.0;
    specs.blockSize = blockSize;
    specs.numChannels = 2;
    signal->connectSender (nullptr, specs);

    StereoBlock in, out[numReceivers];
    int positions[numReceivers] = {};

    for (auto _ : state)
    {
        signal->writeBlock (in.data, 0.5f);

        // Each receiver has a read position of its own, starting at 0, and passes back the one its
        // last read returned.
        for (int r = 0; r < numReceivers; ++r)
            positions[r] = signal->readInto (out[r].data, positions[r], 1.0f, &specs);

        benchmark::DoNotOptimize (out[numReceivers - 1].buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_SignalSlotOneSenderFourReceivers)->Unit (benchmark::kMicrosecond);

void BM_SignalPlainCopiesAndAdds (benchmark::State& state)
{
    StereoBlock in, out[numReceivers];
    juce::AudioBuffer<float> shared (2, blockSize);

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::copyWithMultiply (shared.getWritePointer (c), in.buffer.getReadPointer (c), 0.5f, blockSize);

        // The outputs are not cleared between passes, so they add up from their own ramp: sample
        // 256 goes 0.5, 0.75, 1.0, as each pass adds 0.5 × 0.5 = 0.25.
        for (int r = 0; r < numReceivers; ++r)
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::addWithMultiply (out[r].buffer.getWritePointer (c), shared.getReadPointer (c), 1.0f, blockSize);

        benchmark::DoNotOptimize (out[numReceivers - 1].buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_SignalPlainCopiesAndAdds)->Unit (benchmark::kMicrosecond);

// Does next to nothing with a value, so that the timing shows the delivery and not the work of a
// target.
struct Target : public Manager::CableTargetBase
{
    void sendValue (double v) override { last = v; }
    juce::String getDisplayId() const override { return "bench"; }
    double last = 0.0;
};

// Needs at least one target, because the loop reads targets.back(); the registered counts start at
// 1.
void BM_CableSend (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::TestController mc;
    auto manager = Manager::obtain (&mc);
    auto cable = manager->getCable ("bench");
    std::vector<std::unique_ptr<Target>> targets;

    for (int i = 0; i < state.range (0); ++i)
    {
        targets.push_back (std::make_unique<Target>());
        cable->attachTarget (targets.back().get());
    }

    double v = 0.0;

    for (auto _ : state)
    {
        // The value returns to 0 after reaching 1, so successive sends differ.
        cable->sendValueFrom (nullptr, v = v >= 1.0 ? 0.0 : v + 0.001);
        benchmark::DoNotOptimize (targets.back()->last);
    }
}
BENCHMARK (BM_CableSend)->Arg (1)->Arg (8)->Arg (64)->Unit (benchmark::kNanosecond);

void BM_CableDirectSendValue (benchmark::State& state)
{
    std::vector<std::unique_ptr<Target>> targets;

    for (int i = 0; i < state.range (0); ++i)
        targets.push_back (std::make_unique<Target>());

    // Base class pointers keep each sendValue a call through the virtual interface.
    std::vector<norvo::GlobalCableTarget*> list;

    for (auto& t : targets)
        list.push_back (t.get());

    double v = 0.0;

    for (auto _ : state)
    {
        v = v >= 1.0 ? 0.0 : v + 0.001;

        for (auto* t : list)
            t->sendValue (v);

        benchmark::DoNotOptimize (targets.back()->last);
    }
}
BENCHMARK (BM_CableDirectSendValue)->Arg (1)->Arg (8)->Arg (64)->Unit (benchmark::kNanosecond);
} // namespace
