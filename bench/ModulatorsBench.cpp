/*
 * Measures three polyphonic envelopes and a pitch-wheel modulator against hand-written loops. The
 * envelope cases share one template, which sets a module up on a test host, starts its voices and
 * renders a block of each per pass. The envelope loops keep one value or table position per voice
 * in an array. State runs on from pass to pass in the loops, so the number of passes decides how
 * far they travel along their curve, and the envelope cases fix it.
 */
#include "engine/core/tests/ProcessorTestHost.h"
#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/modulators/PitchwheelModulator.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "engine/modules/modulators/TableEnvelope.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

// 256 voices of each envelope, one 512-sample block per voice, held in a long stage; the
// baseline is the same per-sample recursion written as a plain loop over plain arrays.
namespace
{
constexpr int numVoices = 256;
constexpr int blockSize = 512;
constexpr double sampleRate = 44100.0;

template <class Envelope>
void renderEnvelopeVoices (benchmark::State& state, int attackIndex)
{
    using namespace norvo;
    test::ProcessorTestHost host;
    // Built for the same number of voices as the loops below start and render, so the voice
    // indices stay in range.
    Envelope env (&host, "Env", numVoices, Modulation::GainMode);
    env.prepareToPlay (sampleRate, blockSize);
    env.setOutputBuffer (nullptr);
    // The index comes from the caller because each envelope class has its own Attack constant. It
    // is set before any voice starts.
    env.setAttribute (attackIndex, 30000.0f, juce::dontSendNotification);

    for (int v = 0; v < numVoices; ++v)
        env.startVoice (v);

    for (auto _ : state)
    {
        for (int v = 0; v < numVoices; ++v)
        {
            // calculateBlock takes no voice number, so the voice has to be selected before each
            // call.
            env.setVoiceBeingRendered (v);
            env.calculateBlock (0, blockSize);
            benchmark::DoNotOptimize (env.getOutputBuffer()[blockSize - 1]);
        }
    }

    state.SetItemsProcessed (state.iterations() * numVoices * blockSize);
}
} // namespace

static void BM_Envelopes_Simple (benchmark::State& state)
{
    renderEnvelopeVoices<norvo::SimpleEnvelope> (state, norvo::SimpleEnvelope::Attack);
}

static void BM_Envelopes_Ahdsr (benchmark::State& state)
{
    renderEnvelopeVoices<norvo::AhdsrEnvelope> (state, norvo::AhdsrEnvelope::Attack);
}

static void BM_Envelopes_Table (benchmark::State& state)
{
    renderEnvelopeVoices<norvo::TableEnvelope> (state, norvo::TableEnvelope::Attack);
}

// Baseline: value = value * c + o with a stage check per sample.
static void BM_Envelopes_PlainRecursion (benchmark::State& state)
{
    std::array<float, numVoices> values {};
    std::array<float, blockSize> out {};
    const float c = (float) std::pow (1.2, 1.0 / (30.0 * sampleRate));
    // From 0, n steps give (c^n - 1) / 0.2, which reaches 1 when c^n = 1.2. Rounding aside, that
    // is at n = 30 * 44100 = 1,323,000 samples.
    const float o = (c - 1.0f) / 0.2f;

    for (auto _ : state)
    {
        // Taken by reference, so a voice resumes where its previous block ended.
        for (auto& value : values)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                value = value * c + o;

                if (value >= 1.0f)
                    value = 1.0f;

                out[(size_t) i] = value;
            }

            benchmark::DoNotOptimize (out[blockSize - 1]);
        }
    }

    state.SetItemsProcessed (state.iterations() * numVoices * blockSize);
}

// Baseline of the table envelope: an interpolated table read per sample.
static void BM_Envelopes_PlainTableRead (benchmark::State& state)
{
    std::array<float, 512> table {};
    for (int i = 0; i < 512; ++i)
        table[(size_t) i] = (float) i / 511.0f;

    std::array<float, numVoices> positions {};
    std::array<float, blockSize> out {};
    const float step = 512.0f / (float) (30.0 * sampleRate);

    for (auto _ : state)
    {
        for (auto& p : positions)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const int index = (int) p;
                const float f = p - (float) index;
                // For p = 2.25 this gives 0.75 * table[2] + 0.25 * table[3]. From index 511 on the
                // last entry is held, since index + 1 would lie past the end of the table.
                out[(size_t) i] = index >= 511 ? table[511] : table[(size_t) index] * (1.0f - f) + table[(size_t) index + 1] * f;
                p += step;
            }

            benchmark::DoNotOptimize (out[blockSize - 1]);
        }
    }

    state.SetItemsProcessed (state.iterations() * numVoices * blockSize);
}

// 2000 blocks of 512 are 1,024,000 samples per voice, short of the 1,323,000 over which the two
// plain loops run their curve. They thus stay in the rising part for the whole measurement; many
// more iterations would time the held end value instead.
BENCHMARK (BM_Envelopes_Simple)->Iterations (2000);
BENCHMARK (BM_Envelopes_Ahdsr)->Iterations (2000);
BENCHMARK (BM_Envelopes_Table)->Iterations (2000);
BENCHMARK (BM_Envelopes_PlainRecursion)->Iterations (2000);
BENCHMARK (BM_Envelopes_PlainTableRead)->Iterations (2000);

// A moving pitch-wheel block: the module's lock-free smoother against the same one-pole
// smoother taking a spin lock around every sample, as control-rate smoothers used to.
static void BM_PitchWheel_LockFree (benchmark::State& state)
{
    using namespace norvo;
    test::ProcessorTestHost host;
    PitchwheelModulator wheel (&host, "Wheel", Modulation::GainMode);
    wheel.prepareToPlay (sampleRate, blockSize);
    wheel.setOutputBuffer (nullptr);
    int position = 0;

    for (auto _ : state)
    {
        // Jumps between the ends of the 14-bit range in each block, so there is always a step to
        // smooth. 16383 splits into the 7-bit halves 127 and 127.
        position = position == 0 ? 16383 : 0;
        wheel.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::PitchBend, (juce::uint8) (position & 127), (juce::uint8) (position >> 7)));
        wheel.calculateBlock (0, blockSize);
        benchmark::DoNotOptimize (wheel.getOutputBuffer()[blockSize - 1]);
    }
}

static void BM_PitchWheel_SpinLocked (benchmark::State& state)
{
    juce::SpinLock lock;
    // Coefficient of a 5 Hz one-pole low-pass, about 0.99929. Over 512 samples it closes roughly
    // 31 % of the distance to the target, so the value is still moving when the target flips.
    const float f = (float) std::exp (-juce::MathConstants<double>::twoPi * 5.0 / sampleRate);
    const float a0 = 1.0f - f, b0 = -f;
    float memory = 0.5f, target = 0.0f;
    std::array<float, blockSize> out {};

    for (auto _ : state)
    {
        target = target == 0.0f ? 1.0f : 0.0f;

        for (int i = 0; i < blockSize; ++i)
        {
            // Taken and released for each sample. The lock is local to this function, so the cost
            // is that of an uncontended lock.
            const juce::SpinLock::ScopedLockType sl (lock);
            // b0 is negative, so the subtraction adds f * memory.
            memory = a0 * target - b0 * memory;
            out[(size_t) i] = memory;
        }

        benchmark::DoNotOptimize (out[blockSize - 1]);
    }
}

BENCHMARK (BM_PitchWheel_LockFree);
BENCHMARK (BM_PitchWheel_SpinLocked);
