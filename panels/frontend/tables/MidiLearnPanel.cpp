#include "panels/frontend/tables/MidiLearnPanel.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/content/ContentKeys.h"
#include "scripting/content/ScriptComponent.h"
#include "scripting/content/ScriptingApiContent.h"
#include "panels/PanelIds.h"

namespace norvo
{
MidiLearnPanel::MidiLearnPanel (FloatingTile* parent) : TableFloatingTileBase (parent)
{
    if (auto* mc = getMainController())
        handler = dynamic_cast<MidiControllerAutomationHandler*> (mc->getMidiAutomationHandler());

    if (handler != nullptr)
        handler->addChangeListener (this);

    setName ("MIDI Control List");
    setUpTable();
}

MidiLearnPanel::~MidiLearnPanel()
{
    if (handler != nullptr)
        handler->removeChangeListener (this);
}

juce::Identifier MidiLearnPanel::getPanelTypeId() const
{
    return PanelIds::MidiLearnPanel;
}

void MidiLearnPanel::changeListenerCallback (SafeChangeBroadcaster*)
{
    getTable().updateContent();
    repaint();
}

int MidiLearnPanel::getNumRows()
{
    // One copy of the table as last swapped in: a paint never waits for the audio lock.
    counted = handler != nullptr ? handler->getEntries() : std::vector<Entry>();

    numRows = (int) counted.size();
    return numRows;
}

const MidiLearnPanel::Entry* MidiLearnPanel::getCounted (int row) const
{
    return juce::isPositiveAndBelow (row, (int) counted.size()) ? &counted[(size_t) row] : nullptr;
}

MidiLearnPanel::Entry MidiLearnPanel::getData (int row) const
{
    auto* c = getCounted (row);

    if (handler == nullptr || c == nullptr)
        return {};

    // The comparison reads the modules inside the gate itself.
    auto d = handler->getDataFromIndex (row);
    return d.ccNumber == c->ccNumber && d.isSameConnection (*c) ? d : Entry();
}

bool MidiLearnPanel::hasRow (int row) const
{
    return getData (row).used;
}

bool MidiLearnPanel::isRowInverted (int row) const
{
    const auto d = getData (row);
    return d.used && d.inverted;
}

TableFloatingTileBase::Range MidiLearnPanel::getRowRange (int row) const
{
    const auto d = getData (row);
    return d.used ? d.parameterRange : getDefaultRange();
}

TableFloatingTileBase::Range MidiLearnPanel::getRowFullRange (int row) const
{
    const auto d = getData (row);
    return d.used ? d.fullRange : getDefaultRange();
}

ValueToTextConverter MidiLearnPanel::getRowConverter (int row) const
{
    const auto d = getData (row);
    return d.used ? d.textConverter : getDefaultConverter();
}

// The handler checks again, in the same swap: the entry may move between the look and the edit.
bool MidiLearnPanel::setRowRange (int row, const Range& newRange)
{
    return hasRow (row) && handler->setEntryRange (row, newRange, getCounted (row));
}

void MidiLearnPanel::setRowInverted (int row, bool shouldBeInverted)
{
    if (hasRow (row))
        handler->setEntryInverted (row, shouldBeInverted, getCounted (row));
}

void MidiLearnPanel::disconnectRow (int row)
{
    // Only this row's controller goes: another controller learned for the parameter stays.
    if (hasRow (row))
        handler->removeEntry (row, getCounted (row));
}

juce::String MidiLearnPanel::getCellText (int row, int columnId) const
{
    const auto d = getData (row);

    // Looked up through the gate, the module stays whole while its names are read, and one a
    // script's builder is deleting on its thread reads as gone.
    const ModuleJobGate::ScopedJob job (d.processor);
    auto* p = job.getModule();

    if (! d.used || p == nullptr)
        return {};

    if (columnId == KeyColumn)
        return juce::String (d.ccNumber);

    if (columnId != ParameterColumn)
        return {};

    auto* withContent = dynamic_cast<ProcessorWithScriptingContent*> (p);

    if (withContent == nullptr || d.attribute == -1)
        return p->getIdentifierForParameterIndex (d.attribute).toString();

    // A script writes its controls' properties and its interface tree on its own thread under its
    // lock, and lets go of its controls there: the look-up only tries that lock, and while the
    // script holds it the name read last stands.
    const auto key = p->getId() + ":" + juce::String (d.attribute);

    if (const juce::ScopedTryLock sl (p->getMainController()->getScriptLock()); sl.isLocked())
    {
        juce::String name;

        // An interface control's host-facing name wins over the script module's attribute name.
        if (auto* content = dynamic_cast<ScriptingApi::Content*> (withContent->getScriptingContent()))
            if (const auto components = content->getComponentList(); auto* c = components[d.attribute].get())
                name = c->getScriptObjectProperty (ContentKeys::pluginParameterName).toString();

        controlNames[key] = name.isNotEmpty() ? name : p->getIdentifierForParameterIndex (d.attribute).toString();
    }

    return controlNames[key];
}
} // namespace norvo
