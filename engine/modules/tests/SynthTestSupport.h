#pragma once

#include "engine/core/controller/MainController.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/modules/control/MPEData.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "engine/modules/effects/EffectProcessorChainFactoryType.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/modules/synths/WavetableSynth.h"

#include <cmath>

namespace norvo::test
{

// An instance whose module tree is rooted in a real master chain. Events given to
// addEventToNextBlock join the master event buffer while the next block renders, as events that
// modules add would.
class SynthTestController : public MainController
{
public:
    // The learn handler comes first: modules follow its MPE data from their construction on.
    SynthTestController()
    {
        setMidiAutomationHandler (std::make_unique<MidiControllerAutomationHandler> (*this));
        chain = std::make_unique<ModulatorSynthChain> (this, SynthChainIds::MasterChain, ModulatorSynthChain::numMasterChainVoices);
    }

    MidiControllerAutomationHandler& getAutomation() { return *static_cast<MidiControllerAutomationHandler*> (getMidiAutomationHandler()); }
    MPEData& getMpe() { return getAutomation().getMPEDataObject(); }

    // As the plug-in does: the loading thread stops before the tree goes.
    ~SynthTestController() override
    {
        shutdownBackgroundThreads();
        chain.reset();
    }

    Processor* getMainSynthChain() override { return chain.get(); }
    const Processor* getMainSynthChain() const override { return chain.get(); }
    AudioChain* getMainAudioChain() override { return &entry; }
    const AudioChain* getMainAudioChain() const override { return &entry; }

    // Not while a block renders.
    void addEventToNextBlock (const NorvoEvent& e) { pending.addEvent (e); }

    std::unique_ptr<ModulatorSynthChain> chain;

private:
    struct Entry : public AudioChain
    {
        explicit Entry (SynthTestController& o) : owner (o) {}

        void prepareToPlay (double r, int b) override
        {
            if (auto* c = get())
                c->prepareToPlay (r, b);
        }

        void renderNextBlock (juce::AudioSampleBuffer& b, NorvoEventBuffer& events) override
        {
            events.addEvents (owner.pending);
            owner.pending.clear();

            if (auto* c = get())
                c->renderNextBlock (b, events);
        }

        bool hasActiveVoicesOrTail() const override { return get() != nullptr && get()->hasActiveVoicesOrTail(); }
        void killAllVoices() override
        {
            if (auto* c = get())
                c->killAllVoices();
        }
        void setActiveInTree (bool a) override
        {
            if (auto* c = get())
                c->setActiveInTree (a);
        }
        int getNumSourceChannels() const override { return get() != nullptr ? get()->getNumSourceChannels() : 2; }
        int getNumDestinationChannels() const override { return get() != nullptr ? get()->getNumDestinationChannels() : 2; }
        void setNumDestinationChannels (int n) override
        {
            if (auto* c = get())
                c->setNumDestinationChannels (n);
        }
        int getConnectedDestination (int s) const override { return get() != nullptr ? get()->getConnectedDestination (s) : -1; }

        ModulatorSynthChain* get() const noexcept { return owner.chain.get(); }

        SynthTestController& owner;
    };

    Entry entry { *this };
    NorvoEventBuffer pending;
};

// A master effect that scales the block.
class GainEffect : public MasterEffectProcessor
{
public:
    GainEffect (ProcessorModelHost* host, float f, const juce::String& id = "TestGain")
        : MasterEffectProcessor (host, id), factor (f)
    {
        finaliseEffectConstruction();
    }

    juce::Identifier getType() const override { return "TestGainFX"; }
    float getAttribute (int) const override { return factor; }
    void setInternalAttribute (int, float v) override { factor = v; }
    bool hasTail() const override { return false; }

    void applyEffect (juce::AudioSampleBuffer& b, int startSample, int numSamples) override
    {
        b.applyGain (startSample, numSamples, factor);
    }

    float factor;
};

// A master effect that takes the given milliseconds for each block, so that a render lasts long
// enough to report its progress on the way.
class SlowEffect : public MasterEffectProcessor
{
public:
    explicit SlowEffect (ProcessorModelHost* host, int msPerBlock = 2) : MasterEffectProcessor (host, "Slow"), sleepMs (msPerBlock)
    {
        finaliseEffectConstruction();
    }

    juce::Identifier getType() const override { return "TestSlowFX"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioSampleBuffer&, int, int) override { juce::Thread::sleep (sleepMs); }

    const int sleepMs;
};

// A master effect that rings on after any input that was not silent.
class RingingEffect : public MasterEffectProcessor
{
public:
    explicit RingingEffect (ProcessorModelHost* host) : MasterEffectProcessor (host, "TestReverb") { finaliseEffectConstruction(); }

    juce::Identifier getType() const override { return "TestRingingFX"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return true; }

    // Rings with a constant level once it heard anything, until its tail is cleared.
    void applyEffect (juce::AudioSampleBuffer& b, int startSample, int numSamples) override
    {
        if (b.getMagnitude (startSample, numSamples) > 0.0f)
            ringing = true;

        if (ringing)
            for (int c = 0; c < b.getNumChannels(); ++c)
                b.setSample (c, startSample + numSamples - 1, 0.5f);
    }

    void voicesKilled() override
    {
        ringing = false;
        ++numKills;
    }

    bool ringing = false;
    int numKills = 0;
};

// One cycle of a sine, as one table.
inline WavetableSound::Ptr makeSineTable (int length = 2048)
{
    juce::AudioSampleBuffer b (1, length);

    for (int i = 0; i < length; ++i)
        b.setSample (0, i, (float) std::sin (juce::MathConstants<double>::twoPi * i / length));

    return new WavetableSound (b, length);
}

// A wavetable generator of the chain's own factory that plays one sine table, added to the chain;
// null when the chain refuses it.
inline WavetableSynth* addSineSynth (ModulatorSynthChain& chain, const juce::String& id)
{
    auto* factory = chain.getFactoryType();
    auto* synth = dynamic_cast<WavetableSynth*> (factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::WavetableSynth), id));

    if (synth == nullptr || ! chain.getHandler()->add (synth, nullptr))
    {
        delete synth;
        return nullptr;
    }

    juce::ReferenceCountedArray<WavetableSound> sounds;
    sounds.add (makeSineTable());
    synth->setWavetables (sounds);
    return synth;
}

// Rising zero crossings of channel 0.
inline int countCycles (const juce::AudioSampleBuffer& b)
{
    int n = 0;

    for (int i = 1; i < b.getNumSamples(); ++i)
        if (b.getSample (0, i - 1) < 0.0f && b.getSample (0, i) >= 0.0f)
            ++n;

    return n;
}

} // namespace norvo::test

namespace norvo::test
{

// Records the events it sees and can add one note-on to the next block it processes.
class RecordingMidiProcessor : public MidiProcessor
{
public:
    explicit RecordingMidiProcessor (ProcessorModelHost* host) : MidiProcessor (host, "Recorder") {}

    juce::Identifier getType() const override { return "TestRecorder"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    bool isProcessingWholeBuffer() const override { return true; }
    void processNorvoEvent (NorvoEvent&) override {}

    // Audio thread: fixed storage only.
    void preprocessBuffer (NorvoEventBuffer& events, int) override
    {
        ++numBlocks;

        if (noteToAdd >= 0)
        {
            NorvoEvent e (NorvoEvent::Type::NoteOn, (juce::uint8) noteToAdd, 100, 1);
            e.setArtificial();
            events.addEvent (e);
            noteToAdd = -1;
        }

        for (int i = 0; i < events.getNumUsed() && numSeen < (int) seen.size(); ++i)
            seen[(size_t) numSeen++] = { events[i], numBlocks };
    }

    struct Seen
    {
        NorvoEvent event;
        int block = 0;
    };

    std::array<Seen, 64> seen {};
    int numSeen = 0;
    int numBlocks = 0;
    int noteToAdd = -1;
};

} // namespace norvo::test

namespace norvo::test
{

// A voice effect that halves each voice and counts the voice's life events.
class HalfVoiceEffect : public VoiceEffectProcessor
{
public:
    explicit HalfVoiceEffect (ProcessorModelHost* host, const juce::String& id = "TestPolyGain")
        : VoiceEffectProcessor (host, id, 256)
    {
        finaliseEffectConstruction();
    }

    juce::Identifier getType() const override { return "TestPolyGainFX"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }

    void startVoice (int v, const NorvoEvent& e) override
    {
        ++numStarts;
        VoiceEffectProcessor::startVoice (v, e);
    }
    void stopVoice (int v) override
    {
        ++numStops;
        VoiceEffectProcessor::stopVoice (v);
    }
    void resetVoice (int v) override
    {
        ++numResets;
        VoiceEffectProcessor::resetVoice (v);
    }

    void applyEffect (int, juce::AudioSampleBuffer& b, int startSample, int numSamples) override
    {
        b.applyGain (startSample, numSamples, 0.5f);
    }

    int numStarts = 0, numStops = 0, numResets = 0;
};

} // namespace norvo::test
