/*
 * Keeps what polyphonic envelopes share: the states, the two mode switches, the held keys and the
 * stored settings. Note events update the key set and its count, which derived envelopes can read
 * when they start or stop voices. The states come from the derived class's createState(), so they
 * don't exist until ensureStatesCreated() has run, and getState() gives null before that.
 * Attribute and tree handling goes through the table given at construction, so an envelope with
 * other first attributes keeps its own stored keys.
 */
#include "engine/core/modulation/EnvelopeModulator.h"

#include "engine/core/processors/ProcessorKeys.h"

namespace norvo
{
namespace
{
constexpr AttributeSpec attributes[] = {
    { &ProcessorKeys::Monophonic, "Monophonic", 0.0f, 1.0f, 0.0f, 0, StoredAs::Switch },
    { &ProcessorKeys::Retrigger, "Retrigger", 0.0f, 1.0f, 1.0f, 1, StoredAs::Switch },
};

// Differs from the table above only in the default of Retrigger, which is 0 here instead of 1.
constexpr AttributeSpec fixedModeAttributes[] = {
    { &ProcessorKeys::Monophonic, "Monophonic", 0.0f, 1.0f, 0.0f, 0, StoredAs::Switch },
    { &ProcessorKeys::Retrigger, "Retrigger", 0.0f, 1.0f, 0.0f, 1, StoredAs::Switch },
};

static_assert (std::size (attributes) == EnvelopeModulator::numBaseAttributes);
static_assert (std::size (fixedModeAttributes) == EnvelopeModulator::numBaseAttributes);
} // namespace

AttributeTable EnvelopeModulator::getFixedModeAttributes() noexcept
{
    return fixedModeAttributes;
}

EnvelopeModulator::EnvelopeModulator (ProcessorModelHost* controller, const juce::String& moduleId, int voices, Mode m)
    : EnvelopeModulator (attributes, controller, moduleId, voices, m)
{
}

// A voice count below 1 is raised to 1, so there is at least one voice state to create.
EnvelopeModulator::EnvelopeModulator (AttributeTable first, ProcessorModelHost* controller, const juce::String& moduleId,
                                      int voices, Mode m)
    : Modulation (m), Modulator (controller, moduleId), TimeModulation (m), firstAttributes (first),
      voiceAmount (juce::jmax (1, voices))
{
    jassert (firstAttributes.size() == numBaseAttributes);
    addAttributes (firstAttributes);
}

EnvelopeModulator::~EnvelopeModulator() = default;

void EnvelopeModulator::ensureStatesCreated()
{
    // The monophonic state is made last and doubles as the mark that all states exist, so a second
    // call adds no further voices to the array.
    if (monophonicState != nullptr)
        return;

    states.ensureStorageAllocated (voiceAmount);

    for (int i = 0; i < voiceAmount; ++i)
        states.add (createState (i));

    monophonicState = createState (-1);
}

EnvelopeModulator::ModulatorState* EnvelopeModulator::getState (int voiceIndex) const noexcept
{
    if (voiceIndex == -1)
        return monophonicState.get();

    // OwnedArray's index operator checks the range and returns null outside it, which also covers
    // the still empty array.
    return states[voiceIndex];
}

void EnvelopeModulator::reset (int voiceIndex)
{
    // Other voices may end while the newest one still drives the display, so they leave its value
    // alone.
    if (voiceIndex == lastStartedVoice)
        setDisplayValue (0.0f);
}

void EnvelopeModulator::handleNorvoEvent (const NorvoEvent& e)
{
    if (e.isNoteOn())
    {
        // The mask keeps the index within the 128 bits: 60 stays 60, while 130 would become 2.
        const auto note = (size_t) e.getNoteNumber() & 127;

        // A repeated note-on for a held key counts once, so the count stays equal to the number of
        // set bits.
        if (! heldNotes[note])
        {
            heldNotes.set (note);
            ++numPressedKeys;
        }
    }
    else if (e.isNoteOff())
    {
        const auto note = (size_t) e.getNoteNumber() & 127;

        if (heldNotes[note])
        {
            heldNotes.reset (note);
            numPressedKeys = juce::jmax (0, numPressedKeys - 1);
        }
    }
    else if (e.isAllNotesOff())
    {
        // Cleared before the voices stop, so a stopVoice() that asks for the pressed keys already
        // gets 0.
        heldNotes.reset();
        numPressedKeys = 0;

        for (int i = 0; i < voiceAmount; ++i)
            stopVoice (i);
    }
}

void EnvelopeModulator::prepareToPlay (double newSampleRate, int newBlockSize)
{
    Processor::prepareToPlay (newSampleRate, newBlockSize);
    prepareTimeModulation (newSampleRate, newBlockSize);
}

float EnvelopeModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Monophonic: return monophonicMode ? 1.0f : 0.0f;
        case Retrigger: return retrigger ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

void EnvelopeModulator::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        // Exactly 0.5 counts as off.
        case Monophonic: monophonicMode = newValue > 0.5f; break;
        case Retrigger: retrigger = newValue > 0.5f; break;
        default: break;
    }
}

float EnvelopeModulator::getDefaultValue (int index) const
{
    return getAttributeSpec (index) != nullptr ? Processor::getDefaultValue (index) : 0.0f;
}

bool EnvelopeModulator::isMonophonicOrLastVoice() const noexcept
{
    // Both indexes start at -1, so this also holds before the first voice starts.
    return monophonicMode || voiceBeingRendered == lastStartedVoice;
}

juce::ValueTree EnvelopeModulator::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    exportAttributes (v, firstAttributes);
    v.setProperty (ProcessorKeys::Intensity, getIntensity(), nullptr);
    v.setProperty (ProcessorKeys::Bipolar, isBipolar(), nullptr);
    return v;
}

void EnvelopeModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);
    restoreAttributes (v, firstAttributes);
    // Trees without these properties get intensity 1 in every mode and the mode's own bipolar
    // default.
    setIntensity ((float) v.getProperty (ProcessorKeys::Intensity, 1.0f));
    setIsBipolar (v.getProperty (ProcessorKeys::Bipolar, isBipolarByDefault (getMode())));
}

} // namespace norvo
