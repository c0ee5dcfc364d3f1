/*
 * Shows the outputs of a dynamic_list as a strip of buttons and drag handles, with popup pages
 * that list the connections of an output. The add and delete buttons only write the node's output
 * count; the timer notices that the handle count differs from the list's and rebuilds the handles.
 * The edit button and a right click on a handle float pages in the surrounding zoomable viewport.
 * A page takes its rows from the Connections child of the output's switch target and rebuilds them
 * when its listener reports a change. Edits go through the node's network, so they may run later
 * than the click that asked for them.
 */
#include "patchgraph/editor/DynamicListEditor.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/NodeFactory.h"
#include "patchgraph/core/Parameter.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/LocalCableEditing.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/NodeComponentFactory.h"
#include "ui/toolkit/views/DrawingHelpers.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph::parameter::ui
{
namespace Keys = NetworkKeys;

namespace
{
// A page is 16 pixels wider than its rows, which leaves room beside them for a scroll bar. At 24
// pixels a row, 20 rows take 480 and fit the height limit, while 21 take 504 and scroll.
constexpr int pageWidth = 416, maxPageHeight = 500, rowWidth = 400, rowHeight = 24;

juce::UndoManager* undoManagerOf (NodeBase* node)
{
    // Each link may be missing, and a null result is valid for ValueTree calls: the change is then
    // made without an undo step.
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    return network != nullptr ? network->getUndoManager() : nullptr;
}

juce::ValueTree connectionsOf (dynamic_list::MultiOutputSlot& slot)
{
    auto target = slot.getSwitchTarget();
    // A target without a Connections child gets an empty one here, so merely opening a page can
    // change the tree. The page needs that child to exist, because its listener is attached to it.
    return target.getOrCreateChildWithName (Keys::Connections, undoManagerOf (slot.getNode()));
}
} // namespace

juce::Path Factory::createPath (const juce::String& name)
{
    juce::Path p;

    if (name == "add")
    {
        p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
        // Even-odd filling lets the bars cut holes into the disc they lie on, whichever way round
        // the shapes are drawn.
        p.setUsingNonZeroWinding (false);
        p.addRectangle (9.0f, 4.0f, 2.0f, 12.0f);
        p.addRectangle (4.0f, 9.0f, 12.0f, 2.0f);
        return p;
    }

    if (name == "edit")
    {
        p.startNewSubPath (14.0f, 1.0f);
        p.lineTo (19.0f, 6.0f);
        p.lineTo (7.0f, 18.0f);
        p.lineTo (1.0f, 19.0f);
        p.lineTo (2.0f, 13.0f);
        p.closeSubPath();
        return p;
    }

    // The node header draws the same symbols: one shape each.
    NodeComponentFactory nodeIcons;
    return nodeIcons.createPath (name);
}

bool showFloatingEditor (juce::Component& from, juce::Component* c, juce::Rectangle<int> area)
{
    // Owned from the first line, so the early return deletes the component. Only release() below
    // hands it on, once a viewport is known to exist.
    std::unique_ptr<juce::Component> owned (c);
    auto* viewport = from.findParentComponentOfClass<norvo::ZoomableViewport>();

    if (viewport == nullptr)
        return false;

    // The area is in the coordinates of `from`; getLocalArea maps it into the viewport's,
    // including transforms such as a zoom between the two.
    viewport->showFloatingComponent (owned.release(), viewport->getLocalArea (&from, area));
    return true;
}

//==============================================================================
dynamic_list_editor::DragComponent::DragComponent (dynamic_list* l, int i) : list (l), index (i)
{
    node = l != nullptr ? l->getParentNode() : nullptr;
    Factory f;
    icon = f.createPath ("drag");
    // paint() picks its opacity from the hover and press state, so it must run again when either
    // changes.
    setRepaintsOnMouseActivity (true);
    setMouseCursor (EditorHelpers::createCableDragCursor());
}

void dynamic_list_editor::DragComponent::setLabelFunction (LabelFunction f)
{
    // paint() calls the function without a check, and calling an empty std::function throws, so an
    // empty one is swapped for the default.
    labelFunction = f ? std::move (f) : LabelFunction (defaultLabel);
    repaint();
}

WrapperNode* dynamic_list_editor::DragComponent::getNode() const
{
    // Null when the node has been deleted or is not a WrapperNode.
    return dynamic_cast<WrapperNode*> (node.get());
}

int dynamic_list_editor::DragComponent::getNumOutputs() const
{
    return list != nullptr ? list->getNumOutputs() : 0;
}

void dynamic_list_editor::DragComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    // From 40 pixels up the icon starts at x = 10; below that, x becomes (w - 20) / 2, which
    // centres it. For 100 by 30 the icon lies at (10, 5) and the label at x = 40 with a width of
    // 50. For 30 by 60 the icon lies at (5, 20) and the label below it at y = 46. The minimum also
    // keeps the label's width from going negative.
    const auto m = juce::jmax (w, 40);
    const auto x = (w - m + 20) / 2, y = (h - 20) / 2;

    norvo::scalePathToFit (icon, { (float) x, (float) y }, { 20.0f, 20.0f });

    if (w < h)
    {
        labelArea = { x, y + 26, 20, 20 };
    }
    else
    {
        const auto k = juce::jmin (m - 40, 10);
        labelArea = { x + 20 + k, y, m - 40 - k, 20 };
    }

    // Offsets of the icon's centre from the middle of the bottom edge, with y a further 3 pixels
    // up. In a handle of 100 by 30 the centre is (20, 15), which gives -30 and -18. They depend on
    // the layout, so they are stored again at each resize.
    getProperties().set ("circleOffsetX", (double) (x + 10) - (double) w / 2.0);
    getProperties().set ("circleOffsetY", (double) (y + 10) - (double) h - 3.0);
}

void dynamic_list_editor::DragComponent::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().reduced (1.0f);
    // The cast picks the overload that takes 0 to 255 rather than 0.0 to 1.0; 0x1A is about 10
    // percent.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1A));
    g.fillRoundedRectangle (b, juce::jmin (b.getWidth(), b.getHeight()) / 2.0f);

    // The opacity is 0.5 at rest and 0.6 under the mouse; a held button adds 0.2, so a press on
    // the handle gives 0.8.
    auto alpha = isMouseOver (true) ? 0.6f : 0.5f;

    if (isMouseButtonDown (true))
        alpha += 0.2f;

    // The list can be gone or empty before the timer drops this handle. Icon and label are then
    // drawn transparent, and no colour is asked for with a count of zero.
    const auto n = getNumOutputs();
    const auto colour = n > 0 ? getMultiOutputColour (index, n).withAlpha (alpha) : juce::Colours::transparentBlack;

    g.setColour (colour);
    g.fillPath (icon);
    g.setFont (EditorHelpers::getBoldFont (14.0f));
    g.drawText (labelFunction (index), labelArea, getWidth() < getHeight() ? juce::Justification::centredTop : juce::Justification::left, true);
}

juce::var dynamic_list_editor::DragComponent::createDragDescription() const
{
    // The var returned below holds a counted reference to this object, so it is freed with the
    // last var that refers to it.
    auto* obj = new juce::DynamicObject();
    obj->setProperty (Keys::ID, node != nullptr ? node->getId() : juce::String());
    obj->setProperty (Keys::ParameterId, index);
    obj->setProperty (Keys::SwitchTarget, true);
    return juce::var (obj);
}

void dynamic_list_editor::DragComponent::mouseDown (const juce::MouseEvent& e)
{
    // The handles lag behind the list until the next tick, so the index may already be past its
    // end.
    if (! e.mods.isRightButtonDown() || list == nullptr || index >= list->getNumOutputs())
        return;

    if (auto* slot = list->getSlot (index))
        showFloatingEditor (*this, new WrappedOutputEditor (slot), getLocalBounds());
}

void dynamic_list_editor::DragComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The right button belongs to the popup in mouseDown and must not start a cable as well.
    if (e.mods.isRightButtonDown() || node == nullptr)
        return;

    ModulationSourceBaseComponent::startConnectionDrag (*this, createDragDescription(), e);
}

void dynamic_list_editor::DragComponent::mouseUp (const juce::MouseEvent& e)
{
    // Called on every release, including one where mouseDrag started nothing.
    ModulationSourceBaseComponent::endConnectionDrag (*this, e);
}

//==============================================================================
dynamic_list_editor::ConnectionEditor::ConnectionEditor (int outputIndex_, int numOutputs_, NodeBase* n, const juce::ValueTree& c)
    : outputIndex (outputIndex_), numOutputs (numOutputs_), node (n), connection (c), deleteButton ("delete", this, factory),
      localButton ("local", this, factory)
{
    deleteButton.setTooltip ("Remove connection");
    localButton.setTooltip ("Replace connection with local cable node");
    addAndMakeVisible (deleteButton);
    addAndMakeVisible (localButton);

    // A target that already is a local cable cannot be replaced again.
    if (auto* network = n != nullptr ? n->getRootNetwork() : nullptr)
        if (const auto target = network->getShownNodeWithId (EditorHelpers::getShownProperties (network->getTreeRelay().get(), connection)[Keys::NodeId].toString()))
            if (target->getShownProperty (Keys::FactoryPath).toString().contains ("local_cable"))
                localButton.setVisible (false);
}

void dynamic_list_editor::ConnectionEditor::resized()
{
    const auto w = getWidth();
    const auto s = juce::jmin (getHeight(), rowHeight);
    // paint() computes the same s and side, so change both together: the coloured square fills the
    // first `side` pixels and the buttons must stay clear of it. In a row of 400 by 24 the local
    // button covers x 26 to 46 and the delete button 378 to 398.
    const auto side = juce::jmin (w, s);
    const auto cell = [s] (int x) { return juce::Rectangle<int> (x, 0, 24, s).reduced (2); };

    localButton.setBounds (cell (side));
    deleteButton.setBounds (cell (w - 24));
}

void dynamic_list_editor::ConnectionEditor::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto s = juce::jmin (getHeight(), rowHeight);
    const auto side = juce::jmin (w, s);
    const auto colour = numOutputs > 0 ? getMultiOutputColour (outputIndex, numOutputs).withAlpha ((juce::uint8) 0x66) : juce::Colours::transparentBlack;

    g.setColour (colour);
    // The limits at 0 keep the square's size from going negative in a row less than 2 pixels wide
    // or high.
    g.fillRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (side - 2, 0), (float) juce::jmax (s - 2, 0), 2.0f);
    g.setColour (juce::Colours::white);
    g.setFont (EditorHelpers::getBoldFont (14.0f));
    g.drawText (connection[Keys::NodeId].toString() + "." + connection[Keys::ParameterId].toString(), juce::Rectangle<int> (side, 0, w - side, s),
                juce::Justification::centred, true);
}

void dynamic_list_editor::ConnectionEditor::buttonClicked (juce::Button* b)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (network == nullptr)
        return;

    // The edit captures its own handle to the connection, not this row: it may run later, and the
    // row is deleted when the page rebuilds. Copying a ValueTree copies the reference, so the
    // handle still means the same connection.
    if (b == &deleteButton)
        EditorHelpers::performUserEdit (node.get(), [c = connection] (NodeBase&, juce::UndoManager* um) mutable {
            // Another edit may have removed the connection in the meantime; it then has no parent
            // and there is nothing to do.
            if (auto parent = c.getParent(); parent.isValid())
                parent.removeChild (c, um);
        });
    else if (b == &localButton)
        LocalCableEditing::askAndCreate (this, *network, connection);
}

//==============================================================================
dynamic_list_editor::OutputEditor::OutputEditor (int index, int num, dynamic_list::MultiOutputSlot* slot) : outputIndex (index), numOutputs (num)
{
    // A null slot leaves the connections invalid, which gives an editor with no rows and no
    // height.
    if (slot != nullptr)
    {
        node = slot->getNode();
        connections = connectionsOf (*slot);
    }

    // Built at once rather than on the first callback, because WrappedOutputEditor reads the row
    // count and height right after construction.
    rebuild();
    // Asynchronous because rebuild() deletes the rows, and the change may come from a row's own
    // delete button whose click is still being handled.
    listener.setCallback (EditorHelpers::getTreeRelay (node.get()), connections, relayed::Mode::Asynchronously, [this] (juce::ValueTree, bool) { rebuild(); });
}

void dynamic_list_editor::OutputEditor::rebuild()
{
    // Deleting a row also takes it out of this component, so no old child is left behind.
    rows.clear();
    int y = 0;

    for (auto c : connections)
    {
        auto* row = rows.add (new ConnectionEditor (outputIndex, numOutputs, node.get(), c));
        row->setBounds (0, y, rowWidth, rowHeight);
        addAndMakeVisible (row);
        y += rowHeight;
    }

    // The viewport scrolls by this height: three connections give 72 pixels, none gives 0.
    setSize (rowWidth, y);
}

//==============================================================================
dynamic_list_editor::WrappedOutputEditor::WrappedOutputEditor (dynamic_list::MultiOutputSlot* slot)
{
    const auto target = slot != nullptr ? slot->getSwitchTarget() : juce::ValueTree();
    const auto parent = target.getParent();
    // The output's number is the position of its switch target among its siblings, or -1 for a
    // null slot or a target without a parent. The page's name counts from 1.
    outputIndex = parent.isValid() ? parent.indexOf (target) : -1;
    setName ("Output " + juce::String (outputIndex + 1));

    auto* editor = new OutputEditor (outputIndex, parent.getNumChildren(), slot);
    hasConnections = editor->getNumRows() > 0;
    // The `true` passes ownership of the editor to the viewport; the pointer stays usable below
    // because the viewport lives as long as the page.
    viewport.setViewedComponent (editor, true);
    addAndMakeVisible (viewport);
    // The size is taken once. Rows added later do not enlarge the page; they scroll.
    setSize (pageWidth, juce::jmin (editor->getHeight(), maxPageHeight));
}

//==============================================================================
dynamic_list_editor::MultiConnectionEditor::MultiConnectionEditor (dynamic_list& list)
{
    setName ("Edit Connections");
    int height = 0;

    for (int i = 0; i < list.getNumOutputs(); ++i)
    {
        // A page has to be built to learn whether its output has connections. The unique_ptr
        // deletes it if not; otherwise release() passes it to the array.
        std::unique_ptr<WrappedOutputEditor> page (new WrappedOutputEditor (list.getSlot (i)));

        if (! page->hasConnections)
            continue;

        height = juce::jmax (height, page->getHeight());
        addAndMakeVisible (*page);
        pages.add (page.release());
    }

    // With 2, 0 and 5 connections on three outputs, two pages remain, 48 and 120 pixels high, and
    // the size becomes 832 by 120. Without any connection it is 0 by 0.
    setSize (pages.size() * pageWidth, juce::jmin (height, maxPageHeight));
}

void dynamic_list_editor::MultiConnectionEditor::resized()
{
    auto area = getLocalBounds();

    // Pages shorter than the tallest are stretched to the full height.
    for (auto* p : pages)
        p->setBounds (area.removeFromLeft (pageWidth));
}

//==============================================================================
dynamic_list_editor::dynamic_list_editor (dynamic_list* list, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<dynamic_list> (list, uiUpdater), addButton ("add", this, factory), deleteButton ("delete", this, factory),
      editButton ("edit", this, factory)
{
    addButton.setTooltip ("Add a connection output");
    deleteButton.setTooltip ("Remove the last connection output");

    for (auto* b : { &addButton, &deleteButton, &editButton })
        addAndMakeVisible (*b);
}

juce::Button& dynamic_list_editor::getButton (const juce::String& name)
{
    // Any name other than "add" and "delete" gives the edit button, so the reference is valid for
    // every input.
    return name == "add" ? (juce::Button&) addButton : name == "delete" ? (juce::Button&) deleteButton
                                                                        : (juce::Button&) editButton;
}

void dynamic_list_editor::setLabelFunction (LabelFunction f)
{
    // Kept for the handles that timerCallback() creates later, and passed to the present ones
    // below.
    labelFunction = f ? std::move (f) : LabelFunction (DragComponent::defaultLabel);

    for (auto* d : dragComponents)
        d->setLabelFunction (labelFunction);
}

void dynamic_list_editor::timerCallback()
{
    auto* list = getObject();

    // Only the counts are compared, so a tick without a change costs little. If the list is gone,
    // the old handles stay; they hold it weakly and cope with null.
    if (list == nullptr || dragComponents.size() == list->getNumOutputs())
        return;

    // All handles are made anew, not just the missing ones, since each one's colour and width
    // depend on the total.
    dragComponents.clear();

    for (int i = 0; i < list->getNumOutputs(); ++i)
    {
        auto* d = dragComponents.add (new DragComponent (list, i));
        d->setLabelFunction (labelFunction);
        addAndMakeVisible (d);
    }

    // The strip's own size has not changed, so nothing else would lay out the new handles.
    resized();
}

void dynamic_list_editor::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop (juce::jmin (area.getHeight(), 5));

    // The button row takes space only while the add button is shown. In a strip of 300 by 100 the
    // buttons are 18 pixels square at y = 7, and the handles get y = 32 and a height of 58. With
    // the buttons hidden, the handles get everything below the top 5 pixels.
    if (addButton.isVisible())
    {
        const auto m = getHeight() - area.getHeight();
        const auto r = juce::jmin (area.getHeight(), 22);
        // The limits shrink a button to zero size, never below, when the strip is too small for
        // it.
        const auto cell = [&] (int x) { return juce::Rectangle<int> (x, m + 2, juce::jmax (juce::jmin (18, getWidth() - x - 2), 0), juce::jmax (r - 4, 0)); };

        addButton.setBounds (cell (2));
        deleteButton.setBounds (cell (24));
        editButton.setBounds (cell (46));
        area.removeFromTop (r);
        area.removeFromTop (juce::jmin (area.getHeight(), 5));
        area.removeFromBottom (juce::jmin (area.getHeight(), 10));
    }

    // Before the first tick there are no handles, and the division below would be by zero.
    if (dragComponents.isEmpty())
        return;

    // Whole pixels only: 7 handles in 300 pixels get 42 each and leave 6 unused at the right.
    const auto w = getWidth() / dragComponents.size();

    for (int i = 0; i < dragComponents.size(); ++i)
        dragComponents[i]->setBounds (i * w, area.getY(), w, area.getHeight());
}

void dynamic_list_editor::setNumOutputs (int n)
{
    // Writes just the property; the handles are left to timerCallback(), which also catches
    // changes made elsewhere, such as an undo.
    if (auto* list = getObject())
        EditorHelpers::performUserEdit (list->getParentNode(), [n] (NodeBase& owner, juce::UndoManager*) { owner.setNodeProperty (Keys::NumParameters, n); });
}

void dynamic_list_editor::buttonClicked (juce::Button* b)
{
    auto* list = getObject();

    if (list == nullptr)
        return;

    // Both results are clamped before they are written: adding turns 7 into 8 and leaves 8 as it
    // is, deleting turns 1 into 0 and leaves 0 as it is.
    const auto n = list->getNumOutputs();

    if (b == &addButton)
        setNumOutputs (juce::jmin (n, maxOutputs - 1) + 1);
    else if (b == &deleteButton)
        setNumOutputs (juce::jmax (n, 1) - 1);
    else if (b == &editButton)
        showFloatingEditor (*this, new MultiConnectionEditor (*list), getLocalBounds());
}
} // namespace patchgraph::parameter::ui
