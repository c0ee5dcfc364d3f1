/*
 * Renders an envelope whose attack and release shapes are read from two lookup tables of 512
 * steps. Each voice keeps a position that advances by a step derived from the stage's time and
 * sample rate, multiplied by a speed its chains set at voice start. The voice start and each block
 * first take the current curves, which the stage machine then reads. Attacks are rendered in runs,
 * and the other stages go through tick one sample at a time. The renderer also reports the
 * position to both tables for display.
 */
#include "engine/modules/modulators/TableEnvelope.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/modulators/ModulatorRanges.h"

#include <cmath>

namespace norvo
{
namespace
{
// Converts a factor on the time into a speed: 0.5 halves the time and gives 2. Very small factors,
// 0 included, get a fixed speed just under 1000, which avoids the division and lies above the 998
// at which startVoice skips the attack.
float speedFor (float chainValue) noexcept
{
    return chainValue <= 0.001f ? 999.99994f : 1.0f / chainValue;
}

constexpr AttributeSpec attributes[] = {
    { &ModulatorKeys::Attack, "Attack", 0.0f, ModulatorRanges::unbounded, 20.0f, 0 },
    { &ModulatorKeys::Release, "Release", 0.0f, ModulatorRanges::unbounded, 20.0f, 1 },
};

static_assert (std::size (attributes) == TableEnvelope::numAttributes - (int) TableEnvelope::numBaseAttributes);
} // namespace

TableEnvelope::TableEnvelope (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), StagedEnvelope (mc, id, numVoices, m), LookupTableProcessor (static_cast<ControlledObject&> (*this), 2),
      chains (*this, numVoices)
{
    addAttributes (attributes);
    addEditorState (ModulatorKeys::AttackChainShown, false);
    addEditorState (ModulatorKeys::ReleaseChainShown, false);

    chains.addDescriptor (ModulatorChainIds::TableAttackTime, ModulatorChainBuffer::Kind::VoiceStartOnly, GainMode);
    chains.addDescriptor (ModulatorChainIds::TableReleaseTime, ModulatorChainBuffer::Kind::VoiceStartOnly, GainMode);
    chains.createChains();
    ensureStatesCreated();

    juce::Array<Table::GraphPoint> falling;
    // The release table has to run from 1 down to 0, because its value multiplies the level at
    // which the release began.
    falling.add ({ 0.0f, 1.0f, 0.5f });
    falling.add ({ 1.0f, 0.0f, 0.5f });
    getLookupTable (1)->setGraphPoints (falling, 2, true);
    updateTableTexts();
    // Goes through the setter so that the steps, and not just the times, hold matching values from
    // the start.
    setInternalAttribute (Attack, 20.0f);
    setInternalAttribute (Release, 20.0f);
}

juce::Identifier TableEnvelope::getType() const
{
    return ModulatorTypeIds::TableEnvelope;
}

void TableEnvelope::updateTableTexts()
{
    // The converters are handed to the chains and tables and may be called after this object is
    // gone; the weak reference then yields an empty text.
    juce::WeakReference<Processor> self (this);

    const auto timeText = [self] (int index) {
        return [self, index] (float x) {
            auto* e = dynamic_cast<TableEnvelope*> (self.get());
            // A position is shown as a share of the stage's time: 0.25 of 20 ms reads "5 ms". The
            // time is read at each call, so a changed attribute needs no new converter.
            return e != nullptr ? juce::String (juce::roundToInt (x * e->getAttribute (index))) + " ms" : juce::String();
        };
    };

    chains.getChain (0)->valueToText = timeText (Attack);
    chains.getChain (1)->valueToText = timeText (Release);
    getLookupTable (0)->setXTextConverter (timeText (Attack));
    getLookupTable (1)->setXTextConverter (timeText (Release));
}

void TableEnvelope::linkedDataChanged (ComplexDataType t, int)
{
    // Another table may now be in the slot, so the converters are installed again.
    if (t == ComplexDataType::Table)
        updateTableTexts();
}

float TableEnvelope::stepFor (float ms, double sampleRate) noexcept
{
    // A stage shorter than a sample crosses the whole table in one, as a time of 0 does; a
    // larger step could pass the float range and never end the stage.
    const double length = (double) ms * sampleRate / 1000.0;
    // Table positions per sample: 20 ms at 44100 Hz is 882 samples, so the step is about 0.58.
    return length > 1.0 ? (float) (512.0 / length) : 512.0f;
}

float TableEnvelope::getAttribute (int index) const
{
    switch (index)
    {
        case Attack: return attackTime;
        case Release: return releaseTime;
        default: return index < numBaseAttributes ? EnvelopeModulator::getAttribute (index) : -1.0f;
    }
}

void TableEnvelope::setInternalAttribute (int index, float value)
{
    // A negative or broken time would never end the stage and read before the table.
    const float ms = std::isfinite (value) ? juce::jmax (0.0f, value) : 0.0f;
    // Before playback there is no sample rate, so 44100 serves for now; prepareToPlay recomputes
    // the steps with the real one.
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;

    switch (index)
    {
        case Attack:
            attackTime = ms;
            attackStep = stepFor (ms, rate);
            break;
        case Release:
            releaseTime = ms;
            releaseStep = stepFor (ms, rate);
            break;
        default: EnvelopeModulator::setInternalAttribute (index, value); break;
    }
}

juce::ValueTree TableEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();
    exportAttributes (v, attributes);
    v.setProperty (ModulatorKeys::AttackTableData, holdLookupTable (0)->exportAsBase64(), nullptr);
    v.setProperty (ModulatorKeys::ReleaseTableData, holdLookupTable (1)->exportAsBase64(), nullptr);
    return v;
}

void TableEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);
    restoreAttributes (v, attributes);
    holdLookupTable (0)->restoreFromBase64 (v.getProperty (ModulatorKeys::AttackTableData).toString());
    holdLookupTable (1)->restoreFromBase64 (v.getProperty (ModulatorKeys::ReleaseTableData).toString());
}

void TableEnvelope::prepareToPlay (double sampleRate, int blockSize)
{
    EnvelopeModulator::prepareToPlay (sampleRate, blockSize);
    chains.getChain (0)->prepareToPlay (sampleRate, blockSize);
    chains.getChain (1)->prepareToPlay (sampleRate, blockSize);

    if (blockSize > 0)
    {
        // Number of blocks between display updates, for about 30 a second: 44100 Hz with blocks of
        // 512 gives 3. Large blocks would round to 0, hence the lower limit of 1.
        displayInterval = juce::jmax (1, juce::roundToInt (sampleRate / blockSize / 30.0));
        displayCounter = 0;
    }

    // The times are unchanged, but their steps depend on the sample rate, so both setters run
    // again.
    setInternalAttribute (Attack, attackTime);
    setInternalAttribute (Release, releaseTime);
}

std::unique_ptr<EnvelopeModulator::ModulatorState> TableEnvelope::createState (int voiceIndex) const
{
    return std::make_unique<VoiceState> (voiceIndex);
}

// Audio thread: the curves of this block or voice start. A reader that could take no curve yet
// reads an empty one.
void TableEnvelope::takeCurves() noexcept
{
    attackCurve.take (*getLookupTable (0));
    releaseCurve.take (*getLookupTable (1));
}

// Audio thread: an entry of a curve taken, limited to it; 0 when there is none.
float TableEnvelope::entry (const TableBlockReader& r, int index) noexcept
{
    const auto n = r.getNumValues();
    return r.getValues() != nullptr && n > 0 ? r.getValues()[juce::jlimit (0, n - 1, index)] : 0.0f;
}

// Audio thread.
float TableEnvelope::startVoice (int voiceIndex)
{
    // Needed before the tick at the end of this method, which may already read the attack curve.
    takeCurves();
    setLastStartedVoice (voiceIndex);
    auto* s = getVoiceState (voiceIndex);

    if (s == nullptr)
        return 0.0f;

    // True except for a legato note, that is, a monophonic start without retrigger while another
    // key is held. Such a note keeps its stage, position and speeds and merely advances by the
    // tick below.
    if (! (isMonophonic() && ! shouldRetrigger() && getNumPressedKeys() != 1))
    {
        float speeds[2] = { 1.0f, 1.0f };

        for (int i = 0; i < 2; ++i)
        {
            auto* c = chains.getChain (i);

            if (! c->isBypassed() && c->hasActiveModulators())
                speeds[i] = speedFor (c->startEnvelopeVoices (voiceIndex));
        }

        s->attackSpeed = speeds[0];
        s->releaseSpeed = speeds[1];
        s->position = 0.0f;

        // An attack of no length goes straight to full level without reading the curve.
        if (attackTime == 0.0f || s->attackSpeed > 998.0f)
        {
            s->value = 1.0f;
            s->state = SustainState;
        }
        else
        {
            // With other keys held the shared voice may be at any level, so it first glides to the
            // start of the curve instead of jumping there.
            s->state = isMonophonic() && getNumPressedKeys() != 1 ? GlideState : AttackState;
        }
    }

    // The first sample is produced here and returned, so the next block carries on from the one
    // after it.
    tick (*s);
    return s->value;
}

void TableEnvelope::stopVoice (int voiceIndex)
{
    if (isMonophonic() && getNumPressedKeys() != 0)
        return;

    if (auto* s = getVoiceState (voiceIndex))
    {
        // The release curve scales this level, so a key let go during the attack fades from where
        // it was.
        s->releaseStartValue = s->value;
        s->position = 0.0f;
        s->state = ReleaseState;
    }
}

void TableEnvelope::handleNorvoEvent (const NorvoEvent& e)
{
    EnvelopeModulator::handleNorvoEvent (e);

    for (int i = 0; i < 2; ++i)
    {
        auto* c = chains.getChain (i);

        if (! c->isBypassed() && c->hasActiveModulators())
            c->handleNorvoEvent (e);
    }
}

// Audio thread.
void TableEnvelope::endAttack (VoiceState& s) noexcept
{
    // The table's end is held, though the last sample read fell short of it: an attack shorter
    // than a sample read only its start.
    s.value = entry (attackCurve, 511);
    s.position = 0.0f;

    // A polyphonic voice whose attack curve ends at or near 0 has nothing to hold. It moves to the
    // release by itself and so reaches the idle stage without waiting for the key.
    if (! isMonophonic() && entry (attackCurve, 511) <= 0.01f)
    {
        s.releaseStartValue = s.value;
        s.state = ReleaseState;
    }
    else
    {
        s.state = SustainState;
    }
}

// Audio thread: the attack as tick() runs it, with the table and the step read once. Answers
// how many samples it wrote: all of them, or up to the one that ends the attack.
int TableEnvelope::renderAttack (VoiceState& s, float* out, int numSamples) noexcept
{
    const auto* values = attackCurve.getValues();
    const int numValues = attackCurve.getNumValues();
    const float step = s.attackSpeed * attackStep.load();
    // Position and level stay in locals: out could alias the voice state for the compiler.
    float position = s.position;
    float value = s.value;
    int i = 0;

    // Strictly inside the table the read needs none of its edge cases, and a position below
    // the last entry cannot have passed the end.
    if (values != nullptr && numValues == 512 && step > 0.0f && position > 0.0f)
    {
        // Below 511 the index is at most 510, so index + 1 is still inside the 512 entries. At
        // position 10.25 the value is three quarters of entry 10 plus one quarter of entry 11.
        constexpr float last = 511.0f;

        while (i < numSamples && position < last)
        {
            const int index = (int) position;
            const float f = position - (float) index;
            value = values[index] * (1.0f - f) + values[index + 1] * f;
            position += step;
            out[i++] = value;
        }

        // A large step can leap from inside the table past its end. A position from 511 up to 512
        // is not finished yet and is left to the loop below.
        if (i > 0 && (int) position > 511)
        {
            s.value = value;
            endAttack (s);
            return i;
        }
    }

    // Handles the first sample at position 0, the stretch after the last entry and curves of
    // another size. With a step of 512 it writes one sample and ends the attack.
    while (i < numSamples)
    {
        value = Table::interpolate (values, numValues, position);
        position += step;
        out[i++] = value;

        if ((int) position > 511)
        {
            s.value = value;
            endAttack (s);
            return i;
        }
    }

    s.position = position;
    s.value = value;
    return numSamples;
}

// Audio thread: one sample of the stage machine.
void TableEnvelope::tick (VoiceState& s) noexcept
{
    switch (s.state)
    {
        case AttackState:
        {
            float value;
            // The level is also stored in the voice, which is where the callers of tick read it.
            renderAttack (s, &value, 1);
            break;
        }
        case GlideState:
        {
            const float target = entry (attackCurve, 0);

            if (target >= s.value)
            {
                // The glide moves 0.005 per sample whatever the sample rate, so a distance of 0.8
                // takes about 160 samples. Landing exactly on the target removes the overshoot,
                // and the position is still 0, so the attack starts at the beginning of its curve.
                s.value += 0.005f;

                if (s.value >= juce::jmin (target, 1.0f))
                {
                    s.value = target;
                    s.state = AttackState;
                }
            }
            else
            {
                s.value -= 0.005f;

                if (s.value <= juce::jmax (target, 0.0f))
                {
                    s.value = target;
                    s.state = AttackState;
                }
            }

            break;
        }
        case ReleaseState:
            // Advances before reading, so the first release sample already lies one step into the
            // curve.
            s.position += s.releaseSpeed * releaseStep.load();

            if ((int) s.position < 512)
            {
                // Released at 0.6, a curve value of 0.5 gives 0.3.
                s.value = s.releaseStartValue
                          * Table::interpolate (releaseCurve.getValues(), releaseCurve.getNumValues(), (double) s.position);
            }
            else
            {
                s.value = 0.0f;
                s.state = IdleState;
            }

            break;
        // The sustain and idle stages leave the level as it is.
        default: break;
    }
}

// Audio thread.
void TableEnvelope::calculateBlock (int startSample, int numSamples)
{
    auto* out = getOutputBuffer() + startSample;
    setBlockUnwritten (false);
    auto* s = getVoiceState (getVoiceBeingRendered());

    if (s == nullptr)
    {
        juce::FloatVectorOperations::clear (out, numSamples);
        return;
    }

    takeCurves();

    for (int i = 0; i < numSamples;)
    {
        // Both branches write at least one sample, so the loop always moves on. When an attack
        // ends early, the rest of the block continues here in the next stage.
        if (s->state == AttackState)
        {
            i += renderAttack (*s, out + i, numSamples - i);
        }
        else
        {
            tick (*s);
            out[i++] = s->value;
        }
    }

    // Only the voice started last drives the display, so several voices don't pull the rulers back
    // and forth. The counter advances for that voice alone.
    if (getVoiceBeingRendered() != getLastStartedVoice() || ++displayCounter < displayInterval)
        return;

    displayCounter = 0;
    const float p = s->position / 512.0f;
    float attackRuler = 0.0f;

    // The attack ruler follows the position during the attack, rests at the end through sustain
    // and release, and returns to 0 when idle.
    switch (s->state)
    {
        case AttackState:
        case GlideState: attackRuler = p; break;
        case SustainState:
        case ReleaseState: attackRuler = 1.0f; break;
        default: break;
    }

    using Event = ComplexDataUIUpdaterBase::EventType;
    getLookupTable (0)->sendComplexDataEvent (Event::DisplayPosition, attackRuler, juce::sendNotificationAsync);
    getLookupTable (1)->sendComplexDataEvent (Event::DisplayPosition, s->state == ReleaseState ? p : 0.0f,
                                              juce::sendNotificationAsync);
}
} // namespace norvo
