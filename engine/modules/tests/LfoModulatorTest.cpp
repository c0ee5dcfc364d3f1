#include "engine/modules/tests/ModulatorTestSupport.h"

#include "engine/data/tests/HeldPackEdit.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BoundedCall.h"
#include "tests/support/HeldElsewhere.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace norvo;
using namespace norvo::test;

namespace
{
class LfoModulatorTest : public ModulatorTest
{
protected:
    LfoModulatorTest()
    {
        lfo = addModulator<LfoModulator> (synth->getGainChain(), ModulatorTypeIds::LFO, "LFO");
        lfo->setOutputBuffer (nullptr);
        set (LfoModulator::FadeIn, 0.0f);
        set (LfoModulator::SmoothingTime, 0.0f);
    }

    void set (int index, float value) { lfo->setAttribute (index, value, juce::dontSendNotification); }

    // One cycle every cycleLength samples.
    void setCycleLength (int cycleLength) { set (LfoModulator::Frequency, (float) (sampleRate / cycleLength)); }

    void note (NorvoEvent::Type t, int n = 60) { lfo->handleNorvoEvent (NorvoEvent (t, (juce::uint8) n, 100)); }

    // The next numSamples output values.
    std::vector<float> run (int numSamples)
    {
        std::vector<float> values;

        while (numSamples > 0)
        {
            const int n = juce::jmin (numSamples, blockSize);
            lfo->calculateBlock (0, n);
            values.insert (values.end(), lfo->getOutputBuffer(), lfo->getOutputBuffer() + n);
            numSamples -= n;
        }

        return values;
    }

    LfoModulator* lfo = nullptr;
};
} // namespace

TEST_F (LfoModulatorTest, TempoSyncTurnsNoteValuesIntoRates)
{
    set (LfoModulator::TempoSync, 1.0f);
    set (LfoModulator::Frequency, 5.0f); // "1/4"
    EXPECT_FLOAT_EQ (lfo->getFrequencyInHz(), 2.0f);
    EXPECT_EQ (lfo->getAttribute (LfoModulator::Frequency), 5.0f);

    set (LfoModulator::Frequency, 0.0f); // "1/1"
    EXPECT_FLOAT_EQ (lfo->getFrequencyInHz(), 0.5f);
    set (LfoModulator::Frequency, 25.0f); // out of range reads "1/4"
    EXPECT_FLOAT_EQ (lfo->getFrequencyInHz(), 2.0f);
    EXPECT_NEAR (lfo->getPhaseIncrement(), 2.0 / sampleRate * 512.0, 1e-9);

    // The master clock sets the phase while both flags are on.
    set (LfoModulator::Frequency, 5.0f);
    lfo->onResync (2.25);
    EXPECT_EQ (lfo->getPosition(), 0.0);
    set (LfoModulator::SyncToMasterClock, 1.0f);
    lfo->onResync (2.25);
    EXPECT_EQ (lfo->getPosition(), 128.0);
}

TEST_F (LfoModulatorTest, GainModeFollowsTheCosineAfterTheFadeIn)
{
    setCycleLength (512);
    set (LfoModulator::FadeIn, 100.0f);
    note (NorvoEvent::Type::NoteOn);

    const int fadeSamples = 4410;
    const auto values = run (fadeSamples + 512);
    EXPECT_FLOAT_EQ (values[0], 1.0f); // no change before the fade
    EXPECT_NEAR (lfo->getFadeGain(), 1.0f, 1e-6f);

    // At full fade the output is the table value: 1 at a cycle start, 0 at its middle.
    const int cycleStart = ((fadeSamples / 512) + 1) * 512;
    EXPECT_NEAR (values[(size_t) cycleStart], 1.0f, 1e-4f);
    EXPECT_NEAR (values[(size_t) cycleStart + 256], 0.0f, 1e-4f);

    // The fade gain reaches 1 at the fade time, not before.
    note (NorvoEvent::Type::NoteOff);
    note (NorvoEvent::Type::NoteOn);
    run (fadeSamples - 20);
    EXPECT_LT (lfo->getFadeGain(), 1.0f);
    run (21);
    EXPECT_NEAR (lfo->getFadeGain(), 1.0f, 1e-4f);
}

TEST_F (LfoModulatorTest, StepsStartAtTheMeanAndHoldWhenPlayedOnce)
{
    set (LfoModulator::WaveFormType, LfoModulator::Steps);
    set (LfoModulator::NumSteps, 2.0f);
    lfo->getStepPack()->setValue (0, 0.2f, juce::dontSendNotification);
    lfo->getStepPack()->setValue (1, 0.8f, juce::dontSendNotification);
    setCycleLength (512);
    note (NorvoEvent::Type::NoteOn);

    auto values = run (2048);
    EXPECT_NEAR (values[10], 0.2f, 1e-6f);
    EXPECT_NEAR (values[511], 0.5f, 1e-6f); // the step changes one increment ahead
    EXPECT_NEAR (values[600], 0.8f, 1e-6f);
    EXPECT_NEAR (values[1100], 0.2f, 1e-6f);

    set (LfoModulator::LoopEnabled, 0.0f);
    note (NorvoEvent::Type::NoteOff);
    note (NorvoEvent::Type::NoteOn);
    values = run (4096);
    EXPECT_NEAR (values[600], 0.8f, 1e-6f);
    EXPECT_NEAR (values[1100], 0.8f, 1e-6f);
    EXPECT_NEAR (values[4000], 0.8f, 1e-6f);
}

// The step pack keeps any finite value a script or a stored pack gives it: a step past the
// pack's range plays as the nearest end of the range does.
TEST_F (LfoModulatorTest, AStepPastThePacksRangePlaysAsTheNearestEnd)
{
    set (LfoModulator::WaveFormType, LfoModulator::Steps);
    set (LfoModulator::NumSteps, 2.0f);
    setCycleLength (512);

    const auto playedWith = [this] (float first, float second) {
        lfo->getStepPack()->setValue (0, first, juce::dontSendNotification);
        lfo->getStepPack()->setValue (1, second, juce::dontSendNotification);
        note (NorvoEvent::Type::NoteOff);
        note (NorvoEvent::Type::NoteOn);
        return run (1024);
    };

    const std::pair<float, float> cases[] = { { 1e30f, 1.0f }, { -1e30f, 0.0f }, { 7.0f, 1.0f }, { -0.5f, 0.0f } };

    for (const auto& [hostile, nearest] : cases)
        EXPECT_EQ (playedWith (hostile, 0.25f), playedWith (nearest, 0.25f)) << hostile;
}

TEST_F (LfoModulatorTest, APlayedOnceTableHoldsItsLastEntry)
{
    set (LfoModulator::WaveFormType, LfoModulator::Custom);
    set (LfoModulator::LoopEnabled, 0.0f);
    setTablePoints (*lfo->getCustomTable(), { { 0.0f, 0.0f, 0.5f }, { 1.0f, 0.6f, 0.5f } });
    setCycleLength (512);
    note (NorvoEvent::Type::NoteOn);

    const auto values = run (2048);
    const float last = lfo->getCustomTable()->getReadPointer()[511];
    EXPECT_NEAR (values[300], lfo->getCustomTable()->getReadPointer()[300], 1e-4f);
    EXPECT_NEAR (values[1500], last, 1e-6f);
    EXPECT_NEAR (values[2047], last, 1e-6f);
}

// A cycle of the custom table played while another thread is inside an edit of it, half written,
// follows the whole curve from before, without a lock waited for or an allocation.
TEST_F (LfoModulatorTest, ACustomTableEditedOnAnotherThreadIsPlayedWholeAsItWasBefore)
{
    set (LfoModulator::WaveFormType, LfoModulator::Custom);
    setTablePoints (*lfo->getCustomTable(), { { 0.0f, 0.0f, 0.5f }, { 1.0f, 0.6f, 0.5f } });
    setCycleLength (512);
    note (NorvoEvent::Type::NoteOn);
    const auto before = run (512);

    auto& table = *lfo->getCustomTable();
    brindle::test::HeldElsewhere edit ([&table] (const brindle::test::HeldElsewhere::Hold& hold) {
        const Table::ValueWriteScope scope (table);
        std::fill_n (table.getWritePointer(), table.getTableSize() / 2, 0.9f);
        hold();
    });

    note (NorvoEvent::Type::NoteOn);
    std::vector<float> during;
    int allocations = 0, locks = 0;

    for (int done = 0; done < 512; done += blockSize)
    {
        locks += juce::jmax (0, countLocks ([&] { allocations += countAllocations ([&] { lfo->calculateBlock (0, blockSize); }); }));
        during.insert (during.end(), lfo->getOutputBuffer(), lfo->getOutputBuffer() + blockSize);
    }

    edit.release();

    EXPECT_EQ (locks, 0);
    EXPECT_EQ (during, before);
    EXPECT_EQ (allocations, 0);
}

// Steps played while another thread holds an edit of the step pack open (half written, or the
// pack shrunk or grown) follow the whole set of steps from before, without a lock waited for or
// an allocation, and never a step past those read; once the edit ends the steps follow it. A
// read that waited would hang, so the blocks run bounded.
TEST_F (LfoModulatorTest, StepsPlayedWhileAnotherThreadEditsThePackFollowTheStepsFromBefore)
{
    for (const auto kind : HeldPackEdit::allKinds)
    {
        SCOPED_TRACE (HeldPackEdit::nameOf (kind));
        set (LfoModulator::WaveFormType, LfoModulator::Steps);
        set (LfoModulator::NumSteps, 4.0f);
        auto& pack = *lfo->getStepPack();

        for (int i = 0; i < 4; ++i)
            pack.setValue (i, 0.2f * (float) (i + 1), juce::dontSendNotification);

        setCycleLength (blockSize);
        note (NorvoEvent::Type::NoteOff);
        note (NorvoEvent::Type::NoteOn);
        const auto before = run (8 * blockSize);
        const auto after = HeldPackEdit::after (kind, HeldPackEdit::valuesOf (pack), 0.1f);

        std::vector<float> during;
        int allocations = 0, locks = 0;

        {
            HeldPackEdit edit (pack, kind, 0.1f);
            brindle::test::callWithin (std::chrono::seconds (30), [&] {
                note (NorvoEvent::Type::NoteOff);
                note (NorvoEvent::Type::NoteOn);

                for (int done = 0; done < 8 * blockSize; done += blockSize)
                {
                    locks += juce::jmax (0, countLocks ([&] { allocations += countAllocations ([&] { lfo->calculateBlock (0, blockSize); }); }));
                    during.insert (during.end(), lfo->getOutputBuffer(), lfo->getOutputBuffer() + blockSize);
                }

                return true;
            });
        }

        EXPECT_EQ (locks, 0);
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (during, before);

        note (NorvoEvent::Type::NoteOff);
        note (NorvoEvent::Type::NoteOn);
        EXPECT_NEAR (run (blockSize)[10], after[0], 1e-6f) << "the edited steps once the edit is done";
        pack.setNumSliders (4);
    }
}

// Steps played while another thread swaps the step pack between four steps of 0.25 and two of
// 0.75 in a loop come from one set a block: a step past the set a block read, or read from
// another set than its count, would play a value of neither (0, or a mean with it).
TEST_F (LfoModulatorTest, StepsPlayedWhileAnotherThreadResizesThePackComeFromOneSetABlock)
{
    set (LfoModulator::WaveFormType, LfoModulator::Steps);
    auto& pack = *lfo->getStepPack();
    set (LfoModulator::NumSteps, 4.0f);
    juce::Array<float> quarters { 0.25f, 0.25f, 0.25f, 0.25f };
    pack.setFromFloatArray (quarters, juce::dontSendNotification);
    setCycleLength (4);
    note (NorvoEvent::Type::NoteOn);
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        for (int i = 0; ! done.load(); ++i)
        {
            const int size = i % 2 == 0 ? 4 : 2;
            VariantBuffer::Ptr b = new VariantBuffer (size);
            std::fill_n (b->getWritePointer(), size, i % 2 == 0 ? 0.25f : 0.75f);
            pack.swapData (b, juce::dontSendNotification);
        }
    });

    int strange = 0;

    for (int block = 0; block < 4000; ++block)
    {
        lfo->calculateBlock (0, blockSize);

        for (int i = 0; i < blockSize; ++i)
        {
            const auto v = lfo->getOutputBuffer()[i];
            strange += std::abs (v - 0.25f) < 1e-6f || std::abs (v - 0.5f) < 1e-6f || std::abs (v - 0.75f) < 1e-6f ? 0 : 1;
        }
    }

    done = true;
    writer.join();
    EXPECT_EQ (strange, 0);
}

TEST_F (LfoModulatorTest, LegatoAndIgnoreNoteOnKeepTheCycleRunning)
{
    setCycleLength (4096);
    note (NorvoEvent::Type::NoteOn, 60);
    run (100);

    // A second key while one is held does not retrigger with legato on.
    note (NorvoEvent::Type::NoteOn, 62);
    EXPECT_NEAR (lfo->getPosition(), 100.0 / 8.0, 1e-9);

    set (LfoModulator::Legato, 0.0f);
    note (NorvoEvent::Type::NoteOn, 64);
    EXPECT_EQ (lfo->getPosition(), 0.0);

    set (LfoModulator::PhaseOffset, 0.25f);
    // Switched on, it resets once, as the next block starts: the cycle runs on from the offset.
    set (LfoModulator::IgnoreNoteOn, 1.0f);
    run (100);
    EXPECT_NEAR (lfo->getPosition(), 128.0 + 100.0 / 8.0, 1e-9);
    note (NorvoEvent::Type::NoteOn, 65);
    EXPECT_NEAR (lfo->getPosition(), 128.0 + 100.0 / 8.0, 1e-9);
}

// A thread switches "IgnoreNoteOn" and the bypass round after round while this one renders and
// plays notes in blocks of 100 samples, as an editor or a script does beside the audio thread, and
// ends with a new phase offset and both on from off: the cycle starts once more from the new
// offset as a block starts, and a key after the bypass counts from none held. A reset inside a
// block, or one lost, would leave the position off the new offset's grid of blocks.
TEST_F (LfoModulatorTest, IgnoreNoteOnAndBypassSetOnAnotherThreadWhileBlocksRenderResetOnTheAudioThread)
{
    setCycleLength (4096);
    set (LfoModulator::PhaseOffset, 0.25f);
    constexpr int block = 100;
    constexpr double perBlock = block / 8.0;
    std::atomic<int> rendered { 0 };
    std::atomic<bool> done { false };

    std::thread editor ([&] {
        for (int round = 0; rendered < 200; ++round)
        {
            set (LfoModulator::IgnoreNoteOn, (float) (round % 2));
            lfo->setBypassed (round % 3 == 0, juce::dontSendNotification);
        }

        set (LfoModulator::IgnoreNoteOn, 0.0f);
        set (LfoModulator::PhaseOffset, 0.5f);
        set (LfoModulator::IgnoreNoteOn, 1.0f);
        lfo->setBypassed (true, juce::dontSendNotification);
        done = true;
    });

    for (int k = 0; ! done; ++k)
    {
        note (k % 2 == 0 ? NorvoEvent::Type::NoteOn : NorvoEvent::Type::NoteOff, 60 + k % 5);
        run (block);
        ++rendered;
    }

    editor.join();
    run (block);
    EXPECT_GE (lfo->getPosition(), 256.0 + perBlock);
    EXPECT_EQ (std::fmod (lfo->getPosition() - 256.0, perBlock), 0.0) << lfo->getPosition();

    // With no key held a note retriggers, though legato is on.
    lfo->setBypassed (false, juce::dontSendNotification);
    set (LfoModulator::IgnoreNoteOn, 0.0f);
    run (block);
    note (NorvoEvent::Type::NoteOn, 70);
    EXPECT_EQ (lfo->getPosition(), 256.0);
}

TEST_F (LfoModulatorTest, StrangeRatesAndPhasesStayInsideTheTables)
{
    for (float frequency : { -3.0f, -20000.0f, 1.0e9f })
    {
        set (LfoModulator::Frequency, frequency);
        set (LfoModulator::PhaseOffset, -7.3f);
        note (NorvoEvent::Type::NoteOff);
        note (NorvoEvent::Type::NoteOn);

        for (float v : run (2048))
            ASSERT_TRUE (std::isfinite (v) && v >= -1e-6f && v <= 1.0f + 1e-6f) << frequency << " " << v;
    }

    set (LfoModulator::NumSteps, 0.0f);
    EXPECT_EQ (lfo->getAttribute (LfoModulator::NumSteps), 1.0f);
}

// A host that names a rate no audio has keeps the modules at the rate they had.
TEST_F (LfoModulatorTest, AHostRateThatIsNotAPositiveNumberLeavesTheRateAsItWas)
{
    set (LfoModulator::SmoothingTime, 5.0f);

    for (double rate : { 48000.0, 0.0, -1.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        mc.prepareToPlay (rate, blockSize);
        EXPECT_EQ (lfo->getSampleRate(), rate > 0.0 && std::isfinite (rate) ? rate : 48000.0) << rate;
        note (NorvoEvent::Type::NoteOn);

        for (float v : run (1024))
            ASSERT_TRUE (std::isfinite (v) && v >= -1e-6f && v <= 1.0f + 1e-6f) << rate << " " << v;

        note (NorvoEvent::Type::NoteOff);
    }
}

TEST_F (LfoModulatorTest, StoredTreesRoundTripAndMissingKeysGiveDefaults)
{
    set (LfoModulator::WaveFormType, LfoModulator::Steps);
    set (LfoModulator::TempoSync, 1.0f);
    set (LfoModulator::Frequency, 11.0f);
    set (LfoModulator::PhaseOffset, 0.5f);
    lfo->getStepPack()->setValue (2, 0.3f, juce::dontSendNotification);
    roundTrip (synth->getGainChain(), *lfo, "LFO2");

    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", "LFO", nullptr);
    bare.setProperty ("ID", "LFO", nullptr);
    lfo->restoreFromValueTree (bare);

    for (int i : { (int) LfoModulator::Frequency, (int) LfoModulator::FadeIn, (int) LfoModulator::Legato,
                   (int) LfoModulator::SmoothingTime, (int) LfoModulator::WaveFormType, (int) LfoModulator::TempoSync })
        EXPECT_EQ (lfo->getAttribute (i), lfo->getDefaultValue (i)) << i;
}

// A script links the step pack to other modules' on its thread while the audio thread renders
// and the message thread sets, reads and stores the step count: each count goes to a whole pack,
// and the pack linked last is the one the module plays, counts and resizes.
TEST_F (LfoModulatorTest, AStepPackLinkedWhileRenderedAndResizedElsewhereEndsOnTheLastLinkedPack)
{
    set (LfoModulator::WaveFormType, LfoModulator::Steps);
    const std::array<LfoModulator*, 2> lenders { addModulator<LfoModulator> (synth->getGainChain(), ModulatorTypeIds::LFO, "A"),
                                                 addModulator<LfoModulator> (synth->getGainChain(), ModulatorTypeIds::LFO, "B") };
    lenders[0]->setAttribute (LfoModulator::NumSteps, 5.0f, juce::dontSendNotification);
    lenders[1]->setAttribute (LfoModulator::NumSteps, 7.0f, juce::dontSendNotification);
    queue (NorvoEvent::Type::NoteOn, 60);
    render();

    constexpr int numLinks = 200;
    std::atomic<bool> linked { false }, done { false };

    std::thread audioThread ([&] {
        mc.getKillStateHandler().registerAudioThread();

        while (! done.load())
        {
            juce::AudioSampleBuffer b (2, blockSize);
            b.clear();
            juce::MidiBuffer midi;
            mc.processAudioBlock (b, midi);
        }
    });

    std::thread scriptThread ([&] {
        for (int i = 0; i < numLinks; ++i)
            lfo->linkTo (ComplexDataType::SliderPack, *lenders[(size_t) (i % 2)], 0, 0);

        linked = true;
    });

    for (int i = 0; ! linked.load(); ++i)
    {
        set (LfoModulator::NumSteps, (float) (2 + i % 6));
        EXPECT_GT (lfo->getAttribute (LfoModulator::NumSteps), 0.0f);
        EXPECT_TRUE (lfo->exportAsValueTree().hasProperty (ModulatorKeys::StepData));
    }

    scriptThread.join();
    done = true;
    audioThread.join();

    auto* last = lenders[(numLinks - 1) % 2]->getStepPack();
    EXPECT_EQ (lfo->getStepPack(), last);
    set (LfoModulator::NumSteps, 9.0f);
    EXPECT_EQ (last->getNumSliders(), 9);
    EXPECT_EQ (lfo->getAttribute (LfoModulator::NumSteps), 9.0f);
}

// What the displays copy of the custom curve: the whole curve from before while an edit is held
// open, half written, on another thread; and while a script's thread links the table to other
// modules' in turn, each of which lets its own go so that the link lets the table before go
// last, every copy is one of the linked curves whole and the last copy is the curve linked last.
TEST_F (LfoModulatorTest, TheDisplayCopiesTheWholeCustomCurveThoughItIsEditedOrLinkedElsewhere)
{
    set (LfoModulator::WaveFormType, LfoModulator::Custom);
    const auto isFlatAt = [] (const std::vector<float>& values, float level) {
        return values.size() == (size_t) LfoModulator::tableSize
               && std::all_of (values.begin(), values.end(), [level] (float v) { return std::abs (v - level) < 1e-6f; });
    };
    const auto shown = [this] {
        float normalise = 0.0f;
        return lfo->copyWaveformTable (0, normalise);
    };

    {
        SCOPED_TRACE ("an edit held open");
        setTablePoints (*lfo->getCustomTable(), { { 0.0f, 0.25f, 0.5f }, { 1.0f, 0.25f, 0.5f } });
        auto& table = *lfo->getCustomTable();
        brindle::test::HeldElsewhere edit ([&table] (const brindle::test::HeldElsewhere::Hold& hold) {
            const Table::ValueWriteScope scope (table);
            std::fill_n (table.getWritePointer(), table.getTableSize() / 2, 0.9f);
            hold();
        });

        EXPECT_TRUE (isFlatAt (shown(), 0.25f));
    }

    setTablePoints (*lfo->getCustomTable(), { { 0.0f, 0.25f, 0.5f }, { 1.0f, 0.25f, 0.5f } });

    SCOPED_TRACE ("links that let the table before go");
    constexpr int numLenders = 64;
    std::vector<LfoModulator*> lenders;
    auto* spare = addModulator<LfoModulator> (synth->getGainChain(), ModulatorTypeIds::LFO, "Spare");
    const auto levelOf = [] (int i) { return (float) (i + 1) / (float) (numLenders + 1); };

    for (int i = 0; i < numLenders; ++i)
    {
        lenders.push_back (addModulator<LfoModulator> (synth->getGainChain(), ModulatorTypeIds::LFO, "Lender" + juce::String (i)));
        setTablePoints (*lenders.back()->getCustomTable(), { { 0.0f, levelOf (i), 0.5f }, { 1.0f, levelOf (i), 0.5f } });
    }

    std::atomic<bool> linked { false };
    std::thread scriptThread ([&] {
        for (auto* lender : lenders)
        {
            lfo->linkTo (ComplexDataType::Table, *lender, 0, 0);
            lender->linkTo (ComplexDataType::Table, *spare, 0, 0);
        }

        linked = true;
    });

    const auto isALinkedCurve = [&] (const std::vector<float>& values) {
        return ! values.empty() && (isFlatAt (values, 0.25f) || isFlatAt (values, levelOf (juce::roundToInt (values[0] * (numLenders + 1)) - 1)));
    };

    std::vector<float> notLinked;

    while (! linked.load())
        if (const auto values = shown(); notLinked.empty() && ! isALinkedCurve (values))
            notLinked = values;

    scriptThread.join();
    EXPECT_TRUE (notLinked.empty()) << "a copy began " << (notLinked.empty() ? 0.0f : notLinked.front()) << " and ended "
                                    << (notLinked.empty() ? 0.0f : notLinked.back());
    EXPECT_TRUE (isFlatAt (shown(), levelOf (numLenders - 1)));
}
