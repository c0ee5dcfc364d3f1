#pragma once

#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "engine/core/controller/CodeHandler.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

namespace patchgraph::test
{
/** The error lines the instance's console has received so far. */
inline juce::StringArray consoleErrors (norvo::MainController& mc)
{
    auto& console = mc.getConsoleHandler();
    console.handleAsyncUpdate();

    juce::StringArray texts;

    for (const auto& m : console.getHistory())
        if (m.warningLevel == norvo::MainController::CodeHandler::Error)
            texts.add (m.text);

    return texts;
}

/** A test modulator node whose output drives the parameter of the node named. */
inline juce::ValueTree modulating (const juce::String& id, const juce::String& nodeId, const juce::String& parameterId)
{
    auto node = makeNode ("core.test_mod", id);
    juce::ValueTree targets (Keys::ModulationTargets);
    juce::ValueTree c (Keys::Connection);
    c.setProperty (Keys::NodeId, nodeId, nullptr);
    c.setProperty (Keys::ParameterId, parameterId, nullptr);
    targets.addChild (c, -1, nullptr);
    node.addChild (targets, -1, nullptr);
    return node;
}

// A root with `levels - 1` chains each inside the one before and a gain in the innermost: the
// gain sits in `levels` containers.
inline juce::ValueTree nestedRoot (int levels)
{
    auto root = makeChain ("root", {});
    auto inner = root;

    for (int i = 0; i < levels - 1; ++i)
    {
        auto next = makeChain ("chain" + juce::String (i), {});
        inner.getChildWithName (NetworkKeys::Nodes).addChild (next, -1, nullptr);
        inner = next;
    }

    inner.getChildWithName (NetworkKeys::Nodes).addChild (makeNode ("core.test_gain", "deepest"), -1, nullptr);
    return root;
}

// A root of `count` nodes in all: the root and count - 1 gains.
inline juce::ValueTree flatRoot (int count)
{
    auto root = makeChain ("root", {});

    for (int i = 0; i < count - 1; ++i)
        root.getChildWithName (NetworkKeys::Nodes).addChild (makeNode ("core.test_gain", "gain" + juce::String (i)), -1, nullptr);

    return root;
}

// A root whose chain holds `count` parameters of its own.
inline juce::ValueTree rootWithParameters (int count)
{
    auto root = makeChain ("root", { makeNode ("core.test_gain", "gain") });
    juce::ValueTree parameters (NetworkKeys::Parameters);

    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree p (NetworkKeys::Parameter);
        p.setProperty (NetworkKeys::ID, "P" + juce::String (i), nullptr);
        p.setProperty (NetworkKeys::MinValue, 0.0, nullptr);
        p.setProperty (NetworkKeys::MaxValue, 1.0, nullptr);
        p.setProperty (NetworkKeys::Value, 0.5, nullptr);
        parameters.addChild (p, -1, nullptr);
    }

    root.addChild (parameters, -1, nullptr);
    return root;
}

/** A block of `numSamples` whose sample i of channel c is (c + 1) * (i + 1 + offset). */
struct IndexedBlock
{
    IndexedBlock (int numChannels, int numSamples, float offset = 0.0f) : buffer (numChannels, numSamples)
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, (float) (c + 1) * ((float) i + 1.0f + offset));

        data.channels = buffer.getArrayOfWritePointers();
        data.numChannels = numChannels;
        data.numSamples = numSamples;
    }

    float operator() (int c, int i) const { return buffer.getSample (c, i); }

    juce::AudioBuffer<float> buffer;
    BlockData data;
};

/** Renders stereo 512-sample blocks of a network on a thread of its own, as the audio thread
    does, until stopped; the hook runs in each block before the network, and the allocations of
    both are counted. */
class NetworkBlockThread
{
public:
    NetworkBlockThread (DspNetwork& network, std::function<void (int block)> beforeEachBlock)
        : n (network), hook (std::move (beforeEachBlock)), thread ([this] { run(); })
    {
    }

    ~NetworkBlockThread() { stop(); }

    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    // Waits until this many more blocks have rendered.
    void waitForBlocks (int count) const
    {
        const int until = blocks.load() + count;

        while (blocks.load() < until)
            std::this_thread::yield();
    }

    int getNumBlocks() const noexcept { return blocks.load(); }
    int getNumAllocations() const noexcept { return allocations.load(); }

private:
    void run()
    {
        juce::AudioSampleBuffer buffer (2, 512);

        while (running.load())
        {
            buffer.clear();
            BlockData d { buffer.getArrayOfWritePointers(), nullptr, 512, 0, 2 };
            allocations += norvo::test::countAllocations ([&] {
                hook (blocks.load());
                n.process (d);
            });
            ++blocks;
        }
    }

    DspNetwork& n;
    std::function<void (int)> hook;
    std::atomic<bool> running { true };
    std::atomic<int> allocations { 0 }, blocks { 0 };
    std::thread thread;
};

/** A controller, a holder and the test namespace. */
/** A cable target that holds the delivery of one value inside itself until another thread has
    begun to go (`going`) and then either went (`gone`) or had its chance to: whatever must wait
    for a delivery under way is shown to have waited when `goneWhileHeld` stays false. */
struct HoldingTarget : public routing::GlobalRoutingManager::CableTargetBase
{
    explicit HoldingTarget (double heldValue) : held (heldValue) {}

    void sendValue (double v) override
    {
        if (v != held)
            return;

        inside = true;

        while (! going.load())
            std::this_thread::yield();

        for (int i = 0; i < 20000 && ! gone.load(); ++i)
            std::this_thread::yield();

        goneWhileHeld = gone.load();
    }

    juce::String getDisplayId() const override { return "holding"; }

    const double held;
    std::atomic<bool> inside { false }, going { false }, gone { false }, goneWhileHeld { false };
};

/** The k-th of the values a writer on another thread sets in order, k from 1; 0 is the one before. */
inline double writtenValue (int k)
{
    return 1.0 + k * 0.001;
}

/** Reads on this thread until the writer of writes values (writtenValue) is done: answers the
    reads that were none of them nor the one before, and the read made once the writer was done. */
inline std::pair<int, double> readWhileWritten (int writes, const std::atomic<bool>& writerDone, const std::function<double()>& read)
{
    for (int wrongReads = 0;;)
    {
        const auto done = writerDone.load();
        const auto v = read();
        const auto k = (int) std::lround ((v - 1.0) * 1000.0);

        if (k < 0 || k > writes || v != writtenValue (k))
            ++wrongReads;

        if (done)
            return { wrongReads, v };
    }
}

class NetworkTest : public ::testing::Test
{
protected:
    NetworkTest()
    {
        TestFactory::install();
        routing::GlobalRoutingManager::obtain (&mc);
    }

    /** A network of the holder, active and prepared for stereo 512-sample blocks at 44.1 kHz. */
    DspNetwork* load (juce::ValueTree root, bool prepare = true)
    {
        auto* n = new DspNetwork (&holder, makeNetworkTree (root[Keys::ID].toString(), root), holder.isPolyphonicHolder());
        holder.addNetwork (n);
        holder.setActiveNetwork (n);

        if (prepare)
        {
            n->setNumChannels (2);
            n->prepareToPlay (44100.0, 512.0);
        }

        return n;
    }

    norvo::test::TestController mc;
    TestHolder holder { mc };
};
} // namespace patchgraph::test
