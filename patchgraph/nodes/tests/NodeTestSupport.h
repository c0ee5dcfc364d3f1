#pragma once

#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "tests/support/AllocationCounter.h"

#include <thread>

namespace patchgraph::test
{
/** A stereo block (or any width) over an owned buffer. */
struct TestBlock
{
    TestBlock (int numChannels, int numSamples) : buffer (numChannels, numSamples) { buffer.clear(); }

    BlockData data() { return { buffer.getArrayOfWritePointers(), nullptr, buffer.getNumSamples(), 0, buffer.getNumChannels() }; }

    juce::AudioBuffer<float> buffer;
};

/** A monophonic and a polyphonic holder whose networks build this layer's namespaces. */
class LibraryNetworkTest : public ::testing::Test
{
protected:
    LibraryNetworkTest() { nodes::installFactories(); }

    DspNetwork* load (juce::ValueTree root, bool polyphonic, double sampleRate = 44100.0, int numChannels = 2)
    {
        auto& h = polyphonic ? polyHolder : monoHolder;
        auto* n = new DspNetwork (&h, makeNetworkTree (root[Keys::ID].toString(), root), polyphonic);
        h.addNetwork (n);
        h.setActiveNetwork (n);
        n->setNumChannels (numChannels);
        n->prepareToPlay (sampleRate, 512.0);
        return n;
    }

    static void setParameter (DspNetwork& n, const juce::String& node, const juce::String& id, double v)
    {
        n.getNodeWithId (node)->getParameterFromName (id)->setValueSync (v);
    }

    /** Straight to the node's setter on the calling thread, as a thread outside the audio does. */
    static void setAsync (DspNetwork& n, const juce::String& node, const juce::String& id, double v)
    {
        n.getNodeWithId (node)->getParameterFromName (id)->setValueAsync (v);
    }

    template <typename T>
    static T& object (DspNetwork& n, const juce::String& id)
    {
        return *static_cast<T*> (dynamic_cast<WrapperNode*> (n.getNodeWithId (id))->getWrappedObject());
    }

    /** Allocations of 200 stereo blocks through the network while another thread keeps calling
        `change` with a growing count. */
    static int allocationsWhileChanging (DspNetwork& n, const std::function<void (int)>& change)
    {
        TestBlock b (2, 512);
        std::atomic<bool> done { false };
        std::thread changer ([&] {
            for (int i = 0; ! done.load(); ++i)
            {
                change (i);
                std::this_thread::yield();
            }
        });

        int allocations = 0;

        for (int block = 0; block < 200; ++block)
        {
            for (int i = 0; i < 512; ++i)
                b.buffer.setSample (0, i, std::sin ((float) (block * 512 + i) * 0.01f)), b.buffer.setSample (1, i, 0.3f);

            auto d = b.data();
            allocations += norvo::test::countAllocations ([&] { n.process (d); });
        }

        done = true;
        changer.join();
        return allocations;
    }

    norvo::test::TestController mc;
    TestHolder monoHolder { mc, false };
    TestHolder polyHolder { mc, true };
};
} // namespace patchgraph::test
