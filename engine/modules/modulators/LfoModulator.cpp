/*
 * Produces a low-frequency modulation signal from a built-in wave, a drawn curve, random values or
 * a set of steps. Setters and tempo callbacks store settings and a phase increment; calculateBlock
 * reads them, advances a position counted in table entries and writes the samples. The wave is
 * faded in, smoothed and scaled by the intensity chain, while the frequency chain changes the
 * increment for later blocks. Note-ons restart the cycle through resetForRetrigger, and requests
 * made elsewhere wait as bits in pendingResets until handleNorvoEvent or calculateBlock takes
 * them.
 */
#include "engine/modules/modulators/LfoModulator.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/TempoSyncer.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/modulators/ModulatorRanges.h"

#include <array>
#include <cmath>

namespace norvo
{
namespace
{
// The fade gain aims this far above 1, at 1.3, so its exponential curve reaches 1 after a finite
// time instead of creeping towards it.
constexpr float fadeTargetRatio = 0.3f;
// Counted in samples: with blocks of 512, calculateBlock takes a new factor from the frequency
// chain every 8 blocks.
constexpr int frequencyRefreshInterval = 4096;

// One cycle of each built-in wave, stored upside down: calculateBlock uses 1 minus the table
// value, so the sine that starts at 1 here starts at 0 there. The random table only serves the
// display, as playback draws its own values.
struct WaveformTables
{
    std::array<float, LfoModulator::tableSize> sine {}, triangle {}, saw {}, square {}, randomDisplay {};

    WaveformTables()
    {
        juce::Random r;
        float held = 0.0f;

        for (int i = 0; i < LfoModulator::tableSize; ++i)
        {
            sine[(size_t) i] = 0.5f + 0.5f * (float) std::cos ((double) i * juce::MathConstants<double>::pi / 256.0);
            triangle[(size_t) i] = i < 256 ? 1.0f - (float) i / 256.0f : (float) i / 256.0f - 1.0f;
            saw[(size_t) i] = (float) i / 512.0f;
            square[(size_t) i] = i < 256 ? 1.0f : 0.0f;

            // A new level every 32 entries gives 16 plateaus over a cycle of 512.
            if (i % 32 == 0)
                held = r.nextFloat();

            randomDisplay[(size_t) i] = held;
        }
    }

    // Filled once, on first use, safely from any thread.
    static const WaveformTables& get()
    {
        static const WaveformTables tables;
        return tables;
    }
};

// A wrapped table index for any position, negative ones included.
inline int wrapIndex (long long i) noexcept
{
    // The mask wraps correctly only while the table size is a power of two: with 512 entries, 512
    // becomes 0 and -1 becomes 511.
    return (int) (i & (LfoModulator::tableSize - 1));
}

inline int positiveModulo (int a, int n) noexcept
{
    // The remainder takes the sign of the dividend: -1 % 16 is -1, which the next line turns into
    // 15.
    const int r = a % n;
    return r < 0 ? r + n : r;
}

// The two tests differ at exactly 0.5, which isOn takes as on and isAbove as off.
inline bool isOn (float v) noexcept { return v >= 0.5f; }
inline bool isAbove (float v) noexcept { return v > 0.5f; }

// The frequency holds Hz or, with tempo sync, a note-value index, so it restores after the sync;
// the step count travels inside the stored step data.
constexpr AttributeSpec attributes[] = {
    { &ModulatorKeys::Frequency, "Frequency", 0.0f, ModulatorRanges::unbounded, 3.0f, 0, StoredAs::Number, nullptr, &ModulatorKeys::TempoSync },
    { &ModulatorKeys::FadeIn, "Fade In", 0.0f, ModulatorRanges::unbounded, 1000.0f, 1 },
    { &ModulatorKeys::WaveFormType, "Waveform", (float) LfoModulator::Sine, (float) LfoModulator::Steps, (float) LfoModulator::Sine, 2,
      StoredAs::Number, &ModulatorKeys::WaveformType },
    { &ModulatorKeys::Legato, "Legato", 0.0f, 1.0f, 1.0f, 3 },
    { &ModulatorKeys::TempoSync, "Tempo Sync", 0.0f, 1.0f, 0.0f, 4 },
    { &ModulatorKeys::SmoothingTime, "Smoothing Time", 0.0f, ModulatorRanges::unbounded, 5.0f, 5 },
    { &ModulatorKeys::NumSteps, "Num Steps", 1.0f, 128.0f, 16.0f },
    { &ModulatorKeys::LoopEnabled, "Loop Enabled", 0.0f, 1.0f, 1.0f, 6 },
    { &ModulatorKeys::PhaseOffset, "Phase Offset", 0.0f, 1.0f, 0.0f, 7 },
    { &ModulatorKeys::SyncToMasterClock, "Sync To Master Clock", 0.0f, 1.0f, 0.0f, 8 },
    { &ModulatorKeys::IgnoreNoteOn, "Ignore Note On", 0.0f, 1.0f, 0.0f, 9 },
};

// An attribute added to the enum without a row in the table, or the other way round, stops the
// build here.
static_assert (std::size (attributes) == LfoModulator::numAttributes);
} // namespace

const float* LfoModulator::getWaveformTable (int w) noexcept
{
    const auto& t = WaveformTables::get();

    switch (w)
    {
        case Triangle: return t.triangle.data();
        case Saw: return t.saw.data();
        case Square: return t.square.data();
        case Random: return t.randomDisplay.data();
        default: return t.sine.data();
    }
}

LfoModulator::LfoModulator (ProcessorModelHost* mc, const juce::String& id, Mode m)
    : Modulation (m), TimeVariantModulator (mc, id, m), ProcessorWithStaticExternalData (*this, 1, 1, 0, 0),
      chains (*this, 1), random (juce::Time::currentTimeMillis()),
      stepCount (mc, [this] (int numSteps) { stepPack.hold()->setNumSliders (numSteps); })
{
    // The attribute table is registered before getDefaultValue is asked for the starting values
    // below.
    addAttributes (attributes);

    addEditorState (ModulatorKeys::IntensityChainShown, false);
    addEditorState (ModulatorKeys::FrequencyChainShown, false);

    fadeInTime = getDefaultValue (FadeIn);
    waveform = (int) getDefaultValue (WaveFormType);
    smoothingTime = getDefaultValue (SmoothingTime);
    loopEnabled = isAbove (getDefaultValue (LoopEnabled));
    legato = isOn (getDefaultValue (Legato));
    smoother.setSmoothingTime (smoothingTime);

    // Fills stepPack and customTable, which the following lines use straight away.
    takeData();
    stepPack.get()->setNumSliders (16);
    connectToData (stepPack.get());
    connectToData (customTable.get());
    setDisplayTransform ([] (float v) { return 2.0f * v - 1.0f; });

    chains.addDescriptor (ModulatorChainIds::LfoIntensity, ModulatorChainBuffer::Kind::Ordinary, GainMode);
    chains.addDescriptor (ModulatorChainIds::LfoFrequency, ModulatorChainBuffer::Kind::Ordinary, GainMode);
    chains.createChains();

    for (int i = 0; i < numInternalChains; ++i)
        chains.getChain (i)->getFactoryType()->setConstrainer (new NoGlobalEnvelopeConstrainer(), true);

    // The text functions hold a weak reference and test it on each call, because a table or chain
    // may still ask for text when this module is gone.
    juce::WeakReference<Processor> self (this);

    chains.getChain (IntensityChain)->valueToText = [self] (float x) {
        auto* lfo = dynamic_cast<LfoModulator*> (self.get());
        return juce::String (juce::roundToInt (x * (lfo != nullptr ? lfo->getIntensity() : 1.0f) * 100.0f)) + "%";
    };

    const auto timeText = [self] (float x) {
        auto* lfo = dynamic_cast<LfoModulator*> (self.get());

        if (lfo == nullptr)
            return juce::String();

        if (lfo->tempoSync)
        {
            const int index = lfo->noteValueIndex;
            const auto name = juce::isPositiveAndBelow (index, TempoSyncer::numTempos) ? TempoSyncer::getTempoName (index)
                                                                                       : juce::String ("Invalid");
            return floatToPercentText (x) + " of " + name;
        }

        // x is a fraction of one cycle: at 2 Hz a cycle lasts 500 ms, so 0.5 reads as 250 ms.
        return juce::String (juce::roundToInt (x * (1.0f / lfo->frequency.load()) * 1000.0f)) + " ms";
    };

    chains.getChain (FrequencyChain)->valueToText = timeText;
    customTable.get()->setXTextConverter (timeText);

    if (auto* controller = getMainController())
        controller->addTempoListener (this);

    updateFadeCoefficients();
}

LfoModulator::~LfoModulator()
{
    // displays read the wave and step data this module owns
    stopWaveformUpdates();
    disconnectFromData (stepPack.get());
    disconnectFromData (customTable.get());

    // Undoes the registration made in the constructor, which handed out a plain pointer to this
    // object.
    if (auto* controller = getMainController())
        controller->removeTempoListener (this);
}

juce::Identifier LfoModulator::getType() const
{
    return ModulatorTypeIds::LFO;
}

void LfoModulator::takeData()
{
    customTable.set (dynamic_cast<SampleLookupTable*> (getTable (0)));
    stepPack.set (getSliderPack (0));
}

void LfoModulator::linkedDataChanged (ComplexDataType, int)
{
    // The displays follow the linked objects; the replaced ones live until after the link.
    disconnectFromData (stepPack.get());
    disconnectFromData (customTable.get());
    // This overwrites both pointers, so the old objects must be disconnected before it and the new
    // ones connected after it.
    takeData();
    connectToData (stepPack.get());
    connectToData (customTable.get());
    customTable.get()->setXTextConverter ([] (float x) { return juce::String (juce::roundToInt (x * 127.0f)); });
}

Processor* LfoModulator::getChildProcessor (int index)
{
    return juce::isPositiveAndBelow (index, (int) numInternalChains) ? chains.getChain (index) : nullptr;
}

const Processor* LfoModulator::getChildProcessor (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numInternalChains) ? chains.getChain (index) : nullptr;
}

//==============================================================================
float LfoModulator::getDefaultValue (int index) const
{
    // With tempo sync the frequency attribute is a note-value index, so its default is index 8 and
    // not a number of Hz.
    return index == Frequency && tempoSync ? 8.0f : TimeVariantModulator::getDefaultValue (index);
}

float LfoModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Frequency: return tempoSync ? (float) noteValueIndex.load() : frequency.load();
        case FadeIn: return fadeInTime;
        case WaveFormType: return (float) waveform.load();
        case Legato: return legato ? 1.0f : 0.0f;
        case TempoSync: return tempoSync ? 1.0f : 0.0f;
        case SmoothingTime: return smoothingTime;
        case NumSteps:
        {
            // A requested step count that is still pending takes precedence, so a read right after
            // a write returns the new count.
            const int pending = stepCount.getPendingCount();
            return (float) (pending > 0 ? pending : stepPack.with (getModelHost(), [] (SliderPackData* p) { return p->getNumSliders(); }));
        }
        case LoopEnabled: return loopEnabled ? 1.0f : 0.0f;
        case PhaseOffset: return (float) phaseOffset.load();
        case SyncToMasterClock: return syncToMasterClock ? 1.0f : 0.0f;
        case IgnoreNoteOn: return ignoreNoteOn ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

void LfoModulator::setInternalAttribute (int index, float value)
{
    // A value that is not a number leaves the attribute as it was; the rest is clamped as a
    // restore clamps it.
    if (! std::isfinite (value))
        return;

    value = limitToRange (index, value);

    switch (index)
    {
        case Frequency:
            // The range is unbounded for the frequency: a note index past the int range saturates.
            if (tempoSync)
                noteValueIndex = saturatingCast<int> (value);
            else
                frequency = value;

            updatePhaseIncrement();
            break;
        case FadeIn:
            if (value != fadeInTime.load())
            {
                fadeInTime = juce::jmax (0.0f, value);
                updateFadeCoefficients();
            }
            break;
        case WaveFormType:
            waveform = (int) value;
            triggerWaveformUpdate();
            break;
        case Legato: legato = isOn (value); break;
        case TempoSync: tempoSync = isOn (value); break;
        case SmoothingTime:
            smoothingTime = juce::jmax (0.0f, value);
            smoother.setSmoothingTime (smoothingTime);
            break;
        case NumSteps: stepCount.setNumSliders (juce::jlimit (1, 128, (int) value)); break;
        case LoopEnabled: loopEnabled = isAbove (value); break;
        case PhaseOffset: phaseOffset = (double) value; break;
        case SyncToMasterClock: syncToMasterClock = isAbove (value); break;
        case IgnoreNoteOn:
        {
            // Switched on, the cycle starts once more from the offset.
            const bool on = isAbove (value);

            // Only the change from off to on asks for a restart. The bit leaves the reset itself
            // to takePendingResets, so position and step state are not touched from here.
            if (! ignoreNoteOn.exchange (on) && on)
                pendingResets.fetch_or (retriggerPending);

            break;
        }
        default: break;
    }
}

juce::ValueTree LfoModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();
    exportAttributes (v, attributes);
    v.setProperty (ModulatorKeys::CustomWaveform, customTable.hold()->exportAsBase64(), nullptr);
    v.setProperty (ModulatorKeys::StepData, stepPack.hold()->toBase64(), nullptr);
    return v;
}

void LfoModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);

    restoreAttributes (v, attributes);

    customTable.hold()->restoreFromBase64 (v.getProperty (ModulatorKeys::CustomWaveform).toString());
    stepPack.hold()->fromBase64 (v.getProperty (ModulatorKeys::StepData).toString());
}

//==============================================================================
float LfoModulator::getFrequencyInHz() const noexcept
{
    if (! tempoSync)
        return frequency;

    // Used when there is no controller or it reports no positive tempo.
    double bpm = 120.0;

    if (auto* controller = const_cast<LfoModulator*> (this)->getMainController(); controller != nullptr && controller->getBpm() > 0.0)
        bpm = controller->getBpm();

    // At 120 bpm a beat lasts 0.5 s, so a tempo factor of 0.5 gives a cycle of 0.25 s, or 4 Hz.
    return 1.0f / ((60.0f / (float) bpm) * TempoSyncer::getTempoFactor (noteValueIndex));
}

// Converts the frequency, scaled by the last factor from the frequency chain, into table entries
// per sample. Until a sample rate is known the old increment stays.
void LfoModulator::updatePhaseIncrement() noexcept
{
    const double rate = getSampleRate();

    if (rate <= 0.0)
        return;

    const double hz = (double) getFrequencyInHz() * (double) frequencyFactor.load (std::memory_order_relaxed);
    // 3 Hz at 48000 Hz gives 3 / 48000 * 512 = 0.032 entries per sample. A frequency that is not
    // finite stops the movement, since adding it would spoil the position for good.
    phaseIncrement = std::isfinite (hz) ? hz / rate * (double) tableSize : 0.0;
}

// Derives the two numbers of the recursion gain = gain * c + v, stored together so that a reader
// gets a matching pair.
void LfoModulator::updateFadeCoefficients() noexcept
{
    const double rate = getSampleRate();
    const float time = fadeInTime;

    if (time == 0.0f || rate <= 0.0)
    {
        // With no fade time the first sample gives 0 * gain + 1, which is full gain at once.
        fade.store ({ 0.0f, 1.0f });
        return;
    }

    const auto r = (double) fadeTargetRatio;
    // The lower limit keeps the division below from hitting zero.
    const double samples = juce::jmax (1e-6, (double) time * rate / 1000.0);
    // From 0 the gain after n samples is 1.3 * (1 - c^n), which is 1 when c^n = 0.3 / 1.3. For
    // 1000 ms at 44100 Hz that happens after 44100 samples.
    const auto c = (float) std::exp (-std::log ((r + 1.0) / r) / samples);
    fade.store ({ c, (1.0f - c) * (fadeTargetRatio + 1.0f) });
}

// Audio thread: the custom curve as it stands at the block, whole; a flat line at 0 until a
// first curve could be taken.
const float* LfoModulator::takeCustomCurve() noexcept
{
    static constexpr std::array<float, tableSize> flat {};
    // The size is checked because calculateBlock indexes the returned table up to its last entry
    // without further tests.
    return customCurve.take (*customTable.get()) && customCurve.getNumValues() == tableSize ? customCurve.getValues() : flat.data();
}

float LfoModulator::getStepSliderValue (const SliderPackData& pack, int index) noexcept
{
    // Starts at 0 so that the result is defined even if the read leaves it alone.
    float v = 0.0f;
    pack.readValue (index, v);
    return pack.limitToRange (v);
}

// Puts the oscillator back to the start of its cycle and the fade back to silence. It changes
// state that calculateBlock works on, so other threads request it through pendingResets.
void LfoModulator::resetForRetrigger() noexcept
{
    // The offset is a fraction of a cycle: 0.25 starts at entry 128 of 512.
    position = phaseOffset.load() * (double) tableSize;
    lastCycleIndex = 0;
    // -1 marks that no end value has been captured yet; calculateBlock takes one when a cycle
    // without loop ends.
    holdValue = -1.0f;

    if (waveform == Steps)
    {
        stepIndex = 0;
        stepPack.with (getModelHost(), [this] (SliderPackData* p) {
            // Loaded here because calculateBlock only reads a step when the cycle number changes,
            // which it does not do on the first step.
            stepValue = 1.0f - getStepSliderValue (*p, 0);
            p->setDisplayedIndex (0);
        });
    }

    fadeGain = 0.0f;
}

void LfoModulator::takePendingResets() noexcept
{
    // Reading and clearing in one atomic step means a request set meanwhile is either taken now or
    // kept for the next call.
    const int pending = pendingResets.exchange (0);

    if ((pending & keysReleasedPending) != 0)
        keysHeld = 0;

    if ((pending & retriggerPending) != 0)
        resetForRetrigger();
}

void LfoModulator::setBypassed (bool shouldBeBypassed, juce::NotificationType n)
{
    // A key count left over from before the switch would, with legato on, keep the next note-on
    // from restarting the cycle.
    pendingResets.fetch_or (keysReleasedPending);
    TimeVariantModulator::setBypassed (shouldBeBypassed, n);
}

void LfoModulator::prepareToPlay (double sampleRate, int blockSize)
{
    TimeVariantModulator::prepareToPlay (sampleRate, blockSize);

    // A rate of -1 goes no further than the base class, so the chains, the smoother and the
    // coefficients keep their state.
    if (sampleRate == -1.0)
        return;

    chains.prepare (sampleRate, blockSize);
    updateFadeCoefficients();
    updatePhaseIncrement();
    smoother.prepareToPlay (sampleRate);
    smoother.setSmoothingTime (smoothingTime);
    // The custom curve's display position is sent once in ten blocks.
    displayInterval = 10;
    displayCounter = 0;
    random.setSeedRandomly();
}

//==============================================================================
void LfoModulator::tempoChanged (double)
{
    // The tempo argument is not needed, as getFrequencyInHz asks the controller for the current
    // one.
    updatePhaseIncrement();
}

// Moves the position to where the song position falls within the note value. Without both master
// clock sync and tempo sync it does nothing.
void LfoModulator::lockToMasterClock (double ppq) noexcept
{
    if (! syncToMasterClock || ! tempoSync)
        return;

    const double length = (double) TempoSyncer::getTempoFactor (noteValueIndex);
    // With a length of 2, song position 5.5 leaves 1.5, and 1.5 / 2 * 512 puts the position at
    // entry 384.
    position = (double) juce::roundToInt (std::fmod (ppq, length) / length * (double) tableSize);
}

void LfoModulator::onTransportChange (bool isPlaying, double ppqPosition)
{
    // Stopping the transport leaves the position alone, so the wave runs on.
    if (isPlaying)
        lockToMasterClock (ppqPosition);
}

void LfoModulator::onResync (double ppqPosition)
{
    lockToMasterClock (ppqPosition);
}

// Audio thread.
void LfoModulator::handleNorvoEvent (const NorvoEvent& e)
{
    // Comes first, so that a pending key release is counted before this event changes the key
    // count.
    takePendingResets();

    for (int i = 0; i < numInternalChains; ++i)
    {
        auto* c = chains.getChain (i);

        if (! c->isBypassed() && c->hasActiveModulators())
            c->handleNorvoEvent (e);
    }

    if (e.isNoteOn())
    {
        // With legato only the first of several overlapping notes restarts the cycle.
        if ((! legato || keysHeld == 0) && ! ignoreNoteOn)
        {
            resetForRetrigger();
            chains[IntensityChain].startVoice (0);
            chains[FrequencyChain].startVoice (0);
            // Takes the factor right away, so the new cycle does not run at the old rate until the
            // next periodic refresh.
            frequencyFactor.store (chains[FrequencyChain].getCurrentValue(), std::memory_order_relaxed);
            updatePhaseIncrement();
        }

        // Keys are counted even when the note did not restart anything, since the note-offs lower
        // the count regardless.
        ++keysHeld;
    }
    else if (e.isAllNotesOff())
    {
        keysHeld = 0;
    }
    else if (e.isNoteOff())
    {
        const int before = keysHeld;
        // Stops at 0, as a note-off can arrive after the count was cleared.
        keysHeld = juce::jmax (0, keysHeld - 1);

        // With legato and two keys down, the first release returns here and the chains' voice
        // plays on; the second one stops it.
        if (legato && before > 1)
            return;

        for (int i = 0; i < numInternalChains; ++i)
        {
            auto* c = chains.getChain (i);

            if (! c->isBypassed() && (c->hasActiveVoiceStartMods() || c->hasActivePolyEnvelopes() || c->hasActiveMonoEnvelopes()))
                c->stopVoice (0);
        }
    }
}

// Audio thread.
void LfoModulator::calculateBlock (int startSample, int numSamples)
{
    takePendingResets();

    auto* out = getOutputBuffer() + startSample;
    // The table follows the waveform read once here, whatever another thread sets meanwhile.
    const int w = waveform;
    const auto* table = w == Custom ? takeCustomCurve() : getWaveformTable (w);
    const bool loop = loopEnabled;
    const double increment = phaseIncrement;
    // Read once, so the whole block fades with one matching pair.
    const auto [c, v] = fade.load();
    const bool fading = fadeInTime.load() != 0.0f;
    const auto chainMode = getMode();
    const bool isBipolarOutput = isBipolar();

    // The block plays one whole set of steps; while another thread edits them, the set from before.
    // Each step is limited to the pack's range, as the pack keeps any finite value.
    if (w == Steps)
        stepValues.take (*stepPack.get());

    const int numSteps = w == Steps ? juce::jmax (1, stepValues.getNumValues()) : 1;

    for (int i = 0; i < numSamples; ++i)
    {
        // The cycle number looks one increment ahead: position 511.5 with an increment of 1
        // already counts as cycle 1.
        const int previousCycle = lastCycleIndex;
        const int cycle = (int) std::floor ((position + increment) / (double) tableSize);
        lastCycleIndex = cycle;
        float f;

        if (w == Steps)
        {
            if (cycle == previousCycle)
            {
                f = stepValue;
            }
            else if (! loop && stepIndex + 1 == numSteps)
            {
                // Captured once and kept until a retrigger, so later edits to the last step do not
                // move the held level.
                if (holdValue == -1.0f)
                    holdValue = 1.0f - stepPack.get()->limitToRange (stepValues.getValue (numSteps - 1, 0.0f));

                f = stepValue = holdValue;
            }
            else
            {
                // The position is not wrapped, so the cycle number keeps growing; with 4 steps,
                // cycle 5 plays step 1.
                stepIndex = positiveModulo (cycle, numSteps);
                stepPack.get()->setDisplayedIndex (stepIndex);
                const float newStep = 1.0f - stepPack.get()->limitToRange (stepValues.getValue (stepIndex, 0.0f));
                // One sample halfway between the old and the new step softens the jump.
                f = 0.5f * newStep + 0.5f * stepValue;
                stepValue = newStep;
            }
        }
        else if (w == Random)
        {
            if (cycle != previousCycle)
                randomValue = random.nextFloat();

            f = randomValue;
        }
        else if (w == Custom && ! loop && position > 511.0)
        {
            // Past entry 511 interpolation would blend back into the first entry, so a curve
            // without loop stays on its last value.
            if (holdValue == -1.0f)
                holdValue = table[tableSize - 1];

            f = 1.0f - holdValue;
        }
        else
        {
            const double floored = std::floor (position);
            const auto index = (long long) floored;
            const auto d = (float) (position - floored);
            // Linear interpolation: position 10.25 takes 0.75 of entry 10 and 0.25 of entry 11.
            const float h = (1.0f - d) * table[wrapIndex (index)] + d * table[wrapIndex (index + 1)];
            f = 1.0f - h;
        }

        // The limit is needed because the recursion heads for 1.3. Without a fade time it is
        // skipped once the gain is 1.
        if (fading || fadeGain < 1.0f)
            fadeGain = juce::jlimit (0.0f, 1.0f, fadeGain * c + v);

        const float g = fadeGain;
        float value;

        // At fade gain 0 the result is neutral for its mode: 1 for gain, 0 for pitch and offset,
        // and 0.5, the centre, for bipolar output.
        switch (chainMode)
        {
            case PitchMode:
            case OffsetMode: value = isBipolarOutput ? f * g + (1.0f - g) * 0.5f : f * g; break;
            case GainLikeMode: value = isBipolarOutput ? f * g + (1.0f - g) * 0.5f : 1.0f - f * g; break;
            case GainMode: value = 1.0f - f * g; break;
            default: value = f; break;
        }

        value = smoother.smooth (value);
        currentValue = value;
        out[i] = value;
        position += increment;
    }

    setBlockUnwritten (false);

    if (++displayCounter >= displayInterval)
    {
        displayCounter = 0;

        if (w == Custom)
        {
            // The position counts on over the cycles, so 640 shows as 128 / 512 = 0.25; a curve
            // that ended without loop shows at its end.
            const float ruler = ! loop && position >= (double) tableSize
                                    ? 1.0f
                                    : (float) wrapIndex ((long long) std::floor (position)) / (float) tableSize;
            customTable.get()->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, ruler,
                                                     juce::sendNotificationAsync);
        }
    }

    for (int i = 0; i < numInternalChains; ++i)
    {
        // The chains run after the wave is written: their intensity still applies to this block,
        // their frequency only to later ones.
        chains[i].calculateMonophonicValues (startSample, numSamples);
        chains[i].calculateVoiceValues (0, startSample, numSamples);
    }

    frequencyRefreshCounter += numSamples;

    if (frequencyRefreshCounter >= frequencyRefreshInterval)
    {
        // Keeps the surplus, so the refreshes hold their average spacing when block sizes do not
        // divide the interval.
        frequencyRefreshCounter %= frequencyRefreshInterval;
        frequencyFactor.store (chains[FrequencyChain].getValueAt (startSample), std::memory_order_relaxed);
        updatePhaseIncrement();
    }

    const auto& intensityRecord = chains[IntensityChain];
    const float* iv = intensityRecord.getValues();

    for (int i = 0; i < numSamples; ++i)
    {
        // The chain's values are indexed from the start of its buffer, while out already points at
        // startSample. Without a buffer one value holds for the block.
        const float k = iv != nullptr ? iv[startSample + i] : intensityRecord.getCurrentValue();
        float& o = out[i];

        // Intensity 0 gives the neutral value of the mode, as with the fade. In gain mode a sample
        // of 0.2 at intensity 0.5 becomes 0.1 + 0.5 = 0.6.
        if (chainMode != GainMode && isBipolarOutput)
            o = o * k + (1.0f - k) * 0.5f;
        else if (chainMode == GainLikeMode)
            o = o * k + (1.0f - k);
        else if (chainMode == PitchMode || chainMode == OffsetMode)
            o = o * k;
        else
            o = o * k + (1.0f - k);
    }
}

bool LfoModulator::getWaveformTableValues (int, float const** tableOut, int& numValues, float& normalise)
{
    numValues = tableSize;
    normalise = 1.0f;
    const int w = waveform;

    if (w == Random)
    {
        *tableOut = getWaveformTable (Random);
        return false;
    }

    if (w == Steps)
    {
        // Allocated on the first request and then reused, as the caller gets a pointer into it.
        if (stepDisplayValues == nullptr)
            stepDisplayValues.allocate (tableSize, true);

        const auto pack = stepPack.hold();
        const int count = juce::jmax (1, pack->getNumSliders());

        // Stretches the steps over the table: with 16 steps each fills 32 entries, so entry 32
        // shows step 1.
        for (int i = 0; i < tableSize; ++i)
            stepDisplayValues[i] = getStepSliderValue (*pack, juce::jlimit (0, count - 1, (int) ((float) i / (float) tableSize * (float) count)));

        *tableOut = stepDisplayValues.get();
        return false;
    }

    if (w == Custom)
    {
        // A link may let go of the table right after it is read, and an edit may be half written.
        const auto table = customTable.hold();
        std::array<float, tableSize> whole;
        juce::uint64 version = 0;

        // If no whole copy could be made, the last complete curve is shown again.
        if (table->copyWholeValues (whole.data(), tableSize, version))
            customDisplayValues = whole;

        *tableOut = customDisplayValues.data();
        return true;
    }

    *tableOut = getWaveformTable (w);
    return true;
}
} // namespace norvo
