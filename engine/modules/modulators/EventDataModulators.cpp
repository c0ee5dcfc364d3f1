/*
 * Looks up values stored by event id and slot in the global routing manager's table and gives them
 * to voices. EventDataModulator looks once, at the note's start; EventDataEnvelope looks again in
 * every block and glides to a changed value. The envelope depends on an order of calls:
 * handleNorvoEvent keeps the note-on, startVoice copies it into the voice's state, and
 * calculateBlock uses its event id. The default value steps in when there is no store, no event id
 * or no usable stored value.
 */
#include "engine/modules/modulators/EventDataModulators.h"

#include "base/SaturatingCast.h"

#include "engine/core/controller/EventDataSlotIndex.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/modulators/ModulatorRanges.h"

#include <cmath>
#include <optional>

namespace norvo
{
namespace
{
float sanitised (float v) noexcept
{
    // Turns NaN, infinities and subnormals into 0. Zero is not a normal number either, but comes
    // out as 0 all the same.
    return std::isnormal (v) ? v : 0.0f;
}

// A stored double that a float cannot hold (1e39 becomes an infinity) would reach the voice.
std::optional<float> finiteAsFloat (std::optional<double> v) noexcept
{
    // A value outside the float range differs from its limited self and is refused, not clamped. A
    // value such as 0.1 passes and only loses precision in the cast.
    if (v.has_value() && std::isfinite (*v) && withinFloatRange (*v) == *v)
        return (float) *v;

    return {};
}

// Null when there is no controller or no routing manager, so callers have to check. The cast lets
// const methods reach getMainController, and only a pointer to a const table is handed out.
const EventDataTable* storeOf (const Processor& p) noexcept
{
    auto* controller = const_cast<Processor&> (p).getMainController();
    auto* routing = controller != nullptr ? controller->getGlobalRoutingManager() : nullptr;
    return routing != nullptr ? &routing->getEventDataTable() : nullptr;
}

// Shared by both modules, so slot and default value have the same keys and limits in each.
constexpr AttributeSpec slotIndexSpec { &ModulatorKeys::SlotIndex, "Slot Index", 0.0f, 16.0f, 0.0f, 0 };
constexpr AttributeSpec defaultValueSpec { &ModulatorKeys::DefaultValue, "Default Value", 0.0f, 1.0f, 0.0f, 1 };

constexpr AttributeSpec modulatorAttributes[] = { slotIndexSpec, defaultValueSpec };
static_assert (std::size (modulatorAttributes) == EventDataModulator::numAttributes);

constexpr AttributeSpec envelopeAttributes[] = {
    slotIndexSpec,
    defaultValueSpec,
    { &ModulatorKeys::SmoothingTime, "Smoothing Time", 0.0f, ModulatorRanges::unbounded, 0.0f, 2 },
};

// The envelope's own attributes are numbered after those of its base class, so the base count is
// taken off before comparing with the rows here.
static_assert (std::size (envelopeAttributes) == EventDataEnvelope::numAttributes - (int) EventDataEnvelope::numBaseAttributes);
} // namespace

// An event id of 0 counts as no event. The stored value is returned without a limit, so 1.5 stays
// 1.5 for the envelope, while the default lies between 0 and 1.
float EventDataSlot::read (const EventDataTable* table, juce::uint16 eventId) const noexcept
{
    if (table != nullptr && eventId != 0)
        if (const auto v = finiteAsFloat (table->getValue (eventId, slotIndex)))
            return *v;

    return defaultValue;
}

//==============================================================================
EventDataModulator::EventDataModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), VoiceStartModulator (mc, id, numVoices, m)
{
    addAttributes (modulatorAttributes);
}

juce::Identifier EventDataModulator::getType() const
{
    return ModulatorTypeIds::EventDataModulator;
}

float EventDataModulator::getAttribute (int index) const
{
    switch (index)
    {
        case SlotIndex: return (float) slot.slotIndex.load();
        case DefaultValue: return slot.defaultValue;
        default: return 0.0f;
    }
}

void EventDataModulator::setInternalAttribute (int index, float value)
{
    switch (index)
    {
        case SlotIndex: slot.slotIndex = toEventDataSlotIndex (value); break;
        // sanitised has to come first: a NaN fails both comparisons in jlimit and would pass
        // through it.
        case DefaultValue: slot.defaultValue = juce::jlimit (0.0f, 1.0f, sanitised (value)); break;
        default: break;
    }
}

juce::ValueTree EventDataModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    exportAttributes (v, modulatorAttributes);
    return v;
}

void EventDataModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    restoreAttributes (v, modulatorAttributes);
}

// Audio thread.
float EventDataModulator::calculateVoiceStartValue (const NorvoEvent& noteOn)
{
    const auto* store = storeOf (*this);

    // Does the lookup itself instead of calling slot.read because the stored value is limited
    // here: 1.5 starts the voice at 1 and -0.2 at 0. The default was already limited when it was
    // set.
    if (store != nullptr && noteOn.getEventId() != 0)
        if (const auto v = finiteAsFloat (store->getValue (noteOn.getEventId(), slot.slotIndex)))
            return juce::jlimit (0.0f, 1.0f, *v);

    return slot.defaultValue;
}

//==============================================================================
EventDataEnvelope::EventDataEnvelope (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), EnvelopeModulator (getFixedModeAttributes(), mc, id, numVoices, m)
{
    addAttributes (envelopeAttributes);
    // Called here and not left to the base constructor, because a virtual call made there would
    // not reach this class's createState.
    ensureStatesCreated();
}

juce::Identifier EventDataEnvelope::getType() const
{
    return ModulatorTypeIds::EventDataEnvelope;
}

std::unique_ptr<EnvelopeModulator::ModulatorState> EventDataEnvelope::createState (int voiceIndex) const
{
    return std::make_unique<EventDataEnvelopeState> (voiceIndex);
}

EventDataEnvelope::EventDataEnvelopeState* EventDataEnvelope::getEnvelopeState (int voiceIndex) const noexcept
{
    return getStateOf<EventDataEnvelopeState> (voiceIndex);
}

const EventDataTable* EventDataEnvelope::getStore() const noexcept
{
    return storeOf (*this);
}

float EventDataEnvelope::getAttribute (int index) const
{
    switch (index)
    {
        case SlotIndex: return (float) slot.slotIndex.load();
        case DefaultValue: return slot.defaultValue;
        case SmoothingTime: return smoothingTime;
        default: return 0.0f;
    }
}

void EventDataEnvelope::setInternalAttribute (int index, float value)
{
    switch (index)
    {
        case SlotIndex: slot.slotIndex = toEventDataSlotIndex (value); break;
        case DefaultValue: slot.defaultValue = juce::jlimit (0.0f, 1.0f, sanitised (value)); break;
        case SmoothingTime:
            smoothingTime = juce::jmax (0.0f, sanitised (value));
            // The voices work with step counts, not with the time, so a new time has no effect
            // until these are refreshed.
            updateStepCounts();
            break;
        default: break;
    }
}

// Turns the smoothing time into a number of samples and hands it to every voice state: 10 ms at
// 48000 Hz is 10 / (1000 / 48000) = 480 steps, with an inverse of 1 / 480.
void EventDataEnvelope::updateStepCounts() noexcept
{
    const double rate = getSampleRate();

    // Without a sample rate there is nothing to compute yet; prepareToPlay calls this again once
    // the rate is known.
    if (rate <= 0.0)
        return;

    // The time is unbounded: a stored one of years holds the count at its largest.
    const int count = saturatingRound<int> ((double) smoothingTime.load() / (1000.0 / rate));
    // A time that rounds to no steps gets an inverse of 0 instead of a division by zero, and
    // calculateBlock then jumps without using it.
    const float inverse = count >= 1 ? 1.0f / (float) count : 0.0f;

    // Starts at -1 so that a state kept under that index is updated along with the numbered
    // voices; indices without a state are skipped.
    for (int i = -1; i < getNumVoices(); ++i)
    {
        if (auto* s = static_cast<EventDataEnvelopeState*> (getState (i)))
        {
            s->stepCount = count;
            s->inverseStepCount = inverse;
        }
    }
}

juce::ValueTree EventDataEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();
    exportAttributes (v, envelopeAttributes);
    return v;
}

void EventDataEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);
    restoreAttributes (v, envelopeAttributes);
}

void EventDataEnvelope::prepareToPlay (double sampleRate, int blockSize)
{
    // The base has to take the new sample rate first, since the step counts are computed from it.
    EnvelopeModulator::prepareToPlay (sampleRate, blockSize);
    updateStepCounts();
}

// Audio thread: the generator hands every note-on to its modulators before it starts the
// note's voices.
void EventDataEnvelope::handleNorvoEvent (const NorvoEvent& e)
{
    EnvelopeModulator::handleNorvoEvent (e);

    // startVoice receives only a voice index, so the note-on waits here for it. All voices started
    // for one note copy the same event.
    if (e.isNoteOn())
        pendingNoteOn = e;
}

// Audio thread.
float EventDataEnvelope::startVoice (int voiceIndex)
{
    auto* s = getEnvelopeState (voiceIndex);

    if (s == nullptr)
        return slot.defaultValue;

    // The voice needs its own copy: the next note-on overwrites pendingNoteOn, while this voice
    // must go on reading the values of its own event.
    s->noteOn = pendingNoteOn;
    return slot.read (getStore(), s->noteOn.getEventId());
}

// Audio thread.
void EventDataEnvelope::calculateBlock (int startSample, int numSamples)
{
    auto* out = getOutputBuffer() + startSample;
    setBlockUnwritten (false);
    auto* s = getEnvelopeState (getVoiceBeingRendered());

    if (s == nullptr)
    {
        juce::FloatVectorOperations::fill (out, slot.defaultValue, numSamples);
        return;
    }

    // Read once per block, so a value stored while the note sounds is picked up at the next block.
    const float d = slot.read (getStore(), s->noteOn.getEventId());

    // Compared with the target, not the current value, so a glide under way is not restarted while
    // the stored value stays the same.
    if (d != s->targetValue)
    {
        if (s->stepCount != 0)
        {
            // From 0.2 to 0.8 in 480 steps adds 0.00125 per sample. A value that changes during a
            // glide starts from the level reached so far and takes the full step count again.
            s->stepIncrement = (d - s->currentValue) * s->inverseStepCount;
        }
        else
        {
            // With no smoothing the new value applies from the first sample of this block, and
            // remainingSteps becomes 0, so the constant fill below is used.
            s->currentValue = d;
            s->stepIncrement = 0.0f;
        }

        s->targetValue = d;
        s->remainingSteps = s->stepCount;
    }

    if (s->remainingSteps <= 0)
    {
        juce::FloatVectorOperations::fill (out, s->currentValue, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // Written before the step, so a glide's first sample still has the old level. Steps left
        // over carry into the next block: 480 steps in blocks of 256 take 256, then 224, and the
        // last 32 samples hold the level reached.
        out[i] = s->currentValue;

        if (s->remainingSteps > 0)
        {
            s->currentValue += s->stepIncrement;
            --s->remainingSteps;
        }
    }
}
} // namespace norvo
