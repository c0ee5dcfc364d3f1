/*
 * Renders notes from a module tree on a second thread while the test thread replaces the tables,
 * buffers, effects, routings and sequences that the rendering reads. The fixture builds the tree,
 * mostly in pairs so that one module can borrow the other's data, and replacements() pairs each
 * replacing call with a check. NoteRenderThread makes all the calls of a round in list order,
 * waits for audible blocks and then runs all the checks, so a check has to allow for the calls
 * that come after its own.
 */
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "engine/modules/tests/MidiTestSupport.h"
#include "engine/modules/tests/NoteRenderThread.h"

#include "engine/data/ComplexDataFactory.h"
#include "engine/dsp/tests/DspTestSupport.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/WaveformBroadcaster.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "engine/modules/effects/fx/ConvolutionEffect.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/modules/effects/fx/PolyshapeFX.h"
#include "engine/modules/effects/fx/ShapeFX.h"
#include "engine/modules/effects/fx/SlotFX.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/modulators/VelocityModulator.h"

#include <functional>

using namespace norvo;
using namespace norvo::test;

namespace
{
// Whether the displays of a broadcaster hear an edit of the data object it shows now.
bool displaysHearEditsOf (WaveformBroadcaster& broadcaster, ComplexDataUIUpdaterBase& data)
{
    struct Display : public WaveformBroadcaster::Listener
    {
        void waveformChanged (WaveformBroadcaster&) override { heard = true; }
        bool heard = false;
    } display;

    broadcaster.addWaveformListener (&display);
    // Lets messages that are already waiting arrive first. Cleared only after that, the flag can
    // be set again by the edit below and not by an earlier replacement.
    brindle::test::runMessageLoopFor (50);
    display.heard = false;
    data.sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::ContentEdited, 0, juce::sendNotificationSync);
    // Bounded by what it waits for: the audio thread renders all the while, and a loaded machine
    // may take longer than a guessed half second to deliver.
    const auto heard = brindle::test::runMessageLoopUntil ([&] { return display.heard; }, 20000);
    // The display lives on this stack frame, so the broadcaster must let go of it before the
    // function returns.
    broadcaster.removeWaveformListener (&display);
    return heard;
}

// A real module tree renders notes on its own audio thread while this thread replaces, one call
// after the other, every object of the tree that the audio thread reads.
class ReplacedWhileRenderingTest : public ModulatorTest
{
protected:
    ReplacedWhileRenderingTest()
    {
        auto& gain = synth->getGainChain();

        // Three modules and not two: the middle one is linked to the first and the last in turn,
        // so its table really changes from round to round.
        for (const char* id : { "KeyA", "KeyB", "KeyC" })
            keys.add (holder (addModulator<Modulator> (gain, ModulatorTypeIds::KeyNumber, id)));

        for (const char* id : { "VelocityA", "VelocityB" })
        {
            auto* v = addModulator<Modulator> (gain, ModulatorTypeIds::Velocity, id);
            v->setAttribute (VelocityModulator::UseTable, 1.0f, juce::dontSendNotification);
            velocities.add (holder (v));
        }

        for (const char* id : { "ArrayA", "ArrayB" })
            arrays.add (holder (addModulator<Modulator> (gain, ModulatorTypeIds::ArrayModulator, id)));

        for (const char* id : { "LfoA", "LfoB" })
        {
            auto* lfo = addModulator<LfoModulator> (gain, ModulatorTypeIds::LFO, id);
            // The custom waveform makes the LFO depend on its table, the object that is replaced.
            lfo->setAttribute (LfoModulator::WaveFormType, (float) LfoModulator::Custom, juce::dontSendNotification);
            lfos.add (lfo);
        }

        auto& master = mc.chain->getEffectChain();
        slot = addEffect<SlotFX> (master, EffectTypeIds::SlotFX, "Slot");
        otherSlot = addEffect<SlotFX> (master, EffectTypeIds::SlotFX, "OtherSlot");

        for (const char* id : { "AnalyserA", "AnalyserB" })
            analysers.add (addEffect<AnalyserEffect> (master, EffectTypeIds::Analyser, id));

        reverb = addEffect<ConvolutionEffect> (master, EffectTypeIds::Convolution, "Reverb");

        for (const char* id : { "EqA", "EqB" })
            eqs.add (addEffect<CurveEq> (master, EffectTypeIds::CurveEq, id));

        // The band rounds add one band and remove the first, so they need one to start with.
        eqs[0]->addFilterBand (1000.0, 1.0);

        for (const char* id : { "CurveA", "CurveB" })
        {
            auto* s = addEffect<ShapeFX> (master, EffectTypeIds::ShapeFX, id);
            s->setAttribute (ShapeFX::Mode, 32.0f, juce::dontSendNotification);
            curves.add (s);
        }

        for (const char* id : { "ShaperA", "ShaperB" })
        {
            auto* s = addEffect<PolyshapeFX> (synth->getEffectChain(), EffectTypeIds::PolyshapeFX, id);
            s->setAttribute (PolyshapeFX::Mode, 32.0f, juce::dontSendNotification);
            shapers.add (s);
        }

        auto& midi = synth->getMidiProcessorChain();
        auto* factory = midi.getFactoryType();
        player = dynamic_cast<MidiPlayer*> (factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::MidiPlayer), "Player"));
        EXPECT_TRUE (midi.getHandler()->add (player, nullptr));
        player->addSequence (sequenceWithNotes ({ { 0.0, 480.0 } }), true);
        player->play (0);

        synth->setAttribute (ModulatorSynth::VoiceLimit, 64.0f, juce::dontSendNotification);
        preview.setSize (2, 2048);
        preview.clear();
        // Renders a block on this thread before the audio thread exists.
        render();
    }

    template <class T>
    static ProcessorWithExternalData* holder (T* p)
    {
        // Casts sideways from a module type to the data interface. It gives null for a module
        // without that interface, and the callers dereference the result, so pass only modules
        // that hold external data.
        return dynamic_cast<ProcessorWithExternalData*> (p);
    }

    template <class T>
    T* addEffect (EffectProcessorChain& chain, const juce::Identifier& type, const juce::String& id)
    {
        // The chain's own factory has to offer the type, as the index is looked up there. The
        // chain's handler receives the processor, and the caller gets a typed pointer to the same
        // object.
        auto* factory = chain.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), id);
        EXPECT_NE (dynamic_cast<T*> (p), nullptr) << type.toString();
        EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
        return dynamic_cast<T*> (p);
    }

    using Replacement = NoteRenderThread::Replacement;

    // A round that links the data object of one module of a pair to the other's, in turn.
    template <class T>
    static Replacement linkInTurn (const char* name, juce::Array<T*>& pair, ComplexDataType t,
                                   std::function<void (T& borrower, int round)> check)
    {
        // In even rounds the first module borrows from the second, in odd rounds the second from
        // the first. The pair is captured by reference and has to outlive the list, which the
        // fixture's members do.
        return { name, [&pair, t] (int i) { holder (pair[i % 2])->linkTo (t, *holder (pair[1 - i % 2]), 0, 0); },
                 [&pair, t, check] (int i) {
                     // Must pick the borrower by the same formula as the call, or the extra check
                     // would look at the module that was not linked in this round.
                     auto* borrower = pair[i % 2];
                     EXPECT_EQ (holder (borrower)->getDataObject (t, 0), holder (pair[1 - i % 2])->getDataObject (t, 0));

                     // The cached table and slider pack entries pass an empty function and make do
                     // with the comparison above.
                     if (check)
                         check (*borrower, i);
                 } };
    }

    // Every call that puts another object where the audio thread reads one, and what the audio
    // thread reads after it.
    std::vector<Replacement> replacements()
    {
        // The functions below run after this method has returned. Capturing these two references
        // by reference binds to the chain and matrix themselves, which live on, while the local
        // array of names has to be captured by copy.
        auto& gainChain = synth->getGainChain();
        auto& matrix = slot->getMatrix();
        const char* const effects[] = { "SimpleGain", "ShapeFX", "Saturator" };

        return {
            { "a table linked to one module's, then another's",
              [this] (int i) { keys[1]->linkTo (ComplexDataType::Table, *keys[i % 2 == 0 ? 0 : 2], 0, 0); },
              [this] (int i) { EXPECT_EQ (keys[1]->getTable (0), keys[i % 2 == 0 ? 0 : 2]->getTable (0)); } },
            linkInTurn<ProcessorWithExternalData> ("a cached table linked", velocities, ComplexDataType::Table, {}),
            linkInTurn<ProcessorWithExternalData> ("a cached slider pack linked", arrays, ComplexDataType::SliderPack, {}),
            linkInTurn<LfoModulator> ("an LFO's custom table linked", lfos, ComplexDataType::Table, [] (LfoModulator& lfo, int i) {
                // The LFO keeps a table pointer of its own for rendering, which must follow the
                // link.
                EXPECT_EQ (lfo.getCustomTable(), lfo.getTable (0));

                // Listening for an edit runs the message loop for at least 50 ms, so it is done in
                // rounds 0, 50, 100 and so on, 6 of 300. These are all even, so the borrower here
                // is the first of the pair.
                EXPECT_TRUE (i % 50 != 0 || displaysHearEditsOf (lfo, *lfo.getTable (0)));
            }),
            linkInTurn<PolyshapeFX> ("a shaper's curve linked", shapers, ComplexDataType::Table, [] (PolyshapeFX& s, int i) {
                EXPECT_TRUE (i % 50 != 0 || displaysHearEditsOf (s, *s.getTable (0)));
            }),
            linkInTurn<ShapeFX> ("a shape effect's curve linked", curves, ComplexDataType::Table, [] (ShapeFX& s, int i) {
                EXPECT_TRUE (i % 50 != 0 || displaysHearEditsOf (s, *s.getTable (0)));
            }),
            linkInTurn<AnalyserEffect> ("an analyser's display buffer linked", analysers, ComplexDataType::DisplayBuffer, [] (AnalyserEffect& a, int) { EXPECT_EQ (a.getRingBuffer(), a.getDisplayBuffer (0)); }),
            linkInTurn<CurveEq> ("an equaliser's display buffer linked", eqs, ComplexDataType::DisplayBuffer, [] (CurveEq& eq, int) { EXPECT_EQ (eq.getRingBuffer(), eq.getDisplayBuffer (0)); }),
            { "a slot's effect replaced", [this, effects] (int i) {
                  // Sixteen leaves a remainder of 1 when divided by 3, so rounds 0, 16 and 32 pick
                  // names 0, 1 and 2 and all three effects get their turn.
                  if (i % 16 == 0)
                      slot->setEffect (effects[i % 3], false); }, [this, effects] (int i) {
                  // The exchange that follows has moved it to the other slot.
                  if (i % 16 == 0)
                  {
                      EXPECT_EQ (otherSlot->getCurrentEffectId(), effects[i % 3]);
                  } } },
            { "the effects of two slots exchanged", [this] (int) {
                  // Read before the exchange and stored crossed, so that the check finds in
                  // swapped.first what the first slot should hold now.
                  const auto a = slot->getCurrentEffectId(), b = otherSlot->getCurrentEffectId();
                  slot->swap (otherSlot);
                  swapped = { b, a }; }, [this] (int) {
                  // The slot emptied after the exchange is checked on its own.
                  EXPECT_EQ (slot->getCurrentEffectId(), swapped.first); } },
            { "a slot emptied", [this] (int i) {
                  // Eight rounds away from the effect change, so the two never meet in one round.
                  // The empty place then moves with each exchange: after round 8 it is in the
                  // other slot, after round 15 in the first, where round 16 loads a new effect.
                  if (i % 16 == 8)
                      otherSlot->clearEffect(); }, [this] (int i) {
                  if (i % 16 == 8)
                  {
                      EXPECT_EQ (otherSlot->getCurrentEffectId(), "No Effect");
                  } } },
            { "a slot's channels rerouted", [&matrix] (int i) {
                  // Even rounds send source 1 to destination 0, and odd rounds return it to
                  // destination 1.
                  if (i % 2 == 0)
                      matrix.addConnection (1, 0);
                  else
                      matrix.resetConnectionsToStereoPair(); }, [&matrix] (int i) { EXPECT_EQ (matrix.getConnectionForSourceChannel (1), i % 2 == 0 ? 0 : 1); } },
            { "the preview buffer replaced", [this] (int i) {
                  // The first sample marks the round, for example 0.005 in round 5. The check
                  // computes the same float expression, so it can compare exactly.
                  preview.setSample (0, 0, 0.001f * (float) i);
                  mc.setBufferToPlay (preview, sampleRate); }, [this] (int i) { EXPECT_EQ (mc.getPreviewBuffer().getSample (0, 0), 0.001f * (float) i); } },
            { "a modulator added to a chain and removed", [this, &gainChain] (int i) {
                  // The id holds the round number, so a modulator left over from this round is
                  // told apart from the permanent ones by name.
                  auto* m = addModulator<Modulator> (gainChain, ModulatorTypeIds::Velocity, "Passing" + juce::String (i));
                  gainChain.getHandler()->remove (m); }, [this, &gainChain] (int i) {
                  for (int c = 0; c < gainChain.getNumChildProcessors(); ++c)
                      EXPECT_NE (gainChain.getChildProcessor (c)->getId(), "Passing" + juce::String (i)); } },
            { "a filter band added and another removed", [this] (int i) {
                  // Adding before removing keeps at least one band in place throughout. Round 0
                  // drops the 1000 Hz band of the constructor, and round i drops that of round i -
                  // 1, so the one left is at 200 + i Hz.
                  eqs[0]->addFilterBand (200.0 + (double) i, 1.5);
                  eqs[0]->removeFilterBand (0); }, [this] (int i) {
                  EXPECT_EQ (eqs[0]->getNumBands(), 1);
                  EXPECT_EQ (eqs[0]->getAttribute (CurveEq::Freq), 200.0f + (float) i); } },
            { "an impulse loaded in place of the convolution's and its range set", [this] (int i) {
                  auto& impulse = *reverb->getImpulseBuffer();
                  // Length and range change together over four rounds: 256 samples with a range of
                  // 128, then 320 with 160, 384 with 192 and 448 with 224. A length or range left
                  // from the round before therefore shows up in the check.
                  loadImpulse (impulse, { randomSignal (256 + 64 * (i % 4), i) }, sampleRate);
                  impulse.setRange ({ 0, 128 + 32 * (i % 4) }); }, [this] (int i) {
                  const auto& impulse = *reverb->getImpulseBuffer();
                  EXPECT_EQ (impulse.getTotalRange().getLength(), 256 + 64 * (i % 4));
                  EXPECT_EQ (impulse.getCurrentRange(), juce::Range<int> (0, 128 + 32 * (i % 4)));
                  // The buffer handed out covers the range and not the whole impulse: 224 of 448
                  // samples in round 3.
                  EXPECT_EQ (impulse.getBuffer().getNumSamples(), 128 + 32 * (i % 4)); } },
            { "a MIDI sequence loaded in place of the player's", [this] (int i) {
                  player->clearSequences (false);
                  // The note number tells the rounds apart: it runs from 40 to 79 and then starts
                  // again.
                  player->addSequence (sequenceWithNotes ({ { 0.0, 480.0 } }, 40 + i % 40), true);
                  player->play (0); }, [this] (int i) {
                  auto s = player->getCurrentSequence();
                  // A failed assertion leaves just this function; replaceInRounds then sees the
                  // failure and skips what remains.
                  ASSERT_NE (s, nullptr);
                  const auto events = s->getEventList (sampleRate, 120.0, NorvoMidiSequence::Ticks);
                  ASSERT_FALSE (events.isEmpty());
                  EXPECT_EQ (events.getFirst().getNoteNumber(), 40 + i % 40); } },
        };
    }

    // These arrays and the pointers below do not own the modules, which belong to the chains they
    // were added to.
    juce::Array<ProcessorWithExternalData*> keys, velocities, arrays;
    juce::Array<LfoModulator*> lfos;
    juce::Array<AnalyserEffect*> analysers;
    juce::Array<PolyshapeFX*> shapers;
    SlotFX* slot = nullptr;
    SlotFX* otherSlot = nullptr;
    // Carries the expected ids from the exchange to its check; both run on the test thread, so it
    // needs no lock.
    std::pair<juce::String, juce::String> swapped;
    juce::Array<CurveEq*> eqs;
    juce::Array<ShapeFX*> curves;
    MidiPlayer* player = nullptr;
    ConvolutionEffect* reverb = nullptr;
    juce::AudioSampleBuffer preview;
};

TEST_F (ReplacedWhileRenderingTest, TheAudioThreadNeverAllocatesNorHearsAHalfReplacedObject)
{
    NoteRenderThread audioThread (mc, blockSize);
    audioThread.replaceInRounds (300, replacements());
    // The allocation count and the finite flag are plain variables written by the audio thread.
    // Joining that thread first is what makes reading them here well defined.
    audioThread.stop();
    EXPECT_EQ (audioThread.getNumAllocations(), 0);
    EXPECT_TRUE (audioThread.allBlocksWereFinite());
}
} // namespace
