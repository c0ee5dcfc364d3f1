#include "engine/modules/effects/fx/FxKeys.h"
#include "engine/modules/effects/fx/MidiMetronome.h"
#include "engine/modules/tests/MasterFxFixture.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
float decayAt (int samples) { return std::pow (0.9988f, (float) samples); }

// A silent module that reports a scripted position, as a MIDI player would.
class TestPlayer : public MasterEffectProcessor, public MetronomePlayer
{
public:
    TestPlayer (ProcessorModelHost* host, const juce::String& id) : MasterEffectProcessor (host, id)
    {
        finaliseEffectConstruction();
    }

    juce::Identifier getType() const override { return "TestPlayerFX"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioSampleBuffer&, int, int) override {}

    Position getMetronomePosition() const override { return position; }

    Position position;
};

class MidiMetronomeTest : public MasterFxFixture
{
protected:
    MidiMetronomeTest()
        : player (*add (new TestPlayer (&mc, "Player"))), metronome (*add (new MidiMetronome (&mc, "Metronome")))
    {
        mc.prepareToPlay (rate, block);
        player.position = { true, true, 0.0, 12.0, 3.0, 4.0 }; // four bars of 3/4
        metronome.connectToPlayer ("Player");
        set (MidiMetronome::Enabled, 1.0f);
        set (MidiMetronome::NoiseAmount, 0.0f);
    }

    void set (int index, float value) { metronome.setAttribute (index, value, juce::dontSendNotification); }

    // One silent block with the player at the given beat.
    juce::AudioSampleBuffer blockAtBeat (double beat, int channels = 2)
    {
        player.position.playbackPosition = beat / 12.0;
        juce::AudioSampleBuffer b (channels, block);
        b.clear();
        process (b);
        return b;
    }

    TestPlayer& player;
    MidiMetronome& metronome;
};
} // namespace

TEST_F (MidiMetronomeTest, ThreeFourAccentsEveryThirdBeat)
{
    ASSERT_EQ (metronome.getConnectedPlayer(), &player);

    // A new metronome clicks at -12 dB.
    const auto volume = juce::Decibels::decibelsToGain (metronome.getAttribute (MidiMetronome::Volume));
    EXPECT_FLOAT_EQ (metronome.getAttribute (MidiMetronome::Volume), -12.0f);

    for (int beat = 0; beat < 8; ++beat)
    {
        const auto b = blockAtBeat (beat + 0.01);
        const auto step = std::asin (b.getSample (0, 1) / (volume * decayAt (2)));
        SCOPED_TRACE (beat);
        EXPECT_NEAR (step, beat % 3 == 0 ? 0.2 : 0.1, 1.0e-4);
        EXPECT_EQ (b.getSample (1, 1), b.getSample (0, 1));
    }
}

TEST_F (MidiMetronomeTest, StoppedPlayerBypassAndDisconnectionSilenceIt)
{
    blockAtBeat (0.01);
    player.position.playing = false;
    EXPECT_EQ (blockAtBeat (0.5).getMagnitude (0, 0, block), 0.0f);

    player.position.playing = true;
    EXPECT_GT (blockAtBeat (0.6).getMagnitude (0, 0, block), 0.0f); // a restart clicks again

    metronome.setBypassed (true);

    for (int k = 0; k < 20; ++k)
        blockAtBeat (1.01 + k * 0.01); // the bypass ramp runs out

    EXPECT_EQ (blockAtBeat (2.01).getMagnitude (0, 0, block), 0.0f);
    metronome.setBypassed (false);

    metronome.connectToPlayer ("Metronome"); // not a player
    EXPECT_EQ (metronome.getConnectedPlayer(), nullptr);
    EXPECT_EQ (blockAtBeat (3.01).getMagnitude (0, 0, block), 0.0f);
}

TEST_F (MidiMetronomeTest, NoiseIsCentredAndMonoBuffersKeepOneChannel)
{
    set (MidiMetronome::NoiseAmount, 1.0f);
    const auto b = blockAtBeat (0.01);
    double sum = 0.0, energy = 0.0;

    for (int i = 0; i < block; ++i)
    {
        sum += b.getSample (0, i);
        energy += std::abs (b.getSample (0, i));
    }

    EXPECT_GT (energy, 0.0);
    EXPECT_LT (std::abs (sum), energy * 0.2);

    player.position.playbackPosition = 1.01 / 12.0;
    juce::AudioSampleBuffer mono (1, block);
    mono.clear();
    metronome.applyEffect (mono, 0, block);
    EXPECT_GT (mono.getMagnitude (0, 0, block), 0.0f);
}

TEST_F (MidiMetronomeTest, StateRoundTripsWithItsPlayer)
{
    set (MidiMetronome::Volume, -6.0f);
    set (MidiMetronome::Volume, std::nanf (""));
    const auto tree = metronome.exportAsValueTree();
    EXPECT_EQ (tree[FxKeys::PlayerID].toString(), "Player");

    MidiMetronome copy (&mc, "Copy");
    copy.restoreFromValueTree (tree);
    EXPECT_EQ (copy.getConnectedPlayer(), &player);
    EXPECT_NEAR (copy.getAttribute (MidiMetronome::Volume), -6.0f, 1.0e-4f);
    EXPECT_EQ (copy.getAttribute (MidiMetronome::Enabled), 1.0f);
    EXPECT_EQ (copy.getAttribute (MidiMetronome::NoiseAmount), 0.0f);

    auto unknown = tree.createCopy();
    unknown.setProperty (FxKeys::PlayerID, "Nobody", nullptr);
    copy.restoreFromValueTree (unknown);
    EXPECT_EQ (copy.getConnectedPlayer(), nullptr);
}

// A sequence longer than an int counts beats (a script may give it any number of bars) clicks
// on each new beat as a short one does; a length that is not a number clicks on none. The first
// row is the control.
TEST_F (MidiMetronomeTest, ABeatPastTheIntRangeClicksAndALengthThatIsNotANumberDoesNot)
{
    struct Case
    {
        double lengthInQuarters, firstBeat;
        bool clicks;
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();

    for (const auto c : { Case { 12.0, 4.0, true }, Case { 4.0e12, 3.0e12, true }, Case { nan, 0.0, false },
                          Case { std::numeric_limits<double>::infinity(), 0.0, false } })
    {
        SCOPED_TRACE (c.lengthInQuarters);
        player.position.playing = false;
        blockAtBeat (0.5); // the click of the row before ends
        player.position.playing = true;
        player.position.lengthInQuarters = c.lengthInQuarters;

        for (int k = 0; k < 2; ++k)
        {
            // The quarter is the beat in 3/4: one block on each of two beats in a row.
            player.position.playbackPosition = (c.firstBeat + k + 0.01) / c.lengthInQuarters;
            juce::AudioSampleBuffer b (2, block);
            b.clear();
            process (b);

            SCOPED_TRACE (k);
            EXPECT_EQ (b.getMagnitude (0, 0, 8) > 0.0f, c.clicks);
            EXPECT_TRUE (std::isfinite (b.getMagnitude (0, 0, block)));
        }
    }
}

// An editor moves the volume and the noise while the metronome clicks and ends on silence: once
// the click that sounds has taken the last volume, the block stays as it came in.
TEST_F (MidiMetronomeTest, SetOnAnotherThreadWhileTheAudioRunsRendersTheLastSettings)
{
    expectTheLastRoundReachesTheSignal ([this] (int round) {
        set (MidiMetronome::Volume, round == 0 ? -100.0f : -(float) (round % 40));
        set (MidiMetronome::NoiseAmount, round == 0 ? 0.0f : (float) (round % 3) * 0.5f);
    });
}
