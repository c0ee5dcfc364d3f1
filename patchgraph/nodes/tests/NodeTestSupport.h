#pragma once

#include "engine/resources/tests/PoolTestSupport.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <functional>
#include <thread>
#include <vector>

namespace patchgraph::test
{
/** A stereo block (or any width) over an owned buffer. */
struct TestBlock
{
    TestBlock (int numChannels, int numSamples) : buffer (numChannels, numSamples) { buffer.clear(); }

    BlockData data() { return { buffer.getArrayOfWritePointers(), nullptr, buffer.getNumSamples(), 0, buffer.getNumChannels() }; }

    juce::AudioBuffer<float> buffer;
};

/** Holds the write side of a data lock on a thread of its own, as a swap of a data object's
    content does, until it goes. */
struct HeldDataLock
{
    explicit HeldDataLock (norvo::SpinReadWriteLock& lock)
        : holder ([this, &lock] {
              const norvo::SpinReadWriteLock::WriteScope sl (lock);
              entered.signal();
              release.wait (30000);
          })
    {
        entered.wait (30000);
    }

    ~HeldDataLock()
    {
        release.signal();
        holder.join();
    }

    juce::WaitableEvent entered, release;
    std::thread holder;
};

/** The ids of a factory's entries, in order. */
inline juce::StringArray entryIds (const juce::Array<NodeFactory::CreationEntry>& entries)
{
    juce::StringArray s;

    for (const auto& e : entries)
        s.add (e.id.toString());

    return s;
}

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

    /** One parameter that another thread keeps setting: its value for the count'th change, and
        how to read what the node itself holds for it (not the parameter's record of the last
        value sent, which a node that drops a value never sees). */
    struct ParameterChange
    {
        juce::String node, id;
        std::function<double (int)> value;
        std::function<double (DspNetwork&)> held;

        // A value as the node holds it, where the node rounds, limits or converts what it gets.
        std::function<double (double)> asHeld = [] (double v) { return v; };

        // Set where the node applies the value on the message thread, which runs until it arrives.
        bool appliedOnTheMessageThread = false;
    };

    /** The reader for a parameter that the node takes and, by design, does not use. */
    static double unusedByTheNode (DspNetwork&) { return 0.0; }

    /** Allocations of (at least) 200 stereo blocks through the network while another thread keeps setting
        every parameter of the list to its value for a growing count. Once the thread stops and
        one more block ran, every node must hold what the thread set last. */
    static int allocationsWhileChanging (DspNetwork& n, const std::vector<ParameterChange>& changes)
    {
        TestBlock b (2, 512);
        std::atomic<bool> done { false };
        std::atomic<int> lastCount { -1 };
        std::thread changer ([&] {
            for (int i = 0; ! done.load(); ++i)
            {
                for (const auto& c : changes)
                    setAsync (n, c.node, c.id, c.value (i));

                lastCount = i;
                std::this_thread::yield();
            }
        });

        int allocations = 0;

        // A small network runs its blocks before the thread has set anything: keep going until
        // it has set every parameter once.
        for (int block = 0; block < 200 || lastCount.load() < 0; ++block)
        {
            for (int i = 0; i < 512; ++i)
                b.buffer.setSample (0, i, std::sin ((float) (block * 512 + i) * 0.01f)), b.buffer.setSample (1, i, 0.3f);

            auto d = b.data();
            allocations += norvo::test::countAllocations ([&] { n.process (d); });
        }

        done = true;
        changer.join();

        auto d = b.data();
        n.process (d);

        for (const auto& c : changes)
        {
            if (const auto* reader = c.held.target<double (*) (DspNetwork&)>(); reader != nullptr && *reader == &unusedByTheNode)
                continue;

            if (c.held == nullptr)
            {
                ADD_FAILURE() << c.node << "." << c.id << " names no way to read the node";
                continue;
            }

            const auto expected = c.asHeld (c.value (lastCount.load()));
            const auto tolerance = 1.0e-5 * juce::jmax (1.0, std::abs (expected));

            if (c.appliedOnTheMessageThread)
                brindle::test::runMessageLoopUntil ([&] { return std::abs (c.held (n) - expected) <= tolerance; });

            EXPECT_NEAR (c.held (n), expected, tolerance)
                << c.node << "." << c.id << " lost the last value set";
        }

        return allocations;
    }

    // Audio files the nodes name load through a real pool, by absolute path.
    struct PooledController : public norvo::test::TestController,
                              public brindle::test::TestResourceHost
    {
        PooledController() { project = &handler; }
        ~PooledController() override { handler.getRootFolder().deleteRecursively(); }
        brindle::test::TestFileHandler handler { *this, juce::File::createTempFile ("node-project") };
    };

    PooledController mc;
    TestHolder monoHolder { mc, false };
    TestHolder polyHolder { mc, true };
};

/** One polyphonic node in a voice-addressing table: a setter, the value one voice holds, and
    the node's preparation and processing. */
struct VoiceAddressingCase
{
    const char* name;
    std::function<void (double)> set;
    std::function<double (int)> read;
    std::function<void (ProcessSpecs)> prepare;
    std::function<void()> process;
};
} // namespace patchgraph::test
