/*
 * Lets the user create, choose, inspect, rebuild and encode expansions from one bar, around the
 * ExpansionHandler that holds the current expansion. The selector and buttons call the handler;
 * its listener calls then update the selector and close open popups. A popup is built, filled and
 * sized by initialise(), and only then handed to the tile. Edits in the property rows run through
 * the undo history into the expansion's property tree, from where the popup passes them to the
 * expansion.
 */
#include "panels/ExpansionEditBar.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/SharedUndoHistory.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/PresetHandler.h"
#include "engine/resources/ResourceHost.h"
#include "panels/ExpansionEncodingWindow.h"
#include "panels/FloatingTile.h"
#include "panels/FloatingTilePopup.h"
#include "panels/PanelIds.h"
#include "panels/TileIcons.h"
#include "ui/toolkit/UrlSlug.h"

namespace norvo
{
namespace
{
// Gives null for a null controller and for one that is not also a ResourceHost, so callers must
// test the result.
ResourceHost* hostOf (MainController* mc)
{
    return dynamic_cast<ResourceHost*> (mc);
}

ExpansionHandler* handlerOf (MainController* mc)
{
    auto* host = hostOf (mc);
    return host != nullptr ? host->getExpansionHandler() : nullptr;
}

juce::Path folderShape()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.15f);
    p.lineTo (0.4f, 0.15f);
    p.lineTo (0.5f, 0.28f);
    p.lineTo (1.0f, 0.28f);
    p.lineTo (1.0f, 0.85f);
    p.lineTo (0.0f, 0.85f);
    p.closeSubPath();
    return p;
}

// juce measures arc angles clockwise from twelve o'clock, so both directions end at angle 0, the
// top of the circle, at (0.5, 0.55 - 0.38) = (0.5, 0.17). The head sits there with its tip at y =
// -0.03, slightly outside the unit square.
juce::Path curvedArrow (bool clockwise)
{
    juce::Path arc;
    const auto start = clockwise ? -2.4f : 2.4f;
    arc.addCentredArc (0.5f, 0.55f, 0.38f, 0.38f, 0.0f, start, 0.0f, true);

    auto p = TileIcons::stroke (arc, 0.12f);
    const auto end = arc.getPointAlongPath (arc.getLength());
    const auto side = clockwise ? 0.18f : -0.18f;
    p.addTriangle (end.x - side, end.y, end.x + side, end.y, end.x, end.y - 0.2f);
    return p;
}

// The size cell of the content table: one decimal, in code style.
juce::String sizeCell (juce::int64 bytes)
{
    return "`" + juce::String ((double) bytes / 1024.0 / 1024.0, 1) + " MB`";
}
} // namespace

//==============================================================================
juce::Path ExpansionPathFactory::createPath (const juce::String& name)
{
    // Names are compared as slugs, and one without a shape gives an empty path, which draws
    // nothing.
    const auto slug = sanitizeName (name);
    juce::Path p;

    if (slug == "filebased")
        return folderShape();

    if (slug == "intermediate")
    {
        p.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
        p.addRectangle (0.2f, 0.2f, 0.6f, 0.6f);
        p.addRectangle (0.35f, 0.35f, 0.3f, 0.3f);
        // Even-odd filling turns the nested rectangles into rings: x = y = 0.1 lies in one and is
        // filled, 0.25 lies in two and is empty, 0.5 lies in three and is filled.
        p.setUsingNonZeroWinding (false);
        return p;
    }

    if (slug == "new")
        return TileIcons::createPlus();

    if (slug == "open" || slug == "edit")
    {
        p = folderShape();
        p.addArrow ({ 0.5f, 0.75f, 0.5f, 0.4f }, 0.1f, 0.25f, 0.2f);
        p.setUsingNonZeroWinding (false);
        return p;
    }

    if (slug == "rebuild")
    {
        p = curvedArrow (true);
        p.addPath (curvedArrow (true), juce::AffineTransform::rotation (juce::MathConstants<float>::pi, 0.5f, 0.5f));
        return p;
    }

    if (slug == "undo")
        return curvedArrow (false);

    if (slug == "redo")
        return curvedArrow (true);

    if (slug == "encode")
    {
        p.addRoundedRectangle (0.1f, 0.45f, 0.8f, 0.55f, 0.08f);
        juce::Path shackle;
        shackle.addCentredArc (0.5f, 0.45f, 0.25f, 0.3f, 0.0f, -juce::MathConstants<float>::halfPi,
                               juce::MathConstants<float>::halfPi, true);
        p.addPath (TileIcons::stroke (shackle, 0.1f));
        return p;
    }

    return {};
}

//==============================================================================
ExpansionPopupBase::ExpansionPopupBase (MainController* controller) : mc (controller)
{
    setName ("Edit expansion");

    if (auto* handler = getExpansionHandler())
        handler->addListener (this);
}

ExpansionPopupBase::~ExpansionPopupBase()
{
    if (auto* handler = getExpansionHandler())
        handler->removeListener (this);
}

ExpansionHandler* ExpansionPopupBase::getExpansionHandler() const
{
    return handlerOf (mc);
}

void ExpansionPopupBase::expansionPackLoaded (Expansion*)
{
    // The popup may be the one that changed the expansion: it closes from a later call.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ExpansionPopupBase> (this)] {
        // The popup may be deleted before the queued call runs; the safe pointer is then null and
        // there is nothing left to close.
        if (safe == nullptr)
            return;

        if (auto* popup = safe->findParentComponentOfClass<FloatingTilePopup>())
            popup->close();
    });
}

// The text is measured at the width paint() draws it with, 10 pixels in from either side. With a
// width of 500, a top height of 50 and text 300 high, the popup becomes 500 by 370. The top height
// is stored before setSize, which may call resized() at once, where ExpansionEditPopup places its
// panel by it.
void ExpansionPopupBase::setContent (const juce::String& text, int width, int topHeight)
{
    markdownText = text;
    top = topHeight;
    display = MarkdownDisplay::create (text);
    const auto textHeight = (int) std::ceil (display->getHeightForWidth ((float) juce::jmax (0, width - 20)));
    setSize (width, top + textHeight + 20);
}

void ExpansionPopupBase::paint (juce::Graphics& g)
{
    if (display != nullptr)
        display->draw (g, juce::Rectangle<int> (10, top + 10, getWidth() - 20, getHeight() - top - 20).toFloat());
}

//==============================================================================
void ExpansionHandlerPopup::initialise()
{
    auto* handler = getExpansionHandler();

    if (handler == nullptr)
        return;

    const auto listed = handler->getListedExpansions();
    auto* current = handler->getCurrentExpansion();
    juce::String s;

    s << "### Global Expansion Properties\n";
    s << "There are " << listed.size() << " expansions that have been initialised successfully.  \n";

    if (current != nullptr)
        s << "The current expansion is: " << current->getName() << "\n";
    else
        s << "The current expansion has not been set\n";

    s << "#### Allowed expansion types\n";

    for (auto t : handler->getAllowedExpansionTypes())
        s << "- **" << Expansion::getExpansionTypeName (t) << "**\n";

    s << "#### Expansion list\n";
    s << "| Expansion | Type |\n";
    s << "| ==== | === |\n";

    for (auto* e : listed)
    {
        const auto name = e == current ? "**" + e->getName() + "**" : e->getName();
        s << "| " << name << " | " << (e->getExpansionType() == Expansion::FileBased ? "File-Based |\n" : "Intermediate |\n");
    }

    s << "\n";

    if (const auto failed = handler->getFailedExpansions(); ! failed.isEmpty())
    {
        s << "##### Initialisation error details\n";
        s << "| Expansion | Error |\n";
        s << "| === | ======== |\n";

        for (auto* e : failed)
            s << "| " << e->getName() << " | " << handler->getInitialisationError (e) << " |\n";
    }

    setContent (s, 500, 50);
}

ExpansionHandlerPopup::ExpansionHandlerPopup (MainController* controller) : ExpansionPopupBase (controller)
{
    refreshButton.setLookAndFeel (&buttonLaf);
    refreshButton.onClick = [this] {
        // A rescan that lists something new closes the popup with the list notification; one
        // that finds nothing sends none, so the text follows here.
        if (auto* handler = getExpansionHandler())
            handler->scanForExpansions();

        initialise();
        repaint();
    };
    addAndMakeVisible (refreshButton);
}

ExpansionHandlerPopup::~ExpansionHandlerPopup()
{
    // The button does not own buttonLaf and must let go of it before the members are destroyed.
    refreshButton.setLookAndFeel (nullptr);
}

void ExpansionHandlerPopup::resized()
{
    // At 500 by 370 the button gets 160 by 30 pixels; a smaller popup shrinks it, down to 0 and
    // never below.
    refreshButton.setBounds (10, 10, juce::jmax (juce::jmin (getWidth(), 180) - 20, 0), juce::jmax (juce::jmin (getHeight(), 50) - 20, 0));
}

//==============================================================================
namespace
{
// A row's text: written into the properties through the instance's history, under the lock the
// history is kept under, as scripts add to it on their thread.
class PropertyThroughHistory : public juce::Value::ValueSource,
                               private juce::ValueTree::Listener
{
public:
    // The source keeps its own ValueTree handle because juce ties a listener to the handle it was
    // added through, while the data behind is shared. Changes made through other handles therefore
    // arrive here too.
    PropertyThroughHistory (const juce::ValueTree& t, const juce::Identifier& p, juce::UndoManager* um) : tree (t), property (p), history (um)
    {
        tree.addListener (this);
    }

    ~PropertyThroughHistory() override { tree.removeListener (this); }

    juce::var getValue() const override { return tree[property]; }

    void setValue (const juce::var& newValue) override
    {
        const ScopedUndo guarded (history);
        tree.setProperty (property, newValue, guarded.get());
    }

private:
    void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& p) override
    {
        // Tree listeners also hear of changes in child trees, hence the test for the tree itself.
        // Passing false posts the update to the row instead of sending it at once.
        if (t == tree && p == property)
            sendChangeMessage (false);
    }

    juce::ValueTree tree;
    const juce::Identifier property;
    juce::UndoManager* const history;
};
} // namespace

ExpansionEditPopup::~ExpansionEditPopup()
{
    properties.removeListener (this);
}

void ExpansionEditPopup::initialise()
{
    // The current expansion is read once: when another is loaded, the base class closes the popup
    // instead of refilling it. Without one, nothing is set up and paint() draws no icon.
    auto* handler = getExpansionHandler();
    auto* e = handler != nullptr ? handler->getCurrentExpansion() : nullptr;

    if (e == nullptr)
        return;

    expansion = e;
    setName ("Edit " + e->getName());
    type = e->getExpansionType();
    int topHeight = 80;

    if (type == Expansion::FileBased)
    {
        // The old tree is let go before the member is reassigned, as assigning to a ValueTree that
        // has listeners would call them about the redirect.
        properties.removeListener (this);
        properties = e->getPropertyTree();
        properties.addListener (this);

        juce::Array<juce::PropertyComponent*> rows;

        for (int i = 0; i < properties.getNumProperties(); ++i)
        {
            const auto id = properties.getPropertyName (i);
            const juce::Value text (new PropertyThroughHistory (properties, id, mc != nullptr ? mc->getUndoManager() : nullptr));
            auto* row = new juce::TextPropertyComponent (text, id.toString(), 100, false);
            rows.add (row);
        }

        // The panel owns the rows it is given; clearing it first deletes those of an earlier call
        // instead of listing each property twice.
        panel.clear();
        panel.addProperties (rows);
        panel.setLookAndFeel (&panelLaf);
        addAndMakeVisible (panel);
        // The rows decide the height here, so the text starts below the last one; the 80 pixels
        // remain for a type without rows.
        topHeight = panel.getTotalContentHeight();
    }

    juce::String s;
    s << "### Expansion Content\n";
    s << "| Type | Items | Size |\n";
    s << "| ===== | == | == |\n";

    const FileHandlerBase::SubDirectoryType types[] = { FileHandlerBase::AdditionalSourceCode, FileHandlerBase::AudioFiles,
                                                        FileHandlerBase::SampleMaps, FileHandlerBase::Images,
                                                        FileHandlerBase::MidiFiles };

    for (auto t : types)
    {
        int items = 0;
        juce::int64 bytes = 0;
        // A file-based expansion has source code, audio files and images counted on disk, its
        // sample maps and MIDI files read from the pools; another type is read from the pools
        // throughout. Without a pool the row shows 0 items and 0.0 MB.
        const bool countFiles = type == Expansion::FileBased && t != FileHandlerBase::SampleMaps && t != FileHandlerBase::MidiFiles;

        if (countFiles)
        {
            for (const auto& f : e->getSubDirectory (t).findChildFiles (juce::File::findFiles, true, FileHandlerBase::getWildcardForFiles (t), juce::File::FollowSymlinks::noCycles))
            {
                ++items;
                bytes += f.getSize();
            }
        }
        else if (auto* pools = e->getPoolCollection())
        {
            if (auto* pool = pools->getPoolForType (t))
            {
                const auto& provider = pool->getDataProvider();
                // Loaded files and embedded references can overlap, so the larger number is taken,
                // not the sum: 3 loaded out of 12 embedded show as 12.
                items = juce::jmax (pool->getNumLoadedFiles(), provider.collectEmbeddedReferences().size());
                bytes = provider.getStreamLength();
            }
        }

        s << "| **" << FileHandlerBase::getSubDirectoryName (t).upToLastOccurrenceOf ("/", false, false) << "** | " << items
          << " | " << sizeCell (bytes) << " |\n";
    }

    setContent (s, 350, topHeight);
}

void ExpansionEditPopup::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id)
{
    // A change of the tree lands here, whether typed, undone or made elsewhere, and is handed on
    // to the expansion if that still exists.
    if (auto* e = expansion.get())
        e->setProperty (id, tree[id]);
}

void ExpansionEditPopup::paint (juce::Graphics& g)
{
    ExpansionPopupBase::paint (g);

    const auto strip = juce::Rectangle<int> (0, 0, getWidth(), juce::jmin (getHeight(), getTopHeight()));

    if (expansion == nullptr || strip.isEmpty())
        return;

    auto icon = factory.createPath (type == Expansion::FileBased ? "filebased" : "intermediate");
    icon.applyTransform (icon.getTransformToScaleToFit (strip.toFloat().withSizeKeepingCentre (30.0f, 30.0f), true));
    // The cast picks the overload taking 0 to 255, where 0xcc is 80 percent; the float overload
    // expects 0 to 1.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.fillPath (icon);

    g.setFont (juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f));
    g.drawText (type == Expansion::FileBased ? "File based" : "Intermediate", strip, juce::Justification::centredBottom, true);
}

void ExpansionEditPopup::resized()
{
    panel.setBounds (0, 0, getWidth(), getTopHeight());
}

//==============================================================================
ExpansionEditBar::ExpansionEditBar (FloatingTile* parent) : FloatingTileContent (parent)
{
    const std::pair<const char*, const char*> offered[] = {
        { "New", "Create a new expansion pack folder" },
        { "Edit", "Edit the current expansion" },
        { "Rebuild", "Refresh the expansion pack data" },
        { "Encode", "Encode this expansion pack" },
    };

    for (const auto& [name, tooltip] : offered)
    {
        ExpansionPathFactory iconFactory;
        auto* b = buttons.add (new NorvoShapeButton (name, this, iconFactory));
        b->setTooltip (tooltip);
    }

    selector.setName ("Expansion Selector");
    addAndMakeVisible (selector);
    selector.addListener (this);
    selector.setTextWhenNothingSelected ("Select Expansion");
    selector.setTextWhenNoChoicesAvailable ("No Expansions available");

    if (auto* mc = getMainController())
        selector.setLookAndFeel (mc->getGlobalLookAndFeel());

    selector.setColour (0xff123532, juce::Colours::transparentBlack);
    selector.setColour (0xff123533, juce::Colour (0x66333333));
    selector.setColour (0xff123534, juce::Colour (0xfb111111));
    selector.setColour (0xff123535, juce::Colour (0x4cffffff));
    selector.setColour (0xff123536, juce::Colours::white);

    // The list is filled before the current name is shown, because clearing the selector also
    // drops its selection. Setting the name without notification keeps the constructor from
    // choosing the expansion again through comboBoxChanged().
    refreshComboBox();

    if (auto* handler = getExpansionHandler())
    {
        handler->addListener (this);

        if (auto* current = handler->getCurrentExpansion())
            selector.setText (current->getName(), juce::dontSendNotification);
    }

    for (auto* b : buttons)
        addAndMakeVisible (b);
}

ExpansionEditBar::~ExpansionEditBar()
{
    if (auto* handler = getExpansionHandler())
        handler->removeListener (this);

    selector.removeListener (this);
    selector.setLookAndFeel (nullptr);
}

juce::Identifier ExpansionEditBar::getPanelTypeId() const
{
    return PanelIds::ExpansionEditBar;
}

ResourceHost* ExpansionEditBar::getHost() const
{
    return hostOf (getMainController());
}

ExpansionHandler* ExpansionEditBar::getExpansionHandler() const
{
    return handlerOf (getMainController());
}

juce::Button* ExpansionEditBar::getButton (const juce::String& name) const
{
    for (auto* b : buttons)
        if (b->getName() == name)
            return b;

    return nullptr;
}

void ExpansionEditBar::refreshComboBox()
{
    // Ids only need to be distinct and not 0, which juce keeps for no selection, since
    // comboBoxChanged() goes by the text. Clearing sends no notification, as that would look like
    // a choice by the user.
    selector.clear (juce::dontSendNotification);
    selector.addItem ("No expansion", noExpansionId);

    if (auto* handler = getExpansionHandler())
    {
        int id = 1;

        for (const auto& name : handler->getExpansionNames())
            selector.addItem (name, id++);
    }
}

void ExpansionEditBar::createExpansionInFolder (const juce::File& folder)
{
    auto* handler = getExpansionHandler();
    auto* host = getHost();

    if (handler == nullptr || host == nullptr)
        return;

    // A folder that already is an expansion only leads to a refresh. Any other must lie directly
    // in the expansion folder: a folder A in it is accepted, a folder B inside A gets the message.
    if (! ExpansionHandler::isExpansionFolder (folder))
    {
        if (folder.getParentDirectory() != handler->getExpansionFolder())
            host->showMessageWindow ("Invalid location", "An expansion must be a child folder of the expansion folder",
                                     PresetHandler::Error);
        else if (const auto r = handler->createExpansionForFolder (folder); r.failed())
            host->showMessageWindow ("Can't create the expansion", r.getErrorMessage(), PresetHandler::Error);
    }

    refreshComboBox();
}

void ExpansionEditBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff333333));
}

void ExpansionEditBar::resized()
{
    // The width is shared out so that no size becomes negative, with s for New and r for what is
    // left. At 406 by 36, New takes 36 pixels at x = 3, and after a gap of 15 Encode, Edit and
    // Rebuild take 36 each at x = 367, 331 and 295. That leaves 241, less another gap 226, so the
    // selector gets x = 53 and a width of 228.
    const int h = getHeight();
    const int buttonHeight = juce::jmax (h - 6, 0);
    const int a = juce::jmax (getWidth() - 6, 0);
    const int s = juce::jmin (a, h);
    int r = a - s;

    if (auto* b = getButton ("New"))
        b->setBounds (3, 3, s, buttonHeight);

    const int gap = juce::jmin (r, 15);
    r -= gap;

    // From the right edge, each button directly left of the previous one.
    int right = 3 + a;

    for (const auto* name : { "Encode", "Edit", "Rebuild" })
    {
        // In a narrow bar r runs out on the way, so Rebuild loses its width first, then Edit, and
        // Encode last.
        const int w = juce::jmin (r, h);

        if (auto* b = getButton (name))
            b->setBounds (right - w, 3, w, buttonHeight);

        right -= w;
        r -= w;
    }

    r -= juce::jmin (r, 15);
    selector.setBounds (3 + s + gap - 1, 2, juce::jmax (r + 2, 0), buttonHeight + 2);
}

void ExpansionEditBar::buttonClicked (juce::Button* b)
{
    if (b->getName() == "New")
    {
        auto* host = getHost();

        if (host == nullptr || getExpansionHandler() == nullptr)
            return;

        host->chooseDirectory ("Create new Expansion", [safe = juce::Component::SafePointer<ExpansionEditBar> (this)] (const juce::File& chosen) {
            // The chooser may answer after the bar has gone, hence the safe pointer; an empty File
            // means that no folder was chosen.
            if (safe != nullptr && chosen != juce::File())
                safe->createExpansionInFolder (chosen);
        });
    }
    else if (b->getName() == "Edit")
        showPopup (std::make_unique<ExpansionEditPopup> (getMainController()), *b);
    else if (b->getName() == "Rebuild")
        showPopup (std::make_unique<ExpansionHandlerPopup> (getMainController()), *b);
    else if (b->getName() == "Encode")
        showEncodingWindow();
}

void ExpansionEditBar::showEncodingWindow()
{
    auto* handler = getExpansionHandler();
    auto* window = ModalBaseWindow::findFor (this);

    if (handler == nullptr || window == nullptr)
        return;

    auto* dialog = new ExpansionEncodingWindow (window, *handler, handler->getCurrentExpansion());
    dialog->showInModalBaseWindow (this);
}

void ExpansionEditBar::showPopup (std::unique_ptr<ExpansionPopupBase> popup, juce::Button& origin)
{
    auto* tile = getParentShell();

    if (tile == nullptr)
        return;

    // This comes after construction, as a virtual call from the base constructor would not reach
    // the derived popup, and before showing, as it sets the size. Without a tile, the return above
    // deletes the popup.
    popup->initialise();
    const auto centre = origin.getBounds().getCentre();
    // The point is relative to the bar: a button at (367, 3) of 36 by 30 has its centre at (385,
    // 18), which gives (385, 38).
    tile->showComponentAsPopup (popup.release(), this, { centre.x, centre.y + 20 });
}

void ExpansionEditBar::comboBoxChanged (juce::ComboBox* box)
{
    auto* handler = getExpansionHandler();

    if (handler == nullptr)
        return;

    // The entry for no expansion is recognised by its text, which must stay the same as in
    // refreshComboBox() and expansionPackLoaded().
    const auto text = box->getText();
    handler->setCurrentExpansionByName (text == "No expansion" ? juce::String() : text);
}

void ExpansionEditBar::expansionListChanged (Expansion* current)
{
    // The refresh drops the shown name, so the name has to be set after it.
    refreshComboBox();
    expansionPackLoaded (current);
}

void ExpansionEditBar::expansionPackLoaded (Expansion* current)
{
    // A notification here would run comboBoxChanged() and send the handler the expansion it has
    // just reported.
    selector.setText (current != nullptr ? current->getName() : juce::String ("No expansion"), juce::dontSendNotification);
}
} // namespace norvo
