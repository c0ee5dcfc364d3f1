/*
 * Runs modulator chains and single modulators against a test host and checks the numbers they
 * give. Notes arrive through handleNorvoEvent(), startVoice() then fixes a value per voice, and
 * blocks go through a ModulatorChainBuffer that is prepared first and calculates its monophonic
 * values before those of a voice. Several tests repeat the same steps per mode, because the mode
 * decides whether values multiply, add or become frequency factors, and what a bypassed chain
 * gives. The last two tests cover plotters, which receive values from a modulation and tell it
 * when they are deleted.
 */
#include "engine/core/modulation/ModulationPlotter.h"
#include "engine/core/modulation/ModulatorChainBuffer.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/core/tests/ProcessorTestHost.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace norvo::test
{
namespace
{

// The host is a fixture member, so it outlives the chains and modulators that a test body creates
// on its own stack.
class ModulatorChainTest : public ::testing::Test
{
protected:
    ProcessorTestHost host;

    // Passes the chain's mode as the last constructor argument, so callers give only the arguments
    // between the host and the mode. The returned pointer is for access only: the tests never
    // delete it, and it is used while the chain lives.
    template <class T, class... Args>
    T* add (ModulatorChain& chain, float intensity, Args&&... args)
    {
        auto* m = new T (&host, std::forward<Args> (args)..., chain.getMode());
        m->setIntensity (intensity);
        EXPECT_TRUE (chain.getHandler()->add (m, nullptr));
        return m;
    }

    static void noteOn (ModulatorChain& chain, int velocity)
    {
        chain.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::NoteOn, 60, (juce::uint8) velocity));
    }
};

} // namespace

TEST_F (ModulatorChainTest, VoiceStartValuesCombineByTheChainsMode)
{
    struct Case
    {
        Modulation::Mode mode;
        float expected;
    };

    // Two velocity modulators at velocity 127 * 0.5 (intensity 1) and 127 (intensity 0.5).
    const Case cases[] = {
        { Modulation::GainMode, (63.0f / 127.0f) * 1.0f },
        { Modulation::OffsetMode, (2.0f * 63.0f / 127.0f - 1.0f) + 0.5f },
        { Modulation::PitchMode, std::exp2 ((2.0f * 63.0f / 127.0f - 1.0f) + 0.5f) },
        { Modulation::GainLikeMode, (63.0f / 127.0f) * 1.0f },
    };

    // With a at 63 and b at 127, gain mode gives 0.496 * 1, as b at intensity 0.5 is 1 - 0.5 + 0.5
    // * 1 = 1. Offset mode is bipolar: a gives 2 * 0.496 - 1 = -0.008 and b gives 1 * 0.5, in sum
    // 0.492. Pitch mode turns that sum into the factor 2^0.492 = 1.407.
    for (const auto& c : cases)
    {
        ModulatorChain chain (&host, "Chain", 4, c.mode, nullptr);
        auto* a = add<TestVelocityModulator> (chain, 1.0f, "A", 4);
        auto* b = add<TestVelocityModulator> (chain, 0.5f, "B", 4);

        chain.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 63));
        a->startVoice (0);
        // The chain has already passed velocity 63 to its members. This second note replaces it
        // for b alone, and has to come before b starts its voice, since the start is what takes
        // the velocity over.
        b->handleNorvoEvent (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 127));
        b->startVoice (0);

        // The chain's own startVoice() was never called; the value is combined from what the
        // members stored for voice 0.
        EXPECT_NEAR (chain.getVoiceStartValue (0), c.expected, 1.0e-5f) << "mode " << (int) c.mode;

        chain.setBypassed (true, juce::dontSendNotification);
        EXPECT_FLOAT_EQ (chain.getVoiceStartValue (0), Modulation::getNeutralValue (c.mode)) << "bypassed chains are neutral";
    }
}

TEST_F (ModulatorChainTest, StartVoiceStartsMembersAndSkipsBypassedOnes)
{
    ModulatorChain chain (&host, "Chain", 4, Modulation::GainMode, nullptr);
    auto* velocity = add<TestVelocityModulator> (chain, 1.0f, "V", 4);
    auto* env = add<TestEnvelope> (chain, 1.0f, "E", 4);
    auto* muted = add<TestVelocityModulator> (chain, 1.0f, "Muted", 4);
    env->level = 0.5f;
    muted->setBypassed (true, juce::dontSendNotification);

    noteOn (chain, 127);
    // Full velocity gives 1 and the envelope 0.5, so the product is 0.5.
    EXPECT_FLOAT_EQ (chain.startVoice (2), 0.5f);
    EXPECT_FLOAT_EQ (velocity->getVoiceStartValue (2), 1.0f);
    EXPECT_FLOAT_EQ (muted->getVoiceStartValue (2), 1.0f) << "a bypassed member keeps its values";
    EXPECT_TRUE (env->isPlaying (2));
    EXPECT_EQ (env->getLastStartedVoice(), 2);
    EXPECT_TRUE (chain.isPlaying (2));

    // Both calls below return 0.5, so only numStarts shows whether the envelope was started: it
    // stays at 1 for voice 2, which the chain started above, and rises to 2 for voice 3.
    EXPECT_FLOAT_EQ (chain.startEnvelopeVoices (2), 0.5f) << "a started voice gives its start value";
    EXPECT_EQ (env->numStarts, 1) << "without starting the envelopes again";
    EXPECT_FLOAT_EQ (chain.startEnvelopeVoices (3), 0.5f);
    EXPECT_EQ (env->numStarts, 2) << "a voice the chain has not started is started";

    chain.stopVoice (2);
    EXPECT_FALSE (chain.isPlaying (2));
    // Stopping the chain's voice also clears the member's stored value to -1, which no velocity in
    // gain mode can give.
    EXPECT_FLOAT_EQ (velocity->getVoiceStartValue (2), -1.0f);
}

TEST_F (ModulatorChainTest, BlocksMultiplyInGainModeAndAddInOffsetMode)
{
    struct Case
    {
        Modulation::Mode mode;
        float expected;
    };

    // An LFO at 0.5 with intensity 0.5 and an envelope at 0.25 with intensity 1.
    const Case cases[] = {
        { Modulation::GainMode, (0.5f * 0.5f + 0.5f) * 0.25f },
        { Modulation::OffsetMode, 0.5f * 0.5f + 0.25f },
    };

    // In gain mode the LFO gives 1 - 0.5 + 0.5 * 0.5 = 0.75, and times the envelope's 0.25 that is
    // 0.1875. In offset mode it gives 0.5 * 0.5 = 0.25, and plus 0.25 that is 0.5.
    for (const auto& c : cases)
    {
        auto chain = std::make_unique<ModulatorChain> (&host, "Chain", 2, c.mode, nullptr);
        // The reference is taken before the pointer is given away below; the chain object itself
        // stays where it is, so raw is good for as long as record holds it.
        auto& raw = *chain;
        ModulatorChainBuffer record (std::move (chain), ModulatorChainBuffer::Kind::Ordinary);

        auto* lfo = add<TestLevelModulator> (raw, 0.5f, "LFO");
        auto* env = add<TestEnvelope> (raw, 1.0f, "Env", 2);
        lfo->level = 0.5f;
        // The expected values use the levels as they are. A bipolar reading would turn 0.5 into 2
        // * 0.5 - 1 = 0, and offset mode starts out bipolar.
        lfo->setIsBipolar (false);
        env->level = 0.25f;
        env->setIsBipolar (false);

        record.prepare (44100.0, 64);
        record.startVoice (1);
        // The LFO's part is common to all voices and is calculated first; the voice pass then
        // brings in the envelope of voice 1.
        record.calculateMonophonicValues (0, 64);
        record.calculateVoiceValues (1, 0, 64);

        ASSERT_NE (record.getValues(), nullptr);
        EXPECT_NEAR (record.getValueAt (0), c.expected, 1.0e-6f) << "mode " << (int) c.mode;
        EXPECT_NEAR (record.getValueAt (63), c.expected, 1.0e-6f);
        // The LFO's last value already contains its intensity but not yet the envelope.
        EXPECT_NEAR (lfo->getLastValue(), c.mode == Modulation::GainMode ? 0.75f : 0.25f, 1.0e-6f);

        raw.setBypassed (true, juce::dontSendNotification);
        record.calculateMonophonicValues (0, 64);
        record.calculateVoiceValues (1, 0, 64);
        EXPECT_EQ (record.getValues(), nullptr);
        EXPECT_FLOAT_EQ (record.getCurrentValue(), Modulation::getNeutralValue (c.mode));
    }
}

TEST_F (ModulatorChainTest, PitchBlocksBecomeFrequencyFactors)
{
    float target[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    float m[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    TestLevelModulator lfo (&host, "LFO", Modulation::PitchMode);
    // A pitch modulator is created with intensity 0, which would leave the factor at 2^0 = 1. At
    // intensity 1 a value of 1 gives 2^1 = 2.
    lfo.setIntensity (1.0f);
    lfo.setIsBipolar (false);

    ModulatorChain::applyModulation (Modulation::PitchMode, lfo, target, m, 4);
    EXPECT_FLOAT_EQ (target[0], 2.0f) << "one octave up at full intensity";
    EXPECT_FLOAT_EQ (target[3], 2.0f);
}

TEST_F (ModulatorChainTest, IntensityRampWithoutStepsAppliesAtOnce)
{
    TestLevelModulator lfo (&host, "LFO", Modulation::GainMode);
    lfo.setIntensity (0.25f);
    EXPECT_FLOAT_EQ (lfo.getNextRampedIntensity(), 0.25f);

    // Until this call there are no ramp steps, so the 0.25 above was in effect at the first read.
    // From here a change is spread out: 0.5 over 50 steps is 0.01 a step, and the first read gives
    // 0.26.
    lfo.prepareToPlay (1000.0, 16); // 50 steps
    lfo.setIntensity (0.75f);
    const auto firstStep = lfo.getNextRampedIntensity();
    EXPECT_NEAR (firstStep, 0.25f + 0.5f / 50.0f, 1.0e-6f);

    // More reads than the 49 steps left, to show that the ramp stops at its target: 61 steps of
    // 0.01 would otherwise end at 0.86.
    for (int i = 0; i < 60; ++i)
        lfo.getNextRampedIntensity();

    EXPECT_FLOAT_EQ (lfo.getAppliedIntensity(), 0.75f);
}

TEST_F (ModulatorChainTest, IntensityChangesReachBroadcasterListenersOnTheMessageThread)
{
    struct Display
    {
        juce::Array<float> values;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Display)
    };

    TestLevelModulator lfo (&host, "LFO", Modulation::PitchMode);
    Display display;
    lfo.getIntensityBroadcaster().addListener (display, [] (Display& d, float v) { d.values.add (v); });
    EXPECT_EQ (display.values, juce::Array<float> ({ 0.0f })) << "a new listener gets the current intensity";

    lfo.setIntensity (0.5f);
    // The first value came during addListener() itself, but a change is delivered by the message
    // loop, so the loop has to run until the second value is there.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return display.values.size() == 2; }));
    EXPECT_FLOAT_EQ (display.values.getLast(), 0.5f);
}

TEST_F (ModulatorChainTest, ResetFlagMakesAStartWithoutNoteOnGiveMinusOne)
{
    struct OneShot : TestVelocityModulator
    {
        // Modulation is a virtual base, so the most derived class has to construct it itself; the
        // call made by TestVelocityModulator is ignored here.
        OneShot (ProcessorModelHost* mc) : Modulation (GainMode), TestVelocityModulator (mc, "OneShot", 2, GainMode)
        {
            setResetPendingValueAfterStart (true);
        }
    };

    OneShot mod (&host);
    mod.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 127));
    // Voice 0 uses up the velocity of the one note, and the flag then sets the pending value back
    // to -1. Voice 1 starts without a note of its own and gets that -1.
    mod.startVoice (0);
    mod.startVoice (1);

    EXPECT_FLOAT_EQ (mod.getVoiceStartValue (0), 1.0f);
    EXPECT_FLOAT_EQ (mod.getVoiceStartValue (1), -1.0f);
    // The modulator has two voices, so index 7 gets the same -1 instead of a read past the stored
    // values.
    EXPECT_FLOAT_EQ (mod.getVoiceStartValue (7), -1.0f) << "voices outside the range";
}

TEST_F (ModulatorChainTest, MonophonicNoteCountStaysAtOrAboveZero)
{
    TestEnvelope env (&host, "Env", 2, Modulation::GainMode);
    // Gives the all notes off at the end a playing voice to stop.
    env.startVoice (0);

    env.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100));
    env.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100));
    env.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::NoteOn, 62, 100));
    // Keys count by note number, so the repeated 60 counts once beside 62.
    EXPECT_EQ (env.getNumPressedKeys(), 2);

    env.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::NoteOff, 60, 0));
    env.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::NoteOff, 60, 0));
    env.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::NoteOff, 64, 0));
    // Only the first release of 60 takes a key away. The second finds it gone and 64 was never
    // pressed, so 62 remains.
    EXPECT_EQ (env.getNumPressedKeys(), 1);

    env.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::AllNotesOff, 0, 0));
    EXPECT_EQ (env.getNumPressedKeys(), 0);
    EXPECT_FALSE (env.isPlaying (0)) << "all notes off stops every voice";
}

TEST_F (ModulatorChainTest, BipolarDefaultsAndStorageFollowTheMode)
{
    struct Case
    {
        Modulation::Mode mode;
        bool bipolarAsCreated;
        float intensityAsCreated;
        bool storesBipolar;
    };

    const Case cases[] = {
        { Modulation::GainMode, false, 1.0f, false },
        { Modulation::PitchMode, true, 0.0f, true },
        { Modulation::OffsetMode, true, 1.0f, true },
        { Modulation::GainLikeMode, false, 1.0f, true },
    };

    // Pitch mode is created with intensity 0 so that a new modulator changes nothing, yet
    // restoring from a tree without an intensity gives 1 in each mode.
    for (const auto& c : cases)
    {
        TestVelocityModulator vs (&host, "VS", 1, c.mode);
        EXPECT_EQ (vs.isBipolar(), c.bipolarAsCreated) << (int) c.mode;
        EXPECT_FLOAT_EQ (vs.getIntensity(), c.intensityAsCreated);
        EXPECT_EQ (vs.exportAsValueTree().hasProperty (ProcessorKeys::Bipolar), c.storesBipolar);

        // A missing "Bipolar" gives on, except in the gain-like mode; gain mode never reads it.
        vs.setIsBipolar (! c.bipolarAsCreated);
        // The flag was flipped just before, so a restored value can be told from an untouched one.
        // Pitch mode goes from on to off and back to on; gain-like mode goes from off to on and
        // back to off; gain mode stays flipped.
        juce::ValueTree bare (ProcessorKeys::Processor);
        vs.restoreFromValueTree (bare);
        const bool expected = c.mode == Modulation::GainMode ? ! c.bipolarAsCreated : c.mode != Modulation::GainLikeMode;
        EXPECT_EQ (vs.isBipolar(), expected) << (int) c.mode;
        EXPECT_FLOAT_EQ (vs.getIntensity(), 1.0f);

        // Time-variant modulators keep a switched-off flag too.
        TestLevelModulator tv (&host, "TV", c.mode);
        tv.setIsBipolar (false);
        TestLevelModulator copy (&host, "TV", c.mode);
        copy.restoreFromValueTree (tv.exportAsValueTree());
        EXPECT_FALSE (copy.isBipolar()) << (int) c.mode;
    }
}

TEST_F (ModulatorChainTest, ChainModeReachesEveryMemberAndInstallsItsFactory)
{
    ModulatorChain chain (&host, "Chain", 2, Modulation::GainMode, nullptr);
    auto* lfo = add<TestLevelModulator> (chain, 1.0f, "LFO");
    auto* oldFactory = chain.getFactoryType();

    // The LFO was added under gain mode, so this shows the change reaching members that are
    // already there. The old factory's pointer is only compared afterwards, never followed.
    chain.setMode (Modulation::OffsetMode, juce::dontSendNotification);
    EXPECT_EQ (lfo->getMode(), Modulation::OffsetMode);
    EXPECT_NE (chain.getFactoryType(), oldFactory);
    EXPECT_EQ (static_cast<ModulatorFactoryType*> (chain.getFactoryType())->getMode(), Modulation::OffsetMode);
}

TEST_F (ModulatorChainTest, PlottersGetTheirModulatorsValuesAndTheChainsTextUntilTheyGo)
{
    // Records what a modulation hands over. Its destructor calls the stored callback, which is how
    // the modulation learns that the plotter is going.
    struct Plotter : public ModulationPlotter
    {
        ~Plotter() override
        {
            if (onDelete)
                onDelete (*this);
        }

        void addValues (const float* data, int start, int num) override { values.insert (values.end(), data + start, data + start + num); }
        void setPlotterMode (int m) override { mode = m; }
        void setValueToText (std::function<juce::String (float)> f) override { text = std::move (f); }
        void setDeletionCallback (std::function<void (ModulationPlotter&)> f) override { onDelete = std::move (f); }

        std::vector<float> values;
        int mode = -1;
        std::function<juce::String (float)> text;
        std::function<void (ModulationPlotter&)> onDelete;
    };

    auto chain = std::make_unique<ModulatorChain> (&host, "Chain", 2, Modulation::OffsetMode, nullptr);
    auto& raw = *chain;
    raw.valueToText = [] (float v) { return juce::String (v, 2) + " st"; };
    ModulatorChainBuffer record (std::move (chain), ModulatorChainBuffer::Kind::Ordinary);

    auto* lfo = add<TestLevelModulator> (raw, 0.5f, "LFO");
    lfo->level = 0.5f;
    lfo->setIsBipolar (false);

    // Held by pointer so that it can be deleted while the LFO is still in use; the chain's plotter
    // stays until the end of the test.
    auto lfoPlotter = std::make_unique<Plotter>();
    Plotter chainPlotter;
    lfo->setPlotter (lfoPlotter.get());
    raw.setPlotter (&chainPlotter);

    EXPECT_EQ (lfoPlotter->mode, (int) Modulation::OffsetMode);
    EXPECT_FALSE (lfoPlotter->text);
    // Only the chain had valueToText set, and before its plotter was attached, so only that
    // plotter holds a text function here.
    ASSERT_TRUE (chainPlotter.text);
    EXPECT_EQ (chainPlotter.text (0.5f), "0.50 st");

    record.prepare (44100.0, 64);
    record.calculateMonophonicValues (0, 64);

    // The modulator's own values, before its intensity; the chain's combined ones.
    ASSERT_EQ (lfoPlotter->values.size(), 64u);
    EXPECT_FLOAT_EQ (lfoPlotter->values[63], 0.5f);
    ASSERT_EQ (chainPlotter.values.size(), 64u);
    // The LFO's 0.5 times its intensity 0.5.
    EXPECT_FLOAT_EQ (chainPlotter.values[0], 0.25f);

    lfoPlotter.reset();
    EXPECT_EQ (lfo->getPlotter(), nullptr);
    // Another block with the LFO's plotter gone: the chain's plotter still receives its next 64
    // values.
    record.calculateMonophonicValues (0, 64);
    EXPECT_EQ (chainPlotter.values.size(), 128u);

    raw.setPlotter (nullptr);
    // Detaching empties the callback inside the plotter, so its destructor will have nothing to
    // call.
    EXPECT_FALSE (chainPlotter.onDelete);
}

// The interface's plotter finds its callback and then calls it under its own lock; meanwhile the
// modulation it shows may be deleted on another thread (a preset load clears the tree there).
TEST_F (ModulatorChainTest, APlotterGoingWhileItsModulationIsDeletedElsewhereStillCallsWhatItFound)
{
    // The atomics pass between the two threads; callbackTakenAway is written and read on the
    // test's own thread only, so it can be plain.
    struct Flags
    {
        std::atomic<bool> plotterGoing { false }, modulationGone { false };
        bool callbackTakenAway = false;
    } flags;

    const auto waitFor = [] (const std::atomic<bool>& flag) {
        // Gives up after 20000 waits of at least 1 ms, about 20 seconds, so a flag that never
        // comes fails the test instead of hanging it.
        for (int i = 0; i < 20000 && ! flag.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return flag.load();
    };

    // Stretches the gap between finding the callback and calling it, so that the modulation's
    // deletion falls inside that gap on every run.
    struct Plotter : public ModulationPlotter
    {
        Plotter (Flags& f, std::function<bool (const std::atomic<bool>&)> w) : flags (f), wait (std::move (w)) {}

        ~Plotter() override
        {
            if (! onDelete)
                return;

            flags.plotterGoing = true;
            EXPECT_TRUE (wait (flags.modulationGone));

            // Looks again after the wait: a modulation that cleared the callback while being
            // deleted would leave it empty here. The call then runs with the modulation already
            // gone, so the callback must cope with that.
            if (onDelete)
                onDelete (*this);
            else
                flags.callbackTakenAway = true;
        }

        void addValues (const float*, int, int) override {}
        void setPlotterMode (int) override {}
        void setValueToText (std::function<juce::String (float)>) override {}
        void setDeletionCallback (std::function<void (ModulationPlotter&)> f) override { onDelete = std::move (f); }

        Flags& flags;
        std::function<bool (const std::atomic<bool>&)> wait;
        std::function<void (ModulationPlotter&)> onDelete;
    };

    auto lfo = std::make_unique<TestLevelModulator> (&host, "LFO", Modulation::GainMode);
    auto plotter = std::make_unique<Plotter> (flags, waitFor);
    lfo->setPlotter (plotter.get());
    ASSERT_EQ (lfo->getPlotter(), plotter.get());

    std::thread loader ([&] {
        if (waitFor (flags.plotterGoing))
            lfo.reset();

        // Set even if the wait above failed, so that the plotter's destructor does not also wait
        // out its full time.
        flags.modulationGone = true;
    });

    // Blocks inside the destructor until the loader has deleted the modulator. The pointer is read
    // only after join(), when the loader can no longer be changing it.
    plotter.reset();
    loader.join();
    EXPECT_EQ (lfo, nullptr);
    EXPECT_FALSE (flags.callbackTakenAway);

    // A fresh pair, the plotter going first on its own: the modulation forgets it.
    auto again = std::make_unique<TestLevelModulator> (&host, "LFO2", Modulation::GainMode);
    Flags quiet;
    // No thread deletes anything in this half, so the flag is set beforehand and the destructor's
    // wait returns at once.
    quiet.modulationGone = true;
    auto second = std::make_unique<Plotter> (quiet, waitFor);
    again->setPlotter (second.get());
    second.reset();
    EXPECT_EQ (again->getPlotter(), nullptr);
    EXPECT_FALSE (quiet.callbackTakenAway);
}

} // namespace norvo::test
