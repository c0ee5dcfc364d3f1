#pragma once

#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"

#include <vector>

namespace patchgraph::test
{
/** Networks of control nodes beside the test namespace's targets, and a recorder that stands
    in for a control node's connected target and keeps every value it is sent. */
class ControlNetworkTest : public LibraryNetworkTest
{
protected:
    ControlNetworkTest() { TestFactory::install(); }

    struct Recorder
    {
        static void record (void* o, double v) { static_cast<Recorder*> (o)->values.push_back (v); }
        std::vector<double> take() { return std::exchange (values, {}); }
        std::vector<double> values;
    };

    /** A network whose root chain holds the nodes. */
    DspNetwork* build (std::initializer_list<juce::ValueTree> nodes, bool polyphonic, double sampleRate = 44100.0)
    {
        return load (makeChain ("root", nodes), polyphonic, sampleRate);
    }

    static ModulationSourceNode& source (DspNetwork& n, const juce::String& id)
    {
        return *dynamic_cast<ModulationSourceNode*> (n.getNodeWithId (id));
    }

    /** Puts the recorder where the node's connections would be; the next preparation takes it
        out again. */
    void attach (DspNetwork& n, const juce::String& id)
    {
        source (n, id).getOutputHolder()->setParameter (nullptr, new parameter::dynamic_base (&recorder, Recorder::record));
        recorder.values.clear();
    }

    /** One processing call of a stereo 512-sample block, in a voice when one is named. */
    static void processBlock (DspNetwork& n, int voice = -1)
    {
        TestBlock b (2, 512);
        auto d = b.data();

        if (voice >= 0)
            n.processVoice (voice, d);
        else
            n.process (d);
    }

    /** The values sent during each of a number of processing calls (empty where none). */
    std::vector<std::vector<double>> valuesPerCall (DspNetwork& n, int numCalls)
    {
        std::vector<std::vector<double>> calls;

        for (int i = 0; i < numCalls; ++i)
        {
            processBlock (n);
            calls.push_back (recorder.take());
        }

        return calls;
    }

    static juce::ValueTree connectedTo (juce::ValueTree source, const juce::String& nodeId, const juce::String& parameterId)
    {
        juce::ValueTree c (Keys::Connection);
        c.setProperty (Keys::NodeId, nodeId, nullptr);
        c.setProperty (Keys::ParameterId, parameterId, nullptr);
        source.getOrCreateChildWithName (Keys::ModulationTargets, nullptr).appendChild (c, nullptr);
        return source;
    }

    static juce::ValueTree withProperty (juce::ValueTree node, const juce::Identifier& id, const juce::var& value)
    {
        juce::ValueTree p (Keys::Property);
        p.setProperty (Keys::ID, id.toString(), nullptr);
        p.setProperty (Keys::Value, value, nullptr);
        node.getOrCreateChildWithName (Keys::Properties, nullptr).appendChild (p, nullptr);
        return node;
    }

    static void setMode (NodeBase& node, const juce::String& text)
    {
        node.getValueTree().getChildWithName (Keys::Properties).getChildWithProperty (Keys::ID, Keys::Mode.toString()).setProperty (Keys::Value, text, nullptr);
    }

    Recorder recorder;
};
} // namespace patchgraph::test
