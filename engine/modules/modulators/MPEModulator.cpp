/*
 * Gives each voice a smoothed control value that follows one MPE gesture. A note-on leaves its
 * channel and velocity behind for startVoice, which must come after it and sets the voice's start
 * and target values. Later gesture events go through getRawValue, the per-channel merge of
 * monophonic mode and the table, and end up as the target of the playing voices on their channel;
 * calculateBlock then smooths the output towards that target. Setters do not touch the voice flags
 * or the active list: they raise resetRequested, and the audio callbacks act on it through
 * applyPendingReset before they use any voice.
 */
#include "engine/modules/modulators/MPEModulator.h"

#include "base/SaturatingCast.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/control/MPEData.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/modulators/ModulatorRanges.h"

namespace norvo
{
namespace
{
constexpr float defaultSmoothingTime = 200.0f;
constexpr int slideController = 74;

// The value and intensity ranges hold those of every mode; the defaults are the gain mode's,
// the module answers those of the others.
constexpr AttributeSpec attributes[] = {
    { &ModulatorKeys::GestureCC, "Gesture", 0.0f, (float) MPEModulator::Lift, (float) MPEModulator::Press, 0 },
    { &ModulatorKeys::SmoothingTime, "Smoothing Time", 0.0f, ModulatorRanges::unbounded, defaultSmoothingTime, 1 },
    { &ModulatorKeys::DefaultValue, "Default Value", -100.0f, 100.0f, 0.0f, 2 },
    { &ModulatorKeys::SmoothedIntensity, "Intensity", -100.0f, 100.0f, 1.0f, 3 },
};

// The module's own attribute ids start after the envelope's, so the base count is subtracted; an
// attribute added to the enum without an entry here does not compile.
static_assert (std::size (attributes) == MPEModulator::numAttributes - (int) MPEModulator::numBaseAttributes);

// Null when there is no main controller or its automation handler is of another type, so callers
// have to test the result.
MPEData* findMPEData (MPEModulator& m)
{
    auto* mc = m.getMainController();
    auto* handler = mc != nullptr ? dynamic_cast<MidiControllerAutomationHandler*> (mc->getMidiAutomationHandler()) : nullptr;
    return handler != nullptr ? &handler->getMPEDataObject() : nullptr;
}
} // namespace

const juce::Identifier& MPEModulator::getTypeId()
{
    return ModulatorTypeIds::MPEModulator;
}

MPEModulator::MPEModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), EnvelopeModulator (mc, id, numVoices, m), LookupTableProcessor (static_cast<ControlledObject&> (*this), 1)
{
    // Comes before the defaults below, because the default of DefaultValue depends on the current
    // gesture.
    gesture = (int) getDefaultValue (GestureCC);
    // Outside gain mode a new modulator starts without effect, as a reset leaves it.
    setInternalAttribute (SmoothedIntensity, getDefaultValue (SmoothedIntensity));
    table.set (getLookupTable (0));
    updateInputAxisText();
    setInternalAttribute (DefaultValue, getDefaultValue (DefaultValue));

    addAttributes (attributes);

    // One slot per voice plus one for the monophonic state, which has index -1. addActiveState
    // never grows the list, so the audio thread does not allocate.
    activeStates.resize ((size_t) numVoices + 1, nullptr);
    ensureStatesCreated();
    setSmoothingTimeForAllStates (defaultSmoothingTime);
    resetChannelValues();

    // The new modulator is unconnected: following the mode bypasses it.
    if (auto* mpe = findMPEData (*this))
        mpe->sendAmountChangeMessage();

    followMpeData (getMainController());
}

MPEModulator::~MPEModulator()
{
    if (auto* mpe = findMPEData (*this))
    {
        // The MPE data must not keep a pointer to a destroyed modulator. Leaving the listener list
        // first means that no message sent while the connection is removed can call back into this
        // object.
        mpe->removeListener (this);
        mpe->removeConnection (this);
    }
}

std::unique_ptr<EnvelopeModulator::ModulatorState> MPEModulator::createState (int voiceIndex) const
{
    return std::make_unique<MPEState> (voiceIndex);
}

MPEModulator::MPEState* MPEModulator::getMPEState (int voiceIndex) const noexcept
{
    return getStateOf<MPEState> (voiceIndex);
}

//==============================================================================
float MPEModulator::getDefaultValue (int index) const
{
    const bool gainMode = getMode() == GainMode;

    switch (index)
    {
        case GestureCC: return gainMode ? (float) Press : (float) Glide;
        case DefaultValue:
        {
            // Zero in pitch units is the middle of the range: setDefaultValueInModeUnits stores it
            // as 0.5.
            if (getMode() == PitchMode)
                return 0.0f;

            const auto g = gesture.load();
            return g == Slide || g == Glide ? 0.5f : 0.0f;
        }
        case SmoothedIntensity: return gainMode ? 1.0f : 0.0f;
        default: return EnvelopeModulator::getDefaultValue (index);
    }
}

float MPEModulator::getAttribute (int index) const
{
    switch (index)
    {
        case GestureCC: return (float) gesture.load();
        case SmoothingTime: return smoothingTime.load();
        case DefaultValue:
        {
            // Stored as 0..1 and converted back to the mode's units here: a stored 0.75 reads as 6
            // in pitch mode, 50 in offset mode and 0.75 otherwise. setDefaultValueInModeUnits is
            // the inverse, so the factors in both must change together.
            const auto d = defaultValue.load();

            switch (getMode())
            {
                case PitchMode: return (d - 0.5f) * 24.0f;
                case OffsetMode: return (d - 0.5f) * 200.0f;
                default: return d;
            }
        }
        case SmoothedIntensity:
        {
            const auto s = smoothedIntensity.load();
            return getMode() == PitchMode ? s * 12.0f : (getMode() == OffsetMode ? s * 100.0f : s);
        }
        case Monophonic:
        case Retrigger: return EnvelopeModulator::getAttribute (index);
        default: return 0.0f;
    }
}

void MPEModulator::setInternalAttribute (int index, float value)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (value))
        return;

    value = limitToRange (index, value);

    if (! std::isfinite (value))
        return;

    switch (index)
    {
        case Monophonic:
            // The base class takes the new mode before the reset is requested, because
            // applyPendingReset asks isMonophonic whether the shared state belongs in the active
            // list.
            EnvelopeModulator::setInternalAttribute (index, value);
            resetRequested = true;
            break;
        case Retrigger: EnvelopeModulator::setInternalAttribute (index, value); break;
        case GestureCC: setGesture (saturatingCast<int> (value)); break;
        case SmoothingTime:
            // An unchanged time is skipped, which spares a walk over the smoothers of all states.
            if (value != smoothingTime.load())
                setSmoothingTimeForAllStates (juce::jmax (0.0f, value));
            break;
        case DefaultValue: setDefaultValueInModeUnits (value); break;
        case SmoothedIntensity:
        {
            // The attribute arrives in the mode's units, while the member and setIntensity take
            // the plain factor: 6 in pitch mode and 50 in offset mode both give 0.5.
            const auto s = getMode() == PitchMode ? value / 12.0f : (getMode() == OffsetMode ? value / 100.0f : value);
            smoothedIntensity = s;
            setIntensity (s);
            break;
        }
        default: break;
    }
}

void MPEModulator::setGesture (int newGesture)
{
    gesture = newGesture;
    updateInputAxisText();
    resetRequested = true;
    // Choosing a gesture also overwrites the default value, even when the same gesture is set
    // again. Code that sets both has to set the gesture first.
    setInternalAttribute (DefaultValue, getDefaultValue (DefaultValue));
}

void MPEModulator::setDefaultValueInModeUnits (float v)
{
    float d = v;

    if (getMode() == PitchMode)
        d = v / 24.0f + 0.5f;
    else if (getMode() == OffsetMode)
        d = v / 200.0f + 0.5f;

    // Maps the mode's range onto 0..1: in pitch mode -12 gives 0 and 12 gives 1, in offset mode
    // -100 gives 0 and 100 gives 1. Anything beyond is clamped.
    defaultValue = juce::jlimit (0.0f, 1.0f, d);
}

void MPEModulator::setSmoothingTimeForAllStates (float time)
{
    smoothingTime = time;

    // Starts at -1 to include the monophonic state, which is kept next to the numbered voices.
    for (int i = -1; i < getNumVoices(); ++i)
        if (auto* s = static_cast<MPEState*> (getState (i)))
            s->smoother.setSmoothingTime (time);
}

void MPEModulator::updateInputAxisText()
{
    table.with (getModelHost(), [this] (SampleLookupTable* t) {
        if (t == nullptr)
            return;

        // The axis is labelled in MIDI units. Glide is centred, so an input of 0.5 reads 0; for
        // the other gestures an input of 1 reads 127.
        if (gesture.load() == Glide)
            t->setXTextConverter ([] (float x) { return juce::String (juce::roundToInt (x * 16384.0f - 8192.0f)); });
        else
            t->setXTextConverter ([] (float x) { return juce::String (juce::roundToInt (x * 127.0f)); });
    });
}

void MPEModulator::linkedDataChanged (ComplexDataType t, int)
{
    if (t != ComplexDataType::Table)
        return;

    // The axis text converter is set on the table object itself, so a newly linked table needs it
    // again.
    table.set (getLookupTable (0));
    updateInputAxisText();
}

//==============================================================================
juce::ValueTree MPEModulator::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();
    exportAttributes (v, attributes);
    // Held in a local so that the table stays alive during the export even if a script links
    // another one meanwhile.
    const auto t = table.hold();
    v.setProperty (ModulatorKeys::Table, t != nullptr ? t->exportAsBase64() : juce::String(), nullptr);
    return v;
}

void MPEModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);

    // The gesture comes first: it sets the default value that a missing "DefaultValue" keeps.
    restoreAttributes (v, attributes);

    if (const auto t = table.hold())
        t->restoreFromBase64 (v.getProperty (ModulatorKeys::Table).toString());
}

void MPEModulator::resetToDefaults()
{
    gesture = (int) getDefaultValue (GestureCC);
    updateInputAxisText();
    resetRequested = true;
    setInternalAttribute (DefaultValue, getDefaultValue (DefaultValue));

    if (smoothingTime.load() != defaultSmoothingTime)
        setSmoothingTimeForAllStates (defaultSmoothingTime);

    // Needs no unit conversion: the default is 1 in gain mode, where the attribute is the plain
    // factor, and 0 in the others, where scaling changes nothing.
    smoothedIntensity = getDefaultValue (SmoothedIntensity);
    setIntensity (smoothedIntensity);

    table.with (getModelHost(), [] (SampleLookupTable* t) {
        if (t != nullptr)
            t->reset();
    });

    sendOtherChangeMessage (ContentChanged);
}

void MPEModulator::prepareToPlay (double sampleRate, int blockSize)
{
    EnvelopeModulator::prepareToPlay (sampleRate, blockSize);

    for (int i = -1; i < getNumVoices(); ++i)
        if (auto* s = static_cast<MPEState*> (getState (i)))
            s->smoother.prepareToPlay (sampleRate);
}

//==============================================================================
void MPEModulator::mpeModeChanged (bool isEnabled)
{
    auto* mpe = findMPEData (*this);
    const bool connected = mpe != nullptr && mpe->contains (this);

    // Remembered because mpeModulatorAssigned needs the mode later: the modulator runs only when
    // the mode is on and it is connected, and each callback reports just one of the two.
    mpeEnabled = isEnabled;
    resetRequested = true;
    setBypassed (! connected || ! isEnabled, juce::dontSendNotification);
    sendOtherChangeMessage (ContentChanged);
}

void MPEModulator::mpeModulatorAssigned (MPEModulator* m, bool wasAssigned)
{
    // The message names the modulator it concerns, so those about other modulators are ignored.
    if (m != this)
        return;

    setBypassed (! mpeEnabled.load() || ! wasAssigned, juce::sendNotification);
    sendOtherChangeMessage (ContentChanged);
}

//==============================================================================
// Audio thread.
void MPEModulator::applyPendingReset() noexcept
{
    // The exchange takes the request and clears it in one step. A request raised while the reset
    // runs stays set and is handled at the next call.
    if (! resetRequested.exchange (false))
        return;

    monophonicVoiceCount = 0;
    numActive = 0;

    for (int i = 0; i < getNumVoices(); ++i)
    {
        EnvelopeModulator::reset (i);

        if (auto* s = static_cast<MPEState*> (getState (i)))
        {
            s->midiChannel = -1;
            s->isPlaying = false;
        }
    }

    if (auto* mono = static_cast<MPEState*> (getState (-1)))
    {
        mono->isPlaying = false;
        mono->targetValue = 0.0f;

        // In monophonic mode the shared state joins the list at once, but it ignores gestures
        // until startVoice marks it as playing.
        if (isMonophonic())
            addActiveState (mono);
    }

    resetChannelValues();
}

void MPEModulator::resetChannelValues() noexcept
{
    // Indexed by MIDI channel 1 to 16, with slot 0 unused. Pressure and slide rest at 0, glide at
    // its centre of 0.5.
    pressValues.fill (0.0f);
    slideValues.fill (0.0f);
    glideValues.fill (0.5f);
}

void MPEModulator::addActiveState (MPEState* s) noexcept
{
    for (int i = 0; i < numActive; ++i)
        if (activeStates[(size_t) i] == s)
            return;

    if (numActive < (int) activeStates.size())
        activeStates[(size_t) numActive++] = s;
}

void MPEModulator::removeActiveState (MPEState* s) noexcept
{
    for (int i = numActive; --i >= 0;)
    {
        // The last entry fills the gap, so the order is not kept: removing A from A, B, C leaves
        // C, B. Walking backwards means that the entry moved in has already been checked.
        if (activeStates[(size_t) i] == s)
            activeStates[(size_t) i] = activeStates[(size_t) --numActive];
    }
}

std::optional<float> MPEModulator::getRawValue (const NorvoEvent& e) const noexcept
{
    switch (gesture.load())
    {
        case Press:
            if (e.isAftertouch())
                return (float) e.getAfterTouchValue() / 127.0f;
            break;
        case Slide:
            if (e.isController() && e.getControllerNumber() == slideController)
                return (float) e.getControllerValue() / 127.0f;
            break;
        case Glide:
            // The centre 8192 gives 2 - 1.5 = 0.5. The result reaches 0 at 6144 and 1 at 10240;
            // the caller clamps what lies beyond.
            if (e.isPitchWheel())
                return (float) e.getPitchWheelValue() / 4096.0f - 1.5f;
            break;
        case Lift:
            if (e.isNoteOff())
                return (float) e.getVelocity() / 127.0f;
            break;
        default: break;
    }

    // Stroke always ends here, since its value is the note-on velocity that handleNorvoEvent takes
    // itself.
    return std::nullopt;
}

// Audio thread.
void MPEModulator::handleNorvoEvent (const NorvoEvent& e)
{
    applyPendingReset();
    EnvelopeModulator::handleNorvoEvent (e);

    if (e.isAllNotesOff())
    {
        for (int i = 0; i < getNumVoices(); ++i)
            stopVoice (i);

        return;
    }

    const int g = gesture.load();

    if (e.isNoteOn())
    {
        // Kept for the startVoice call that follows, which receives only a voice index.
        lastNoteOnChannel = e.getChannel();
        auto v = juce::jmin (1.0f, (float) e.getVelocity() / 127.0f);

        if (auto* t = g == Stroke ? table.get() : nullptr)
        {
            t->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, v, juce::sendNotificationAsync);
            v = t->getInterpolatedValue (v);
        }

        noteOnValue = v;
        return;
    }

    const auto raw = getRawValue (e);

    if (! raw.has_value())
        return;

    const auto r = juce::jlimit (0.0f, 1.0f, *raw);
    const int channel = e.getChannel();
    const bool validChannel = channel >= 1 && channel <= 16;
    float t = r;

    if (isMonophonic())
    {
        if ((g == Press || g == Slide) && validChannel)
        {
            auto& values = g == Press ? pressValues : slideValues;
            values[(size_t) channel] = r;
            // The strongest channel wins: with 0.3 on channel 2 and 0.8 on channel 3 the input is
            // 0.8, and it falls back to 0.3 when channel 3 drops to 0.1.
            t = *std::max_element (values.begin() + 1, values.end());
        }
        else if (g == Glide && validChannel)
        {
            glideValues[(size_t) channel] = r;
            t = 0.5f;

            // The channel furthest from the centre wins: of 0.4 and 0.7 it is 0.7. With equal
            // distances the higher channel is taken.
            for (size_t c = 1; c < glideValues.size(); ++c)
                if (std::abs (glideValues[c] - 0.5f) >= std::abs (t - 0.5f))
                    t = glideValues[c];
        }
        else if (g != Press && g != Slide && g != Glide)
        {
            t = 1.0f;
        }
    }

    float target = t;

    if (auto* lookup = table.get())
    {
        lookup->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, t, juce::sendNotificationAsync);
        target = lookup->getInterpolatedValue (t);
    }

    for (int i = 0; i < numActive; ++i)
    {
        auto* s = activeStates[(size_t) i];

        // A voice that stopVoice has marked as no longer playing keeps its last target, whatever
        // its channel still sends.
        if (s->isPlaying && (isMonophonic() || s->midiChannel == channel))
            s->targetValue = target;
    }
}

// Audio thread.
float MPEModulator::startVoice (int voiceIndex)
{
    applyPendingReset();
    setLastStartedVoice (voiceIndex);

    const auto d = defaultValue.load();
    const auto n = noteOnValue;
    const int g = gesture.load();
    // c is where the output starts and e where it heads. With Press the default is scaled by
    // velocity, so 0.5 at a velocity value of 0.8 starts at 0.4; with Stroke the output starts at
    // the default and moves to the note-on value.
    const float c = g == Press ? d * n : d;
    const float e = g == Stroke ? n : c;
    auto* s = getMPEState (voiceIndex);

    if (s == nullptr)
        return 0.0f;

    s->isRingingOff = false;
    s->midiChannel = lastNoteOnChannel;

    // In monophonic mode only the first of several overlapping notes starts the shared state.
    // Later ones restart it if retrigger is on and otherwise leave the running value alone.
    if (! isMonophonic() || monophonicVoiceCount == 0)
    {
        s->isPlaying = true;
        s->smoother.resetTo (c);
        s->outputValue = smoothingTime.load() > 0.0f ? c : e;
        s->targetValue = e;
        addActiveState (s);
    }
    else if (shouldRetrigger())
    {
        s->smoother.resetTo (c);
        s->outputValue = c;
        s->targetValue = c;
    }

    if (isMonophonic())
        ++monophonicVoiceCount;

    return c;
}

// Audio thread.
void MPEModulator::stopVoice (int voiceIndex)
{
    // A released key does not end the shared state; reset does, once the count of started voices
    // is back at 0.
    if (isMonophonic())
        return;

    if (auto* s = getMPEState (voiceIndex))
    {
        s->isPlaying = false;
        // Only a voice heading for 0 can fade out by itself; isPlaying reports its end when the
        // output gets there.
        s->isRingingOff = s->targetValue == 0.0f;
    }
}

// Audio thread.
void MPEModulator::reset (int voiceIndex)
{
    applyPendingReset();
    EnvelopeModulator::reset (voiceIndex);

    if (isMonophonic())
    {
        monophonicVoiceCount = juce::jmax (0, monophonicVoiceCount - 1);

        if (monophonicVoiceCount == 0)
        {
            if (auto* mono = getMPEState (-1))
            {
                mono->targetValue = 0.0f;
                mono->isPlaying = false;
            }

            resetChannelValues();
        }

        return;
    }

    if (auto* s = getMPEState (voiceIndex))
    {
        removeActiveState (s);
        s->midiChannel = -1;
        s->isPlaying = false;
    }
}

bool MPEModulator::isPlaying (int voiceIndex) const
{
    // Only a polyphonic voice at an intensity of at least 1 can report its own end.
    if (isMonophonic() || getIntensity() < 1.0f)
        return true;

    auto* s = getMPEState (voiceIndex);
    return s == nullptr || ! (s->isRingingOff && s->outputValue == 0.0f);
}

// Audio thread.
void MPEModulator::calculateBlock (int startSample, int numSamples)
{
    applyPendingReset();
    auto* s = getMPEState (getVoiceBeingRendered());

    if (s == nullptr || numSamples <= 0)
        return;

    auto* out = getOutputBuffer() + startSample;
    // Read once, so the whole block heads for the same target.
    const auto target = s->targetValue;

    for (int i = 0; i < numSamples; ++i)
        out[i] = s->smoother.smooth (target);

    // A settled smoother is put exactly on the target, as isPlaying waits for an output of exactly
    // 0.
    if (! s->smoother.isActive())
        s->smoother.resetTo (target);

    s->outputValue = out[numSamples - 1];
    setBlockUnwritten (false);

    if (isMonophonicOrLastVoice())
        setDisplayValue (out[0]);
}
} // namespace norvo
