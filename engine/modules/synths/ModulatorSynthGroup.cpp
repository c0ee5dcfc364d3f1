/*
 * Renders a set of child generators as one sound: incoming events are prepared and handled by the
 * group first, then the members render from the group's event buffer into its internal buffer, and
 * the finished sum goes to the output. Child indexes, voice counts and kills cover both the
 * group's own part and its members. The unison amount sits outside the base class's attributes, so
 * reading, writing, saving and restoring each treat it separately. It is atomic, so it can be read
 * on one thread while another sets it.
 */
#include "engine/modules/synths/ModulatorSynthGroup.h"

#include "engine/modules/synths/ModulatorSynthChainFactoryType.h"
#include "engine/modules/synths/SynthGroupFXConstrainer.h"
#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{
namespace
{
// Stored after the generator's own attributes; indexes 4 to 6 stay free, so it is not registered.
constexpr AttributeSpec attributes[] = {
    { &SynthKeys::UnisonoVoiceAmount, "Unisono Voices", 1.0f, (float) ModulatorSynthGroup::maxUnisonoVoices, 1.0f, 0, StoredAs::Integer },
};
} // namespace

ModulatorSynthGroup::ModulatorSynthGroup (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices), handler (*this)
{
    finishChainSetup();
    // The factory asks this object for its model host while being built, which works because the
    // ModulatorSynth base is complete by now. Members it makes with a voice count get the group's
    // own.
    setFactoryType (new ModulatorSynthChainFactoryType (numVoices, this));
}

ModulatorSynthGroup::~ModulatorSynthGroup()
{
    // Done in the destructor body, while the handler is still a whole GroupHandler. Once its base
    // destructor runs, calls no longer reach the overrides below.
    handler.clear();
}

juce::Identifier ModulatorSynthGroup::getType() const
{
    return SynthTypeIds::SynthGroup;
}

Processor* ModulatorSynthGroup::getChildProcessor (int index)
{
    if (index < getNumInternalChains())
        return ModulatorSynth::getChildProcessor (index);

    // Members are numbered after the internal chains: with four of those, index 5 is member 1.
    return handler.getProcessor (index - getNumInternalChains());
}

const Processor* ModulatorSynthGroup::getChildProcessor (int index) const
{
    return const_cast<ModulatorSynthGroup*> (this)->getChildProcessor (index);
}

float ModulatorSynthGroup::getAttribute (int index) const
{
    return index == UnisonoVoiceAmount ? (float) unisonoVoices.load() : ModulatorSynth::getAttribute (index);
}

float ModulatorSynthGroup::getDefaultValue (int index) const
{
    return index == UnisonoVoiceAmount ? attributes[0].defaultValue : ModulatorSynth::getDefaultValue (index);
}

void ModulatorSynthGroup::setInternalAttribute (int index, float newValue)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (newValue))
        return;

    newValue = limitToRange (index, newValue);

    // The cast drops the fraction, so a 3.7 arriving here is stored as 3. The limit keeps the
    // count within 1 to 16 whatever limitToRange does with this index.
    if (index == UnisonoVoiceAmount)
        unisonoVoices.store (juce::jlimit (1, maxUnisonoVoices, (int) newValue));
    else
        ModulatorSynth::setInternalAttribute (index, newValue);
}

juce::ValueTree ModulatorSynthGroup::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();
    exportAttributes (v, attributes, UnisonoVoiceAmount);
    return v;
}

void ModulatorSynthGroup::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);
    // The last argument is the index of the first entry in the table, so entry 0 is attribute 7.
    // Export must use the same offset.
    restoreAttributes (v, attributes, UnisonoVoiceAmount);
}

void ModulatorSynthGroup::prepareToPlay (double newSampleRate, int newBlockSize)
{
    ModulatorSynth::prepareToPlay (newSampleRate, newBlockSize);
    handler.prepareAll (newSampleRate, newBlockSize);
}

// Audio thread.
void ModulatorSynthGroup::renderNextBlock (juce::AudioSampleBuffer& output, NorvoEventBuffer& events)
{
    auto& internal = getInternalBuffer();
    // The members play into the internal buffer, so a block can be no longer than that buffer
    // holds.
    const int numSamples = juce::jmin (output.getNumSamples(), internal.getNumSamples());

    if (numSamples <= 0)
        return;

    prepareEventBuffer (events, numSamples);

    NorvoEventBuffer::Iterator it (getEventBuffer());

    while (auto* e = it.next())
        handleNorvoEvent (*e);

    const int numChannels = juce::jmin (internal.getNumChannels(), getMatrix().getNumSourceChannels());
    internal.clear (0, numSamples);

    // This buffer owns no samples; it points at the internal channels, cut to the channels and
    // length in use. What the members write is therefore already in place for finishBlock.
    juce::AudioSampleBuffer members (internal.getArrayOfWritePointers(), numChannels, numSamples);
    handler.renderAll (members, getEventBuffer());

    finishBlock (output, numChannels, numSamples);
}

// Audio thread.
void ModulatorSynthGroup::killAllVoices()
{
    handler.killAll();
    ModulatorSynth::killAllVoices();
}

int ModulatorSynthGroup::getNumActiveVoices() const
{
    return ModulatorSynth::getNumActiveVoices() + handler.countActiveVoices();
}

//==============================================================================
void ModulatorSynthGroup::GroupHandler::processorInserted (Processor* p)
{
    ChildSynthList::processorInserted (p);

    // The cast is unchecked, so the list may only hold ModulatorSynth objects.
    auto* member = static_cast<ModulatorSynth*> (p);
    member->setGroup (&group);
    member->getEffectChain().getFactoryType()->setConstrainer (new SynthGroupFXConstrainer(), true);
}

void ModulatorSynthGroup::GroupHandler::processorRemoved (Processor* p)
{
    ChildSynthList::processorRemoved (p);

    auto* member = static_cast<ModulatorSynth*> (p);
    member->setGroup (nullptr);
    // Undoes both steps of the insertion, so a member that leaves no longer points at the group or
    // keeps its limit on effects.
    member->getEffectChain().getFactoryType()->setConstrainer (nullptr, true);
}

} // namespace norvo
