/*
 * Builds MIDI processors from a type index and offers the same types as popup menu entries. Four
 * indices are handled here, and those from HardcodedScriptFactoryType::firstTypeIndex upwards go
 * to the nested hard-coded factory, whose names are appended to the same list. A processor built
 * here is given its owner synth and passed through sizeAttributeSlots before it is returned.
 */
#include "engine/modules/midi/MidiProcessorFactoryType.h"

#include "engine/core/events/EventIdHandler.h"
#include "engine/modules/ModuleCreatorTable.h"
#include "engine/modules/midi/ChokeGroupProcessor.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/midi/Transposer.h"
#include "engine/modules/synths/ModulatorSynth.h"

namespace norvo
{

MidiProcessorFactoryType::MidiProcessorFactoryType (Processor* owner)
    : FactoryType (owner), hardcodedScripts (std::make_unique<HardcodedScriptFactoryType> (owner))
{
    // The third value is the type index that createProcessor switches on, so an entry and its case
    // have to change together.
    typeNames.add ({ MidiTypeIds::ScriptProcessor, "Script Processor", 0 });
    typeNames.add ({ MidiTypeIds::Transposer, "Transposer", 1 });
    typeNames.add ({ MidiTypeIds::MidiPlayer, "MIDI Player", 2 });
    typeNames.add ({ MidiTypeIds::ChokeGroupProcessor, "Choke Group Processor", 3 });
    typeNames.addArray (hardcodedScripts->getTypeNames());
}

MidiProcessorFactoryType::~MidiProcessorFactoryType() = default;

Processor* MidiProcessorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    auto* owner = getOwner();

    if (owner == nullptr)
        return nullptr;

    // The index is passed on as it is, without subtracting firstTypeIndex, because the nested
    // factory counts in the same number range.
    if (typeIndex >= HardcodedScriptFactoryType::firstTypeIndex)
        return hardcodedScripts->createProcessor (typeIndex, id);

    auto* host = owner->getModelHost();
    MidiProcessor* p = nullptr;

    switch (typeIndex)
    {
        case 0:
        {
            // The script processor is reached through the creator table, so this file needs no
            // include of its class. Without a registered creator the result is null.
            auto creator = ModuleCreatorTable::getCreator (MidiTypeIds::ScriptProcessor);

            if (creator == nullptr)
                return nullptr;

            p = dynamic_cast<MidiProcessor*> (creator (host, id));
            break;
        }
        case 1: p = new Transposer (host, id); break;
        case 2: p = new MidiPlayer (host, id); break;
        case 3:
        {
            auto* choke = new ChokeGroupProcessor (host, id);

            // When the handler accepts no further listener, the processor is still created and
            // returned. It then reacts to no choke group, and the console message is what tells
            // the user.
            if (auto* handler = choke->getEventIdHandler(); handler != nullptr && ! handler->addChokeListener (choke))
                choke->getModelHost()->postConsoleMessage ("Too many choke group processors: " + id + " takes part in no choke group",
                                                           ProcessorModelHost::ConsoleLevel::Error, choke);

            p = choke;
            break;
        }
        default: return nullptr;
    }

    p->setOwnerSynth (dynamic_cast<ModulatorSynth*> (owner));
    return sizeAttributeSlots (p);
}

int MidiProcessorFactoryType::fillPopupMenu (juce::PopupMenu& m, int firstItemId)
{
    const auto allowed = getAllowedTypes();

    for (int i = 0; i < juce::jmin (4, allowed.size()); ++i)
        if (allowed[i].index < HardcodedScriptFactoryType::firstTypeIndex)
            m.addItem (firstItemId + i, allowed[i].name);

    juce::PopupMenu sub;
    // The sub-menu's ids start four above the first id even when fewer entries were added before
    // it. With firstItemId 10, the own types use 10 to 13 and the scripts begin at 14.
    const int result = hardcodedScripts->fillPopupMenu (sub, firstItemId + 4);
    m.addSubMenu ("Hardcoded Scripts", sub);
    return result;
}

} // namespace norvo
