/*
 * Builds a column of property rows for a tree and, on request, for the node's own properties. A
 * copy of the tree decides which rows exist, while each row is bound to the live tree through the
 * relay and the undo manager, so edits go there and not to the copy. The rows are collected first,
 * then styled and handed to the panel, whose summed height sets the size of the editor. Node
 * properties get a Comp, which picks a button, combo box or text editor by name and keeps it in
 * step with one shared Value.
 */
#include "patchgraph/editor/PropertyEditor.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NodePropertyWidgets.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
// Keeps what follows the last dot: "a.b.HasTail" gives "HasTail", and an id without a dot is
// returned whole.
juce::String shortName (const juce::String& id)
{
    return id.contains (".") ? id.fromLastOccurrenceOf (".", false, false) : id;
}

// The one-argument functions of the script that hosts the node's network; none without one.
juce::StringArray getCallbackNames (NodeBase* node)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    auto* host = network != nullptr ? network->getOutermostNetwork()->getNetworkHolder() : nullptr;
    return host != nullptr ? host->getScriptFunctionNames (1) : juce::StringArray();
}

// The colour, limit and comment rows need the whole id to match, whereas the toggles match on the
// short name, so a prefixed id gets a toggle too. Anything else becomes a single-line text row of
// up to 256 characters.
juce::PropertyComponent* createRow (const juce::Identifier& id, juce::ValueTree data, juce::UndoManager* um, const std::shared_ptr<TreeRelay>& relay)
{
    const auto name = id.toString();
    const auto s = shortName (name);

    if (id == Keys::NodeColour)
        return new ColourSelectorPropertyComponent (id, data, um, relay);

    if (id == Keys::MinValue || id == Keys::MaxValue)
        return new SliderWithLimit (id, data, um, relay);

    if (juce::StringArray { "SplitSignal", "AllowCompilation", "HasTail", "SuspendOnSilence", "AllowPolyphonic" }.contains (s))
        return new ToggleButtonPropertyComponent (id, data, um, relay);

    if (id == Keys::Comment)
        return new juce::TextPropertyComponent (relayed::propertyAsValue (relay, data, id, um, true), name, 2048, true);

    return new juce::TextPropertyComponent (relayed::propertyAsValue (relay, data, id, um, true), name, 256, false);
}
} // namespace

void MultiColumnPropertyPanel::addProperty (juce::PropertyComponent* row)
{
    rows.add (row);
    addAndMakeVisible (row);
    // Summed as rows are added, so the total must be read after the last one.
    totalHeight += row->getPreferredHeight();
}

void MultiColumnPropertyPanel::resized()
{
    auto y = 0;

    for (auto* r : rows)
    {
        // A hidden row takes no space: the next visible row moves up into its place.
        if (! r->isVisible())
            continue;

        r->setBounds (0, y, getWidth(), r->getPreferredHeight());
        y += r->getPreferredHeight();
    }
}

NodePropertyComponent::Comp::Comp (NodeBase* node, juce::ValueTree propertyTree) : tree (propertyTree)
{
    auto* um = EditorHelpers::getUndoManager (node);
    value.referTo (relayed::propertyAsValue (EditorHelpers::getTreeRelay (node), tree, Keys::Value, um, false));
    const auto s = shortName (tree[Keys::ID].toString());

    if (juce::StringArray { "FillMode", "UseResetValue", "UseFreqDomain" }.contains (s))
    {
        auto b = std::make_unique<juce::TextButton> ("Enabled");
        b->setClickingTogglesState (true);
        // The button shares the Value itself, so clicks and outside changes pass without a
        // listener. The other two editors need callbacks in both directions.
        b->getToggleStateValue().referTo (value);
        b->setLookAndFeel (&laf);
        editor = std::move (b);
    }
    else if (s == "Callback")
    {
        auto box = std::make_unique<juce::ComboBox>();
        // Item ids start at 1 because a combo box reserves 0 for no selection.
        box->addItemList (getCallbackNames (node), 1);
        box->addListener (this);
        box->setEditableText (true);
        editor = std::move (box);
        value.addListener (this);
    }
    else
    {
        auto e = std::make_unique<juce::TextEditor>();
        e->addListener (this);
        e->setLookAndFeel (&laf);
        e->setFont (EditorHelpers::getBoldFont (14.0f));
        editor = std::move (e);
        value.addListener (this);
    }

    addAndMakeVisible (*editor);
    // Listeners hear only later changes, so the first text is filled in by hand. For a button this
    // does nothing, as it already follows the Value.
    valueChanged (value);
}

NodePropertyComponent::Comp::~Comp()
{
    // An edit in progress is kept.
    if (auto* e = dynamic_cast<juce::TextEditor*> (editor.get()))
        if (e->getText() != value.toString())
            value = e->getText();

    value.removeListener (this);
    // The editor must let go of laf before laf is destroyed.
    editor->setLookAndFeel (nullptr);
}

void NodePropertyComponent::Comp::resized()
{
    editor->setBounds (getLocalBounds());
}

void NodePropertyComponent::Comp::comboBoxChanged (juce::ComboBox* box)
{
    value = box->getText();
}

void NodePropertyComponent::Comp::valueChanged (juce::Value&)
{
    if (auto* box = dynamic_cast<juce::ComboBox*> (editor.get()))
        box->setText (value.toString(), juce::dontSendNotification);
    else if (auto* e = dynamic_cast<juce::TextEditor*> (editor.get()))
        e->setText (value.toString(), false);
}

void NodePropertyComponent::Comp::textEditorReturnKeyPressed (juce::TextEditor& e)
{
    value = e.getText();
}

void NodePropertyComponent::Comp::textEditorEscapeKeyPressed (juce::TextEditor& e)
{
    // Puts the stored value back, so that losing focus afterwards writes the same text and not the
    // abandoned one.
    e.setText (value.toString(), false);
}

void NodePropertyComponent::Comp::textEditorFocusLost (juce::TextEditor& e)
{
    value = e.getText();
}

NodePropertyComponent::NodePropertyComponent (NodeBase* node, juce::ValueTree propertyTree)
    : juce::PropertyComponent (propertyTree[Keys::ID].toString()), comp (node, propertyTree)
{
    addAndMakeVisible (comp);
}

PropertyEditor::PropertyEditor (NodeBase* node, juce::ValueTree data, juce::Array<juce::Identifier> hiddenIds, bool includeNodeProperties)
    : network (node != nullptr ? node->getRootNetwork() : nullptr)
{
    auto* um = EditorHelpers::getUndoManager (node);
    juce::Array<juce::PropertyComponent*> rows;

    // The rows are the properties and node properties the copy holds: another thread may be
    // changing the trees meanwhile.
    const auto relay = EditorHelpers::getTreeRelay (node);
    // Only the ids are taken from this copy; createRow() gets data itself, so the rows edit the
    // real tree.
    const auto shown = EditorHelpers::getShownProperties (relay.get(), data);

    for (int i = 0; i < shown.getNumProperties(); ++i)
    {
        const auto id = shown.getPropertyName (i);

        if (! hiddenIds.contains (id))
            rows.add (createRow (id, data, um, relay));
    }

    if (includeNodeProperties && node != nullptr)
    {
        auto nodeProperties = node->getShownChild (Keys::Properties);

        if (! nodeProperties.isValid())
        {
            // The edit and the loop below share this tree, since a ValueTree is a handle to shared
            // data. A new one has no children, so it adds no rows.
            nodeProperties = juce::ValueTree (Keys::Properties);

            EditorHelpers::performUserEdit (node, [nodeProperties] (NodeBase& n, juce::UndoManager* undo) {
                // Looked up again on the node's own tree, so that no second child is appended if
                // one exists by the time the edit runs.
                if (! n.getValueTree().getChildWithName (Keys::Properties).isValid())
                    n.getValueTree().appendChild (nodeProperties, undo);
            });
        }

        for (const auto& p : EditorHelpers::getShownChildren (relay.get(), nodeProperties))
            rows.add (new NodePropertyComponent (node, p));
    }

    for (auto* r : rows)
        r->setLookAndFeel (&laf);

    for (auto* r : rows)
        panel.addProperty (r);

    addAndMakeVisible (panel);
    // Must follow the last addProperty(), as the height is the sum of the rows. The size change
    // calls resized(), which gives the panel its bounds and so lays out the rows.
    setSize (width, panel.getTotalHeight());
}

void PropertyEditor::resized()
{
    panel.setBounds (getLocalBounds());
}
} // namespace patchgraph
