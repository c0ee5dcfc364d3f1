/*
 * Builds the editors through which a send, receive or cable node picks the named slot it talks
 * through. The shared base binds a combo box to the node's connection value: choosing or naming a
 * slot writes the value, and a change of it comes back through valueChanged as text. Slot-list
 * announcements and node moves end in rebuildSlotList, which refills the box without writing
 * anything. The derived editors add layout, painting and a timer tick that copies levels from the
 * node under its read lock. Their constructors lay out again, because virtual calls in the base
 * constructor do not reach them.
 */
#include "patchgraph/editor/SlotSelectorEditors.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/NodeEditorMakers.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NameQuestion.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/ParameterSlider.h"
#include "ui/toolkit/views/MarkdownDisplay.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

namespace patchgraph::routing
{
namespace Keys = NetworkKeys;

namespace
{
// The framework's text colour of its look-and-feels.
constexpr int componentTextColourId = 0xFF123536;

// Null at any step gives a null manager; the editor is still built then, with an empty list.
GlobalRoutingManager::Ptr managerOf (NodeBase* node)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    auto* mc = network != nullptr ? network->getMainController() : nullptr;
    return mc != nullptr ? GlobalRoutingManager::obtain (mc) : nullptr;
}

// The slot's part of the manager, whichever list it is in.
GlobalRoutingManager::SlotBase* asSlot (const norvo::GlobalRoutingSlot::Ptr& p)
{
    return dynamic_cast<GlobalRoutingManager::SlotBase*> (p.get());
}

juce::Rectangle<int> nonNegativeBounds (int x, int y, int width, int height)
{
    return { x, y, juce::jmax (width, 0), juce::jmax (height, 0) };
}

void paintMeterFrame (juce::Graphics& g, juce::Rectangle<int> meterBounds)
{
    const auto r = meterBounds.expanded (5).toFloat();
    g.setColour (juce::Colour (0xFF262626));
    g.fillRect (r);
    g.setColour (juce::Colour (0xFF060609));
    g.drawRect (r, 1.0f);
}
} // namespace

template <typename T>
SlotBaseEditor<T>::SlotBaseEditor (T* node, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<NodeBase> (node, uiUpdater),
      EditorBase (managerOf (node)),
      newButton ("new", nullptr, *this),
      debugButton ("debug", nullptr, *this)
{
    addAndMakeVisible (newButton);
    addAndMakeVisible (slotSelector);
    addAndMakeVisible (debugButton);
    slotSelector.setLookAndFeel (&comboLookAndFeel);
    slotSelector.setTextWhenNoChoicesAvailable ("No Slots available");
    slotSelector.setTextWhenNothingSelected ("No slot selected");
    slotSelector.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    slotSelector.setColour (componentTextColourId, juce::Colours::white);

    setMeterStyle (0);

    if (manager != nullptr)
    {
        manager->slotListBroadcaster.addListener (*this, [] (SlotBaseEditor& e, SlotType type, const juce::StringArray&) {
            if (type == slotType)
                e.triggerAsyncUpdate();
        });
    }

    if (node != nullptr)
    {
        auto* um = EditorHelpers::getUndoManager (node);
        // Looked up in the copy: another thread may be adding properties meanwhile.
        const auto property = EditorHelpers::findShownNodeProperty (*node, Keys::Connection);

        // Without the property the value refers to nothing in the tree: the box still works, but a
        // choice stays in this editor.
        if (property.isValid())
            value.referTo (relayed::propertyAsValue (EditorHelpers::getTreeRelay (node), property, Keys::Value, um, true));

        treeRelay = EditorHelpers::getTreeRelay (node);

        if (treeRelay != nullptr)
            treeRelay->addListener (*this);
    }

    // Listening starts only after referTo, which would otherwise call valueChanged itself; the
    // first text is set by the explicit call at the end.
    value.addListener (this);

    slotSelector.onChange = [this] {
        // A list refill changes nothing; only a choice the user made is written.
        if (slotSelector.getSelectedId() != 0)
            value.setValue (slotSelector.getText());
    };
    newButton.onClick = [this] { askForNewSlot(); };

    setSize (256, slotType == SlotType::Signal ? 130 : 114);
    // Inside this constructor acceptsSlot is the base version, so the list is filled with every
    // slot of the kind; a derived editor that filters must fill it again.
    rebuildSlotList();
    valueChanged (value);
}

template <typename T>
void SlotBaseEditor<T>::setMeterStyle (int style)
{
    if (meter != nullptr && meter->getType() == style)
        return;

    // Bounds and visibility pass to the new meter, so a change of style needs no new layout. The
    // first meter starts visible and without a size.
    const auto bounds = meter != nullptr ? meter->getBounds() : juce::Rectangle<int>();
    const auto visible = meter == nullptr || meter->isVisible();

    meter = std::make_unique<norvo::VuMeter> (style);
    meter->setInterceptsMouseClicks (false, false);
    meter->setLinearScale (true);
    meter->setBackgroundColour (juce::Colour (0x00000000));
    meter->setOutlineColour (juce::Colour (0xFFAAAAAA));
    meter->setOpaque (false);
    meter->setBounds (bounds);
    meter->setVisible (visible);
    addChildComponent (*meter);
}

template <typename T>
SlotBaseEditor<T>::~SlotBaseEditor()
{
    // Removed here rather than left dangling: an announcement on another thread must not find
    // an editor that is halfway gone.
    if (manager != nullptr)
        manager->slotListBroadcaster.removeListener (*this);

    masterReference.clear();
    cancelPendingUpdate();

    if (treeRelay != nullptr)
        treeRelay->removeListener (*this);

    value.removeListener (this);
    slotSelector.setLookAndFeel (nullptr);
}

// Cuts the strip into a column for the new button, the list and a square for the debug button. At
// 256 by 130 with the new button, t, c and side are 32 and r is 224: the list gets 34, 2, 188, 28
// and the debug button 229, 5, 22, 22. Without it c is 0 and the list starts at 2 with a width of
// 220.
template <typename T>
int SlotBaseEditor<T>::layoutTopRow (bool withNewButton)
{
    const auto w = getWidth(), h = getHeight();
    const auto t = juce::jmin (h, 32);
    const auto c = withNewButton ? juce::jmin (w, t) : 0;
    const auto r = w - c;
    const auto side = juce::jmin (r, t);

    newButton.setBounds (nonNegativeBounds (5, 5, c - 10, t - 10));
    debugButton.setBounds (nonNegativeBounds (w - side + 5, 5, side - 10, t - 10));
    slotSelector.setBounds (nonNegativeBounds (c + 2, 2, r - side - 4, t - 4));
    return t;
}

template <typename T>
void SlotBaseEditor<T>::valueChanged (juce::Value&)
{
    // No notification, or showing the value would run onChange and write it back.
    slotSelector.setText (value.toString(), juce::dontSendNotification);
}

template <typename T>
void SlotBaseEditor<T>::rebuildSlotList()
{
    slotSelector.clear (juce::dontSendNotification);

    if (manager == nullptr)
        return;

    const auto current = value.toString();
    // Item ids start at 1 because a combo box uses 0 for no selection, which onChange and the
    // check below rely on.
    int n = 1;

    // Another thread may drop a slot meanwhile; the list only shows slots, it never makes one.
    for (const auto& id : manager->getSlotIds (slotType))
    {
        auto slot = manager->findSlot (id, slotType);
        auto* s = asSlot (slot);

        if (s == nullptr || ! acceptsSlot (*s))
            continue;

        slotSelector.addItem (id, n++);

        // Text that equals an item's selects that item, so the selected id below is no longer 0.
        if (id == current)
            slotSelector.setText (id, juce::dontSendNotification);
    }

    // A connection that is not on offer, such as a slot the filter refused, still shows its name;
    // its id stays 0, so it is not written again.
    if (slotSelector.getSelectedId() == 0 && current.isNotEmpty())
        slotSelector.setText (current, juce::dontSendNotification);
}

template <typename T>
void SlotBaseEditor<T>::askForNewSlot()
{
    // The answer may arrive after the editor has been deleted, and the pointer is null then.
    juce::Component::SafePointer<SlotBaseEditor> safeThis (this);

    NameQuestion::ask (this, "New Slot", "Enter the name of the new slot", {}, [safeThis] (const juce::String& answer) {
        // An empty answer is a cancel: the node keeps its connection.
        if (safeThis != nullptr && safeThis->getNode() != nullptr && answer.isNotEmpty())
            safeThis->value.setValue (answer);
    });
}

template class SlotBaseEditor<GlobalRoutingNodeBase>;
template class SlotBaseEditor<GlobalCableNode>;

//==============================================================================
GlobalRoutingNodeBase::Editor::Editor (GlobalRoutingNodeBase* node, norvo::PooledUIUpdater* uiUpdater) : SlotBaseEditor (node, uiUpdater)
{
    newButton.setVisible (node != nullptr && node->isSender());

    // The node's specs decide what a receiver is offered, so the list is judged now it can ask.
    rebuildSlotList();
    valueChanged (value);
    resized();
    start();
}

// A receiver can read blocks larger than its own but needs the same channel count and sample rate:
// with a block size of 256 it is offered a signal of 512 but not one of 128.
bool GlobalRoutingNodeBase::Editor::acceptsSlot (GlobalRoutingManager::SlotBase& slot)
{
    auto* n = getNode();

    if (n == nullptr || n->isSender())
        return true;

    auto* signal = dynamic_cast<GlobalRoutingManager::Signal*> (&slot);

    if (signal == nullptr)
        return false;

    const auto theirs = signal->getSpecs();
    const norvo::SpinReadWriteLock::ReadScope rs (n->lock);
    const auto& mine = n->specs;
    return theirs.blockSize >= mine.blockSize && theirs.numChannels == mine.numChannels && theirs.sampleRate == mine.sampleRate;
}

void GlobalRoutingNodeBase::Editor::valueChanged (juce::Value& v)
{
    SlotBaseEditor::valueChanged (v);

    auto* n = getNode();

    if (n == nullptr)
        return;

    const norvo::SpinReadWriteLock::ReadScope rs (n->lock);

    if (n->signal == nullptr)
        return;

    // One channel gives style 0 and any other count style 2, whose two sides are set to zero until
    // the next tick brings levels.
    const auto style = n->signal->getSpecs().numChannels == 1 ? 0 : 2;
    setMeterStyle (style);

    if (style == 2)
        meter->setPeak (0.0f, 0.0f);

    meter->setVisible (n->signal->isConnected());
}

void GlobalRoutingNodeBase::Editor::timerCallback()
{
    if (auto* n = getNode())
    {
        const norvo::SpinReadWriteLock::ReadScope rs (n->lock);

        if (n->signal != nullptr)
        {
            const auto gain = n->getGain();
            // The peaks are scaled by the node's gain, so a peak of 0.8 at a gain of 0.5 shows as
            // 0.4.
            meter->setPeak (n->signal->getPeak (0) * gain, n->signal->getPeak (1) * gain);
            meter->setVisible (n->signal->isConnected());
        }
    }

    // paint asks for the connection text afresh, so this repaint is what keeps it current.
    repaint();
}

// The first case that fits wins: the node's own message, nothing while unconnected, the sender's
// id for a receiver, the single receiver's id for a sender, and otherwise a count such as
// Connected to 3 targets.
juce::String GlobalRoutingNodeBase::Editor::getConnectionText() const
{
    auto* n = getNode();

    if (n == nullptr)
        return {};

    const norvo::SpinReadWriteLock::ReadScope rs (n->lock);

    if (n->connectionMessage.isNotEmpty())
        return n->connectionMessage;

    if (n->signal == nullptr || ! n->signal->isConnected())
        return {};

    if (! n->isSender())
        return "Connected to `" + n->signal->getSenderId() + "`";

    const auto receivers = n->signal->getReceiverIds();

    if (receivers.size() == 1)
        return "Connected to `" + receivers[0] + "`";

    return "Connected to " + juce::String (receivers.size()) + " targets";
}

juce::Rectangle<int> GlobalRoutingNodeBase::Editor::getTextArea() const
{
    const auto w = getWidth(), h = getHeight(), t = juce::jmin (h, 32);
    return { 10, t + 10, juce::jmax (w - 20, 0), juce::jmax (h - t - 20, 0) };
}

void GlobalRoutingNodeBase::Editor::paint (juce::Graphics& g)
{
    const auto area = getTextArea();
    paintMeterFrame (g, area);

    g.setFont (EditorHelpers::getBoldFont (14.0f));

    norvo::PlainTextDisplay text (getConnectionText());
    auto style = text.getStyleData();
    style.fontSize = 13.0f;
    style.normalFont = EditorHelpers::getRegularFont (13.0f);
    style.boldFont = EditorHelpers::getBoldFont (13.0f);
    text.setStyleData (style);
    text.draw (g, area.toFloat());
}

void GlobalRoutingNodeBase::Editor::resized()
{
    const auto w = getWidth(), h = getHeight();
    auto* n = getNode();
    const auto t = layoutTopRow (n != nullptr && n->isSender());
    // Below the strip the meter is 14 high, or 16 less than the space left when that is under 30:
    // 20 left gives 4, and 10 left gives 0.
    meter->setBounds (nonNegativeBounds (8, t + 8, w - 16, h - t < 30 ? h - t - 16 : 14));
}

//==============================================================================
GlobalCableNode::Editor::Editor (GlobalCableNode* node, norvo::PooledUIUpdater* uiUpdater)
    : SlotBaseEditor (node, uiUpdater), dragHandle (uiUpdater)
{
    addAndMakeVisible (dragHandle);
    resized();
    start();
}

void GlobalCableNode::Editor::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto t = layoutTopRow (true);

    // At 256 by 114 the strip takes 32, meterTop is 42 and meterRow 34, so the meter gets 10, 52,
    // 236, 14. handleTop is then 86 and the handle takes the remaining 28 pixels.
    const auto meterTop = juce::jmin (h, t + 10);
    const auto meterRow = juce::jmin (h - meterTop, 34);
    meter->setBounds (nonNegativeBounds (10, meterTop + 10, w - 20, meterRow - 20));

    const auto handleTop = juce::jmin (h, meterTop + meterRow + 10);
    dragHandle.setBounds (nonNegativeBounds (0, handleTop, w, h - handleTop));
}

void GlobalCableNode::Editor::paint (juce::Graphics& g)
{
    paintMeterFrame (g, meter->getBounds());
}

void GlobalCableNode::Editor::timerCallback()
{
    auto* n = getNode();

    if (n == nullptr)
        return;

    const norvo::SpinReadWriteLock::ReadScope rs (n->lock);

    if (auto* nodeComponent = findParentComponentOfClass<NodeComponent>())
    {
        const auto unconnected = n->outputHolder->getTarget() == nullptr;

        // A std::function lets the lambda call itself. It walks the children depth first and stops
        // at the first slider, so later sliders of the node keep their visibility.
        std::function<bool (juce::Component&)> showFirstSlider = [&] (juce::Component& c) {
            if (auto* slider = dynamic_cast<ParameterSlider*> (&c))
            {
                slider->setVisible (unconnected);
                return true;
            }

            for (auto* child : c.getChildren())
                if (showFirstSlider (*child))
                    return true;

            return false;
        };

        showFirstSlider (*nodeComponent);
    }

    if (n->cable != nullptr)
    {
        const auto v = (float) n->cable->getValue();

        // An unchanged value is not set again; a negative one is shown as 0.
        if (v != meter->getLeftValue())
            meter->setPeak (juce::jmax (v, 0.0f));
    }

    repaint();
}

//==============================================================================
void registerSlotSelectorEditors()
{
    // A node of another type gets no editor. The returned component is newly allocated and passes
    // to the caller.
    const auto signalEditor = [] (NodeBase& node, norvo::PooledUIUpdater* uiUpdater) -> juce::Component* {
        if (auto* n = dynamic_cast<GlobalRoutingNodeBase*> (&node))
            return new GlobalRoutingNodeBase::Editor (n, uiUpdater);

        return nullptr;
    };

    NodeEditorMakers::setPlainEditorMaker ("routing.global_send", signalEditor);
    NodeEditorMakers::setPlainEditorMaker ("routing.global_receive", signalEditor);
    NodeEditorMakers::setEditorMaker ("routing.global_cable", [] (const EditorSource& source, norvo::PooledUIUpdater* uiUpdater) -> juce::Component* {
        if (auto* n = dynamic_cast<GlobalCableNode*> (&source.node))
            return new GlobalCableNode::Editor (n, uiUpdater);

        return nullptr;
    });
}
} // namespace patchgraph::routing
