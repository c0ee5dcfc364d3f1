#pragma once

#include "patchgraph/core/routing/GlobalCableNode.h"
#include "patchgraph/core/routing/GlobalSignalNodes.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/PatchgraphExtraComponent.h"
#include "ui/toolkit/displays/VuMeter.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"
#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"

#include <type_traits>

namespace patchgraph::routing
{
/** The icons of the routing views ("new", "debug", "goto"). They draw no shape yet, so every
    name gives an empty path. */
class GlobalRoutingManager::RoutingIcons : public norvo::PathFactory
{
public:
    juce::Path createPath (const juce::String&) override { return {}; }
};

/** What every routing view starts from: the icons and the instance's manager (may be null). */
class GlobalRoutingManager::EditorBase : public GlobalRoutingManager::RoutingIcons
{
public:
    explicit EditorBase (GlobalRoutingManager::Ptr m) : manager (std::move (m)) {}

protected:
    GlobalRoutingManager::Ptr manager;
};

/** The slot chooser the global signal and cable nodes show: a list of the manager's slots of
    one kind, a button that asks for a new slot's name, a debug button and a meter. It edits only
    the node's "Connection" property (undoably); the node follows the property. The list follows
    the manager's slot-list announcements and the node tree's moves. Message thread; the
    announcements may come from any thread and only schedule a rebuild. */
template <typename T>
class SlotBaseEditor : public PatchgraphExtraComponent<NodeBase>,
                       public GlobalRoutingManager::EditorBase,
                       public juce::Value::Listener,
                       public juce::AsyncUpdater,
                       private TreeRelay::Listener
{
public:
    using SlotType = GlobalRoutingManager::SlotType;

    SlotBaseEditor (T* node, norvo::PooledUIUpdater* uiUpdater);
    ~SlotBaseEditor() override;

    /** The node, or null once it is gone. */
    T* getNode() const { return static_cast<T*> (getObject()); }

    void handleAsyncUpdate() override { rebuildSlotList(); }

    /** Whether the list offers the slot; every slot by default. */
    virtual bool acceptsSlot (GlobalRoutingManager::SlotBase&) { return true; }

    void valueChanged (juce::Value&) override;

    void rebuildSlotList();

    /** Asks for a new slot's name; the answer becomes the connection, a cancel changes nothing. */
    void askForNewSlot();

    static constexpr SlotType slotType = std::is_same_v<T, GlobalCableNode> ? SlotType::Cable : SlotType::Signal;

    juce::ComboBox& getSlotSelector() noexcept { return slotSelector; }
    norvo::VuMeter& getMeter() noexcept { return *meter; }
    juce::Value& getConnectionValue() noexcept { return value; }

protected:
    /** The meter's style is fixed when it is made, so a new style makes a new meter. */
    void setMeterStyle (int style);

    /** Places the "new" button (or leaves its column out), the list and the "debug" button in
        the top strip; returns the strip's height. */
    int layoutTopRow (bool withNewButton);

    juce::Value value;
    norvo::PatchgraphComboBoxLookAndFeel comboLookAndFeel;
    juce::ComboBox slotSelector;
    norvo::NorvoShapeButton newButton, debugButton;
    std::unique_ptr<norvo::VuMeter> meter;

private:
    // A node moved anywhere may have moved this one: the list is made again.
    void treeChanged (const TreeRelay::Change& c) override
    {
        if (c.kind == TreeRelay::Change::Kind::ChildAdded || c.kind == TreeRelay::Change::Kind::ChildRemoved)
            triggerAsyncUpdate();
    }

    std::shared_ptr<TreeRelay> treeRelay;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SlotBaseEditor)
};

extern template class SlotBaseEditor<GlobalRoutingNodeBase>;
extern template class SlotBaseEditor<GlobalCableNode>;

/** The signal nodes' editor, 256 × 130: the slot chooser (with the "new" button on a send node
    only), the text of what the node is connected to or why not, and the level of the signal. */
class GlobalRoutingNodeBase::Editor : public SlotBaseEditor<GlobalRoutingNodeBase>
{
public:
    Editor (GlobalRoutingNodeBase* node, norvo::PooledUIUpdater* uiUpdater);

    /** A receive node is offered only signals it can read. */
    bool acceptsSlot (GlobalRoutingManager::SlotBase& slot) override;

    void valueChanged (juce::Value& v) override;
    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The markdown text under the chooser. */
    juce::String getConnectionText() const;

private:
    juce::Rectangle<int> getTextArea() const;
};

/** The cable node's editor, 256 × 114: the cable chooser, the cable's value and the drag handle
    of the node's output. While the output drives something the "Value" knob hides. */
class GlobalCableNode::Editor : public SlotBaseEditor<GlobalCableNode>
{
public:
    Editor (GlobalCableNode* node, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    ModulationSourceBaseComponent dragHandle;
};

/** Registers the editors of the global signal and cable nodes in the node editor table. */
void registerSlotSelectorEditors();
} // namespace patchgraph::routing
