#include "norvoscript/dsp/DspInstance.h"
#include "norvoscript/dsp/core/CoreDspModules.h"
#include "norvoscript/dsp/core/NorvoCoreDspFactory.h"

#include "engine/data/VariantBuffer.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using namespace norvo;

struct CoreFactory
{
    CoreFactory() { factory->registerModules(); }

    std::unique_ptr<DspBaseObject> create (const char* name) { return std::unique_ptr<DspBaseObject> (factory->createDspObject (name)); }

    juce::ReferenceCountedObjectPtr<NorvoCoreDspFactory> factory { new NorvoCoreDspFactory() };
};

// A stereo block with a different signal on each side.
juce::AudioSampleBuffer testSignal (int numSamples, int numChannels = 2)
{
    juce::AudioSampleBuffer b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.6f * std::sin (0.037f * (float) i * (float) (c + 1)) + (i % 13 == 0 ? 0.2f : 0.0f));

    return b;
}

void process (DspBaseObject& m, juce::AudioSampleBuffer& b, int numChannels = -1)
{
    std::array<float*, 16> channels {};

    for (int c = 0; c < b.getNumChannels(); ++c)
        channels[(size_t) c] = b.getWritePointer (c);

    m.processBlock (channels.data(), numChannels < 0 ? b.getNumChannels() : numChannels, b.getNumSamples());
}

float maxDifference (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b, int channel, int offset = 0)
{
    float d = 0.0f;

    for (int i = offset; i < a.getNumSamples(); ++i)
        d = juce::jmax (d, std::abs (a.getSample (channel, i) - b.getSample (channel, i - offset)));

    return d;
}

TEST (CoreDspFactory, ListsTheTwelveModulesAndComparesNamesExactly)
{
    CoreFactory core;
    const auto list = *core.factory->getModuleList().getArray();
    ASSERT_EQ (list.size(), 12);
    EXPECT_EQ (list.getFirst().toString(), "delay");
    EXPECT_EQ (list.getLast().toString(), "biquad");

    for (const auto& name : list)
        EXPECT_NE (core.create (name.toString().toRawUTF8()), nullptr) << name.toString();

    EXPECT_EQ (core.create ("Biquad"), nullptr);
    EXPECT_EQ (core.create ("nothing"), nullptr);
}

// Every module, prepared, processes mono and stereo blocks without allocating.
TEST (CoreDspFactory, NoModuleAllocatesWhileItProcesses)
{
    CoreFactory core;
    const auto list = core.factory->getModuleList();

    for (const auto& name : *list.getArray())
    {
        SCOPED_TRACE (name.toString());
        auto m = core.create (name.toString().toRawUTF8());
        m->prepareToPlay (44100.0, 512);

        for (int p = 0; p < m->getNumParameters(); ++p)
            m->setParameter (p, 0.3f);

        auto stereo = testSignal (512);
        auto mono = testSignal (512, 1);
        EXPECT_EQ (test::countAllocations ([&] {
                       process (*m, stereo);
                       process (*m, mono);
                   }),
                   0);
    }
}

//==============================================================================
TEST (CoreDspModules, BiquadModesFollowTheDependencysCoefficientsAtTheCurrentRate)
{
    CoreFactory core;
    auto untouched = core.create ("biquad");
    untouched->prepareToPlay (44100.0, 256);
    auto input = testSignal (256);
    auto out = input;
    process (*untouched, out);
    EXPECT_EQ (maxDifference (out, input, 0), 0.0f) << "no parameter set yet: unchanged";

    const double frequency = 1200.0, q = 2.0, gain = 1.8;
    const juce::IIRCoefficients expected[] = {
        juce::IIRCoefficients::makeLowPass (44100.0, frequency),
        juce::IIRCoefficients::makeHighPass (44100.0, frequency),
        juce::IIRCoefficients::makeLowShelf (44100.0, frequency, q, (float) gain),
        juce::IIRCoefficients::makeHighShelf (44100.0, frequency, q, (float) gain),
        juce::IIRCoefficients::makePeakFilter (44100.0, frequency, q, (float) gain),
    };

    auto filterWith = [&] (const juce::IIRCoefficients& c) {
        juce::IIRFilter f;
        f.setCoefficients (c);
        auto b = input;
        f.processSamples (b.getWritePointer (0), b.getNumSamples());
        return b;
    };

    for (int mode = 0; mode < 5; ++mode)
    {
        SCOPED_TRACE (mode);
        auto m = core.create ("biquad");
        m->prepareToPlay (44100.0, 256);
        m->setParameter (0, (float) frequency);
        m->setParameter (1, (float) q);
        m->setParameter (2, (float) gain);
        m->setParameter (3, (float) mode);
        auto b = input;
        process (*m, b);
        EXPECT_LT (maxDifference (b, filterWith (expected[mode]), 0), 1.0e-6f);
    }

    // An unknown mode keeps the coefficients it had; a new rate recomputes them.
    auto m = core.create ("biquad");
    m->prepareToPlay (44100.0, 256);
    m->setParameter (0, (float) frequency);
    m->setParameter (3, 7.0f);
    auto b = input;
    process (*m, b);
    EXPECT_LT (maxDifference (b, filterWith (expected[0]), 0), 1.0e-6f);

    auto sameAt96k = core.create ("biquad");
    sameAt96k->setParameter (0, (float) frequency);
    sameAt96k->prepareToPlay (96000.0, 256);
    b = input;
    process (*sameAt96k, b);
    EXPECT_LT (maxDifference (b, filterWith (juce::IIRCoefficients::makeLowPass (96000.0, frequency)), 0), 1.0e-6f);
}

TEST (CoreDspModules, AllpassStereoAndMidSide)
{
    CoreFactory core;

    // A coefficient of 2 would run away: the allpass uses 0.999.
    auto allpass = core.create ("allpass");
    allpass->prepareToPlay (44100.0, 256);
    allpass->setParameter (0, 2.0f);
    auto b = testSignal (256, 1);
    auto input = b;
    process (*allpass, b);
    float z = 0.0f, d = 0.0f;

    for (int i = 0; i < 256; ++i)
    {
        const float x = input.getSample (0, i);
        const float y = z - 0.999f * x;
        z = 0.999f * y + x;
        d = juce::jmax (d, std::abs (y - b.getSample (0, i)));
    }

    EXPECT_LT (d, 1.0e-6f);

    auto ms = core.create ("ms_encoder");
    ms->setParameter (0, 0.0f);
    b = testSignal (64);
    input = b;
    process (*ms, b);

    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < 2; ++c)
            EXPECT_FLOAT_EQ (b.getSample (c, i), 0.5f * (input.getSample (0, i) + input.getSample (1, i)));

    // Amount 0 and width 1: unity, three samples late; one channel is left alone.
    auto stereo = core.create ("stereo");
    stereo->prepareToPlay (44100.0, 256);
    stereo->setParameter (0, 1.0f);
    b = testSignal (256);
    input = b;
    process (*stereo, b);

    for (int c = 0; c < 2; ++c)
        EXPECT_LT (maxDifference (b, input, c, 3), 1.0e-6f);

    auto mono = testSignal (32, 1);
    auto monoInput = mono;
    process (*stereo, mono);
    EXPECT_EQ (maxDifference (mono, monoInput, 0), 0.0f);
}

bool allFinite (const juce::AudioSampleBuffer& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;

    return true;
}

// The largest magnitude of 20 blocks of the test signal through the module; a non-finite sample
// counts as 1e30.
float largestOutput (DspBaseObject& m)
{
    float largest = 0.0f;

    for (int block = 0; block < 20; ++block)
    {
        auto b = testSignal (256);
        process (m, b);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                largest = std::isfinite (b.getSample (c, i)) ? juce::jmax (largest, std::abs (b.getSample (c, i))) : 1.0e30f;
    }

    return largest;
}

// NaN or an infinity sent to any parameter of any module (a script's Math.sqrt (-1), a division
// by 0) is refused: the module sounds and reads back as its twin that never got it, through
// later blocks and a new preparation. A mode or delay time, which saturates to an integer, only
// has to stay finite. The rows without a value are the control.
TEST (CoreDspModules, ANonFiniteParameterIsRefusedAndKeepsTheLastSoundValue)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    CoreFactory core;
    const auto list = core.factory->getModuleList();
    juce::StringArray failures;

    for (const auto& id : *list.getArray())
    {
        const auto name = id.toString();
        const auto numParameters = core.create (name.toRawUTF8())->getNumParameters();

        for (int p = 0; p < numParameters; ++p)
        {
            const auto saturates = name == "delay" || (name == "biquad" && p == 3);
            // The noise's generator is seeded at random, so twins never sound alike.
            const auto comparable = ! saturates && name != "noise";

            for (const auto setting : { 0.3f, 0.7f })
            {
                for (const auto bad : std::initializer_list<std::optional<float>> { nan, inf, -inf, std::nullopt })
                {
                    const auto row = name + "." + juce::String (p) + "=" + (bad ? juce::String (*bad) : juce::String ("none")) + " after " + juce::String (setting);
                    auto hit = core.create (name.toRawUTF8()), twin = core.create (name.toRawUTF8());

                    for (auto* m : { hit.get(), twin.get() })
                    {
                        m->prepareToPlay (44100.0, 256);

                        for (int q = 0; q < numParameters; ++q)
                            m->setParameter (q, setting);
                    }

                    bool finite = true, alike = true;

                    for (int block = 0; block < 4; ++block)
                    {
                        if (block == 1 && bad)
                            hit->setParameter (p, *bad);

                        if (block == 3)
                        {
                            hit->prepareToPlay (44100.0, 256);
                            twin->prepareToPlay (44100.0, 256);
                        }

                        auto a = testSignal (256), b = testSignal (256);
                        process (*hit, a);
                        process (*twin, b);
                        finite = finite && allFinite (a);

                        for (int c = 0; c < 2; ++c)
                            alike = alike && maxDifference (a, b, c) == 0.0f;

                        for (int q = 0; q < numParameters; ++q)
                            alike = alike && hit->getParameter (q) == twin->getParameter (q);
                    }

                    if (! finite)
                        failures.add (row + " gives non-finite audio");

                    if (comparable && ! alike)
                        failures.add (row + " differs from its twin");
                }
            }
        }
    }

    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
}

// One non-finite input sample leaves no state behind: the blocks after it are finite again
// without a new preparation. The widener clears a channel that holds one, so that block is
// silent instead. The rows with a loud finite sample are the control.
TEST (CoreDspModules, ANonFiniteInputSampleLeavesNoStateBehind)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* module;
        std::vector<std::pair<int, float>> parameters;
        int numChannels;
        float sample;
    };

    const Case cases[] = {
        { "stereo", { { 1, 0.5f } }, 2, nan },
        { "stereo", { { 1, 0.5f } }, 2, inf },
        { "stereo", {}, 2, -inf },
        { "allpass", { { 0, 0.5f }, { 1, 0.3f } }, 2, nan },
        { "allpass", { { 0, 0.5f } }, 1, inf },
        { "biquad", { { 0, 1000.0f } }, 2, nan },
        { "biquad", { { 0, 1000.0f } }, 1, inf },
        { "smoother", { { 0, 50.0f } }, 2, nan },
        { "smoother", { { 0, 50.0f } }, 1, -inf },
        { "stereo", { { 1, 0.5f } }, 2, 0.9f },
        { "allpass", { { 0, 0.5f } }, 2, 0.9f },
        { "biquad", { { 0, 1000.0f } }, 2, 0.9f },
    };

    CoreFactory core;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.module) + " " + juce::String (c.numChannels) + " channels, " + juce::String (c.sample));
        auto m = core.create (c.module);
        m->prepareToPlay (44100.0, 256);

        for (const auto& [index, value] : c.parameters)
            m->setParameter (index, value);

        for (int block = 0; block < 4; ++block)
        {
            auto b = testSignal (256, c.numChannels);

            if (block == 0)
                for (int ch = 0; ch < c.numChannels; ++ch)
                    b.setSample (ch, 100 + ch, c.sample);

            process (*m, b);

            if (block > 0 || juce::String (c.module) == "stereo")
            {
                EXPECT_TRUE (allFinite (b)) << "block " << block;
            }
        }
    }
}

// A script prepares a module with any number: one that is no rate (NaN, an infinity) is refused,
// and one far past any real rate is taken without an out-of-range conversion. Once prepared at
// a real rate again, every module is heard. The real rate is the control.
TEST (CoreDspModules, APreparationAtARatePastAnyRealOneLeavesNoTrace)
{
    CoreFactory core;
    const auto list = core.factory->getModuleList();
    juce::StringArray failures;

    for (const auto& id : *list.getArray())
    {
        for (const auto rate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e300, 3.0e38, 44100.0 })
        {
            const auto row = id.toString() + " at " + juce::String (rate);
            juce::var module = core.factory->createModule (id.toString());
            auto* dsp = dynamic_cast<DspInstance*> (module.getObject());

            if (dsp == nullptr)
            {
                failures.add (row + " cannot be built");
                continue;
            }

            bool finite = true, heard = false;

            // Prepared, then again at the rate under test, then at a real rate.
            dsp->prepareToPlay (44100.0, 256);

            for (int block = 0; block < 4; ++block)
            {
                if (block == 0 || block == 2)
                    dsp->prepareToPlay (block == 0 ? rate : 44100.0, 256);

                // The biquad at 0.5 Hz would be too quiet to hear.
                if (block == 0)
                    for (int p = 0; p < dsp->getNumParameters(); ++p)
                        dsp->setParameter (p, id.toString() == "biquad" && p == 0 ? 5000.0f : 0.5f);

                auto b = testSignal (256);
                juce::Array<juce::var> channels { juce::var (new VariantBuffer (b.getWritePointer (0), 256)),
                                                  juce::var (new VariantBuffer (b.getWritePointer (1), 256)) };
                dsp->processBlock (channels);

                // The instance silences what is not finite, so a poisoned module shows as silence.
                for (const auto& channel : channels)
                    for (int i = 0; i < 256 && block == 3; ++i)
                    {
                        const auto x = (*VariantBuffer::getBuffer (channel))[i];
                        finite = finite && std::isfinite (x);
                        heard = heard || std::abs (x) > 1.0e-3f;
                    }
            }

            // The meter and the test module leave the audio as it is; it is heard all the same.
            if (! finite || ! heard)
                failures.add (row + " stays silent or non-finite");
        }
    }

    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
}

// A biquad set to what its coefficient functions do not take (a frequency past half the rate or
// at most 0, a Q or a gain of at most 0, a peak at the default gain of 0) neither runs away nor
// gives NaN. The last rows are the control.
TEST (CoreDspModules, ABiquadSetPastWhatItsFunctionsTakeStaysBounded)
{
    const std::vector<std::pair<int, float>> cases[] = {
        { { 3, 4.0f } },
        { { 0, 30000.0f } },
        { { 3, 1.0f }, { 0, 30000.0f } },
        { { 0, -100.0f } },
        { { 0, 0.0f }, { 3, 1.0f } },
        { { 3, 2.0f }, { 2, 2.0f }, { 1, 0.0f } },
        { { 3, 4.0f }, { 2, 2.0f }, { 1, -1.0f } },
        { { 3, 3.0f }, { 2, -1.0f } },
        { { 0, 1000.0f } },
        { { 3, 4.0f }, { 0, 1000.0f }, { 2, 2.0f } },
    };

    CoreFactory core;

    for (const auto& parameters : cases)
    {
        juce::String row;
        auto m = core.create ("biquad");
        m->prepareToPlay (44100.0, 256);

        for (const auto& [index, value] : parameters)
        {
            m->setParameter (index, value);
            row << index << "=" << value << " ";
        }

        // The signal peaks at 0.8; the shelf and the peak add 2 at most.
        EXPECT_LT (largestOutput (*m), 4.0f) << row;
    }
}

// A smoothing time below 0 means no smoothing, as 0 does: taken as it is, the one-pole's pole
// lies outside the unit circle and the output runs away. The positive times are the control.
TEST (CoreDspModules, ANegativeSmoothingTimeDoesNotRunAway)
{
    struct Case
    {
        const char* module;
        std::vector<std::pair<int, float>> parameters;
    };

    const Case cases[] = {
        { "smoother", { { 0, -10.0f } } },
        { "smoother", { { 0, -0.001f } } },
        { "smoothed_gainer", { { 2, 0.0f }, { 1, -10.0f } } },
        { "smoothed_gainer", { { 2, 0.0f }, { 1, -0.001f } } },
        { "smoother", { { 0, 10.0f } } },
        { "smoothed_gainer", { { 2, 0.0f }, { 1, 10.0f } } },
    };

    CoreFactory core;

    for (const auto& c : cases)
    {
        auto m = core.create (c.module);
        m->prepareToPlay (44100.0, 256);

        for (const auto& [index, value] : c.parameters)
            m->setParameter (index, value);

        EXPECT_LE (largestOutput (*m), 0.81f) << c.module << " at " << c.parameters.back().second << " ms";
    }
}

TEST (CoreDspModules, SmoothedGainerFadesInFast)
{
    CoreFactory core;
    auto gainer = core.create ("smoothed_gainer");
    gainer->prepareToPlay (44100.0, 16);
    juce::AudioSampleBuffer ones (1, 16);
    ones.clear();
    juce::FloatVectorOperations::fill (ones.getWritePointer (0), 1.0f, 16);
    process (*gainer, ones);
    EXPECT_FLOAT_EQ (ones.getSample (0, 0), 0.00999999f);
    EXPECT_GT (ones.getSample (0, 15), ones.getSample (0, 14));
}

// The delay writes the input of 100 samples before into its outputs, which scripts see as
// buffer constants; the channels stay, and a block beyond the prepared size stays in bounds.
TEST (CoreDspModules, DelayPublishesItsOutputsAndStaysInsideThem)
{
    CoreFactory core;
    juce::var module = core.factory->createModule ("delay");
    auto* dsp = dynamic_cast<DspInstance*> (module.getObject());
    ASSERT_NE (dsp, nullptr);
    dsp->prepareToPlay (44100.0, 512);
    dsp->setParameter (0, 100.0f);

    ASSERT_EQ (dsp->getNumModuleConstants(), 2);
    EXPECT_EQ (dsp->getConstantIdAt (0), "OutputLeft");
    auto* outLeft = VariantBuffer::getBuffer (dsp->getConstantAt (0));
    auto* outRight = VariantBuffer::getBuffer (dsp->getConstantAt (1));
    ASSERT_NE (outLeft, nullptr);
    ASSERT_NE (outRight, nullptr);
    ASSERT_EQ (outLeft->getSize(), 512);

    auto signal = testSignal (4096);
    juce::AudioSampleBuffer block (2, 512);

    for (int b = 0; b < 8; ++b)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, signal, c, b * 512, 512);

        juce::AudioSampleBuffer before (block);
        juce::Array<juce::var> channels { juce::var (new VariantBuffer (block.getWritePointer (0), 512)),
                                          juce::var (new VariantBuffer (block.getWritePointer (1), 512)) };
        dsp->processBlock (channels);
        EXPECT_EQ (maxDifference (block, before, 0), 0.0f);

        if (b >= 3)
            for (int i = 0; i < 512; ++i)
            {
                EXPECT_EQ ((*outLeft)[i], signal.getSample (0, b * 512 + i - 100));
                EXPECT_EQ ((*outRight)[i], signal.getSample (1, b * 512 + i - 100));
            }
    }

    auto line = core.create ("delay");
    line->prepareToPlay (44100.0, 64);
    auto large = testSignal (1024);
    process (*line, large);
    line->setParameter (0, 70000.0f);
    EXPECT_EQ (line->getParameter (0), 70000.0f);
}

//==============================================================================
// NaN, infinities and values past the int range become the nearest whole number of samples or
// mode, NaN none: a huge delay is the longest one, not no delay at all.
TEST (CoreDspModules, ParametersPastTheIntRangeTakeTheNearestInt)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    CoreFactory core;

    const std::pair<float, float> modes[] = { { nan, 0.0f }, { inf, 2147483648.0f }, { -inf, -2147483648.0f }, { 1.0e10f, 2147483648.0f }, { 2.0f, 2.0f } };

    for (const auto& [value, expected] : modes)
    {
        auto m = core.create ("biquad");
        m->setParameter (3, value);
        EXPECT_EQ (m->getParameter (3), expected) << value;
    }

    const std::pair<float, int> delays[] = { { nan, 0 }, { inf, 65535 }, { -inf, 0 }, { 1.0e10f, 65535 }, { 100.0f, 100 } };
    const auto signal = testSignal (2048);

    for (const auto& [value, samples] : delays)
    {
        juce::var module = core.factory->createModule ("delay");
        auto* dsp = dynamic_cast<DspInstance*> (module.getObject());
        ASSERT_NE (dsp, nullptr);
        dsp->prepareToPlay (44100.0, 512);
        dsp->setParameter (0, value);
        auto* out = VariantBuffer::getBuffer (dsp->getConstantAt (0));
        ASSERT_NE (out, nullptr);

        for (int start = 0; start < 2048; start += 512)
        {
            juce::AudioSampleBuffer block (2, 512);
            block.copyFrom (0, 0, signal, 0, start, 512);
            block.copyFrom (1, 0, signal, 1, start, 512);
            juce::Array<juce::var> channels { juce::var (new VariantBuffer (block.getWritePointer (0), 512)),
                                              juce::var (new VariantBuffer (block.getWritePointer (1), 512)) };
            dsp->processBlock (channels);
        }

        const auto source = 2047 - samples;
        EXPECT_EQ ((*out)[511], source >= 0 ? signal.getSample (0, source) : 0.0f) << value;
    }
}

TEST (CoreDspModules, SineAddsTheSameToleranceOnBothChannelsWithAnAmplitudeRamp)
{
    CoreFactory core;
    auto sine = core.create ("sine");
    sine->prepareToPlay (44100.0, 512);

    auto b = testSignal (512);
    auto input = b;
    process (*sine, b);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (b.getSample (c, i) - input.getSample (c, i), std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / 44100.0), 2.0e-6)
                << "channel " << c << ", sample " << i;

    sine->setParameter (3, 0.5f);
    juce::AudioSampleBuffer silence (1, 1024);
    silence.clear();
    process (*sine, silence);
    const double offset = 512.0;
    auto amplitudeAt = [&] (int i) { return silence.getSample (0, i) / std::sin (juce::MathConstants<double>::twoPi * 220.0 * (offset + i) / 44100.0); };
    EXPECT_NEAR (amplitudeAt (881 + 25), 0.5, 1.0e-4) << "the ramp is 881 steps long";
    EXPECT_GT (amplitudeAt (600), 0.6);
}

// Over minutes the phases stay exact: they wrap instead of losing precision.
TEST (CoreDspModules, GeneratorPhasesStayPreciseOverLongRuns)
{
    CoreFactory core;
    auto additive = core.create ("additive_synth");
    auto sine = core.create ("sine");
    additive->setParameter (0, 1.0f);
    sine->prepareToPlay (44100.0, 512);

    juce::AudioSampleBuffer b (1, 512);
    const int numBlocks = 20000;

    for (int n = 0; n < numBlocks; ++n)
    {
        b.clear();
        process (*additive, b);
    }

    double maxError = 0.0;

    for (int i = 0; i < 512; ++i)
    {
        const double expected = std::sin (std::fmod (0.03 * ((double) (numBlocks - 1) * 512.0 + i), juce::MathConstants<double>::twoPi));
        maxError = juce::jmax (maxError, std::abs (b.getSample (0, i) - expected));
    }

    EXPECT_LT (maxError, 1.0e-3);
}

TEST (CoreDspModules, NoisePeakMeterAndGlitchCreator)
{
    CoreFactory core;

    auto noise = core.create ("noise");
    noise->prepareToPlay (44100.0, 256);
    juce::AudioSampleBuffer mono (1, 256);
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 5.0f, 256);
    process (*noise, mono);
    EXPECT_LE (juce::FloatVectorOperations::findMaximum (mono.getReadPointer (0), 256), 1.0f) << "one channel is replaced";

    auto meter = core.create ("peak_meter");
    meter->prepareToPlay (44100.0, 512);
    juce::AudioSampleBuffer block (2, 512);
    block.clear();
    block.setSample (0, 10, -1.0f);
    process (*meter, block);
    EXPECT_EQ (meter->getParameter (5), 1.0f);
    block.clear();
    block.setSample (0, 10, 0.1f);
    process (*meter, block);
    EXPECT_FLOAT_EQ (meter->getParameter (5), 0.3f);
    EXPECT_EQ (meter->getParameter (7), 0.0f) << "RMS is off by default";

    // Without a logging instance the glitches never reach the audio.
    auto glitch = core.create ("glitch_creator");
    auto input = testSignal (512);

    for (int n = 0; n < 500; ++n)
    {
        auto b = input;
        process (*glitch, b);
        ASSERT_EQ (maxDifference (b, input, 0), 0.0f);
    }
}
} // namespace
