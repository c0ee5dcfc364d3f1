/*
 * Supplies effects that record how they are called, and a fixture that puts them into a real
 * chain. Each effect appends its id to a shared log on every per-block call, which shows the order
 * across effects, and keeps its own list of the chunk sizes passed to applyEffect. The fixture
 * prepares the chain before a test body runs, adds effects through the chain's handler and can
 * push a block of ones through it.
 */
#pragma once

#include "engine/modules/tests/SynthTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvo::test
{

// The log every recording effect appends to.
using CallLog = std::vector<std::string>;

// Effects of each kind that note their per-block calls and the chunk sizes they are given.
class RecordingMaster : public MasterEffectProcessor
{
public:
    // The log is kept by reference, so it is the caller's to own, and effects given the same log
    // share one sequence.
    RecordingMaster (ProcessorModelHost* host, const juce::String& id, CallLog& l) : MasterEffectProcessor (host, id), log (l)
    {
        finaliseEffectConstruction();
    }

    juce::Identifier getType() const override { return "TestMasterFX"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return tail; }
    bool isSuspendedOnSilence() const override { return suspendable; }

    // Logs before handing on to the base class, so the id is in the log ahead of anything the base
    // call leads to.
    void renderNextBlock (juce::AudioSampleBuffer& b, int s, int n) override
    {
        log.push_back (getId().toStdString());
        MasterEffectProcessor::renderNextBlock (b, s, n);
    }

    // Leaves the samples alone and notes only the length, so this effect adds no change of its own
    // to a rendered block.
    void applyEffect (juce::AudioSampleBuffer&, int, int n) override { chunks.push_back (n); }
    void voicesKilled() override { ++numKills; }

    CallLog& log;
    std::vector<int> chunks;
    // Tests set these directly to choose what hasTail and isSuspendedOnSilence answer.
    bool tail = false, suspendable = false;
    int numKills = 0;
};

// Has no switchable tail: it reports none, and its silence behaviour is whatever the base class
// says.
class RecordingMono : public MonophonicEffectProcessor
{
public:
    RecordingMono (ProcessorModelHost* host, const juce::String& id, CallLog& l) : MonophonicEffectProcessor (host, id), log (l)
    {
        finaliseEffectConstruction();
    }

    juce::Identifier getType() const override { return "TestMonoFX"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }

    void renderNextBlock (juce::AudioSampleBuffer& b, int s, int n) override
    {
        log.push_back (getId().toStdString());
        MonophonicEffectProcessor::renderNextBlock (b, s, n);
    }

    void applyEffect (juce::AudioSampleBuffer&, int, int n) override { chunks.push_back (n); }

    CallLog& log;
    std::vector<int> chunks;
};

class RecordingVoice : public VoiceEffectProcessor
{
public:
    RecordingVoice (ProcessorModelHost* host, const juce::String& id, CallLog& l) : VoiceEffectProcessor (host, id, 4), log (l)
    {
        finaliseEffectConstruction();
    }

    juce::Identifier getType() const override { return "TestVoiceFX"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }
    bool isSuspendedOnSilence() const override { return true; }

    // Does not call the base class, unlike the other two recorders, so this call leaves a log
    // entry and nothing more.
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) override { log.push_back (getId().toStdString()); }
    void applyEffect (int, juce::AudioSampleBuffer&, int, int n) override { chunks.push_back (n); }

    CallLog& log;
    std::vector<int> chunks;
};

// A master chain at 44.1 kHz with 512-sample blocks; the effect chain is driven directly, as
// the chain's own render would.
class EffectChainFixture : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    // Members are complete before this body runs, so effects added by a test join a chain that is
    // already prepared.
    EffectChainFixture() { mc.prepareToPlay (sampleRate, blockSize); }

    ModulatorSynthChain& chain() { return *mc.chain; }
    EffectProcessorChain& fx() { return chain().getEffectChain(); }

    // Returns the pointer it was given, with its own type, so a test can reach the recorder's
    // fields. A refused add is reported as a failure but does not stop the test.
    template <class T>
    T* add (T* effect, Processor* sibling = nullptr)
    {
        EXPECT_TRUE (fx().getHandler()->add (effect, sibling));
        return effect;
    }

    // One block of ones through the per-block call and the master effects.
    juce::AudioSampleBuffer renderOnes()
    {
        auto b = makeOnes (2, blockSize);
        // The per-block call comes first and the master effects then work on the same buffer, so
        // the returned block carries the result of both.
        fx().renderNextBlock (b, 0, blockSize);
        fx().renderMasterEffects (b);
        return b;
    }

    SynthTestController mc;
    // Declared after mc and therefore destroyed before it: an effect still in the chain at that
    // point must not write to the log from its destructor.
    CallLog log;
};

} // namespace norvo::test
