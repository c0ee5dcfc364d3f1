#pragma once

#include "patchgraph/core/tests/TestNodes.h"

#include <vector>

namespace norvo::test
{
/** A polyphonic probe node: it writes "Value" (default 1) into every sample and logs the voice
    index the network's voice handler names at each reset, event and block. */
struct VoiceProbe
{
    static constexpr bool isPolyphonic = true;

    struct Entry
    {
        enum Kind
        {
            Reset,
            Event,
            Block
        };

        Kind kind;
        int voice;
        NorvoEvent::Type type = NorvoEvent::Type::Empty;
        int velocity = 0;
    };

    static juce::String getDescription() { return "voice probe"; }

    void prepare (const patchgraph::ProcessSpecs& specs) { handler = specs.voiceIndex; }
    void reset() { add ({ Entry::Reset, voice() }); }

    void process (patchgraph::BlockData& d)
    {
        add ({ Entry::Block, voice() });

        for (int c = 0; c < d.numChannels; ++c)
            juce::FloatVectorOperations::fill (d.getChannel (c), (float) value.load(), d.numSamples);
    }

    void processFrame (patchgraph::FrameData& f)
    {
        for (auto& s : f)
            s = (float) value.load();
    }

    void handleEvent (NorvoEvent& e)
    {
        add ({ Entry::Event, voice(), e.getType(), e.getVelocity() });

        // As an envelope without release ends its voice through the resetter.
        if (endsVoiceAtNoteOff && e.isNoteOff() && handler != nullptr)
            if (auto* r = handler->getVoiceResetter())
                r->onVoiceReset (false, voice());
    }

    static void setValue (void* obj, double v) { static_cast<VoiceProbe*> (obj)->value.store (v); }

    void createParameters (patchgraph::ParameterSpecList& list)
    {
        patchgraph::ParameterSpec p ("Value", patchgraph::ParameterRange (-2.0, 2.0));
        p.defaultValue = 1.0f;
        p.callbackObject = this;
        p.callbackFunction = setValue;
        list.add (p);
    }

    int voice() const { return handler != nullptr ? handler->getVoiceIndex() : -1; }

    static void add (const Entry& e)
    {
        if (log != nullptr)
            log->push_back (e);
    }

    // The entries of one kind, in order.
    static std::vector<Entry> entries (Entry::Kind kind)
    {
        std::vector<Entry> result;

        if (log != nullptr)
            for (const auto& e : *log)
                if (e.kind == kind)
                    result.push_back (e);

        return result;
    }

    plexo::Types::PolyHandler* handler = nullptr;
    std::atomic<double> value { 1.0 };
    static inline std::vector<Entry>* log = nullptr;
    static inline bool endsVoiceAtNoteOff = false;
};

/** The node factory that offers the voice probe as "jdsp.voice_probe", polyphonic and mono.
    install() makes it the factory that networks get for that namespace. */
class VoiceProbeFactory : public patchgraph::NodeFactory
{
public:
    explicit VoiceProbeFactory (patchgraph::DspNetwork* n) : NodeFactory (n)
    {
        addPolyEntry (patchgraph::InterpretedNode::createNode<VoiceProbe>, "voice_probe");
        addMonoEntry (patchgraph::InterpretedNode::createNode<VoiceProbe>, "voice_probe");
    }

    juce::Identifier getId() const override { return patchgraph::FactoryIds::jdsp; }

    static void install()
    {
        patchgraph::NodeFactory::installMaker (patchgraph::FactoryIds::jdsp, [] (patchgraph::DspNetwork* n) { return std::make_unique<VoiceProbeFactory> (n); });
    }

    /** A network "voices" whose root chain holds one probe writing probeValue; with
        withParameter the root has one parameter "Value" at 0.5. */
    static juce::ValueTree network (bool withParameter = false, double probeValue = 1.0);
};

inline juce::ValueTree VoiceProbeFactory::network (bool withParameter, double probeValue)
{
    namespace pgt = patchgraph::test;
    auto probe = pgt::makeNode ("jdsp.voice_probe", "probe");
    juce::ValueTree probeParameters (pgt::Keys::Parameters);
    probeParameters.addChild (juce::ValueTree (pgt::Keys::Parameter, { { pgt::Keys::ID, "Value" }, { pgt::Keys::Value, probeValue } }), -1, nullptr);
    probe.addChild (probeParameters, -1, nullptr);

    auto root = pgt::makeChain ("voices", { probe });

    if (withParameter)
    {
        juce::ValueTree parameters (pgt::Keys::Parameters);
        parameters.addChild (juce::ValueTree (pgt::Keys::Parameter, { { pgt::Keys::ID, "Value" }, { pgt::Keys::Value, 0.5 } }), -1, nullptr);
        root.addChild (parameters, -1, nullptr);
    }

    return pgt::makeNetworkTree ("voices", root);
}

/** Logs the probe's entries while it lives. */
struct ScopedVoiceLog
{
    ScopedVoiceLog() { VoiceProbe::log = &entries; }
    ~ScopedVoiceLog()
    {
        VoiceProbe::log = nullptr;
        VoiceProbe::endsVoiceAtNoteOff = false;
    }

    std::vector<VoiceProbe::Entry> entries;
};
} // namespace norvo::test
