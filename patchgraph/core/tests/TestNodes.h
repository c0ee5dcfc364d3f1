#pragma once

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/containers/ChainNode.h"
#include "engine/core/processors/Processor.h"

namespace patchgraph::test
{
namespace Keys = NetworkKeys;

/** A module that owns networks, as a script effect does. */
class TestHolder : public norvo::Processor,
                   public DspNetwork::Holder
{
public:
    explicit TestHolder (norvo::MainController& mc, bool isPoly = false) : Processor (&mc, "holder"), poly (isPoly) {}

    juce::Identifier getType() const override { return "TestHolder"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool isPolyphonicHolder() const override { return poly; }

private:
    const bool poly;
};

/** Multiplies every channel by "Gain" (0 to 2, default 1). */
struct TestGain
{
    static juce::String getDescription() { return "test gain"; }

    void prepare (const ProcessSpecs&) {}
    void reset() { ++numResets; }

    void process (BlockData& d)
    {
        const auto g = (float) gain.load (std::memory_order_relaxed);

        for (int c = 0; c < d.numChannels; ++c)
        {
            auto* samples = d.getChannel (c);

            for (int i = 0; i < d.numSamples; ++i)
                samples[i] *= g;
        }
    }

    void processFrame (FrameData& f)
    {
        const auto g = (float) gain.load (std::memory_order_relaxed);

        for (auto& s : f)
            s *= g;
    }

    // Set from the editing thread while the audio thread reads it.
    static void setGain (void* obj, double v) { static_cast<TestGain*> (obj)->gain.store (v, std::memory_order_relaxed); }

    void createParameters (ParameterSpecList& list)
    {
        ParameterSpec p ("Gain", ParameterRange (0.0, 2.0));
        p.defaultValue = 1.0f;
        p.callbackObject = this;
        p.callbackFunction = setGain;
        list.add (p);
    }

    std::atomic<double> gain { 1.0 };
    std::atomic<int> numResets { 0 };
};

/** Writes 1 into every sample it sees and records the blocks, frames, the events they carry
    and the events handed to it. */
struct TestRecorder
{
    static juce::String getDescription() { return "test recorder"; }

    void prepare (const ProcessSpecs&) {}
    void reset() {}

    void process (BlockData& d)
    {
        blockSizes.add (d.numSamples);
        channelCounts.add (d.numChannels);
        inputPeaks.clearQuick();

        for (int c = 0; c < d.numChannels; ++c)
            inputPeaks.add (juce::FloatVectorOperations::findMaximum (d.getChannel (c), d.numSamples));

        for (int i = 0; i < d.numEvents; ++i)
            blockEventPositions.add (d.events[i].getTimeStamp());

        for (int c = 0; c < d.numChannels; ++c)
            juce::FloatVectorOperations::fill (d.getChannel (c), 1.0f, d.numSamples);
    }

    void processFrame (FrameData& f)
    {
        frameSizes.add (f.size());

        for (auto& s : f)
            s = 1.0f;
    }

    void handleEvent (norvo::NorvoEvent& e) { eventPositions.add (e.getTimeStamp()); }
    void createParameters (ParameterSpecList&) {}

    juce::Array<int> blockSizes, channelCounts, eventPositions, blockEventPositions, frameSizes;

    // The largest input value of each channel of the last block, before it was overwritten.
    juce::Array<float> inputPeaks;
};

/** A node around the test recorder that takes frames of any width, as containers hand them on
    (library nodes take one or two channels). */
class TestWideRecorderNode : public InterpretedNode
{
public:
    using InterpretedNode::InterpretedNode;

    static NodeBase* create (DspNetwork* network, juce::ValueTree data)
    {
        auto* n = new TestWideRecorderNode (network, data);
        n->getOpaqueNode().create<TestRecorder>();
        n->refreshParameters();
        return n;
    }

    void processFrame (FrameData& d) override
    {
        if (! isBypassed())
            static_cast<TestRecorder*> (getWrappedObject())->processFrame (d);
    }
};

/** The 256-voice form of the test gain, as the polyphonic entries build it. */
struct TestPolyGain : public TestGain
{
    static constexpr bool isPolyphonic = true;
};

/** Two parameters, "Freq" then "Gain"; its prepare throws the error the test sets. */
struct TestFilter
{
    static juce::String getDescription() { return "test filter"; }

    void prepare (const ProcessSpecs&)
    {
        if (errorToThrow != 0)
            Error::raise (errorToThrow, 0, 0);
    }

    static void setFreq (void* obj, double v) { static_cast<TestFilter*> (obj)->freq = v; }
    static void setGain (void* obj, double v) { static_cast<TestFilter*> (obj)->gain = v; }

    void createParameters (ParameterSpecList& list)
    {
        ParameterSpec f ("Freq", ParameterRange (20.0, 20000.0));
        f.defaultValue = 1000.0f;
        f.callbackObject = this;
        f.callbackFunction = setFreq;
        f.index = 0;
        list.add (f);

        ParameterSpec g ("Gain", ParameterRange (0.0, 1.0));
        g.defaultValue = 0.5f;
        g.callbackObject = this;
        g.callbackFunction = setGain;
        g.index = 1;
        list.add (g);
    }

    static inline int errorToThrow = 0;
    double freq = 0.0, gain = 0.0;
};

/** A parameter id of 40 bytes, longer than a description can hold. */
struct TestLongId
{
    void createParameters (ParameterSpecList& list) { list.add (ParameterSpec ("ThisParameterIdIsMuchTooLongToBeStored", ParameterRange (0.0, 1.0))); }
};

/** A modulation output that sends `next` once whenever `pending` is set. */
struct TestModulator
{
    static constexpr bool isNormalisedModulation = true;

    bool handleModulation (double& v)
    {
        if (! pending.exchange (false))
            return false;

        v = next;
        return true;
    }

    std::atomic<bool> pending { false };
    double next = 0.0;
};

/** The test nodes, added to the "core" namespace beside the library's own nodes where a layer
    installed them: "test_gain" (both forms), "test_filter", "test_long_id", "test_mod",
    "test_recorder", "test_wide_recorder" and "test_unscaled" (a test filter whose "Freq" the
    trait registry may list as unscaled). */
class TestFactory : public NodeFactory
{
public:
    explicit TestFactory (DspNetwork* n, const Maker& library = {}) : NodeFactory (n)
    {
        if (const auto own = library ? library (n) : nullptr)
        {
            for (const auto& e : own->getMonoEntries())
                addMonoEntry (e.creator, e.id);

            for (const auto& e : own->getPolyEntries())
                addPolyEntry (e.creator, e.id);
        }

        addMonoEntry (InterpretedNode::createNode<TestGain>, "test_gain");
        addMonoEntry (InterpretedNode::createNode<TestFilter>, "test_filter");
        addMonoEntry (InterpretedNode::createNode<TestLongId>, "test_long_id");
        addMonoEntry (InterpretedModNode::createNode<TestModulator>, "test_mod");
        addMonoEntry (InterpretedNode::createNode<TestFilter>, "test_unscaled");
        addMonoEntry (InterpretedNode::createNode<TestRecorder>, "test_recorder");
        addMonoEntry (TestWideRecorderNode::create, "test_wide_recorder");
        addPolyEntry (InterpretedNode::createNode<TestPolyGain>, "test_gain");
    }

    juce::Identifier getId() const override { return FactoryIds::core; }

    /** Keeps the core maker it finds (unless it is this one) and builds both namespaces' nodes. */
    static void install()
    {
        auto previous = NodeFactory::installMaker (FactoryIds::core, TestMaker {});

        if (previous && previous.target<TestMaker>() == nullptr)
            library() = std::move (previous);
    }

private:
    struct TestMaker
    {
        std::unique_ptr<NodeFactory> operator() (DspNetwork* n) const { return std::make_unique<TestFactory> (n, library()); }
    };

    static Maker& library()
    {
        static Maker m;
        return m;
    }
};

inline juce::ValueTree makeNode (const juce::String& path, const juce::String& id)
{
    juce::ValueTree t (Keys::Node);
    t.setProperty (Keys::ID, id, nullptr);
    t.setProperty (Keys::FactoryPath, path, nullptr);
    return t;
}

/** A container tree with the children appended to its "Nodes". */
inline juce::ValueTree makeChain (const juce::String& id, std::initializer_list<juce::ValueTree> children)
{
    auto t = makeNode ("container.chain", id);
    juce::ValueTree nodes (Keys::Nodes);

    for (auto c : children)
        nodes.addChild (c, -1, nullptr);

    t.addChild (nodes, -1, nullptr);
    return t;
}

/** A container tree of the factory path with the children appended to its "Nodes". */
inline juce::ValueTree container (const juce::String& path, const juce::String& id, std::initializer_list<juce::ValueTree> children)
{
    auto t = makeChain (id, children);
    t.setProperty (Keys::FactoryPath, path, nullptr);
    return t;
}

/** The object inside the wrapper node of that id. */
template <typename T = TestGain>
T& nodeObject (DspNetwork& n, const juce::String& id)
{
    return *static_cast<T*> (dynamic_cast<InterpretedNode*> (n.getNodeWithId (id))->getWrappedObject());
}

/** A block of a slow ramp, so every sample differs: rising on even channels, falling on odd. */
struct RampBlock
{
    explicit RampBlock (int offset, int numSamples = 512, int numChannels = 2) : buffer (numChannels, numSamples)
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, 0.25f + 0.0001f * (float) (offset + i) * (c % 2 == 0 ? 1.0f : -1.0f));

        original.makeCopyOf (buffer);
    }

    BlockData data() { return BlockData { buffer.getArrayOfWritePointers(), nullptr, buffer.getNumSamples(), 0, buffer.getNumChannels() }; }

    bool isUnchanged() const
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample (c, i) != original.getSample (c, i))
                    return false;

        return true;
    }

    juce::AudioSampleBuffer buffer, original;
};

/** The node with a stored parameter of the id, 0..2 at 1, marked as driven, as the stored
    state of a connected network has it. */
inline juce::ValueTree makeAutomated (juce::ValueTree node, const juce::String& parameterId)
{
    juce::ValueTree parameters (Keys::Parameters);
    juce::ValueTree p (Keys::Parameter);
    p.setProperty (Keys::ID, parameterId, nullptr);
    p.setProperty (Keys::Value, 1.0, nullptr);
    p.setProperty (Keys::MinValue, 0.0, nullptr);
    p.setProperty (Keys::MaxValue, 2.0, nullptr);
    p.setProperty (Keys::Automated, true, nullptr);
    parameters.appendChild (p, nullptr);
    node.appendChild (parameters, nullptr);
    return node;
}

inline juce::ValueTree makeNetworkTree (const juce::String& id, juce::ValueTree root)
{
    juce::ValueTree t (Keys::Network);
    t.setProperty (Keys::ID, id, nullptr);

    if (root.isValid())
        t.addChild (root, -1, nullptr);

    return t;
}

} // namespace patchgraph::test
