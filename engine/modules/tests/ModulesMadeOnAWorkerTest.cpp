#include "engine/data/WaveformBroadcaster.h"
#include "engine/modules/effects/fx/PolyshapeFX.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "tests/support/MadeOnAWorker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace norvo::test
{
namespace
{
/** A module a builder made on its own thread. The message thread follows it once it was made, as
    an editor does, and hears its index at the engine tick that serves what it asked for. */
using ModuleMadeOnAWorker = brindle::test::FollowedOnceMade;

// The player tells its sequence listeners at its updater's tick.
struct PlayerMadeOnAWorker : public ModuleMadeOnAWorker, public MidiPlayer::SequenceListener
{
    PlayerMadeOnAWorker (ProcessorModelHost& host, int i, brindle::test::Arrivals& a)
        : ModuleMadeOnAWorker (i, a), player (std::make_unique<MidiPlayer> (&host, "Player" + juce::String (i)))
    {
    }

    void follow() override
    {
        player->addSequenceListener (this);
        player->addSequence (new NorvoMidiSequence(), true);
    }

    void onSequenceLoaded (NorvoMidiSequence::Ptr) override { arrivals.arrive (index); }
    void onSequencesCleared() override {}

    std::unique_ptr<MidiPlayer> player;
};

// Without an edit, the shaper's refresh marks its waveform at the ticks and a display is told.
struct ShaperMadeOnAWorker : public ModuleMadeOnAWorker, public WaveformBroadcaster::Listener
{
    ShaperMadeOnAWorker (ProcessorModelHost& host, int i, brindle::test::Arrivals& a)
        : ModuleMadeOnAWorker (i, a), shaper (std::make_unique<PolyshapeFX> (&host, "Shaper" + juce::String (i), 4))
    {
    }

    ~ShaperMadeOnAWorker() override { shaper->removeWaveformListener (this); }

    void follow() override { shaper->addWaveformListener (this); }

    void waveformChanged (WaveformBroadcaster&) override
    {
        if (! told)
            arrivals.arrive (index);

        told = true;
    }

    bool told = false;
    std::unique_ptr<PolyshapeFX> shaper;
};

class ModulesMadeOnAWorkerTest : public ModulatorTest
{
};
} // namespace

// A builder makes modules on its own thread while the message thread ticks the engine updater: a
// tick carrying out a start posted from the timer base's constructor would reach a module's
// updater before its own parts were written.
TEST_F (ModulesMadeOnAWorkerTest, AreTickedOnlyOnceWhole)
{
    auto* updater = mc.getEngineUpdater();

    using Make = std::function<std::unique_ptr<ModuleMadeOnAWorker> (int, brindle::test::Arrivals&)>;
    const struct
    {
        const char* what;
        int count;
        Make make;
    } cases[] = {
        { "the MIDI player", 200, [&] (int i, brindle::test::Arrivals& a) { return std::make_unique<PlayerMadeOnAWorker> (mc, i, a); } },
        // Fewer: each waits for the waveform's own timer as well.
        { "the shaper's display refresh", 50, [&] (int i, brindle::test::Arrivals& a) { return std::make_unique<ShaperMadeOnAWorker> (mc, i, a); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (brindle::test::makeOnAWorkerAndFollowWhileTheMessageThreadTicks<ModuleMadeOnAWorker> (c.count, c.make, [&] { updater->timerCallback(); }),
                   brindle::test::eachIndexOnce (c.count));
    }
}
} // namespace norvo::test
