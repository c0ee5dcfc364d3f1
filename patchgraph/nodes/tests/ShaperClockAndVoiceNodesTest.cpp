/*
 * Checks a table shaper, two nodes that end voices and a clock ramp by driving them directly and
 * comparing the results with numbers worked out by hand. Small contexts play the host: one binds a
 * node to a table, one records the resets a voice handler passes on, one supplies a tempo. Specs
 * carry a pointer to the context's handler, so a context is declared before the nodes prepared
 * with it. A voice index or transport state is chosen after preparation and before the block it
 * applies to. Results are read from the table's display value, the recorded resets, the buffer or
 * the modulation output.
 */
#include "patchgraph/nodes/core/ClockRamp.h"
#include "patchgraph/nodes/core/TableShaper.h"
#include "patchgraph/nodes/envelope/VoiceManager.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <limits>
#include <thread>

namespace patchgraph::test
{
namespace
{
using Event = norvo::NorvoEvent;

/** A table of any length, as other table kinds bind one. */
struct ShortTable : public norvo::Table
{
    explicit ShortTable (int size) : values ((size_t) size) {}
    int getTableSize() const override { return (int) values.size(); }
    const float* getReadPointer() const override { return values.data(); }
    float* getWritePointer() override { return values.data(); }
    std::vector<float> values;
};

// Keeps a node bound to one table at slot 0. The table is held by reference and has to outlive the
// shaper; the tests declare the table first, so it is destroyed last.
struct BoundShaper
{
    explicit BoundShaper (norvo::Table& t) : table (t) { node.setExternalData (plexo::ExternalData (&t), 0); }

    /** The display position after one frame of x, or the one before when nothing was posted. */
    float shape (float x)
    {
        // Channel 0 stays at 0 and x goes into channel 1, so the value read back has to come from
        // the last channel of the frame.
        float frame[2] = { 0.0f, x };
        FrameData f (frame, 2);
        node.processFrame (f);
        EXPECT_EQ (frame[1], x) << "the signal passes unchanged";
        return table.getLastDisplayValue();
    }

    norvo::Table& table;
    core::table node;
};

// Squares over the 512 entries; the expected values are the lookup worked out by hand in
// double precision (a = |x|, e = 512a, entries e and e + 1 interpolated, times a).
TEST (TableShaperTest, ShowsTheMagnitudeLookedUpAndScaledOnBothSides)
{
    norvo::SampleLookupTable t;

    for (int i = 0; i < 512; ++i)
        t.getWritePointer()[i] = std::pow (i / 511.0f, 2.0f);

    BoundShaper s (t);

    // For 0.3, e is 153.6, so the lookup lies 0.6 of the way from 153² / 511² to 154² / 511²,
    // about 0.09035, and times 0.3 that is 0.02711. At 0.999, e is 511.49 and there is no entry
    // 512, so the last entry, 1, is used and the result is the input itself. 2.0 takes the same
    // entry but is scaled by its full magnitude.
    const struct
    {
        float x;
        double expected;
    } cases[] = { { 0.3f, 0.027106054281348487 }, { -0.3f, 0.027106054281348487 }, { 0.5f, 0.1254897154958812 }, { -0.5f, 0.1254897154958812 }, { 0.999f, 0.999 }, { 2.0f, 2.0 }, { 0.0f, 0.0 } };

    for (const auto& c : cases)
        EXPECT_NEAR (s.shape (c.x), c.expected, 2.0e-6) << c.x;

    // A block shows its last sample of its last channel.
    TestBlock b (2, 16);
    b.buffer.setSample (1, 15, -0.5f);
    auto d = b.data();
    s.node.process (d);
    EXPECT_NEAR (t.getLastDisplayValue(), 0.1254897154958812, 2.0e-6);
}

TEST (TableShaperTest, ReadsOnlyTheEntriesATableHasAndTheCurveFromBeforeWhileItIsEdited)
{
    ShortTable t (100);

    for (int i = 0; i < 100; ++i)
        t.values[(size_t) i] = i / 99.0f;

    BoundShaper s (t);
    // The index still runs over 512 steps although only 100 entries exist: 0.1 gives e = 51.2, a
    // curve value of 51.2 / 99 = 0.51717 and a result of 0.051717. 0.5 gives e = 256, past the
    // end, so the last entry, 1, is used instead of memory beyond the table.
    EXPECT_NEAR (s.shape (0.1f), 0.05171717171717172, 2.0e-6);
    EXPECT_NEAR (s.shape (0.5f), 0.5, 2.0e-6);

    // A writer on another thread is inside an edit that set every entry to 1: the call shows
    // the lookup through the curve from before, without a lock waited for or an allocation.
    std::atomic<bool> holding { false }, release { false };
    // The scope object keeps the edit open until release is set. holding is raised only after the
    // fill, so the shaper call below meets a table whose entries have already changed.
    std::thread writer ([&] {
        const norvo::Table::ValueWriteScope ws (t);
        std::fill (t.values.begin(), t.values.end(), 1.0f);
        holding = true;
        while (! release.load())
            std::this_thread::yield();
    });

    while (! holding.load())
        std::this_thread::yield();

    float during = 0.0f;
    int locks = 0, allocations = 0;
    // The counters are nested so that a single call to shape is measured for both locks and
    // allocations.
    locks = norvo::test::countLocks ([&] { allocations = norvo::test::countAllocations ([&] { during = s.shape (0.1f); }); });
    // The writer is let go and joined before the checks; destroying a std::thread that is still
    // joinable would end the process.
    release = true;
    writer.join();

    EXPECT_NEAR (during, 0.05171717171717172, 2.0e-6);
    EXPECT_LE (locks, 0);
    EXPECT_EQ (allocations, 0);
    // With the entries at 1 the lookup gives 1 and only the scaling is left: 1 × 0.1.
    EXPECT_NEAR (s.shape (0.1f), 0.1, 2.0e-6) << "the edit's curve once it is done";

    // An unbound node and a reset: 0 once through the modulation output.
    core::table unbound;
    float frame = 0.7f;
    FrameData f (&frame, 1);
    unbound.processFrame (f);
    // Starting at -1 lets a real 0 from the node be told from a variable that was never written.
    double v = -1.0;
    EXPECT_FALSE (unbound.handleModulation (v));
    unbound.reset();
    EXPECT_TRUE (unbound.handleModulation (v));
    EXPECT_EQ (v, 0.0);
    EXPECT_FALSE (unbound.handleModulation (v));
}

//==============================================================================
/** Records the resets a node asks for. */
struct RecordingResetter : public plexo::Types::VoiceResetter
{
    void onVoiceReset (bool all, int voice) override { calls.push_back ({ all, voice }); }
    int getNumActiveVoices() const override { return 0; }
    bool needsTail() const override { return false; }
    std::vector<std::pair<bool, int>> calls;
};

// The constructor body runs after both members are built, so the recorder exists when the handler
// receives its address. Setting the handler's voice index plays the part of rendering that voice.
struct VoiceContext
{
    VoiceContext() { handler.setVoiceResetter (&resetter); }

    ProcessSpecs specs() { return { 44100.0, 512, 1, &handler }; }

    plexo::Types::PolyHandler handler { true };
    RecordingResetter resetter;
};

TEST (VoiceManagerTest, KillVoiceBelowAHalfEndsTheRenderedVoiceOnly)
{
    VoiceContext c;
    envelope::voice_manager m;

    // Before its first preparation the node has no handler to ask.
    m.setKillVoice (0.0);
    m.prepare (c.specs());

    // 0.49 and 0.5 mark the edge: a kill needs a value strictly below 0.5. NaN compares false with
    // everything and so counts as no request, and at index -1 there is no rendered voice to end.
    // The false in a pair says that a single voice is meant, not all of them.
    const struct
    {
        int voice;
        double value;
        std::vector<std::pair<bool, int>> expected;
    } cases[] = { { 7, 0.0, { { false, 7 } } }, { 7, 0.49, { { false, 7 } } }, { 7, 1.0, {} }, { 7, 0.5, {} }, { 3, std::nan (""), {} }, { -1, 0.0, {} } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.voice);
        c.resetter.calls.clear();
        c.handler.setVoiceIndex (k.voice);
        m.setKillVoice (k.value);
        EXPECT_EQ (c.resetter.calls, k.expected) << k.value;
    }

    c.handler.setVoiceIndex (7);
    c.resetter.calls.clear();
    m.setKillVoice (0.0);
    // The same value set twice asks twice: the node acts on being set, not on a change of value.
    m.setKillVoice (0.0);
    EXPECT_EQ (c.resetter.calls.size(), 2u);

    // A resetter that is gone hears nothing.
    c.handler.setVoiceResetter (nullptr);
    m.setKillVoice (0.0);
    EXPECT_EQ (c.resetter.calls.size(), 2u);
}

TEST (SilentKillerTest, EndsAReleasedVoiceOnItsFirstBlockAtOrBelowTheThreshold)
{
    // -90 dB is 10^(-90 / 20), about 3.16228e-5, so 3.1622e-5 lies just under it and 4.0e-5 above.
    // -100 dB is 1.0e-5, which puts 0.9e-5 under and 2.0e-5 over.
    const struct
    {
        const char* name;
        double thresholdDb;
        float level;
        bool ends;
    } cases[] = { { "at -90 dB", -90.0, 3.1622e-5f, true }, { "above -90 dB", -90.0, 4.0e-5f, false }, { "default, quiet", -100.0, 0.9e-5f, true }, { "default, between -100 and -90 dB", -100.0, 2.0e-5f, false }, { "silence", -120.0, 0.0f, true }, { "NaN threshold is the default", std::nan (""), 0.9e-5f, true } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        VoiceContext c;
        envelope::silent_killer<256> s;
        s.setActive (1.0);
        s.setThreshold (k.thresholdDb);
        s.prepare (c.specs());
        c.handler.setVoiceIndex (7);

        Event on (Event::Type::NoteOn, 60, 100), off (Event::Type::NoteOff, 60, 0);
        s.handleEvent (on);

        TestBlock quiet (2, 64);
        // One negative sample in the second channel carries the level, so the node has to look at
        // magnitudes and at both channels; otherwise the rows that must keep the voice would end
        // it.
        quiet.buffer.setSample (1, 40, -k.level);
        auto d = quiet.data();

        // The same block is processed twice with only the note-off between, so the release is what
        // allows the reset.
        s.process (d);
        EXPECT_TRUE (c.resetter.calls.empty()) << "a held note is never ended";

        s.handleEvent (off);
        s.process (d);
        EXPECT_EQ (c.resetter.calls.size(), k.ends ? 1u : 0u);

        if (k.ends)
        {
            EXPECT_EQ (c.resetter.calls[0], std::make_pair (false, 7));
        }
    }
}

TEST (SilentKillerTest, AVoiceWithoutANoteIsReleasedAndInactiveOrFrameProcessedEndsNothing)
{
    VoiceContext c;
    envelope::silent_killer<256> s;
    s.setActive (1.0);
    s.setThreshold (-100.0);
    s.prepare (c.specs());

    TestBlock silent (1, 32);
    auto d = silent.data();
    // No note-on has reached voice 3, so it counts as released and its first silent block ends it.
    c.handler.setVoiceIndex (3);
    s.process (d);
    EXPECT_EQ (c.resetter.calls, (std::vector<std::pair<bool, int>> { { false, 3 } }));

    s.setActive (0.0);
    s.process (d);
    EXPECT_EQ (c.resetter.calls.size(), 1u);

    // Outside voices (-1) the note flag of voice 0 is written and read, and -1 ends nothing.
    s.setActive (1.0);
    c.handler.setVoiceIndex (-1);
    Event on (Event::Type::NoteOn, 60, 100);
    s.handleEvent (on);
    // Voice 0 gets a silent block without a note-on of its own. Had the event at -1 been dropped,
    // the voice would be ended like voice 3 above and the count would be 2.
    c.handler.setVoiceIndex (0);
    s.process (d);
    EXPECT_EQ (c.resetter.calls.size(), 1u) << "voice 0 holds the note set outside voices";
}

//==============================================================================
struct ClockContext
{
    ClockContext() { handler.setTempoSyncer (&syncer); }

    ProcessSpecs specs (double rate) { return { rate, 512, 1, &handler }; }

    plexo::Types::DllBoundaryTempoSyncer syncer;
    plexo::Types::PolyHandler handler { false };
};

TEST (ClockRampTest, StepsByTheTempoAndNoteValueAtTheRateOfItsLastPreparation)
{
    // The increment is bpm / (60 × rate) quarters per sample: 120 / (60 × 44100) = 1 / 22050. The
    // periods follow from note value and multiplier: a whole note is 4 quarters, times 4 makes 16,
    // hence 1 / 16, while an eighth triplet fits 3 times into a quarter.
    const struct
    {
        const char* name;
        double bpm;
        int tempoIndex;
        double multiplier, rate, increment, periods;
    } cases[] = { { "120 bpm 1/4 at 44.1 kHz", 120.0, 5, 1.0, 44100.0, 1.0 / 22050.0, 1.0 },
                  { "1/1 times 4", 120.0, 0, 4.0, 44100.0, 1.0 / 22050.0, 1.0 / 16.0 },
                  { "tempo 0 is 120 bpm", 0.0, 5, 1.0, 44100.0, 1.0 / 22050.0, 1.0 },
                  { "a negative tempo is 120 bpm", -90.0, 5, 1.0, 44100.0, 1.0 / 22050.0, 1.0 },
                  { "a NaN tempo is 120 bpm", std::numeric_limits<double>::quiet_NaN(), 5, 1.0, 44100.0, 1.0 / 22050.0, 1.0 },
                  { "1/8T at 90 bpm and 48 kHz", 90.0, 9, 1.0, 48000.0, 90.0 / (60.0 * 48000.0), 3.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClockContext ctx;
        ctx.syncer.bpm = c.bpm;
        core::clock_ramp<1> r;
        r.setTempo (c.tempoIndex);
        r.setMultiplier (c.multiplier);
        r.prepare (ctx.specs (c.rate));
        EXPECT_NEAR (r.getQuarterIncrement(), c.increment, 1.0e-15);
        EXPECT_NEAR (r.getPeriodsPerQuarter(), c.periods, 1.0e-6);
    }

    // A second preparation at another rate takes effect at once.
    ClockContext ctx;
    core::clock_ramp<256> r;
    r.prepare (ctx.specs (44100.0));
    r.prepare (ctx.specs (48000.0));
    EXPECT_NEAR (r.getQuarterIncrement(), 1.0 / 24000.0, 1.0e-15);
    // Preparing twice must leave a single registration with the syncer.
    EXPECT_EQ (ctx.syncer.getNumListeners(), 1);

    // Without a tempo syncer the node still counts at 120 bpm once its transport runs.
    core::clock_ramp<1> alone;
    alone.prepare ({ 44100.0, 512, 1, nullptr });
    EXPECT_NEAR (alone.getQuarterIncrement(), 1.0 / 22050.0, 1.0e-15);
}

TEST (ClockRampTest, FollowsTheSongPositionWhilePlayingAndGivesItsInactiveChoiceWhenStopped)
{
    ClockContext ctx;
    core::clock_ramp<1> r;
    r.setAddToSignal (1.0);
    r.setUpdateMode (1.0);
    r.prepare (ctx.specs (44100.0));

    // Started at song position 2.25: one step is taken before the first value.
    r.onTransportChange (true, 2.25);
    TestBlock b (2, 512);
    auto d = b.data();
    r.process (d);

    // Sample i holds the position after i + 1 steps: sample 0 is 0.25 + 1 / 22050 = 0.250045 and
    // sample 511 is 0.25 + 512 / 22050, about 0.27322. The default note value gives one period per
    // quarter, so the ramp equals the fraction of the position.
    for (int i : { 0, 100, 511 })
        EXPECT_NEAR (b.buffer.getSample (0, i), std::fmod ((float) (2.25 + (i + 1) / 22050.0), 1.0f), 1.0e-6) << i;

    EXPECT_EQ (b.buffer.getSample (1, 100), 0.0f) << "only the first channel gets the ramp";

    double v = 0.0;
    EXPECT_TRUE (r.handleModulation (v));
    EXPECT_NEAR (v, b.buffer.getSample (0, 511), 1.0e-7);

    // Once stopped, the node gives its last value in mode 0, 0 in mode 1 and 1 in mode 2. The
    // choice acts when the value is read, so no further block is needed after a change of mode.
    const struct
    {
        int mode;
        float expected;
    } inactive[] = { { 0, b.buffer.getSample (0, 511) }, { 1, 0.0f }, { 2, 1.0f } };

    r.onTransportChange (false, 0.0);

    for (const auto& c : inactive)
    {
        r.setInactive (c.mode);
        EXPECT_NEAR (r.getValue(), c.expected, 1.0e-7) << c.mode;
    }

    // The loop leaves mode 2, which would report 1. Mode 0 reports the kept last value, so a 0
    // here shows that reset cleared it.
    r.setInactive (0.0);
    r.reset();
    EXPECT_EQ (r.getValue(), 0.0f);
}

// A host counting in before bar 1 reports negative song positions; the ramp still runs from 0 to 1
// and has the phase the position has within its period.
TEST (ClockRampTest, KeepsItsRampBetweenZeroAndOneBeforeTheSongStarts)
{
    const struct
    {
        const char* name;
        double position;
        double updateMode;
    } cases[] = { { "control: after the start, synced", 2.25, 1.0 },
                  { "control: after the start, continuous", 2.25, 0.0 },
                  { "a quarter before the start, synced", -0.25, 1.0 },
                  { "a quarter before the start, continuous", -0.25, 0.0 },
                  { "two bars of count-in, synced", -7.5, 1.0 },
                  { "two bars of count-in, continuous", -7.5, 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClockContext ctx;
        core::clock_ramp<1> r;
        r.setAddToSignal (1.0);
        r.setUpdateMode (c.updateMode);
        r.prepare (ctx.specs (44100.0));
        r.onTransportChange (true, c.position);

        TestBlock b (1, 512);
        auto d = b.data();
        r.process (d);

        for (int i : { 0, 100, 511 })
        {
            // floor rounds towards minus infinity: from -0.25 the first sample is at -0.249955
            // quarters, its floor is -1 and its phase 0.750045. std::fmod keeps the sign of its
            // dividend and would give -0.249955, below the ramp's range.
            const auto quarters = c.position + (i + 1) / 22050.0;
            const auto phase = quarters - std::floor (quarters);
            EXPECT_NEAR (b.buffer.getSample (0, i), phase, 1.0e-5) << i;
        }

        double v = -1.0;
        EXPECT_TRUE (r.handleModulation (v));
        EXPECT_GE (v, 0.0);
        EXPECT_LT (v, 1.0);
    }
}
} // namespace
} // namespace patchgraph::test
