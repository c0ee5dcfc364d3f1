/*
 * Runs a gate, a compressor and a limiter in that order, in place, on the first two channels of a
 * buffer. Most settings live in the stage objects themselves, so the setters write to them and the
 * getters read them back; switches, meters and make-up gains are atomics shared with the audio
 * thread. A change of threshold, ratio or make-up switch recomputes the make-up gains ahead of
 * time, so applyEffect only multiplies. prepareToPlay resets the stages and sizes the buffer that
 * the limiter's crossfade needs.
 */
#include "engine/modules/effects/fx/DynamicsEffect.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxKeys.h"

namespace norvo
{
namespace
{
// The meters are not saved; the make-up switches are saved after the limiter's settings.
constexpr AttributeSpec attributes[] = {
    { &FxKeys::GateEnabled, "Gate", 0.0f, 1.0f, 0.0f, 0, StoredAs::Number },
    { &FxKeys::GateThreshold, "Gate Threshold", -100.0f, 0.0f, -100.0f, 1, StoredAs::Number },
    { &FxKeys::GateAttack, "Gate Attack", 0.0f, 1000.0f, 10.0f, 2, StoredAs::Number },
    { &FxKeys::GateRelease, "Gate Release", 0.0f, 1000.0f, 40.0f, 3, StoredAs::Number },
    { &FxKeys::GateReduction, "Gate Meter", 0.0f, 1.0f, 0.0f, AttributeSpec::notSaved, StoredAs::Number },
    { &FxKeys::CompressorEnabled, "Compressor", 0.0f, 1.0f, 0.0f, 4, StoredAs::Number },
    { &FxKeys::CompressorThreshold, "Compressor Threshold", -100.0f, 0.0f, 0.0f, 5, StoredAs::Number },
    { &FxKeys::CompressorRatio, "Compressor Ratio", 1.0f, 100.0f, 1.0f, 6, StoredAs::Number },
    { &FxKeys::CompressorAttack, "Compressor Attack", 0.0f, 1000.0f, 10.0f, 7, StoredAs::Number },
    { &FxKeys::CompressorRelease, "Compressor Release", 0.0f, 1000.0f, 40.0f, 8, StoredAs::Number },
    { &FxKeys::CompressorReduction, "Compressor Meter", 0.0f, 1.0f, 0.0f, AttributeSpec::notSaved, StoredAs::Number },
    { &FxKeys::CompressorMakeup, "Compressor Make-up", 0.0f, 1.0f, 0.0f, 13, StoredAs::Number },
    { &FxKeys::LimiterEnabled, "Limiter", 0.0f, 1.0f, 0.0f, 9, StoredAs::Number },
    { &FxKeys::LimiterThreshold, "Limiter Threshold", -100.0f, 0.0f, 0.0f, 10, StoredAs::Number },
    { &FxKeys::LimiterAttack, "Limiter Attack", 0.0f, 1000.0f, 10.0f, 11, StoredAs::Number },
    { &FxKeys::LimiterRelease, "Limiter Release", 0.0f, 1000.0f, 40.0f, 12, StoredAs::Number },
    { &FxKeys::LimiterReduction, "Limiter Meter", 0.0f, 1.0f, 0.0f, AttributeSpec::notSaved, StoredAs::Number },
    { &FxKeys::LimiterMakeup, "Limiter Make-up", 0.0f, 1.0f, 0.0f, 14, StoredAs::Number },
};

// Meters have rows too, though they are not saved, so that the rows line up with the enum. Only
// the count is checked here, so a new row has to go in at its enum position.
static_assert (std::size (attributes) == DynamicsEffect::numParameters);

// Peak meter: rises at once, falls slowly. It follows the gain in a local through a block and is
// stored once at the end, so the per-sample loop carries no store and reload of the atomic; only
// the audio thread writes the meter.
class BlockMeter
{
public:
    // Starting from the stored value lets the fall continue across blocks instead of restarting at
    // zero.
    explicit BlockMeter (std::atomic<float>& m) noexcept : meter (m), value (m.load (std::memory_order_relaxed)) {}
    // The store happens when the object leaves its scope, so the scope has to enclose the whole
    // sample loop.
    ~BlockMeter() { meter.store (value, std::memory_order_relaxed); }

    // A copy would store its own value on destruction as well and could overwrite the newer one.
    BlockMeter (const BlockMeter&) = delete;
    BlockMeter& operator= (const BlockMeter&) = delete;

    void update (double gain) noexcept
    {
        const auto g = (float) gain;
        // The fall is per sample: after 10000 samples without a higher gain, about 37 % of the
        // peak is left. A NaN gain fails the comparison, so it only lets the meter fall.
        value = g > value ? g : value * 0.9999f;
    }

private:
    std::atomic<float>& meter;
    float value;
};
} // namespace

DynamicsEffect::DynamicsEffect (ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
{
    addAttributes (attributes);
    // The stages hold their own settings, so the declared defaults have to be written into them
    // for both to agree.
    applyDeclaredDefaults (attributes);
    finaliseEffectConstruction();
}

juce::Identifier DynamicsEffect::getType() const
{
    return EffectTypeIds::Dynamics;
}

// Times, thresholds and the ratio come from the stages, so a value that was raised to a minimum on
// its way in is not hidden by a second copy here.
float DynamicsEffect::getAttribute (int index) const
{
    switch (index)
    {
        case GateEnabled: return gateEnabled ? 1.0f : 0.0f;
        case GateThreshold: return (float) gate.getThreshold();
        case GateAttack: return (float) gate.getAttack();
        case GateRelease: return (float) gate.getRelease();
        case GateReduction: return gateGain.load();
        case CompressorEnabled: return compressorEnabled ? 1.0f : 0.0f;
        case CompressorThreshold: return (float) compressor.getThreshold();
        case CompressorRatio: return (float) compressor.getRatio();
        case CompressorAttack: return (float) compressor.getAttack();
        case CompressorRelease: return (float) compressor.getRelease();
        case CompressorReduction: return compressorGain.load();
        case CompressorMakeup: return compressorMakeup ? 1.0f : 0.0f;
        case LimiterEnabled: return limiterEnabled ? 1.0f : 0.0f;
        case LimiterThreshold: return (float) limiter.getThreshold();
        case LimiterAttack: return (float) limiter.getAttack();
        case LimiterRelease: return (float) limiter.getRelease();
        case LimiterReduction: return limiterGain.load();
        case LimiterMakeup: return limiterMakeup ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

void DynamicsEffect::setInternalAttribute (int index, float v)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (v))
        return;

    v = limitToRange (index, v);

    // The declared ranges start at 0 ms; this floor keeps a time of 0 from reaching the stages.
    // Only the cases for times use it.
    const double ms = juce::jmax (0.01, (double) v);

    switch (index)
    {
        case GateEnabled: gateEnabled = v > 0.5f; break;
        case GateThreshold: gate.setThreshold (v); break;
        case GateAttack: gate.setAttack (ms); break;
        case GateRelease: gate.setRelease (ms); break;
        case CompressorEnabled: compressorEnabled = v > 0.5f; break;
        case CompressorThreshold:
            compressor.setThreshold (v);
            // The make-up gain is derived from threshold and ratio, so a change of either has to
            // renew it.
            updateMakeupGains();
            break;
        case CompressorRatio:
            // A ratio of 0 (or below) has no reciprocal: it would turn the gain into NaN.
            if (v > 0.0f && std::isfinite (v))
            {
                compressor.setRatio (v);
                updateMakeupGains();
            }
            break;
        case CompressorAttack: compressor.setAttack (ms); break;
        case CompressorRelease: compressor.setRelease (ms); break;
        case CompressorMakeup:
            compressorMakeup = v > 0.5f;
            updateMakeupGains();
            break;
        case LimiterEnabled:
        {
            const bool on = v > 0.5f;

            // The exchange tells a real change from a repeated value. Writing the same state twice
            // starts no crossfade.
            if (limiterEnabled.exchange (on) != on)
                limiterSwitched = true;

            break;
        }
        case LimiterThreshold:
            limiter.setThreshold (v);
            updateMakeupGains();
            break;
        // One value sets attack and hold together, and getLimiterLookahead reports that hold. The
        // floor is 0.02 ms here, twice that of the other times.
        case LimiterAttack: limiter.setAttackAndHold (juce::jmax (0.02, (double) v)); break;
        case LimiterRelease: limiter.setRelease (ms); break;
        case LimiterMakeup:
            limiterMakeup = v > 0.5f;
            updateMakeupGains();
            break;
        // The three meter indices end up here, so writing to a meter has no effect.
        default: break;
    }
}

// With a threshold of -20 dB and a ratio of 4 the compressor's make-up is 0.75 * 20 = 15 dB, a
// factor of about 5.6. A ratio of 1 gives 0 dB, which is a factor of 1.
void DynamicsEffect::updateMakeupGains() noexcept
{
    if (compressorMakeup)
    {
        const double m = -(1.0 - 1.0 / compressor.getRatio()) * compressor.getThreshold();
        compressorMakeupGain = (float) dsp::decibelsToGain (m);
    }
    else
        compressorMakeupGain = 1.0f;

    // The limiter's make-up lifts its threshold to 0 dB: at -6 dB the factor is about 2.
    limiterMakeupGain = limiterMakeup ? (float) dsp::decibelsToGain (-limiter.getThreshold()) : 1.0f;
}

juce::ValueTree DynamicsEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    exportAttributes (v, attributes);
    return v;
}

void DynamicsEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // A missing key restores its default, so an old preset never gets a ratio of 0.
    restoreAttributes (v, attributes);
}

void DynamicsEffect::prepareToPlay (double newSampleRate, int newBlockSize)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);

    // The buffer only grows, and it does so here so that applyEffect never has to allocate.
    if (switchBuffer.getNumSamples() < newBlockSize)
        switchBuffer.setSize (2, newBlockSize);

    gate.initRuntime();
    compressor.initRuntime();
    limiter.initRuntime();

    // The stages start from rest, so a switch made before has no running signal to fade from;
    // faded, its unlimited half would take the first block over the threshold.
    limiterSwitched = false;

    // A rate of 0 or below leaves the stages at the rate they already have.
    if (newSampleRate > 0.0)
    {
        gate.setSampleRate (newSampleRate);
        compressor.setSampleRate (newSampleRate);
        limiter.setSampleRate (newSampleRate);
    }
}

// Audio thread.
void DynamicsEffect::runLimiter (float* l, float* r, int n) noexcept
{
    BlockMeter meter (limiterGain);

    limiter.processBlockWithCeiling (l, r, n, [&meter] (double g) { meter.update (g); });

    // The make-up comes after the ceiling, so the output may exceed the threshold by this gain.
    if (limiterMakeup)
    {
        const float g = limiterMakeupGain.load();
        juce::FloatVectorOperations::multiply (l, g, n);
        juce::FloatVectorOperations::multiply (r, g, n);
    }
}

// Audio thread.
void DynamicsEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int n)
{
    // A buffer with fewer than two channels passes unprocessed. An empty block has to stop here as
    // well, as the crossfade divides by n.
    if (buffer.getNumChannels() < 2 || n <= 0)
        return;

    float* l = buffer.getWritePointer (0, startSample);
    float* r = buffer.getWritePointer (1, startSample);

    if (gateEnabled)
    {
        BlockMeter meter (gateGain);

        for (int i = 0; i < n; ++i)
        {
            // The stage takes both channels together and changes a and b in place; its return
            // value is the gain for the meter.
            double a = l[i], b = r[i];
            meter.update (gate.process (a, b));
            l[i] = (float) a;
            r[i] = (float) b;
        }
    }

    if (compressorEnabled)
    {
        BlockMeter meter (compressorGain);

        for (int i = 0; i < n; ++i)
        {
            double a = l[i], b = r[i];
            meter.update (compressor.process (a, b));
            l[i] = (float) a;
            r[i] = (float) b;
        }

        if (compressorMakeup)
        {
            const float g = compressorMakeupGain.load();
            juce::FloatVectorOperations::multiply (l, g, n);
            juce::FloatVectorOperations::multiply (r, g, n);
        }
    }

    // A block longer than the prepared buffer cannot be copied, so it gets no crossfade. Before
    // prepareToPlay the buffer holds 0 samples, which rules the fade out too.
    if (limiterSwitched && n <= switchBuffer.getNumSamples())
    {
        // The unlimited copy fades one way while the limited signal fades the other.
        const float s = limiterEnabled ? 1.0f : 0.0f;
        // Switching on with n = 4 gives a step of -0.25: the copy gets 1, 0.75, 0.5, 0.25 and the
        // limited signal 0, 0.25, 0.5, 0.75. Each pair adds up to 1. Switching off runs the same
        // ramps the other way round.
        const float step = (1.0f - 2.0f * s) / (float) n;
        float* dl = switchBuffer.getWritePointer (0);
        float* dr = switchBuffer.getWritePointer (1);
        float g = s;

        // The copy has to be taken before runLimiter, which overwrites l and r.
        for (int i = 0; i < n; ++i, g += step)
        {
            dl[i] = l[i] * g;
            dr[i] = r[i] * g;
        }

        // The limiter also runs in the block that switches it off, since its signal is the half
        // that fades out.
        runLimiter (l, r, n);
        g = 1.0f - s;

        for (int i = 0; i < n; ++i, g -= step)
        {
            l[i] = l[i] * g + dl[i];
            r[i] = r[i] * g + dr[i];
        }

        limiterSwitched = false;
    }
    else if (limiterEnabled)
    {
        runLimiter (l, r, n);
        // A block too long for the fade has started the limiter at once, so the next one must not
        // fade in again.
        limiterSwitched = false;
    }
}
} // namespace norvo
