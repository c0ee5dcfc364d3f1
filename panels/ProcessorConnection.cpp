#include "panels/ProcessorConnection.h"

#include "engine/core/controller/ControlUndo.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "panels/FloatingTile.h"
#include "panels/FloatingTileContainer.h"
#include "engine/core/processors/HeldModules.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"

namespace norvo
{
namespace
{
const juce::Identifier processorIdKey ("ProcessorId");
const juce::Identifier indexKey ("Index");
const juce::Identifier followWorkspaceKey ("FollowWorkspace");

// Item 1 of both selectors disconnects; the list entries follow from id 2.
constexpr int disconnectId = 1;
constexpr int firstEntryId = 2;

void fillSelector (juce::ComboBox& box, const juce::StringArray& entries)
{
    box.addItem ("Disconnect", disconnectId);
    box.addItemList (entries, firstEntryId);
}

void setUpSelector (juce::ComboBox& box, juce::LookAndFeel& laf)
{
    box.setTextWhenNothingSelected ("Disconnected");
    box.setWantsKeyboardFocus (false);
    box.setLookAndFeel (&laf);

    for (auto id : { buttonBackgroundColourId, widgetGradientTopColourId, widgetGradientBottomColourId, widgetOutlineColourId })
        box.setColour (id, juce::Colour (0x00000000));

    box.setColour (widgetTextColourId, juce::Colours::white);
}

juce::String lastPart (const juce::String& entry)
{
    return entry.containsChar ('/') ? entry.fromLastOccurrenceOf ("/", false, false) : entry;
}

// Gives every item the id of the first entry whose last part is its text.
void renumber (juce::PopupMenu& menu, const juce::StringArray& entries)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();

        if (auto* sub = item.subMenu.get())
        {
            renumber (*sub, entries);
            continue;
        }

        for (int i = 0; i < entries.size(); ++i)
        {
            if (lastPart (entries[i]) == item.text)
            {
                item.itemID = i + firstEntryId;
                break;
            }
        }
    }
}
} // namespace

//==============================================================================
IndexComboBox::IndexComboBox (const juce::String& name) : SubmenuComboBox (name)
{
    useCustomPopup = true;
}

void IndexComboBox::createPopupMenu (juce::PopupMenu& menuToFill, const juce::StringArray& itemTexts, const juce::Array<int>& tickedIds)
{
    if (itemTexts.size() < minItemsForGroups)
        return;

    juce::StringArray grouped { "Disconnect" }, others;

    for (const auto& text : itemTexts)
    {
        if (text.startsWith ("on"))
            grouped.add ("Callbacks::" + text);
        else if (text != "Disconnect")
            others.add (text.replace ("/", "::"));
    }

    others.sort (true);
    grouped.addArray (others);
    SubmenuComboBox::createPopupMenu (menuToFill, grouped, tickedIds);
}

//==============================================================================
PanelWithProcessorConnection::ProcessorConnection::ProcessorConnection (PanelWithProcessorConnection& p, Processor* newP,
                                                                        int newI, const juce::var& info)
    : panel (&p), oldProcessor (p.currentProcessor), newProcessor (newP), oldIndex (p.getCurrentIndex()), newIndex (newI),
      information (info)
{
}

bool PanelWithProcessorConnection::ProcessorConnection::perform()
{
    // A step of a panel that is gone has nothing left to change; failing would make the history
    // drop every other step with it.
    if (panel == nullptr)
        return true;

    // A script's builder may delete the module on its own thread: it is looked up through the
    // gate, stays whole while the panel connects, and one being deleted is gone.
    const ModuleJobGate::ScopedJob job (newProcessor);
    auto* p = job.getModule();
    panel->setCurrentProcessor (p);
    panel->refreshIndexList();

    // A disconnected panel keeps no index; -1 for a module keeps the one it has.
    if (p == nullptr)
        panel->currentIndex = -1;
    else if (newIndex != -1)
        panel->currentIndex = newIndex;

    panel->refreshContent();
    return true;
}

bool PanelWithProcessorConnection::ProcessorConnection::undo()
{
    if (panel == nullptr)
        return true;

    // Back to no module where there was none or it has been deleted since, as a redo to a
    // deleted module connects to nothing: the step stays undoable and the history whole.
    const ModuleJobGate::ScopedJob job (oldProcessor);
    auto* p = job.getModule();

    panel->currentIndex = p != nullptr ? oldIndex : -1;
    panel->setCurrentProcessor (p);
    panel->refreshContent();
    panel->performAdditionalUndoInformationRestore (information);
    return true;
}

//==============================================================================
PanelWithProcessorConnection::PanelWithProcessorConnection (FloatingTile* parent) : FloatingTileContent (parent)
{
    for (auto* box : { &connectionSelector, static_cast<juce::ComboBox*> (&indexSelector) })
    {
        setUpSelector (*box, selectorLookAndFeel);
        addChildComponent (*box);
        box->addListener (this);
    }
}

PanelWithProcessorConnection::~PanelWithProcessorConnection()
{
    // A module being deleted elsewhere tells its listeners nothing more, and is left alone.
    if (const ModuleJobGate::ScopedJob job (currentProcessor); auto* p = job.getModule())
        p->removeDeleteListener (this);

    content.reset();

    for (auto* box : { &connectionSelector, static_cast<juce::ComboBox*> (&indexSelector) })
    {
        box->removeListener (this);
        box->setLookAndFeel (nullptr);
    }
}

Processor* PanelWithProcessorConnection::getRootProcessor() const
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getMainSynthChain() : nullptr;
}

juce::Identifier PanelWithProcessorConnection::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case ProcessorId: return processorIdKey;
        case Index: return indexKey;
        case FollowWorkspace: return followWorkspaceKey;
        default: return index < ProcessorId ? FloatingTileContent::getDefaultablePropertyId (index) : juce::Identifier();
    }
}

juce::var PanelWithProcessorConnection::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ProcessorId: return juce::String();
        case Index: return -1;
        case FollowWorkspace: return false;
        default: return index < ProcessorId ? FloatingTileContent::getDefaultProperty (index) : juce::var();
    }
}

juce::var PanelWithProcessorConnection::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyInObject (object, ProcessorId, getConnectedProcessorId());
    storePropertyInObject (object, Index, currentIndex);
    storePropertyInObject (object, FollowWorkspace, followWorkspace);
    return object;
}

void PanelWithProcessorConnection::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    const auto id = getPropertyWithDefault (object, ProcessorId).toString();
    const auto index = getIntWithDefault (object, Index, -1, maxIndex);

    // An id no module has leaves the panel disconnected.
    if (const auto job = holdModuleWithId (getRootProcessor(), id); job.getModule() != nullptr)
        changeContent (job.getModule(), index, false);

    followWorkspace = (bool) getPropertyWithDefault (object, FollowWorkspace);
}

bool PanelWithProcessorConnection::shouldFollowWorkspace (Processor*, const juce::Identifier& typeId) const
{
    return followWorkspace && getProcessorTypeId() == typeId;
}

juce::String PanelWithProcessorConnection::getConnectedProcessorId() const
{
    // Asked by the looks as they draw: a module a script's builder deletes on its thread reads
    // as gone, and one found stays whole while its id is read.
    const ModuleJobGate::ScopedJob job (currentProcessor);
    auto* p = job.getModule();
    return p != nullptr ? p->getId() : juce::String();
}

void PanelWithProcessorConnection::setContentWithUndo (Processor* p, int index)
{
    changeContent (p, index, true);
}

void PanelWithProcessorConnection::changeContent (Processor* p, int index, bool withUndo)
{
    if (changingContent)
        return;

    // The caller vouches for p only now: held, it stays whole until the change is made, though a
    // script's builder deletes it on its thread meanwhile.
    const ModuleJobGate::ScopedJob newJob { juce::WeakReference<Processor> (p) };
    refreshIndexList();
    const juce::ScopedValueSetter<bool> busy (changingContent, true);

    auto action = std::make_unique<ProcessorConnection> (*this, p, index, getAdditionalUndoInformation());

    auto* mc = withUndo ? getMainController() : nullptr;

    if (mc == nullptr)
    {
        action->perform();
    }
    else
    {
        // Scripts add to the same history on their thread.
        ScopedControlUndo history (*mc);

        // A change made while one is undone or redone is part of that one.
        if (history->isPerformingUndoRedo())
            action->perform();
        else
            history->perform (action.release());
    }

    if (index != -1)
    {
        indexSelector.setSelectedId (index + firstEntryId, juce::dontSendNotification);
        indexSelector.refreshTickState();
    }
}

void PanelWithProcessorConnection::setCurrentProcessor (Processor* p)
{
    if (const ModuleJobGate::ScopedJob job (currentProcessor); auto* old = job.getModule())
        old->removeDeleteListener (this);

    currentProcessor = p;
}

void PanelWithProcessorConnection::refreshContent()
{
    // Looked up as a job on it: a module a script's builder is deleting on its thread shows as
    // disconnected, and one found stays whole while the content is made.
    const ModuleJobGate::ScopedJob job (currentProcessor);
    auto* p = job.getModule();

    if (p != nullptr)
        connectionSelector.setText (p->getId(), juce::dontSendNotification);
    else
        connectionSelector.setSelectedId (disconnectId, juce::dontSendNotification);

    indexSelector.setSelectedId (currentIndex + firstEntryId, juce::dontSendNotification);
    indexSelector.refreshTickState();

    if (p == nullptr || (usesIndexSelector() && currentIndex == -1))
    {
        content.reset();
    }
    else
    {
        p->addDeleteListener (this);
        content.reset();
        content = createContentComponent (currentIndex);

        if (content != nullptr)
        {
            if (getBackgroundColour().isOpaque())
                content->setOpaque (true);

            addAndMakeVisible (*content);
        }
    }

    refreshTitle();
    resized();
    repaint();
    contentChanged();
}

Processor* PanelWithProcessorConnection::getConnectedProcessor() const
{
    return ModuleJobGate::peek (currentProcessor);
}

void PanelWithProcessorConnection::refreshTitle()
{
    auto title = getCustomTitle().isNotEmpty() ? getCustomTitle() : getTitleText();

    if (const auto id = getConnectedProcessorId(); id.isNotEmpty() && getCustomTitle().isEmpty())
        title << ": " << id;

    setDynamicTitle (title);

    if (auto* tile = getParentShell())
    {
        tile->repaint();

        // A tab or container shows the title of its tiles too.
        if (auto* container = tile->getParentContainer())
            if (auto* c = container->asComponent())
                c->repaint();
    }
}

void PanelWithProcessorConnection::refreshConnectionList()
{
    const auto selected = connectionSelector.getText();
    connectionSelector.clear (juce::dontSendNotification);

    const auto modules = fillModuleList();
    fillSelector (connectionSelector, modules);

    if (const auto position = modules.indexOf (selected); position >= 0)
        connectionSelector.setSelectedId (position + firstEntryId, juce::dontSendNotification);
}

void PanelWithProcessorConnection::refreshIndexList()
{
    const auto selected = indexSelector.getText();
    indexSelector.clear (juce::dontSendNotification);

    // The list is filled from the connected module, which stays whole while it is read.
    const auto entries = [this] {
        const auto job = holdConnectedProcessor();
        return fillIndexList();
    }();
    const auto position = entries.indexOf (selected);

    fillSelector (indexSelector, entries);
    indexSelector.rebuildPopupMenu();
    renumber (*indexSelector.getRootMenu(), entries);

    if (position != -1)
        indexSelector.setSelectedId (position + firstEntryId, juce::dontSendNotification);

    indexSelector.refreshTickState();
}

void PanelWithProcessorConnection::comboBoxChanged (juce::ComboBox* box)
{
    selectionAboutToChange (box);

    if (box == &connectionSelector)
    {
        indexSelector.clear (juce::dontSendNotification);
        currentIndex = -1;

        if (connectionSelector.getSelectedId() == disconnectId)
        {
            setCurrentProcessor (nullptr);
            refreshContent();
            return;
        }

        const auto job = holdModuleWithId (getRootProcessor(), connectionSelector.getText());
        auto* p = job.getModule();
        int index = -1;

        if (usesIndexSelector())
        {
            refreshIndexList();
            index = 0;
        }

        setContentWithUndo (p, index);
        return;
    }

    if (indexSelector.getSelectedId() == disconnectId)
    {
        currentIndex = -1;
        refreshContent();
    }
    else
    {
        const auto job = holdConnectedProcessor();
        setContentWithUndo (job.getModule(), indexSelector.getSelectedId() - firstEntryId);
    }

    indexSelector.refreshTickState();
}

void PanelWithProcessorConnection::resized()
{
    connectionSelector.setVisible (false);
    indexSelector.setVisible (false);

    if (content != nullptr)
    {
        content->setVisible (true);
        content->setBounds (getLocalBounds());
    }
}
} // namespace norvo
