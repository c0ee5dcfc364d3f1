/*
 * Checks the AHDSR envelope sample by sample: it ticks the state of a voice and compares how long
 * each stage lasts and which level it reaches. The fixture puts the envelope into a synth's gain
 * chain. Its helper samplesIn both measures a stage and moves the voice out of it, so the tests
 * call it in the order the stages follow one another. Times are set in milliseconds and counted in
 * samples at 44.1 kHz, where 10 ms are 441.
 */
#include "engine/modules/tests/ModulatorTestSupport.h"

#include "engine/modules/modulators/AhdsrEnvelope.h"

#include <cmath>

using namespace norvo;
using namespace norvo::test;
using Stage = patchgraph::envelope::pimpl::ahdsr_base::State;

namespace
{
class AhdsrEnvelopeTest : public ModulatorTest
{
protected:
    AhdsrEnvelopeTest()
    {
        env = addModulator<AhdsrEnvelope> (synth->getGainChain(), ModulatorTypeIds::AHDSR, "AHDSR");
        env->setOutputBuffer (nullptr);
    }

    void set (int index, float value) { env->setAttribute (index, value, juce::dontSendNotification); }

    // Samples (counting the start) until the voice leaves the stage, or -1 within the limit.
    int samplesIn (int stage, int voice = 0, int limit = 3'000'000)
    {
        auto* s = env->getVoiceState (voice);

        // The check comes before the tick, so a voice that is already out of the stage gives 1.
        // The default limit of 3,000,000 leaves room for the longest attack used here, 30000 ms or
        // 1,323,000 samples.
        for (int n = 1; n <= limit; ++n)
        {
            if (s->state != stage)
                return n;

            s->tick();
        }

        return -1;
    }

    AhdsrEnvelope* env = nullptr;
};
} // namespace

TEST_F (AhdsrEnvelopeTest, TheAttackReachesItsLevelAfterItsTimeForEveryCurve)
{
    set (AhdsrEnvelope::Sustain, -12.0f);
    set (AhdsrEnvelope::Attack, 10.0f);
    const double n = 10.0 * sampleRate / 1000.0;

    for (float curve : { 0.0f, 0.5f, 1.0f, 0.495f, 0.505f })
    {
        set (AhdsrEnvelope::AttackCurve, curve);
        env->reset (0);
        env->startVoice (0);

        // The recursion from 0 against its closed form L (B^(k/n) - 1) / (B - 1).
        const double b = env->getAttackBase();
        auto* s = env->getVoiceState (0);

        // For a base close to 1 the closed form divides one difference near zero by another, so
        // only the length and the end level are checked then.
        if (std::abs (b - 1.0) > 0.01)
        {
            for (int k : { 100, 300 })
            {
                env->reset (0);
                env->startVoice (0);

                // The start counts as the first sample, so k samples take k - 1 ticks. With a base
                // of 100, k = 100 of 441 gives (2.84 - 1) / 99, about 0.019.
                for (int i = 1; i < k; ++i)
                    s->tick();

                EXPECT_NEAR (s->value, (std::pow (b, k / n) - 1.0) / (b - 1.0), 2e-3) << curve << " " << k;
            }

            // The check above left the voice part way through its attack; it starts over so that
            // samplesIn counts the whole stage.
            env->reset (0);
            env->startVoice (0);
        }

        const int length = samplesIn (Stage::Attack);
        EXPECT_NEAR (length, n, 2.0) << curve;
        EXPECT_FLOAT_EQ (s->value, 1.0f) << curve;
    }

    for (auto [curve, base] : { std::pair { 0.0f, 0.01f }, { 0.5f, 1.2f }, { 1.0f, 100.0f } })
    {
        set (AhdsrEnvelope::AttackCurve, curve);
        EXPECT_FLOAT_EQ (env->getAttackBase(), base);
    }
}

TEST_F (AhdsrEnvelopeTest, HoldDecaySustainAndReleaseFollowTheirTimes)
{
    set (AhdsrEnvelope::Attack, 0.0f);
    set (AhdsrEnvelope::Hold, 10.0f);
    set (AhdsrEnvelope::Sustain, -6.0f);
    env->startVoice (0);
    auto* s = env->getVoiceState (0);
    // An attack time of 0 puts the voice into the hold stage at its start, so there is no attack
    // to step through first.
    EXPECT_EQ (s->state, Stage::Hold);
    EXPECT_EQ (samplesIn (Stage::Hold), 441);

    ASSERT_NE (samplesIn (Stage::Decay), -1);
    EXPECT_NEAR (s->value, std::pow (10.0f, -6.0f / 20.0f), 0.001f);
    EXPECT_EQ (s->state, Stage::Sustain);

    // A sustaining voice ramps to a new level over one block.
    set (AhdsrEnvelope::Sustain, -100.0f);
    env->setVoiceBeingRendered (0);
    // The ramp from 0.501 to silence is half done at sample 50 of 100, at about 0.251. A sustain
    // of -100 dB counts as exactly 0.
    env->calculateBlock (0, 100);
    EXPECT_NEAR (env->getOutputBuffer()[50], 0.5f * std::pow (10.0f, -6.0f / 20.0f), 1e-3f);
    EXPECT_EQ (s->value, 0.0f);

    // From full level the release falls below 0.001 where its closed form says.
    set (AhdsrEnvelope::Sustain, 0.0f);
    env->calculateBlock (0, 100);
    ASSERT_EQ (s->value, 1.0f);
    env->stopVoice (0);
    // The release heads for -r, not for 0, which makes it cross 0 after n samples; solving the
    // curve for 0.001 gives the expected count. With a curve of 1, r is 0.0001 and the voice ends
    // after about 0.74 * 882 = 652 samples.
    const double r = std::max (1e-7, 1e-4 * env->getAttribute (AhdsrEnvelope::DecayCurve)), n = 20.0 * sampleRate / 1000.0;
    EXPECT_NEAR (samplesIn (Stage::Release), n * std::log ((1.0 + r) / (0.001 + r)) / std::log ((1.0 + r) / r), 2.0);
    EXPECT_FALSE (env->isPlaying (0));
}

TEST_F (AhdsrEnvelopeTest, ASilentSustainEndsTheVoiceWhileHeld)
{
    set (AhdsrEnvelope::Sustain, -100.0f);
    set (AhdsrEnvelope::Decay, 50.0f);
    env->startVoice (0);
    ASSERT_NE (samplesIn (Stage::Attack), -1);
    ASSERT_NE (samplesIn (Stage::Hold), -1);
    ASSERT_NE (samplesIn (Stage::Decay), -1);
    // No note-off was sent: the decay into silence ends the voice by itself, as a sustain at level
    // 0 would keep a soundless voice busy until the key is let go.
    EXPECT_FALSE (env->isPlaying (0));
}

TEST_F (AhdsrEnvelopeTest, NoConfigurationLeavesAVoiceHanging)
{
    struct Case
    {
        float attack, attackLevel, curve, sustain;
    };

    const Case cases[] = { { 0.5f, 6.0f, 0.5f, 0.0f },  // above 0 dB with an instant attack
                           { 0.5f, -6.0f, 0.5f, 0.0f }, // instant attack below the sustain
                           { 30000.0f, 0.0f, 0.495f, -6.0f },
                           { 30000.0f, 0.0f, 0.505f, -6.0f },
                           { 30000.0f, 0.0f, 0.4951f, -6.0f },
                           { 0.0f, 12.0f, 0.0f, -100.0f } };

    for (const auto& c : cases)
    {
        set (AhdsrEnvelope::Attack, c.attack);
        set (AhdsrEnvelope::AttackLevel, c.attackLevel);
        set (AhdsrEnvelope::AttackCurve, c.curve);
        set (AhdsrEnvelope::Sustain, c.sustain);
        env->reset (0);
        env->startVoice (0);

        const int attackLength = samplesIn (Stage::Attack);
        EXPECT_NE (attackLength, -1) << c.attack << " " << c.attackLevel << " " << c.curve;
        // An attack of 0.5 ms is 22 whole samples, so it may take up to 24; the margin covers the
        // counted start and rounding.
        EXPECT_LE (attackLength, (int) (c.attack * sampleRate / 1000.0) + 2);

        env->stopVoice (0);
        EXPECT_NE (samplesIn (Stage::Release), -1);
        EXPECT_FALSE (env->isPlaying (0));
    }
}

TEST_F (AhdsrEnvelopeTest, MonophonicVoicesShareOneRetriggeredState)
{
    set (EnvelopeModulator::Monophonic, 1.0f);
    set (AhdsrEnvelope::Attack, 10.0f);
    const auto noteOn = [this] (int n) { env->handleNorvoEvent (NorvoEvent (NorvoEvent::Type::NoteOn, (juce::uint8) n, 100)); };
    const auto noteOff = [this] (int n) { env->handleNorvoEvent (NorvoEvent (NorvoEvent::Type::NoteOff, (juce::uint8) n, 0)); };
    // Index -1 gives the state that all voices share in monophonic mode, so it follows voice 0 and
    // voice 1 alike.
    auto* s = env->getVoiceState (-1);

    noteOn (60);
    env->startVoice (0);
    for (int i = 0; i < 100; ++i)
        s->tick();

    const float reached = s->value;
    noteOn (62);
    env->startVoice (1);
    EXPECT_EQ (s->state, Stage::Attack); // retriggered from where it was
    EXPECT_GE (s->value, reached);
    EXPECT_TRUE (env->isPlaying (7));

    // Key 62 is still held, so the first note-off must not release the shared state.
    noteOff (60);
    EXPECT_NE (s->state, Stage::Release);
    noteOff (62);
    EXPECT_EQ (s->state, Stage::Release);
}

TEST_F (AhdsrEnvelopeTest, AttributesClampAndRoundTrip)
{
    struct Case
    {
        int index;
        float value, expected;
    };

    const Case cases[] = { { AhdsrEnvelope::Attack, -5.0f, 0.0f },
                           { AhdsrEnvelope::Attack, 1e9f, 30000.0f },
                           { AhdsrEnvelope::Decay, 0.0f, 1.0f },
                           { AhdsrEnvelope::Release, std::numeric_limits<float>::quiet_NaN(), 1.0f },
                           { AhdsrEnvelope::Sustain, 12.0f, 0.0f },
                           { AhdsrEnvelope::AttackLevel, -120.0f, -100.0f },
                           { AhdsrEnvelope::AttackCurve, 2.0f, 1.0f },
                           { AhdsrEnvelope::EcoMode, 0.0f, 1.0f } };

    for (const auto& c : cases)
    {
        set (c.index, c.value);
        EXPECT_FLOAT_EQ (env->getAttribute (c.index), c.expected) << c.index << " " << c.value;
    }

    set (AhdsrEnvelope::Sustain, -12.0f);
    roundTrip (synth->getGainChain(), *env, "AHDSR2");

    // Missing curves are 1; the display buffer shows the values as last set.
    juce::ValueTree bare ("Processor");
    env->restoreFromValueTree (bare);
    EXPECT_EQ (env->getAttribute (AhdsrEnvelope::AttackCurve), 1.0f);
    // The cases above left Attack at its limit of 30000; reading 20 shows that a missing property
    // is replaced and does not keep the old value.
    EXPECT_EQ (env->getAttribute (AhdsrEnvelope::Attack), 20.0f);
    EXPECT_EQ (env->getDisplayParameter (1), 0.0f);
    ASSERT_NE (env->getDisplayBuffer(), nullptr);
    EXPECT_EQ (env->getDisplayBuffer()->getPropertyObject()->getClassIndex(), 2002);
}
