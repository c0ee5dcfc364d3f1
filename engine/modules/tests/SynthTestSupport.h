#pragma once

#include "engine/core/controller/MainController.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/modules/synths/WavetableSynth.h"

#include <cmath>

namespace norvo::test
{

// An instance whose module tree is rooted in a real master chain.
class SynthTestController : public MainController
{
public:
    SynthTestController()
        : chain (std::make_unique<ModulatorSynthChain> (this, SynthChainIds::MasterChain, ModulatorSynthChain::numMasterChainVoices))
    {
    }

    ~SynthTestController() override { chain.reset(); }

    Processor* getMainSynthChain() override { return chain.get(); }
    const Processor* getMainSynthChain() const override { return chain.get(); }
    AudioChain* getMainAudioChain() override { return chain.get(); }
    const AudioChain* getMainAudioChain() const override { return chain.get(); }

    std::unique_ptr<ModulatorSynthChain> chain;
};

// A master effect that scales the block.
class GainEffect : public EffectProcessor
{
public:
    GainEffect (ProcessorModelHost* host, float f) : EffectProcessor (host, "TestGain"), factor (f) {}

    juce::Identifier getType() const override { return "TestGainFX"; }
    float getAttribute (int) const override { return factor; }
    void setInternalAttribute (int, float v) override { factor = v; }

    void renderWholeBuffer (juce::AudioSampleBuffer& b) override { b.applyGain (factor); }

    float factor;
};

// A master effect that rings on after any input that was not silent.
class RingingEffect : public EffectProcessor
{
public:
    explicit RingingEffect (ProcessorModelHost* host) : EffectProcessor (host, "TestReverb") {}

    juce::Identifier getType() const override { return "TestRingingFX"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return true; }

    void renderWholeBuffer (juce::AudioSampleBuffer& b) override
    {
        if (b.getMagnitude (0, b.getNumSamples()) > 0.0f)
            setTailing (true);
    }
};

// One cycle of a sine, as one table.
inline WavetableSound::Ptr makeSineTable (int length = 2048)
{
    juce::AudioSampleBuffer b (1, length);

    for (int i = 0; i < length; ++i)
        b.setSample (0, i, (float) std::sin (juce::MathConstants<double>::twoPi * i / length));

    return new WavetableSound (b, length);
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
