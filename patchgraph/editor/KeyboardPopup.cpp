/*
 * Lets the user pick a node to insert into a container: from the clipboard, from nodes not shown
 * in the graph, or from what the factories offer. Typing, or clicking a tag, goes through
 * setSearchText, which filters the rows and selects the first. Selecting a row creates an
 * ImagePreviewCreator, which builds or finds the node and whose timer turns the node's component
 * into the picture that paint draws. Return or a double click ends in addNodeAndClose, which
 * inserts the entry later on the message loop and closes the popup. Rebuilding the list deletes
 * its rows, so a row's handler must not cause one directly.
 */
#include "patchgraph/editor/KeyboardPopup.h"

#include "patchgraph/core/ParameterRange.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NodeClipboard.h"
#include "patchgraph/editor/NodeComponent.h"
#include "ui/toolkit/views/DrawingHelpers.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
constexpr int popupHeight = 324;
constexpr int scrollBarThickness = 14;
const juce::String documentationBase { "https://brindle.audio/docs" };

juce::Random& getPreviewRandom()
{
    static juce::Random r;
    return r;
}

// The copied node's id, or the ids of several copied nodes.
juce::String getClipboardDisplayText (const juce::ValueTree& tree)
{
    if (! tree.hasType (NetworkKeys::Nodes))
        return tree[NetworkKeys::ID].toString();

    juce::StringArray ids;

    for (auto c : tree)
        ids.add (c[NetworkKeys::ID].toString());

    return ids.joinIntoString (", ");
}

bool hasModifier (const juce::KeyPress& k)
{
    const auto m = k.getModifiers();
    return m.isShiftDown() || m.isCtrlDown() || m.isAltDown() || m.isCommandDown();
}
} // namespace

juce::Path KeyboardPopup::Factory::createPath (const juce::String& name)
{
    registeredIds.addIfNotAlreadyThere (name);
    juce::Path p;

    if (name == "help")
        p = norvo::createHelpIcon();

    return p;
}

//==============================================================================
KeyboardPopup::PopupList::Item::Item (const Entry& e, bool isSelected)
    : selected (isSelected), entry (e), deleteButton ("delete", this, factory)
{
    // The kind is the index here: 0 for the clipboard, 1 for a detached node, 2 for a factory
    // node. Only a detached node can be deleted from the list.
    static const char* iconNames[] = { "clipboard", "oldnode", "newnode" };
    icon = factory.createPath (iconNames[juce::jlimit (0, 2, e.kind)]);

    if (e.kind == 1)
        addAndMakeVisible (deleteButton);

    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (true);
}

void KeyboardPopup::PopupList::Item::mouseDown (const juce::MouseEvent&)
{
    if (auto* l = findParentComponentOfClass<PopupList>())
        l->setSelected (this, false);
}

void KeyboardPopup::PopupList::Item::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The viewport scrolls on drag, so a double click that turned into a drag must not insert
    // anything.
    if (! e.mouseWasDraggedSinceMouseDown())
        if (auto* p = findParentComponentOfClass<KeyboardPopup>())
            p->addNodeAndClose (entry.data);
}

// Handles keys while a row has the focus. Unlike the popup's own handler it selects without
// scrolling, which leaves the search text as it is. Escape is not handled here and goes on to the
// parents.
bool KeyboardPopup::PopupList::Item::keyPressed (const juce::KeyPress& k)
{
    auto* p = findParentComponentOfClass<KeyboardPopup>();

    if (p == nullptr || hasModifier (k))
        return false;

    auto& l = p->getList();

    if (k.getKeyCode() == juce::KeyPress::returnKey)
    {
        // Return takes the selected row, which need not be the one with the focus. With none
        // selected, the empty string closes the popup without inserting anything.
        auto* item = l.getItem (l.getSelectedIndex());
        p->addNodeAndClose (item != nullptr ? item->entry.data : juce::String());
        return true;
    }

    if (k.getKeyCode() == juce::KeyPress::upKey)
    {
        l.selectIndex (juce::jmax (l.getSelectedIndex() - 1, 0), false);
        return true;
    }

    if (k.getKeyCode() == juce::KeyPress::downKey)
    {
        // One step past the last row is allowed: there items[index] is null, so the selection is
        // cleared and selectedIndex becomes -1. With 3 rows, Down goes 0, 1, 2, -1 and then 0
        // again.
        l.selectIndex (juce::jmin (l.getSelectedIndex() + 1, l.getItems().size()), false);
        return true;
    }

    if (k.getKeyCode() == juce::KeyPress::F1Key)
        return p->keyPressed (k, this);

    return false;
}

void KeyboardPopup::PopupList::Item::paint (juce::Graphics& g)
{
    auto a = 0.0f;

    if (isMouseOver (true))
        a += 0.02f;

    if (isMouseButtonDown (true))
        a += 0.05f;

    if (selected)
        a += 0.06f;

    if (a != 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (a));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), (float) (getHeight() / 2));
    }

    const auto s = juce::jmin (getWidth(), getHeight());
    auto text = getLocalBounds().withTrimmedLeft (s + juce::jmin (getWidth() - s, 10)).reduced (3);

    g.setFont (EditorHelpers::getBoldFont (14.0f));
    g.setColour (selected ? juce::Colours::white : juce::Colours::white.withAlpha (0.7f));
    g.drawText (entry.display, text, juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::white.withAlpha (selected ? 0.6f : 0.3f));
    g.fillPath (icon);
}

void KeyboardPopup::PopupList::Item::resized()
{
    const auto s = juce::jmin (getWidth(), getHeight());

    if (! icon.isEmpty() && s > 12)
        icon.scaleToFit (6.0f, 6.0f, (float) (s - 12), (float) (getHeight() - 12), true);

    deleteButton.setBounds (getLocalBounds().removeFromRight (s).reduced (3));
}

void KeyboardPopup::PopupList::Item::buttonClicked (juce::Button*)
{
    auto* l = findParentComponentOfClass<PopupList>();
    auto* n = l != nullptr ? l->network.get() : nullptr;

    if (n == nullptr)
        return;

    // The id is copied because the edit can run later, when this row may be gone.
    n->performUserEdit ([n, id = entry.data] { n->deleteDetachedNode (id); });

    // Rebuilding at once would delete this row and its button while the click is still being
    // handled. The weak reference covers a popup that closes before the message arrives.
    juce::WeakReference<PopupList> safe (l);
    juce::MessageManager::callAsync ([safe] {
        if (auto* list = safe.get())
            list->rebuildEntries();
    });
}

//==============================================================================
KeyboardPopup::PopupList::PopupList (KeyboardPopup& owner, DspNetwork* n) : popup (owner), network (n)
{
}

void KeyboardPopup::PopupList::rebuildEntries()
{
    // In an entry, data is what addNodeAndClose acts on and display is what is shown and searched:
    // for the clipboard the full text and the ids, for the other kinds the same string twice.
    entries.clear();

    const auto clip = juce::SystemClipboard::getTextFromClipboard();

    // A text that does not decode gives no entry: it could insert nothing.
    if (clip.startsWith (NodeClipboard::prefix))
        if (const auto tree = NodeClipboard::fromText (clip); tree.isValid())
            entries.add ({ 0, clip, getClipboardDisplayText (tree) });

    if (auto* n = network.get())
    {
        for (auto* node : n->getNodeList())
            if (! EditorHelpers::getShownParent (n->getTreeRelay().get(), node->getValueTree()).isValid() && node != n->getRootNode())
                entries.add ({ 1, node->getId(), node->getId() });

        for (auto& f : n->getFactories())
        {
            f->attachNetwork (n);

            for (const auto& path : f->getNodePaths())
                entries.add ({ 2, path, path });
        }
    }

    // The width has not changed, so only force makes the new entries show.
    rebuildItems (askedWidth, true);
}

void KeyboardPopup::PopupList::rebuildItems (int width, bool force)
{
    // Compared with the width asked for: a rebuild deletes the row that may be asking for it.
    if (width == askedWidth && ! force)
        return;

    items.clear();
    askedWidth = width;
    // askedWidth keeps what the caller wanted, while listWidth grows to the longest text plus 20:
    // asked for 250 with a text 300 wide, the list becomes 320 and a later request for 250 still
    // counts as unchanged.
    listWidth = width;

    const auto codeFont = EditorHelpers::getCodeFont (14.0f);

    for (const auto& e : entries)
    {
        if (searchText.isNotEmpty() && ! e.display.containsIgnoreCase (searchText))
            continue;

        // A display text equal to the search text takes the selection; otherwise the index
        // selected before stays selected by position, whatever row is now there.
        if (e.display == searchText)
            selectedIndex = items.size();

        auto* item = items.add (new Item (e, items.size() == selectedIndex));
        addAndMakeVisible (item);
        listWidth = juce::jmax (listWidth, juce::roundToInt (codeFont.getStringWidthFloat (e.display)) + 20);
    }

    setSize (listWidth, rowHeight * items.size());

    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (0, rowHeight * i, listWidth, rowHeight);
}

// indexOf gives -1 for a null item, which stands for no selection. force is for callers that have
// replaced the rows: the index may be the same while the row behind it is another.
void KeyboardPopup::PopupList::setSelected (Item* item, bool force)
{
    const auto n = items.indexOf (item);

    if (n == selectedIndex && ! force)
        return;

    selectedIndex = n;

    if (item == nullptr)
    {
        popup.previewCreator = nullptr;
        popup.previewImage = {};
        popup.repaint();
    }
    else
    {
        // The new creator is built while previewCreator still points to the old one, so a build
        // that runs at once does not write the description itself; that is done below. If the
        // build has to wait, node is null here and build fills in the text later.
        popup.previewCreator = std::make_unique<ImagePreviewCreator> (popup, item->entry.display);

        popup.oneLiner = std::make_unique<OneLiner>();

        if (auto* previewNode = popup.previewCreator->node.get())
            popup.oneLiner->text = previewNode->getDescriptionText();

        popup.addAndMakeVisible (*popup.oneLiner);
        // Gives the new line its bounds. It can also rebuild the rows if the width has changed, so
        // item must not be used from here on; the loop below goes by index.
        popup.resized();

        juce::WeakReference<PopupList> safe (this);
        juce::MessageManager::callAsync ([safe] {
            if (auto* l = safe.get())
                l->resized();
        });
    }

    for (int i = 0; i < items.size(); ++i)
    {
        items[i]->selected = i == selectedIndex;
        items[i]->repaint();
    }
}

void KeyboardPopup::PopupList::selectIndex (int index, bool scroll)
{
    setSelected (items[index], false);

    if (! scroll)
        return;

    const auto t = rowHeight * index, b = t + rowHeight;
    auto& v = popup.viewport;
    const auto top = v.getViewPositionY(), bottom = top + v.getViewHeight();

    // Moves the view just far enough: with rows of 30 and a view from 0 to 100, row 3 spans 90 to
    // 120 and the view moves to 20. A row above the view is put at its top.
    if (t < top || b > bottom)
        v.setViewPosition (0, b > bottom ? top + (b - bottom) : t);

    auto* row = items[selectedIndex];
    // Sent without notification, so putting the row's name into the search field does not filter
    // the list down to it.
    popup.searchField.setText (row != nullptr ? row->entry.display : juce::String(), juce::dontSendNotification);
}

//==============================================================================
KeyboardPopup::TagList::Tag::Tag (TagList& owner, const juce::String& name, int index, int numTags)
    : list (owner), colour (getMultiOutputColour (index, numTags))
{
    setName (name);
    setRepaintsOnMouseActivity (true);
    setSize (juce::roundToInt (EditorHelpers::getBoldFont (14.0f).getStringWidthFloat (name)) + 25, 28);
}

void KeyboardPopup::TagList::Tag::mouseDown (const juce::MouseEvent&)
{
    list.toggle (getName());
}

void KeyboardPopup::TagList::Tag::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().reduced (2).toFloat();
    g.setFont (EditorHelpers::getBoldFont (14.0f));

    if (active)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (b, b.getHeight() / 2.0f);
        g.setColour (juce::Colours::black);
    }
    else
    {
        g.setColour (colour.withAlpha (0.7f));
        g.drawRoundedRectangle (b, b.getHeight() / 2.0f, 1.5f);
    }

    g.drawText (getName(), b, juce::Justification::centred);
}

KeyboardPopup::TagList::TagList (KeyboardPopup& owner) : popup (owner)
{
}

void KeyboardPopup::TagList::toggle (const juce::String& name)
{
    // A click on the chosen tag empties selectedTag, which clears the search and shows all entries
    // again. Otherwise the tag's name becomes the search text, so it also finds names that merely
    // contain it.
    selectedTag = selectedTag == name ? juce::String() : name;
    popup.setSearchText (selectedTag);

    for (auto* t : tags)
    {
        t->active = selectedTag.isNotEmpty() && selectedTag == t->getName();
        t->repaint();
    }
}

void KeyboardPopup::TagList::resized()
{
    int x = 0;

    for (auto* t : tags)
    {
        t->setTopLeftPosition (x, 2);
        x += t->getWidth() + 3;
    }
}

void KeyboardPopup::OneLiner::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.1f));
    g.setColour (juce::Colours::white);
    g.setFont (EditorHelpers::getBoldFont (14.0f));
    g.drawText (text, getLocalBounds(), juce::Justification::centred);
}

//==============================================================================
KeyboardPopup::ImagePreviewCreator::ImagePreviewCreator (KeyboardPopup& owner, const juce::String& displayText)
    : popup (owner), network (owner.network), display (displayText)
{
    auto* n = network.get();

    // Compiled project nodes are never built for a look.
    if (n == nullptr || (display.contains (".") && display.startsWith ("project")))
        return;

    // Building a node reads the network's id index and has the network hand its new nodes to
    // this holder for a while, both of which a script's calls use; so it runs under their lock.
    n->performUserEdit ([safe = juce::WeakReference<ImagePreviewCreator> (this)] {
        if (auto* c = safe.get())
            c->build();
    });
}

void KeyboardPopup::ImagePreviewCreator::build()
{
    auto* n = network.get();

    if (n == nullptr)
        return;

    NodeBase* previewNode = nullptr;

    // With a dot the text is a factory path: "a.b" creates a new node and passes "b" as its id.
    if (display.contains ("."))
    {
        DspNetwork::ScopedNodeHolder scope (*n, &holder);
        previewNode = dynamic_cast<NodeBase*> (n->createNode (display, display.fromFirstOccurrenceOf (".", false, false)).getObject());

        if (previewNode != nullptr)
        {
            // A node made only for its picture must not leave errors in the network's handler.
            n->getErrorHandler().removeError (previewNode, Error::AnyError);

            for (int i = 0; i < previewNode->getNumParameters(); ++i)
            {
                auto* parameter = previewNode->getParameterFromIndex (i);
                auto tree = parameter->getTreeWithValue();
                const auto range = readRangeFromTree (tree, RangeKeySet::NetworkKeys).rng;
                const auto p = (double) getPreviewRandom().nextFloat();
                // A range with a skew is sampled as p to the power 1 / skew: from 0 to 100 with
                // skew 2, p = 0.25 gives 50. A p of 0 makes the logarithm minus infinity, which
                // for a positive skew ends at start. Without skew, p = 0.25 gives 25 before
                // snapping to the step.
                const auto v = range.skew != 1.0 ? range.start + (range.end - range.start) * std::exp (std::log (p) / range.skew)
                                                 : snapDownToStep (range, range.start + p * (range.end - range.start));

                parameter->setValueSync (v);
            }
        }
    }
    else
    {
        // A detached node is in no copy the relay holds: the id index finds it.
        previewNode = n->getNodeWithId (display);
    }

    node = previewNode;

    if (previewNode != nullptr)
    {
        component.reset (previewNode->createEditorComponent());

        if (component != nullptr)
        {
            component->setBounds (previewNode->getBoundsInCanvas ({}));
            startTimer (60);
        }

        // Built after the selection showed its line, when a script held the lock.
        if (popup.previewCreator.get() == this && popup.oneLiner != nullptr)
        {
            popup.oneLiner->text = previewNode->getDescriptionText();
            popup.repaint();
        }
    }
}

// The component was made by the node, so it goes before the members are destroyed, among them the
// holder of a newly created node.
KeyboardPopup::ImagePreviewCreator::~ImagePreviewCreator()
{
    stopTimer();
    component = nullptr;
}

void KeyboardPopup::ImagePreviewCreator::timerCallback()
{
    // One shot: the picture is taken once, 60 ms after the component was made.
    stopTimer();

    if (component == nullptr)
        return;

    // A node of a namespace wears the namespace's tag colour, paler.
    if (display.contains ("."))
    {
        const auto ns = display.upToFirstOccurrenceOf (".", false, false);
        auto tint = juce::Colours::transparentBlack;

        for (auto* t : popup.tagList.tags)
            if (t->getName() == ns)
                tint = t->colour.withMultipliedSaturation (0.6f);

        if (auto* nc = dynamic_cast<NodeComponent*> (component.get()))
            nc->getHeader().setColour (tint);
    }

    const auto area = popup.getPreviewArea().toFloat();
    auto scale = 1.0f;

    // The larger ratio decides, so that the whole component fits: 400 × 200 in an area of 200 ×
    // 150 gives max (2, 1.33) = 2 and a picture of 200 × 100. An empty area keeps a scale of 1.
    if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
        scale = juce::jmax ((float) component->getWidth() / area.getWidth(), (float) component->getHeight() / area.getHeight());

    if (scale > 0.0f)
        popup.previewImage = component->createComponentSnapshot (component->getLocalBounds(), true, 1.0f / scale);

    popup.repaint();
    component = nullptr;
}

//==============================================================================
KeyboardPopup::KeyboardPopup (NodeBase* c, int index)
    : insertIndex (index), container (c), network (c != nullptr ? c->getRootNetwork() : nullptr), tagList (*this), list (*this, network.get()),
      helpButton ("help", this, factory)
{
    if (auto* n = network.get())
    {
        const auto& factories = n->getFactories();
        juce::StringArray ids;

        // Ids are gathered first because a tag's colour depends on how many tags there are. A
        // factory without nodes gets no tag.
        for (auto& f : factories)
            if (! f->getNodePaths().isEmpty())
                ids.add (f->getId().toString());

        for (int i = 0; i < ids.size(); ++i)
        {
            auto* t = tagList.tags.add (new TagList::Tag (tagList, ids[i], i, ids.size()));
            tagList.addAndMakeVisible (t);
            // The 3 px must match the gap in TagList::resized: the sum, such as 63 + 83 = 146 for
            // tags of 60 and 80, sets the width of tagList and of the popup.
            tagList.totalWidth += t->getWidth() + 3;
        }
    }

    tagList.setSize (tagList.totalWidth, 32);
    list.rebuildEntries();

    scrollbarLaf.bgColour = juce::Colour (0x00000000);
    viewport.setLookAndFeel (&scrollbarLaf);

    setName ("Create Node");
    addAndMakeVisible (helpButton);
    addAndMakeVisible (tagList);
    addAndMakeVisible (searchField);

    searchField.setFont (EditorHelpers::getCodeFont (14.0f));
    searchField.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha (0.8f));
    searchField.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x8090FFB1));
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xFF90FFB1));
    searchField.setSelectAllWhenFocused (true);
    searchField.addListener (this);
    searchField.addKeyListener (this);

    addAndMakeVisible (viewport);
    // Passing false keeps the viewport from deleting list, which is a member.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);

    setSize (tagList.totalWidth, popupHeight);
    list.rebuildItems (tagList.getWidth() / 2 - scrollBarThickness, true);
}

KeyboardPopup::~KeyboardPopup()
{
    // Undone in the body, while the members still exist: viewport must not keep a look and feel
    // that is about to be destroyed, and the creator reaches back into the popup.
    searchField.removeKeyListener (this);
    viewport.setLookAndFeel (nullptr);
    previewCreator = nullptr;
}

void KeyboardPopup::grabSearchFocus()
{
    if (searchField.isShowing())
        searchField.grabKeyboardFocus();
}

void KeyboardPopup::addNodeAndClose (const juce::String& data)
{
    // Everything is copied or held weakly, since the work runs after the calling key or mouse
    // handler has returned and the popup may be gone by then. The insertion needs only target,
    // data and index; self is used just to close.
    juce::WeakReference<NodeBase> target (container);
    juce::WeakReference<KeyboardPopup> self (this);
    const auto index = insertIndex;

    juce::MessageManager::callAsync ([data, target, index, self] {
        if (data.isNotEmpty())
        {
            EditorHelpers::performUserEdit (target.get(), [data, index] (NodeBase& c, juce::UndoManager*) {
                auto* n = c.getRootNetwork();

                if (data.startsWith (NodeClipboard::prefix))
                {
                    NodeClipboard::paste (&c, index);
                }
                else if (auto* cont = dynamic_cast<NodeContainer*> (&c); cont != nullptr && n != nullptr)
                {
                    // An id already in the network wins, which is how a detached node comes back;
                    // otherwise data is taken as a factory path and a new node is created.
                    auto* node = n->getNodeWithId (data);

                    if (node == nullptr)
                        node = dynamic_cast<NodeBase*> (n->createNode (data, {}).getObject());

                    // A node cannot be put into itself or into one of its own descendants; that
                    // would close a loop in the tree.
                    if (node != nullptr && node != &c && ! c.getValueTree().isAChildOf (node->getValueTree()))
                    {
                        const auto nodes = cont->getNodeTree();
                        // A negative index appends, and one beyond the end is cut back: 5 with 3
                        // children becomes 3.
                        node->setParent (juce::var (&c), index < 0 ? nodes.getNumChildren() : juce::jmin (index, nodes.getNumChildren()));
                        n->getSelection().deselectAll();
                        n->addToSelection (node, {});
                    }
                }
            });
        }

        // Accepting closes the popup, and so does Escape.
        if (auto* p = self.get())
            if (auto* v = p->findParentComponentOfClass<norvo::ZoomableViewport>())
                v->showFloatingComponent (nullptr, {});
    });
}

void KeyboardPopup::setSearchText (const juce::String& text)
{
    if (searchField.getText() != text)
        searchField.setText (text, juce::dontSendNotification);

    list.searchText = searchField.getText().toLowerCase();
    list.rebuildItems (list.getWidth(), true);
    // Forced, because row 0 may be a different entry after the filter; with no match there is no
    // item and the preview is cleared.
    list.setSelected (list.getItem (0), true);

    list.rebuildItems (tagList.getWidth() / 2 - scrollBarThickness, true);
    resized();
}

void KeyboardPopup::textEditorTextChanged (juce::TextEditor&)
{
    setSearchText (searchField.getText());
}

// Runs as the search field's key listener, before the editor sees the key. Returning true for the
// arrows keeps them from moving the caret.
bool KeyboardPopup::keyPressed (const juce::KeyPress& k, juce::Component*)
{
    if (hasModifier (k))
        return false;

    const auto code = k.getKeyCode();

    if (code == juce::KeyPress::returnKey)
    {
        auto* item = list.getItem (list.getSelectedIndex());
        addNodeAndClose (item != nullptr ? item->entry.data : juce::String());
        return true;
    }

    if (code == juce::KeyPress::escapeKey)
    {
        // The empty string closes the popup and inserts nothing. Returning false lets the key
        // travel on to other handlers.
        addNodeAndClose ({});
        return false;
    }

    if (code == juce::KeyPress::upKey)
    {
        list.selectIndex (juce::jmax (list.getSelectedIndex() - 1, 0), true);
        return true;
    }

    if (code == juce::KeyPress::downKey)
    {
        list.selectIndex (juce::jmin (list.getSelectedIndex() + 1, list.getItems().size()), true);
        return true;
    }

    if (code == juce::KeyPress::F1Key)
    {
        getHelpURL().launchInDefaultBrowser();
        return true;
    }

    return false;
}

juce::URL KeyboardPopup::getHelpURL() const
{
    // For "a.b" the page is patchgraph/list/a/b.html below documentationBase.
    auto* item = list.getItem (list.getSelectedIndex());
    const auto text = item != nullptr ? item->entry.display : juce::String();
    const auto ns = text.upToFirstOccurrenceOf (".", false, false);
    const auto name = text.fromFirstOccurrenceOf (".", false, false);

    return juce::URL (documentationBase).getChildURL ("patchgraph").getChildURL ("list").getChildURL (ns).getChildURL (name + ".html");
}

juce::StringArray KeyboardPopup::getRowTexts() const
{
    juce::StringArray texts;

    for (auto* item : list.getItems())
        texts.add (item->entry.display);

    return texts;
}

void KeyboardPopup::buttonClicked (juce::Button*)
{
    getHelpURL().launchInDefaultBrowser();
}

juce::Rectangle<int> KeyboardPopup::getPreviewArea() const
{
    const auto v = viewport.getBounds();
    // The right half, level with the viewport and 10 px in, with up to 32 px left free for the
    // one-line description. For a popup of 600 × 324 the viewport is 300 × 240 at y 84, which
    // gives 280 × 188 at (310, 94).
    const auto h = juce::jmax (v.getHeight() - 20, 0);
    return { getWidth() / 2 + 10, v.getY() + 10, juce::jmax (v.getWidth() - 20, 0), h - juce::jmin (h, 32) };
}

void KeyboardPopup::paint (juce::Graphics& g)
{
    const auto area = getPreviewArea().toFloat();

    if (previewImage.isValid())
    {
        const auto iw = (float) previewImage.getWidth(), ih = (float) previewImage.getHeight();

        if (iw > 0.0f && ih > 0.0f)
        {
            const auto s = juce::jmin (area.getWidth() / iw, area.getHeight() / ih);
            const auto target = juce::Rectangle<float> (iw * s, ih * s).withCentre (area.getCentre());
            g.drawImage (previewImage, target);
        }
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha (0.05f));
        g.fillRoundedRectangle (area.reduced (3.0f), 10.0f);
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.setFont (EditorHelpers::getBoldFont (14.0f));
        g.drawText ("Nothing selected", area, juce::Justification::centred);
    }

    // A magnifying glass left of the search field.
    juce::Path glass;
    glass.addEllipse (0.0f, 0.0f, 12.0f, 12.0f);
    glass.addEllipse (2.0f, 2.0f, 8.0f, 8.0f);
    glass.addRectangle (10.0f, 9.0f, 8.0f, 3.0f);
    glass.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi * 0.25f, 6.0f, 6.0f));
    glass.setUsingNonZeroWinding (false);
    glass.scaleToFit (6.0f, 6.0f, 20.0f, 20.0f, true);
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.fillPath (glass);
}

void KeyboardPopup::resized()
{
    auto b = getLocalBounds();
    auto top = b.removeFromTop (juce::jmin (b.getHeight(), 32)).reduced (3);
    const auto side = juce::jmin (top.getHeight(), top.getWidth());
    helpButton.setBounds (top.removeFromRight (side).reduced (2));
    top.removeFromLeft (juce::jmin (side, top.getWidth()));
    searchField.setBounds (top.reduced (juce::jmin (8, top.getWidth() / 2), 0));

    b.removeFromTop (juce::jmin (10, b.getHeight()));
    tagList.setBounds (b.removeFromTop (juce::jmin (32, b.getHeight())).withWidth (juce::jmax (tagList.totalWidth, getWidth())));
    // Not forced: this also runs while a row is handling a click, through setSelected, and a
    // rebuild would delete that row.
    list.rebuildItems (tagList.getWidth() / 2 - scrollBarThickness, false);

    b.removeFromTop (juce::jmin (10, b.getHeight()));
    viewport.setBounds (b.withWidth (getWidth() / 2));

    if (oneLiner != nullptr)
    {
        const auto r = juce::jmin (b.getHeight(), 32);
        oneLiner->setBounds (getWidth() / 2, getHeight() - r, getWidth() - getWidth() / 2, r);
    }
}
} // namespace patchgraph
