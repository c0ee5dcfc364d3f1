/*
 * Builds the built-in MIDI processors from a type index. The constructor fills the name list with
 * consecutive indices, and createProcessor() maps an index back to a class, gives the new object
 * its owner synth and then runs its onInit(). The table and the switch state the same order
 * separately, so they must be changed together.
 */
#include "engine/modules/midi/HardcodedScriptFactoryType.h"

#include "engine/modules/midi/Arpeggiator.h"
#include "engine/modules/midi/CCSwapper.h"
#include "engine/modules/midi/CCToNoteProcessor.h"
#include "engine/modules/midi/ChannelFilterScriptProcessor.h"
#include "engine/modules/midi/ChannelSetterScriptProcessor.h"
#include "engine/modules/midi/LegatoProcessor.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/MuteAllScriptProcessor.h"
#include "engine/modules/midi/ReleaseTriggerScriptProcessor.h"
#include "engine/modules/synths/ModulatorSynth.h"

namespace norvo
{

HardcodedScriptFactoryType::HardcodedScriptFactoryType (Processor* owner)
    : FactoryType (owner)
{
    // The position sets the index: the list is empty at the first row, which gets 4 + 0 = 4, and
    // the eighth gets 4 + 7 = 11. A row inserted in the middle would shift the indices of those
    // after it.
    const std::pair<juce::Identifier, const char*> types[] = {
        { MidiTypeIds::LegatoWithRetrigger, "Legato with Retrigger" },
        { MidiTypeIds::CCSwapper, "CC Swapper" },
        { MidiTypeIds::ReleaseTrigger, "Release Trigger" },
        { MidiTypeIds::CC2Note, "MIDI CC to Note Generator" },
        { MidiTypeIds::ChannelFilter, "MIDI Channel Filter" },
        { MidiTypeIds::ChannelSetter, "MIDI Channel Setter" },
        { MidiTypeIds::MidiMuter, "MidiMuter" },
        { MidiTypeIds::Arpeggiator, "Arpeggiator" }
    };

    for (const auto& t : types)
        typeNames.add ({ t.first, t.second, firstTypeIndex + typeNames.size() });
}

Processor* HardcodedScriptFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    auto* owner = getOwner();

    if (owner == nullptr)
        return nullptr;

    auto* host = owner->getModelHost();
    HardcodedScriptProcessor* p = nullptr;

    // These numbers must match the indices given out in the constructor, or a name would create a
    // different processor.
    switch (typeIndex)
    {
        case 4: p = new LegatoProcessor (host, id); break;
        case 5: p = new CCSwapper (host, id); break;
        case 6: p = new ReleaseTriggerScriptProcessor (host, id); break;
        case 7: p = new CCToNoteProcessor (host, id); break;
        case 8: p = new ChannelFilterScriptProcessor (host, id); break;
        case 9: p = new ChannelSetterScriptProcessor (host, id); break;
        case 10: p = new MuteAllScriptProcessor (host, id); break;
        case 11: p = new Arpeggiator (host, id); break;
        default: return nullptr;
    }

    // The owner comes first: onInit() reaches the owner's sampler services.
    p->setOwnerSynth (dynamic_cast<ModulatorSynth*> (owner));

    // The legato processor has no controls; its members start as its onInit() would set them.
    if (typeIndex != 4)
        p->onInit();

    // Comes last, once onInit() has added the controls.
    return sizeAttributeSlots (p);
}

} // namespace norvo
