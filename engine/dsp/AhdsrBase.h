#pragma once

#include "engine/data/SimpleRingBuffer.h"

#include <array>
#include <atomic>

namespace patchgraph::envelope::pimpl
{
// The five-stage envelope arithmetic (attack, hold, decay, sustain, release) that the AHDSR
// envelope modulator and the node graph's envelope node share: the parameters and shared
// coefficients of one envelope, the per-voice state machine, and the display-buffer binding.
//
// Every derived coefficient and value is sanitised (non-finite and subnormal values become 0).
// Shared coefficient pairs are published whole, so a voice never starts with a coefficient of
// one setting and the offset of another.
class ahdsr_base : public norvo::SimpleRingBuffer::WriterBase
{
public:
    static constexpr int propertyClassIndex = 2002;
    static constexpr int numDisplayValues = 9;

    enum State
    {
        Attack = 0,
        Hold,
        Decay,
        Sustain,
        Retrigger,
        Release,
        Idle
    };

    enum ModulationValue
    {
        AttackTimeValue = 0,
        AttackLevelValue,
        DecayTimeValue,
        SustainLevelValue,
        ReleaseTimeValue,
        numModulationValues
    };

    struct Coefficients
    {
        float coefficient = 0.0f;
        float offset = 0.0f;
    };

    // The property object of an AHDSR display buffer: one channel of the nine display values.
    class AhdsrRingBufferProperties : public norvo::SimpleRingBuffer::PropertyObject
    {
    public:
        AhdsrRingBufferProperties();

        int getClassIndex() const override { return propertyClassIndex; }
        bool validateInt (const juce::Identifier& id, int& value) const override;
        void transformReadBuffer (juce::AudioSampleBuffer& b) override;
    };

    struct state_base
    {
        explicit state_base (ahdsr_base& e) : envelope (&e) {}

        void updateAttack (float attackTime) noexcept;
        void updateDecay (float decayTime) noexcept;
        void updateRelease (float releaseTime) noexcept;

        // One sample of the stage machine. Audio thread.
        float tick() noexcept;

        // Audio thread. The attack as tick() runs it, sample after sample until it ends or the
        // block does, with the target and coefficients read once. Answers how many samples it
        // wrote: none unless the voice is in an attack that takes time.
        int renderAttack (float* out, int numSamples) noexcept;

        float getTarget() const noexcept;

        ahdsr_base* envelope;
        int holdCounter = 0;
        float value = 0.0f;
        std::array<float, numModulationValues> modValues { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        float attackTime = 0.0f;
        float attackLevel = 1.0f;
        Coefficients attack;
        float decayTime = 0.0f;
        Coefficients decay;
        float releaseTime = 0.0f;
        Coefficients release;
        float sustainValue = 0.0f;
        bool active = false;
        int state = Idle;

    private:
        void decayStep() noexcept;

        // Leaves the attack once the value has reached its level (for the hold) or the target (for
        // the sustain); answers whether it did.
        bool endAttackIfReached (float target) noexcept;
    };

    ahdsr_base();
    ~ahdsr_base() override;

    static float sanitise (float v) noexcept;

    void setSampleRate (double newSampleRate) noexcept;
    double getSampleRate() const noexcept { return rate.load(); }

    void setAttackTime (float ms) noexcept;
    void setAttackLevel (float db) noexcept;
    void setHoldTime (float ms) noexcept;
    void setDecayTime (float ms) noexcept;
    void setSustainLevel (float db) noexcept;
    void setReleaseTime (float ms) noexcept;
    void setAttackCurve (float curve) noexcept;
    void updateDecayCoefficients (float curve) noexcept;

    // Brings every shared coefficient in line with the times and the sample rate.
    void refreshCoefficients() noexcept;

    float getAttackTime() const noexcept { return attackTime.load (std::memory_order_relaxed); }
    float getAttackLevelGain() const noexcept { return attackLevel.load (std::memory_order_relaxed); }
    float getHoldTime() const noexcept { return holdTime.load (std::memory_order_relaxed); }
    float getHoldLength() const noexcept { return holdLength.load (std::memory_order_relaxed); }
    float getDecayTime() const noexcept { return decayTime.load (std::memory_order_relaxed); }
    float getSustainGain() const noexcept { return sustain.load (std::memory_order_relaxed); }
    float getReleaseTime() const noexcept { return releaseTime.load (std::memory_order_relaxed); }
    float getAttackCurve() const noexcept { return attackCurve.load (std::memory_order_relaxed); }
    float getAttackBase() const noexcept { return attackBase.load (std::memory_order_relaxed); }
    float getDecayCurve() const noexcept { return decayCurve.load (std::memory_order_relaxed); }
    float getTargetRatio() const noexcept { return targetRatio.load (std::memory_order_relaxed); }
    Coefficients getDecayCoefficients() const noexcept { return sharedDecay.load(); }
    Coefficients getReleaseCoefficients() const noexcept { return sharedRelease.load(); }

    // The samples of a stage of that many milliseconds.
    float samplesFor (float ms) const noexcept { return ms * (float) rate.load() / 1000.0f; }

    // The values editors draw: attack, attack level dB, hold, decay, sustain dB, release, the two
    // curves and eco mode, as last set.
    void setDisplayParameter (int index, float v) noexcept;
    float getDisplayParameter (int index) const noexcept;

    // Binds the ring buffer as the display of this envelope (its property object shows the
    // display values) and fills its first samples.
    void bindDisplayBuffer (norvo::SimpleRingBuffer* buffer);
    norvo::SimpleRingBuffer* getDisplayBuffer() const noexcept { return displayBuffer.get(); }

private:
    std::atomic<double> rate { 44100.0 };
    std::atomic<float> attackTime { 20.0f };
    std::atomic<float> attackLevel { 1.0f };
    std::atomic<float> attackCurve { 0.0f };
    std::atomic<float> attackBase { 0.01f };
    std::atomic<float> decayCurve { 0.0f };
    std::atomic<float> targetRatio { 1e-7f };
    std::atomic<float> holdTime { 10.0f };
    std::atomic<float> holdLength { 441.0f };
    std::atomic<float> decayTime { 300.0f };
    std::atomic<float> sustain { 1.0f };
    std::atomic<float> releaseTime { 20.0f };
    std::atomic<Coefficients> sharedDecay { Coefficients {} };
    std::atomic<Coefficients> sharedRelease { Coefficients {} };

    std::array<std::atomic<float>, numDisplayValues> displayValues {};
    norvo::SimpleRingBuffer::Ptr displayBuffer;
};
} // namespace patchgraph::envelope::pimpl
