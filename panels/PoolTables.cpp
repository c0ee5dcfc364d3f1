/*
 * Shows the entries of one resource pool as a table and turns each entry into a preview picture
 * and a markdown page. bindToCurrentPool picks the pool and listens to it; pool events then lead
 * to refresh, and the table model reads its rows straight from the pool without keeping a copy.
 * Row numbers are therefore valid just for the moment, and the row menu remembers a reference
 * instead. The pool and its entries are held through weak references, so each use checks for null.
 * The template is compiled here for four data types.
 */
#include "panels/PoolTables.h"

#include "base/SaturatingCast.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/modules/midi/NorvoMidiSequence.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/ResourceHost.h"
#include "panels/CodeEditorFocusTracker.h"
#include "panels/FloatingTile.h"
#include "panels/TileIcons.h"
#include "ui/toolkit/UrlSlug.h"
#include "ui/toolkit/views/MarkdownDisplay.h"
#include "ui/toolkit/views/NorvoAudioThumbnail.h"

namespace norvo
{
namespace
{
// Shared by the drag image and the properties page, which keeps 10 pixels free on each side and so
// draws at 236.
constexpr int dragWidth = 256;
constexpr int topBarHeight = 32;

// Takes the bar above the table off the area and gives it back inside its 4 pixel margin.
juce::Rectangle<int> topBarOf (juce::Rectangle<int>& area)
{
    // An area of 300 x 200 gives a bar of 292 x 24 and is left with 300 x 168 for the table.
    auto bar = area.removeFromTop (juce::jmin (area.getHeight(), topBarHeight)).reduced (4);
    return bar.withSize (juce::jmax (0, bar.getWidth()), juce::jmax (0, bar.getHeight()));
}
// createInformationPage ends the page with this link and PreviewComponent removes it again, along
// with the two spaces and the newline that follow. Both sides need the same text.
const juce::String previewLink { "![preview](/images/preview)" };

// A reference whose data can be shown: valid, and for an absolute path an existing file.
bool pointsToData (const PoolHelpers::Reference& ref)
{
    return ref.mode != PoolHelpers::Reference::Invalid
           && ! (ref.mode == PoolHelpers::Reference::AbsoluteFile && (! ref.file.existsAsFile() || ref.file.isDirectory()));
}

ResourceHost* getHost (FloatingTile* tile)
{
    // Null for a missing tile and for a controller that is no ResourceHost. Callers then carry on
    // without a pool or an expansion handler.
    return tile != nullptr ? dynamic_cast<ResourceHost*> (tile->getMainController()) : nullptr;
}
} // namespace

namespace PoolTableHelpers
{
juce::Image getPreviewImage (const juce::ValueTree* data, int width)
{
    if (data == nullptr)
        return createMissingImagePlaceholder (width, 150);

    juce::Image img (juce::Image::ARGB, width, 128, true);
    juce::Graphics g (img);
    // White at 20 percent opacity, so zones that overlap add up and look brighter than single
    // ones.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    g.drawRect (0, 0, width, 128, 1);

    for (const auto& sample : *data)
    {
        // Zones are read as bytes, as the sampler stores them.
        const auto byteOf = [&sample] (const juce::Identifier& id) { return (int) (juce::int8) saturatingInt (sample[id]); };
        // The int8 cast wraps values above 127 to negative ones: 200 is read as -56.
        const int loKey = byteOf (SampleKeys::LoKey), hiKey = byteOf (SampleKeys::HiKey);
        const int loVel = byteOf (SampleKeys::LoVel), hiVel = byteOf (SampleKeys::HiVel);

        // Keys run left to right and velocity upwards, so the top edge comes from hiVel. Both
        // ranges include their upper end, hence the + 1. At width 256, keys 60 to 71 with
        // velocities 64 to 127 give x 120, y 1, width 24 and height 63.
        const juce::Rectangle<int> zone (loKey * width / 128, 128 - hiVel, (hiKey - loKey + 1) * width / 128,
                                         (hiVel - loVel + 1) * 127 / 128);
        g.fillRect (zone);
        g.drawRect (zone, 1);
    }

    return img;
}

juce::Image getPreviewImage (const juce::AudioBuffer<float>* data, int width)
{
    if (data == nullptr)
        return createMissingImagePlaceholder (width, 150);

    return NorvoAudioThumbnail::createPreview (*data, width);
}

juce::Image getPreviewImage (const MidiFileReference* data, int width)
{
    if (data == nullptr)
        return createMissingImagePlaceholder (width, 150);

    // A temporary sequence, built to turn the file's data into note rectangles scaled to the
    // picture.
    NorvoMidiSequence::Ptr seq (new NorvoMidiSequence());
    seq->loadFrom (data->getData());

    juce::Image img (juce::Image::ARGB, width, 200, true);
    juce::Graphics g (img);
    g.setColour (juce::Colours::white);
    g.fillRectList (seq->getNoteRectangles ({ 0.0f, 0.0f, (float) width, 200.0f }));
    return img;
}

juce::Image getPreviewImage (const juce::Image* data, int width)
{
    if (data == nullptr || data->isNull())
        return createMissingImagePlaceholder (width, 150);

    const int w = data->getWidth(), h = data->getHeight();
    const auto ratio = (float) w / (float) h;

    // This test comes before the strip test, so a strip wider than the preview is scaled down
    // whole. An image of 1000 x 500 at width 236 becomes 236 x 118. One of 5000 x 10 would round
    // to height 0, which jmax lifts to 1. A strip of 100 x 6400 goes on to the next test and shows
    // its top 100 x 200.
    if (w > width)
        return data->rescaled (width, juce::jmax (1, (int) ((float) width / ratio)));

    // A tall image is a strip of frames: its first ones show what it is.
    if (h >= 1600)
        return data->getClippedImage ({ 0, 0, w, 2 * w });

    // An image of 200 x 800 becomes 125 x 500. Up to a height of 500 the image is returned as it
    // is and shares its pixels with the pool's entry, so callers must not draw into it.
    const int height = juce::jmin (h, 500);
    return height == h ? *data : data->rescaled (juce::jmax (1, (int) ((float) height * ratio)), height);
}

juce::String createInformationPage (const PoolHelpers::Reference& ref, const juce::var& additionalData)
{
    juce::String page;
    // Two spaces before a newline are a markdown line break; without them the lines would run
    // together into one paragraph.
    const auto line = [&page] (const juce::String& text) { page << text << "  \n"; };

    line ("### File");
    line ("**File:** " + (ref.mode == PoolHelpers::Reference::Embedded ? juce::String ("Embedded") : ref.file.getFullPathName()));
    line ("**Reference:** `" + ref.reference + "`");
    line ("**Hashcode:** " + juce::String (ref.hashCode));

    // Additional data that is not an object leaves out the whole metadata section.
    if (auto* obj = additionalData.getDynamicObject())
    {
        line ("### Metadata");

        for (const auto& p : obj->getProperties())
            line ("**" + p.name.toString() + "**: " + p.value.toString());
    }

    line ("### Preview");
    line (previewLink);
    return page;
}

juce::Path Factory::createPath (const juce::String& name)
{
    // The shapes below are laid out in a unit square. A slug that matches neither icon gives an
    // empty path.
    const auto slug = sanitizeName (name);
    registeredIds.addIfNotAlreadyThere ("preview");
    registeredIds.addIfNotAlreadyThere ("reload");
    juce::Path p;

    if (slug == "preview")
    {
        // An eye: the outline of two arcs around a pupil.
        p.startNewSubPath (0.0f, 0.5f);
        p.quadraticTo (0.5f, 0.05f, 1.0f, 0.5f);
        p.quadraticTo (0.5f, 0.95f, 0.0f, 0.5f);
        p.closeSubPath();
        // The outline is stroked before the pupil is added, so the pupil stays a filled disc.
        p = TileIcons::stroke (p, 0.08f);
        p.addEllipse (0.35f, 0.35f, 0.3f, 0.3f);
    }
    else if (slug == "reload")
    {
        juce::Path arc;
        // JUCE measures these angles clockwise from the top. The arc runs from 0.5 to about 5.98
        // radians and leaves a gap at the top, where the triangle forms the arrow head.
        arc.addCentredArc (0.5f, 0.5f, 0.38f, 0.38f, 0.0f, 0.5f, juce::MathConstants<float>::twoPi - 0.3f, true);
        p = TileIcons::stroke (arc, 0.1f);
        p.addTriangle (0.5f, 0.0f, 0.75f, 0.12f, 0.5f, 0.26f);
    }

    return p;
}
} // namespace PoolTableHelpers

template <typename DataType>
ExternalFileTableBase<DataType>::PreviewComponent::PreviewComponent (Entry* e, const juce::String& page)
    : entry (e), pageText (page)
{
    // The preview is drawn below the text, so its link is taken out of the page.
    text = MarkdownDisplay::create (page.replace (previewLink + "  \n", {}).trimEnd());

    // The style has to be in place before the size is worked out below, as the text height is
    // measured with it.
    auto style = text->getStyleData();
    style.fontSize = 14.0f;
    style.normalFont = style.normalFont.withHeight (14.0f);
    style.textColour = juce::Colours::white;
    text->setStyleData (style);

    // An empty page is what createPreviewComponent passes for a row without an entry. It becomes a
    // blank strip 20 pixels high.
    if (page.isEmpty())
    {
        setSize (dragWidth, 20);
        return;
    }

    // Made once: a long audio file takes a while, and the page repaints while it is shown.
    if (e != nullptr)
        preview = PoolTableHelpers::getPreviewImage (&e->data, dragWidth - 20);

    // Text, picture and a margin of 10 above and below: a text of 150 and a sample map picture of
    // 128 make 298. paint uses the same margins, so the picture ends exactly at the lower one.
    setSize (dragWidth, getTextHeight (dragWidth - 20) + preview.getHeight() + 20);
}

template <typename DataType>
int ExternalFileTableBase<DataType>::PreviewComponent::getTextHeight (int width)
{
    return (int) std::ceil (text->getHeightForWidth ((float) width));
}

template <typename DataType>
void ExternalFileTableBase<DataType>::PreviewComponent::paint (juce::Graphics& g)
{
    if (pageText.isEmpty())
        return;

    auto area = getLocalBounds().reduced (10);
    const auto textArea = area.removeFromTop (getTextHeight (area.getWidth()));
    text->draw (g, textArea.toFloat());

    // An entry the pool has dropped leaves the text without its picture.
    if (entry != nullptr)
        g.drawImageAt (preview, area.getX(), area.getY());
}

template <typename DataType>
ExternalFileTableBase<DataType>::ExternalFileTableBase (FloatingTile* parent)
    : FloatingTileContent (parent), font (juce::Font (CompiledTypefaces::getLatoRegular()).withHeight (13.0f))
{
    addAndMakeVisible (previewButton);

    if (auto* handler = getExpansionHandler())
        handler->addListener (this);

    addAndMakeVisible (table);
    table.setModel (this);
    table.getHeader().setLookAndFeel (&headerLaf);
    table.setHeaderHeight (22);
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0xFF808080));
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xFF3D3D3D));
    table.setOutlineThickness (0);
    table.getViewport()->setScrollBarsShown (true, false, true, false);

    auto& header = table.getHeader();
    // The column ids start at 1 because JUCE does not allow 0. paintCell subtracts 1 to get the
    // index into the pool's texts, so ids and text order belong together.
    header.addColumn ("File Name", 1, 60, 30, -1);
    header.addColumn ("Size", 2, 50, 30, -1);
    header.addColumn ("References", 3, 50, 30, -1);

    // Comes last, since it refreshes the table, which needs its model and columns by then.
    bindToCurrentPool();
}

template <typename DataType>
ExternalFileTableBase<DataType>::~ExternalFileTableBase()
{
    if (auto* handler = getExpansionHandler())
        handler->removeListener (this);

    // The weak reference is null if the pool was deleted first, and then there is nothing to
    // leave.
    if (auto* p = pool.get())
        p->removeListener (this);

    // headerLaf is declared after the table and so is destroyed before it. The header must let go
    // of it here, or it would point to a dead object.
    table.getHeader().setLookAndFeel (nullptr);
    table.setModel (nullptr);
}

template <typename DataType>
const juce::Identifier& ExternalFileTableBase<DataType>::getTypeId()
{
    if constexpr (std::is_same_v<DataType, juce::ValueTree>)
        return PoolCollection::getPoolTypeName (FileHandlerBase::SampleMaps);
    else if constexpr (std::is_same_v<DataType, juce::AudioBuffer<float>>)
        return PoolCollection::getPoolTypeName (FileHandlerBase::AudioFiles);
    else if constexpr (std::is_same_v<DataType, MidiFileReference>)
        return PoolCollection::getPoolTypeName (FileHandlerBase::MidiFiles);
    else
        return PoolCollection::getPoolTypeName (FileHandlerBase::Images);
}

template <typename DataType>
ExpansionHandler* ExternalFileTableBase<DataType>::getExpansionHandler() const
{
    auto* host = getHost (getParentShell());
    return host != nullptr ? host->getExpansionHandler() : nullptr;
}

template <typename DataType>
void ExternalFileTableBase<DataType>::bindToCurrentPool()
{
    // Leaving the old pool first keeps its events from reaching a table that shows another one.
    if (auto* p = pool.get())
        p->removeListener (this);

    // Cleared up front, so that if a step below finds nothing, the table shows no rows instead of
    // the previous pool's.
    pool = nullptr;
    FileHandlerBase* owner = nullptr;

    if (auto* handler = getExpansionHandler())
        owner = handler->getCurrentExpansion();

    // Reached with no current expansion, and also when there is no expansion handler at all.
    if (owner == nullptr)
        if (auto* host = getHost (getParentShell()))
            owner = host->getProjectFileHandler();

    if (auto* collection = owner != nullptr ? owner->getPoolCollection() : nullptr)
        if (auto* p = collection->template getTypedPool<DataType>())
        {
            pool = p;
            p->addListener (this);
        }

    refresh();
}

template <typename DataType>
void ExternalFileTableBase<DataType>::refresh()
{
    // updateContent makes the table ask for its row count again. The repaint is for the size text,
    // which this component draws itself, outside the table.
    table.updateContent();
    repaint();
}

template <typename DataType>
juce::String ExternalFileTableBase<DataType>::getHeaderText() const
{
    auto* p = getPool();
    const int num = p != nullptr ? p->getNumLoadedFiles() : 0;
    // The figure is in bytes: 3 files with 5242880 bytes read "Size: 3 (5.00 MB)".
    const auto megaBytes = p != nullptr ? (float) p->getTotalSizeFigure() / 1024.0f / 1024.0f : 0.0f;
    return "Size: " + juce::String (num) + " (" + juce::String (megaBytes, 2) + " MB)";
}

template <typename DataType>
void ExternalFileTableBase<DataType>::paint (juce::Graphics& g)
{
    auto* tile = getParentShell();
    auto area = tile != nullptr ? tile->getContentBounds() : getLocalBounds();
    // paint and resized cut the bar off the same way, so the text lines up with the button and
    // stays clear of the table.
    const auto bar = topBarOf (area);

    g.setFont (juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xB2));
    g.drawText (getHeaderText(), bar.withWidth (juce::jmax (0, bar.getWidth())), juce::Justification::left, true);
}

template <typename DataType>
void ExternalFileTableBase<DataType>::resized()
{
    auto* tile = getParentShell();
    auto area = tile != nullptr ? tile->getContentBounds() : getLocalBounds();
    auto bar = topBarOf (area);
    previewButton.setBounds (bar.removeFromRight (juce::jmin (bar.getWidth(), 28)));
    table.setBounds (area);

    auto& header = table.getHeader();
    // The name column takes what the two fixed columns of 50 leave: a width of 400 gives it 300.
    // Below 130 it stays at its minimum of 30, and the columns are then wider than the panel.
    header.setColumnWidth (1, juce::jmax (30, getWidth() - 100));
    header.setColumnWidth (2, 50);
    header.setColumnWidth (3, 50);
}

template <typename DataType>
int ExternalFileTableBase<DataType>::getNumRows()
{
    auto* p = getPool();
    return p != nullptr ? p->getNumLoadedFiles() : 0;
}

template <typename DataType>
void ExternalFileTableBase<DataType>::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    if (row % 2 == 1)
        g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 0x0D));

    // Black at about 27 percent opacity, laid over the stripe, so a selected row is darker and odd
    // rows still differ from even ones.
    if (selected)
        g.fillAll (juce::Colour (0x44000000));
}

template <typename DataType>
void ExternalFileTableBase<DataType>::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    auto* p = getPool();

    if (p == nullptr)
        return;

    const auto texts = p->getTextDataForId (row);

    // A column the pool supplies no text for stays blank.
    if (! juce::isPositiveAndBelow (columnId - 1, texts.size()))
        return;

    g.setFont (font);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xCC));
    g.drawText (texts[columnId - 1], 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

template <typename DataType>
juce::PopupMenu ExternalFileTableBase<DataType>::createRowMenu() const
{
    juce::PopupMenu m;
    // The const_cast is needed because this method is const and JUCE takes a non-const pointer.
    // The menu does not own laf, which belongs to this table.
    m.setLookAndFeel (const_cast<PopupLookAndFeel*> (&laf));
    m.addItem (Properties, "Properties");
    m.addItem (ShowInFileBrowser, "Show in Finder");
    // The menu order differs from the enum order. The ids decide what happens, so items can be
    // moved around freely.
    m.addItem (ReloadFile, "Reload File");
    m.addItem (LoadAllIntoPool, "Load all " + getTypeId().toString() + " into pool");
    return m;
}

template <typename DataType>
void ExternalFileTableBase<DataType>::performMenuAction (int result, int row)
{
    auto* p = getPool();

    // JUCE reports 0 when the menu is dismissed without a choice.
    if (p == nullptr || result == 0)
        return;

    // The menu was open while the pool changed: a row that is gone has nothing to act on.
    if (result != LoadAllIntoPool && p->getReference (row).mode == PoolHelpers::Reference::Invalid)
        return;

    switch (result)
    {
        case Properties: showProperties (row); break;
        case ShowInFileBrowser: p->getReference (row).file.revealToUser(); break;
        case ReloadFile: p->loadFromReference (p->getReference (row), PoolHelpers::ReloadWeak); break;
        case LoadAllIntoPool: p->loadAllFilesFromDirectory(); break;
        default: break;
    }
}

template <typename DataType>
void ExternalFileTableBase<DataType>::cellClicked (int row, int, const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() || getPool() == nullptr)
        return;

    // The callback is made as the menu opens, which is when it notes the entry under the mouse.
    createRowMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(), createRowMenuCallback (row));
}

template <typename DataType>
std::function<void (int)> ExternalFileTableBase<DataType>::createRowMenuCallback (int row)
{
    // The table may be deleted while the menu is open; the pointer is null then and the result is
    // dropped.
    juce::Component::SafePointer<ExternalFileTableBase> safeThis (this);
    auto* p = getPool();
    const auto opened = p != nullptr ? p->getReference (row) : PoolHelpers::Reference();

    return [safeThis, row, opened] (int result) {
        auto* owner = safeThis.getComponent();
        auto* shown = owner != nullptr ? owner->getPool() : nullptr;

        if (shown == nullptr)
            return;

        // Loading the directory concerns no single row, so it works even if the clicked entry is
        // gone.
        if (result == LoadAllIntoPool)
        {
            owner->performMenuAction (result, row);
            return;
        }

        if (opened.mode == PoolHelpers::Reference::Invalid)
            return;

        // The entry's row now, or none once it has left the pool.
        for (int i = 0; i < shown->getNumLoadedFiles(); ++i)
        {
            // Matches by reference, as rows shift: an entry opened at row 5 is found at row 3
            // after two rows above it have left. The search runs in the pool shown now, which may
            // not be the one the menu opened on.
            if (shown->getReference (i) == opened)
            {
                owner->performMenuAction (result, i);
                return;
            }
        }
    };
}

template <typename DataType>
void ExternalFileTableBase<DataType>::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    auto* p = getPool();

    if (p == nullptr)
        return;

    if (const auto ref = p->getReference (row); pointsToData (ref))
        CodeEditorFocusTracker::insertIntoLastActiveEditor (getMainController(), ref.reference);
}

template <typename DataType>
std::unique_ptr<typename ExternalFileTableBase<DataType>::PreviewComponent>
ExternalFileTableBase<DataType>::createPreviewComponent (int row) const
{
    auto* p = getPool();
    const auto ref = p != nullptr ? p->getReference (row) : PoolHelpers::Reference();
    auto weak = p != nullptr ? p->getWeakEntryPtr (ref) : typename Pool::ManagedEntryPtr();

    // The component gets a bare pointer but keeps it as a weak reference, so an open page does not
    // hold the entry in the pool.
    if (auto* e = weak.get())
        return std::make_unique<PreviewComponent> (e, PoolTableHelpers::createInformationPage (ref, e->additionalData));

    return std::make_unique<PreviewComponent> (nullptr, juce::String());
}

template <typename DataType>
void ExternalFileTableBase<DataType>::showProperties (int row)
{
    auto* viewport = table.getViewport();
    const auto rowHeight = table.getRowHeight();
    // The row's place on screen, with the scroll offset taken off: row 10 at a height of 22,
    // scrolled by 100, lies 120 below the top of the viewport.
    const auto topLeft = table.getScreenPosition() + viewport->getPosition()
                         + juce::Point<int> (0, row * rowHeight - viewport->getViewPositionY());
    const juce::Rectangle<int> target (topLeft.x, topLeft.y, viewport->getViewedComponent()->getWidth(), rowHeight);

    // Without a parent component the box takes the target in screen coordinates. It owns the page
    // and deletes it when it closes.
    juce::CallOutBox::launchAsynchronously (createPreviewComponent (row), target, nullptr);
}

template <typename DataType>
juce::var ExternalFileTableBase<DataType>::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    auto* p = getPool();

    if (p == nullptr || rows.isEmpty())
        return {};

    // A drag carries one reference, that of the first selected row, even if more are selected. The
    // empty value returned above keeps JUCE from starting a drag.
    return p->getReference (rows[0]).toVar();
}

template <typename DataType>
juce::Image ExternalFileTableBase<DataType>::createDragImage (int row) const
{
    auto* p = getPool();
    const auto ref = p != nullptr ? p->getReference (row) : PoolHelpers::Reference();

    if (! pointsToData (ref))
        return createMissingImagePlaceholder (dragWidth, 128);

    auto weak = p->getWeakEntryPtr (ref);
    // A valid reference whose entry is not in the pool passes null and gets the placeholder of 256
    // x 150, while the one above is 256 x 128.
    return PoolTableHelpers::getPreviewImage (weak ? weak.getData() : nullptr, dragWidth);
}

template <typename DataType>
juce::ScaledImage ExternalFileTableBase<DataType>::CustomSnapshotTableListBox::createSnapshotOfRows (const juce::SparseSet<int>&,
                                                                                                     int& x, int& y)
{
    // JUCE reads x and y as the picture's position relative to the list, so it has a fixed offset
    // whichever row is dragged.
    x = dragWidth;
    y = 128;

    // The rows passed in are not used; the selection decides, with row 0 standing in when nothing
    // is selected.
    const auto chosen = getSelectedRows();
    return juce::ScaledImage (parent.createDragImage (chosen.isEmpty() ? 0 : chosen[0]), 1.0);
}

// The member functions are defined in this file, so a type needs its instantiation here and its
// extern declaration in the header. A further type also needs a getPreviewImage overload and a
// branch in getTypeId, whose last else would otherwise report it as images.
template class ExternalFileTableBase<juce::ValueTree>;
template class ExternalFileTableBase<juce::AudioBuffer<float>>;
template class ExternalFileTableBase<MidiFileReference>;
template class ExternalFileTableBase<juce::Image>;
} // namespace norvo
