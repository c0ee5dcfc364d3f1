/*
 * Lists the connections of a parameter or modulation source below its properties, with a search
 * field, buttons on each row and a menu for adding connections. The constructor fixes the
 * direction: containers and modulation sources list their targets, other nodes list the
 * connections that drive the parameter. The `connections` array is the shared state, and
 * rebuildEditors turns it, with the search filter applied, into rows. Row buttons, the menu and
 * the unfolding of nodes act later through posted calls or callbacks, so they carry weak
 * references. The add menu numbers its items by position, which ties createAddMenu,
 * handleAddMenuResult and gatherAddEntries together.
 */
#include "patchgraph/editor/MacroPropertyEditor.h"

#include "base/SaturatingCast.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/core/routing/LocalCable.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/LocalCableEditing.h"
#include "patchgraph/editor/NodeComponent.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
// Zero levels gives the tree itself. Climbing past the top gives an invalid tree, whose properties
// read as empty.
juce::ValueTree ancestor (juce::ValueTree t, int levels)
{
    for (int i = 0; i < levels && t.isValid(); ++i)
        t = t.getParent();

    return t;
}

// Both ids must match, as a parameter id alone can occur on many nodes. A parameter without a
// parent node matches nothing.
bool targets (const TreeRelay* relay, const juce::ValueTree& connection, const Parameter& p)
{
    auto* n = p.getParentNode();
    const auto shown = EditorHelpers::getShownProperties (relay, connection);
    return n != nullptr && shown[Keys::NodeId].toString() == n->getShownId()
           && shown[Keys::ParameterId].toString() == EditorHelpers::getShownProperties (relay, p.getTreeWithValue())[Keys::ID].toString();
}

// Depth first, first match wins. A hidden component is skipped with everything inside it, so a
// node that is not on view gives null.
NodeComponent* findNodeComponent (juce::Component& c, NodeBase* node)
{
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible())
            continue;

        if (auto* nc = dynamic_cast<NodeComponent*> (child); nc != nullptr && nc->getNode() == node)
            return nc;

        if (auto* found = findNodeComponent (*child, node))
            return found;
    }

    return nullptr;
}

// Tests the component itself before its children and accepts null, so the viewport's content can
// be passed in unchecked.
DspNetworkGraph* findGraphIn (juce::Component* c)
{
    if (c == nullptr)
        return nullptr;

    if (auto* g = dynamic_cast<DspNetworkGraph*> (c))
        return g;

    for (auto* child : c->getChildren())
        if (auto* g = findGraphIn (child))
            return g;

    return nullptr;
}
} // namespace

//==============================================================================
MacroPropertyEditor::ConnectionEditor::ConnectionEditor (NodeBase* n, juce::ValueTree connection, bool showSource)
    : node (n),
      data (connection),
      deleteButton ("delete", this, factory),
      gotoButton ("goto", this, factory),
      localButton ("local", this, factory),
      showsSource (showSource)
{
    addAndMakeVisible (deleteButton);
    addAndMakeVisible (gotoButton);
    addAndMakeVisible (localButton);
    deleteButton.setTooltip ("Delete connection");
    gotoButton.setTooltip ("Show target");
    localButton.setTooltip ("Replace connection with local cable node");

    // This button has its own handler; buttonClicked acts on the other two only.
    localButton.onClick = [this] {
        auto* nd = node.get();
        auto* network = nd != nullptr ? nd->getRootNetwork() : nullptr;

        if (network == nullptr)
            return;

        // Runs after the click has returned, when this row may have been replaced. So it takes a
        // copy of the connection, a weak network, and the top-level component looked up now, while
        // the row is still attached to it.
        juce::MessageManager::callAsync ([c = data, safeNetwork = juce::WeakReference<DspNetwork> (network),
                                          origin = juce::Component::SafePointer<juce::Component> (getTopLevelComponent())] {
            if (auto* net = safeNetwork.get())
                LocalCableEditing::askAndCreate (origin.getComponent(), *net, c);
        });
    };

    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    // Looks up the node at the connection's target end, also when the row names the source. The
    // colour bars therefore follow the target in both directions.
    const auto held = network != nullptr ? network->getShownNodeWithId (EditorHelpers::getShownProperties (network->getTreeRelay().get(), connection)[Keys::NodeId].toString())
                                         : nullptr;
    auto* target = held.get();

    if (target == nullptr)
        return;

    // A target whose path contains local_cable is already such a node, so the offer to replace the
    // connection with one is hidden.
    const auto path = target->getShownProperty (Keys::FactoryPath).toString().replace (".", "::");
    localButton.setVisible (! path.contains ("local_cable"));

    // A colour needs alpha; the outermost tree is the network's and carries none for a group.
    for (auto t = target->getValueTree(); t.getParent().isValid(); t = t.getParent())
    {
        if (t.hasProperty (Keys::NodeColour))
        {
            // The cast keeps the low 32 bits, so a colour stored as a negative number survives: -1
            // becomes 0xFFFFFFFF. 0xFF336699 passes the test below, while 0x00336699 has no alpha
            // and the search goes on with the parent.
            const auto c = (juce::uint32) norvo::saturatingInt64 (t[Keys::NodeColour]);

            if (c > 0xFFFFFF)
            {
                nodeColour = juce::Colour (c);
                break;
            }
        }
    }
}

juce::String MacroPropertyEditor::ConnectionEditor::getConnectionText (const juce::ValueTree& connection, bool showSource)
{
    if (! showSource)
        return connection[Keys::NodeId].toString() + "." + connection[Keys::ParameterId].toString();

    // From a connection in a macro's list, two levels up is the macro parameter and four levels up
    // is the node that owns it, giving for example "chain1.Gain".
    return ancestor (connection, 4)[Keys::ID].toString() + "." + ancestor (connection, 2)[Keys::ID].toString();
}

void MacroPropertyEditor::ConnectionEditor::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto s = juce::jmin (h, 24);

    g.setColour (juce::Colour (0x0DFFFFFF));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);

    const auto text = getConnectionText (data, showsSource);
    const auto font = EditorHelpers::getCodeFont (15.0f);

    if (! nodeColour.isTransparent())
    {
        const auto t = font.getStringWidthFloat (text);
        auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) s).reduced (3.0f);
        area.removeFromTop (1.0f);
        area.removeFromBottom (1.0f);
        // Splits what the centred text and a 15 pixel allowance leave over into two bars. In a 400
        // by 24 row with text 85 wide, each side is 150: the left bar spans 3 to 153 and the right
        // one 247 to 397. Cutting away the buttons then leaves 43 to 153 and 247 to 377.
        const auto side = ((float) w - (t + 15.0f)) / 2.0f;
        auto left = area.removeFromLeft (side);
        auto right = area.removeFromRight (side);
        left.removeFromLeft (20.0f);

        // The local button may be hidden, and the bar then reaches into its place. The fixed 20
        // pixels cut before this are for the goto button.
        if (localButton.isVisible())
            left.removeFromLeft ((float) localButton.getWidth());

        right.removeFromRight ((float) deleteButton.getWidth());
        g.setColour (nodeColour);
        g.fillRoundedRectangle (left, 3.0f);
        g.fillRoundedRectangle (right, 3.0f);
    }

    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<int> (0, 0, w, s), juce::Justification::centred, true);
}

void MacroPropertyEditor::ConnectionEditor::resized()
{
    // Each call slices its cell off the remaining strip, so the order sets the places: delete at
    // the far right, goto at the far left, local beside it. A row 24 high gives cells of 24 and
    // buttons of 20.
    auto strip = getLocalBounds().removeFromTop (juce::jmin (getHeight(), 24));
    const auto cell = strip.getHeight();

    deleteButton.setBounds (strip.removeFromRight (cell).reduced (2));
    gotoButton.setBounds (strip.removeFromLeft (cell).reduced (2));
    localButton.setBounds (strip.removeFromLeft (cell).reduced (2));
}

void MacroPropertyEditor::ConnectionEditor::buttonClicked (juce::Button* b)
{
    auto* nd = node.get();
    auto* network = nd != nullptr ? nd->getRootNetwork() : nullptr;

    if (network == nullptr)
        return;

    if (b == &deleteButton)
    {
        // Weak: the panel or the network may be gone by the time it runs.
        juce::MessageManager::callAsync ([c = data, safeNetwork = juce::WeakReference<DspNetwork> (network)]() mutable {
            if (auto* net = safeNetwork.get())
                net->performUserEdit ([net, c]() mutable {
                    // The connection may have left its list before this runs; it then has no
                    // parent and nothing is removed.
                    if (auto list = c.getParent(); list.isValid())
                        list.removeChild (c, net->getUndoManager());
                });
        });
    }
    else if (b == &gotoButton)
    {
        showNode();
    }
}

void MacroPropertyEditor::ConnectionEditor::showNode()
{
    auto* nd = node.get();
    auto* network = nd != nullptr ? nd->getRootNetwork() : nullptr;

    if (network == nullptr)
        return;

    // Counted pointer, so the node found stays alive until the weak reference for the posted call
    // has been made from it.
    NodeBase::Ptr toShow;
    const auto* relay = network->getTreeRelay().get();

    if (showsSource)
    {
        // Climbs from the connection to the nearest enclosing tree of type Node and stops at the
        // first one that gives a listed node.
        for (auto t = EditorHelpers::getShownParent (relay, data); t.isValid() && toShow == nullptr; t = EditorHelpers::getShownParent (relay, t))
            if (t.hasType (Keys::Node))
                toShow = network->getListedNodeForTree (t);
    }
    else
    {
        toShow = network->getShownNodeWithId (EditorHelpers::getShownProperties (relay, data)[Keys::NodeId].toString());
    }

    // Looked up now, because the posted call can no longer rely on this row being there to search
    // from.
    auto* viewport = findParentComponentOfClass<norvo::ZoomableViewport>();

    if (toShow == nullptr || viewport == nullptr)
        return;

    // The unfolding is a user's edit: it runs where a script's writes would not meet it.
    juce::MessageManager::callAsync ([safeNode = juce::WeakReference<NodeBase> (toShow.get()),
                                      safeViewport = juce::Component::SafePointer<norvo::ZoomableViewport> (viewport)] {
        EditorHelpers::performUserEdit (safeNode.get(), [safeViewport] (NodeBase& shown, juce::UndoManager*) {
            auto* net = shown.getRootNetwork();
            auto* target = &shown;
            auto* vp = safeViewport.getComponent();

            if (net == nullptr || target == nullptr || vp == nullptr)
                return;

            auto* um = net->getUndoManager();
            // Becomes the nearest locked node on the way up, which can be the target itself. It
            // stays invalid if none is locked.
            juce::ValueTree locked;

            for (auto t = target->getValueTree(); t.isValid(); t = t.getParent())
            {
                if (! t.hasType (Keys::Node))
                    continue;

                // Written before the lock test, so a locked node is unfolded as well. The loop
                // then stops, leaving the nodes above it as they were.
                t.setProperty (Keys::Folded, false, um);

                if ((bool) t[Keys::Locked])
                {
                    locked = t;
                    break;
                }
            }

            vp->showFloatingComponent (nullptr, {});

            auto* graph = findGraphIn (vp->getContentComponent());

            if (graph == nullptr)
                return;

            auto* root = graph->getCurrentRootNode();
            const auto tree = target->getValueTree();

            // isAChildOf is true at any depth but false for the root itself. With no locked node
            // in the way, a target below the current root needs no change of view.
            if (! locked.isValid() && root != nullptr && tree.isAChildOf (root->getValueTree()))
            {
                // Shown already: the root holds it.
            }
            else
            {
                // With no locked node, the container holding the target becomes the root: up from
                // the node to its Nodes list, then to that list's owner. A node outside such a
                // list, like the outermost one, is shown as the root itself.
                if (! locked.isValid())
                    locked = tree.getParent().hasType (Keys::Nodes) ? tree.getParent().getParent() : tree;

                for (auto* n : net->getNodeList())
                {
                    if (n->getValueTree() == locked)
                    {
                        graph->setCurrentRootNode (n, true, false);
                        break;
                    }
                }
            }

            // Searched after the root may have changed, so the lookup runs on the graph as it now
            // stands. No visible component just means that no focus is taken.
            if (auto* nc = findNodeComponent (*graph, target))
                nc->grabKeyboardFocus();

            // Cleared first, so the target ends up as the only selected node.
            net->getSelection().deselectAll();
            net->addToSelection (target, {});
        });
    });
}

//==============================================================================
MacroPropertyEditor::Content::Content (MacroPropertyEditor& owner) : parent (owner)
{
    searchBar.setName ("Search");
    addAndMakeVisible (searchBar);
    // The editor gets the text changes, since the filter and the rows belong to it and not to this
    // component.
    searchBar.addListener (&owner);
    searchBar.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x33FFFFFF));
    searchBar.setFont (EditorHelpers::getRegularFont (13.0f));
    searchBar.setSelectAllWhenFocused (true);
    searchBar.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (EditorHelpers::highlightColour));
}

void MacroPropertyEditor::Content::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (EditorHelpers::getBoldFont (15.0f));
    g.drawText ("Connections", juce::Rectangle<int> (16, 5, getWidth() - 16, 30), juce::Justification::centred, true);

    juce::Path magnifier;
    magnifier.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    magnifier.addEllipse (2.0f, 2.0f, 6.0f, 6.0f);
    // Even-odd filling makes the two circles a ring. The handle is added after its own rotation,
    // and the half turn below then moves it from the lower right to the upper left.
    magnifier.setUsingNonZeroWinding (false);
    juce::Path handle;
    handle.addRectangle (8.0f, 8.0f, 6.0f, 2.5f);
    handle.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi * 0.25f, 9.0f, 9.0f));
    magnifier.addPath (handle);
    magnifier.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));
    // Places the icon whatever coordinates the rotations left it with. It is centred at y = 52, as
    // is the search bar, which spans 40 to 64 and leaves 24 pixels on the left for it.
    magnifier.scaleToFit (4.0f, 44.0f, 16.0f, 16.0f, true);
    g.setColour (juce::Colour (0x99FFFFFF));
    g.fillPath (magnifier);
}

void MacroPropertyEditor::Content::resized()
{
    searchBar.setBounds (24, 40, getWidth() - 24, 24);
}

//==============================================================================
MacroPropertyEditor::MacroPropertyEditor (NodeBase* n, juce::ValueTree data, const juce::Identifier& childDelimiter)
    : node (n), parameterProperties (n, data, {}, true)
{
    // Decides what the rows mean. When true, the connections are children of this very tree. When
    // false, they have to be searched for in the containers around the node.
    listsTargets = dynamic_cast<NodeContainer*> (n) != nullptr || childDelimiter == Keys::ModulationTargets;
    // Set up from the copy: a script's thread may be changing the trees meanwhile.
    const auto relay = EditorHelpers::getTreeRelay (n);

    addAndMakeVisible (resizer);
    addButton.setLookAndFeel (&buttonLookAndFeel);

    if (listsTargets)
    {
        connectionTree = EditorHelpers::getShownChild (relay.get(), data, childDelimiter);
        // The loop counts down because removing an entry shifts those after it. The list must be
        // updated before the rebuild, which makes its rows from it.
        connectionListener.setCallback (EditorHelpers::getTreeRelay (n), connectionTree, relayed::Mode::Asynchronously, [this] (juce::ValueTree child, bool wasAdded) {
            if (! wasAdded)
                for (int i = connections.size(); --i >= 0;)
                    if (connections[i] == child)
                        connections.remove (i);

            rebuildEditors();
        });

        for (const auto& c : EditorHelpers::getShownChildren (relay.get(), connectionTree))
            connections.add (c);
    }
    else if (n != nullptr)
    {
        for (auto* candidate : n->getParameterList())
        {
            // Compares tree identity and not content, so a parameter with equal values is not
            // mistaken for this one.
            if (candidate->getTreeWithValue() == data)
            {
                parameter = candidate;
                break;
            }
        }

        if (auto* p = parameter.get())
        {
            // Keeps the macros referenced between the pass that finds them and the pass that
            // collects their connections.
            juce::ReferenceCountedArray<Parameter> macros;

            const auto macroConnections = [&relay] (NodeContainer::MacroParameter& macro) {
                return EditorHelpers::getShownChildren (relay.get(), EditorHelpers::getShownChild (relay.get(), macro.getTreeWithValue(), Keys::Connections));
            };

            // Goes through all enclosing containers, since a macro several levels up can drive the
            // parameter directly.
            for (auto container = n->getShownParentNode(); container != nullptr; container = container->getShownParentNode())
            {
                for (auto* listed : container->getParameterList())
                {
                    auto* macro = dynamic_cast<NodeContainer::MacroParameter*> (listed);

                    if (macro == nullptr)
                        continue;

                    for (const auto& c : macroConnections (*macro))
                    {
                        if (targets (relay.get(), c, *p))
                        {
                            macros.add (macro);
                            // Enters each macro once, however many of its connections lead here.
                            // For a macro with two such connections the second pass adds two rows;
                            // with the macro entered twice it would add four.
                            break;
                        }
                    }
                }
            }

            for (auto* macro : macros)
                for (const auto& c : macroConnections (*static_cast<NodeContainer::MacroParameter*> (macro)))
                    if (targets (relay.get(), c, *p))
                        connections.add (c);
        }
    }

    addAndMakeVisible (parameterProperties);
    addAndMakeVisible (viewport);
    viewport.setViewedComponent (&content, false);

    if (auto* p = parameter.get())
    {
        // An automated parameter also shows its incoming connection if the macro search did not
        // turn it up, and contains() prevents a duplicate row. Only a parameter that is not
        // automated gets the add button.
        if ((bool) EditorHelpers::getShownProperties (relay.get(), p->getTreeWithValue())[Keys::Automated])
        {
            if (const auto c = p->findShownIncomingConnection(); c.isValid() && ! connections.contains (c))
                connections.add (c);
        }
        else
        {
            addAndMakeVisible (addButton);
            addButton.addListener (this);
        }
    }

    const auto num = connections.size();
    // Allows 110 pixels per connection up to 600, plus 100: three connections give 430, six or
    // more give 700, none gives 10. The button's 32 pixels depend on its visibility, so that has
    // to be settled before this point.
    const auto listHeight = num == 0 ? 10 : juce::jmin (110 * num, 600) + 100;
    const auto width = parameterProperties.getWidth() + viewport.getScrollBarThickness();
    setSize (width, listHeight + (addButton.isVisible() ? 32 : 0) + parameterProperties.getHeight());

    // Equal limits fix the width, so only the height is left to change.
    constrainer.setMinimumWidth (width);
    constrainer.setMaximumWidth (width);
    rebuildEditors();
}

MacroPropertyEditor::~MacroPropertyEditor()
{
    // A component must not keep a look-and-feel that is destroyed before it, so the button lets go
    // of the member here.
    addButton.setLookAndFeel (nullptr);
    editors.clear();
    // Turns outstanding weak references to null, so a menu answered after this point finds no
    // editor.
    masterReference.clear();
}

void MacroPropertyEditor::rebuildEditors()
{
    editors.clear();

    for (const auto& c : connections)
    {
        // Filters on the text a row would display. Both sides are in lower case, as the filter was
        // converted when it was typed.
        if (searchFilter.isNotEmpty() && ! ConnectionEditor::getConnectionText (c, ! listsTargets).toLowerCase().contains (searchFilter))
            continue;

        auto* p = parameter.get();
        // A connection stored outside the parameter's own tree comes in from elsewhere, so its row
        // names the source. When targets are listed, the constructor looks up no parameter and the
        // rows name targets.
        const auto showSource = p != nullptr && ! EditorHelpers::isShownInside (connectionListener.getRelay(), c, p->getTreeWithValue());
        auto* row = editors.add (new ConnectionEditor (node.get(), c, showSource));
        row->setSize (400, 24);
        content.addAndMakeVisible (row);
    }

    // Leaves 20 pixels below the search bar, which ends at 64. Rows of 24 with gaps of 10 then
    // start at 84, 118 and so on; two rows make the content 152 high.
    auto height = 84;

    for (auto* row : editors)
    {
        row->setTopLeftPosition (0, height);
        height += row->getHeight() + 10;
    }

    content.setSize (parameterProperties.getWidth(), height);
    // The number of connections may have changed, and the visibility of the list and the resizer
    // depends on it.
    resized();
}

void MacroPropertyEditor::resized()
{
    // Goes by the connections and not by the filtered rows. A search without matches would
    // otherwise hide the search field along with the list.
    viewport.setVisible (! connections.isEmpty());
    resizer.setVisible (connections.size() > 2);

    auto b = getLocalBounds().withTrimmedTop (parameterProperties.getBottom());

    // Taken off the bottom first, so the list gets what is left and does not run under the button.
    if (addButton.isVisible())
        addButton.setBounds (b.removeFromBottom (32));

    viewport.setBounds (b);
    const auto side = viewport.getScrollBarThickness();
    resizer.setBounds (getWidth() - side, getHeight() - side, side, side);
}

void MacroPropertyEditor::textEditorTextChanged (juce::TextEditor& editor)
{
    searchFilter = editor.getText().toLowerCase();
    rebuildEditors();
}

// Shared by the macro drag and the add menu, so both hand over the same structure. For modulation,
// nodeId names the source node and the parameter id is left empty. The returned var holds the
// reference that keeps the object alive.
juce::var MacroPropertyEditor::createConnectionDescription (const juce::String& nodeId, const juce::String& parameterId, bool isModulation)
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty (Keys::Automated, isModulation);
    obj->setProperty (Keys::ID, nodeId);
    obj->setProperty (Keys::ParameterId, parameterId);
    return juce::var (obj);
}

// Walks from the innermost container outwards and appends in a fixed order. Menu ids are positions
// in these lists, so a change of order here affects building the menu and reading its result
// alike.
void MacroPropertyEditor::gatherAddEntries (juce::Array<Entry>& macros, juce::Array<Entry>& modulation) const
{
    auto* n = node.get();

    if (n == nullptr)
        return;

    for (auto* container = n->getParentNode(); container != nullptr; container = container->getParentNode())
    {
        const auto containerId = container->getId();

        // Looks at the direct children of each enclosing container and keeps those that are
        // modulation sources. The entry's id is then a node's id, whereas in the macro list it is
        // a parameter's id.
        if (auto* nc = dynamic_cast<NodeContainer*> (container))
            for (auto child : nc->getNodeTree())
                if (auto* network = container->getRootNetwork())
                    if (dynamic_cast<ModulationSourceNode*> (network->getNodeForValueTree (child)) != nullptr)
                        modulation.add ({ containerId, child[Keys::ID].toString() });

        for (auto* p : container->getParameterList())
            macros.add ({ containerId, p->getId() });
    }
}

juce::PopupMenu MacroPropertyEditor::createAddMenu()
{
    juce::Array<Entry> macros, modulation;
    gatherAddEntries (macros, modulation);

    juce::PopupMenu m;

    if (! macros.isEmpty())
    {
        m.addSectionHeader ("Connect to Macro Parameter");

        // The third macro gets macroOffset + 2. The result handler takes ids from modulationOffset
        // upwards as modulation, so the macro positions have to stay below that value.
        for (int i = 0; i < macros.size(); ++i)
            m.addItem (macroOffset + i, macros[i].ownerId + macros[i].id);
    }

    if (! modulation.isEmpty())
    {
        m.addSectionHeader ("Connect to Modulation");

        for (int i = 0; i < modulation.size(); ++i)
            m.addItem (modulationOffset + i, modulation[i].ownerId + modulation[i].id);
    }

    return m;
}

void MacroPropertyEditor::handleAddMenuResult (int result)
{
    auto* p = parameter.get();

    if (p == nullptr || result < macroOffset)
        return;

    // Gathered again rather than kept from the menu, so the position is checked against the lists
    // as they are now before it is used.
    juce::Array<Entry> macros, modulation;
    gatherAddEntries (macros, modulation);

    juce::var description;

    if (result >= modulationOffset)
    {
        if (! juce::isPositiveAndBelow (result - modulationOffset, modulation.size()))
            return;

        // Modulation is identified by the source node alone. The macro case below needs both the
        // container's id and the parameter's.
        description = createConnectionDescription (modulation[result - modulationOffset].id, {}, true);
    }
    else
    {
        if (! juce::isPositiveAndBelow (result - macroOffset, macros.size()))
            return;

        const auto& e = macros[result - macroOffset];
        description = createConnectionDescription (e.ownerId, e.id, false);
    }

    Parameter::addConnectionFrom (p, description);
}

void MacroPropertyEditor::buttonClicked (juce::Button* b)
{
    if (b != &addButton || parameter == nullptr)
        return;

    auto menu = createAddMenu();
    menu.setLookAndFeel (&popupLook);
    // The menu is answered after this method has returned, possibly after the editor has closed,
    // hence the weak reference.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton), [safe = juce::WeakReference<MacroPropertyEditor> (this)] (int result) {
        if (auto* editor = safe.get())
            editor->handleAddMenuResult (result);
    });
}
} // namespace patchgraph
