/*
 * Checks the tables that list a project's pooled audio files, images and sample maps, together
 * with their previews. The fixture opens a table as the panel of a floating tile, on a controller
 * whose project lives in a temporary folder. Tests write files there, load them into the pool and
 * compare rows, header, menus and drags with it. The table hears of pool changes through the
 * message loop, so tests run it for a moment before they count rows. Preview images and
 * information pages are also checked directly, without a tile.
 */
#include "engine/resources/Expansion.h"
#include "engine/resources/ExpansionKeys.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "panels/FloatingTile.h"
#include "panels/PoolTables.h"
#include "ui/toolkit/widgets/TextInsertionTarget.h"
#include "panels/tests/PanelTestSupport.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// An instance whose project lives in a fresh folder, with a pool table in its tile.
struct ProjectController : public MessageCountingController
{
    // Replaces the base's null handler, so the tables find the pools of a real project folder.
    FileHandlerBase* getProjectFileHandler() override { return &project; }

    // createTempFile picks an unused name without creating anything. The root stands before the
    // project, which is constructed from it.
    juce::File root { juce::File::createTempFile ("pool-table") };
    brindle::test::TestFileHandler project { *this, root };
};

// The same with expansions below the project folder.
struct ExpansionController : public ProjectController
{
    // The handler is told which class to create before a scan can find an expansion.
    ExpansionController() { expansions.setExpansionType<Expansion>(); }

    ExpansionHandler* getExpansionHandler() override { return &expansions; }
    bool areExpansionsEnabled() const override { return true; }

    ExpansionHandler expansions { *this, *this };
};

struct PoolTableFixture : public ::testing::Test
{
    // The files go while the tile and the controller still exist. Then the members follow in
    // reverse order, so the tile is gone before the controller it points to.
    ~PoolTableFixture() override { mc.root.deleteRecursively(); }

    template <typename Table>
    Table& show (const juce::String& type)
    {
        // Replaces the tile of an earlier call, and the table returned by that call goes with it.
        // A test that shows a second table must not use the first reference again.
        tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse ("{\"Type\":\"" + type + "\"}"));
        tile->setBounds (0, 0, 400, 300);
        auto* table = dynamic_cast<Table*> (tile->getCurrentFloatingPanel());
        EXPECT_NE (table, nullptr);
        return *table;
    }

    juce::File folder (FileHandlerBase::SubDirectoryType type) { return mc.project.getSubDirectory (type); }

    ProjectController mc;
    std::unique_ptr<FloatingTile> tile;
};

// A code editor as the panels see one: it takes the focus and keeps what is inserted.
struct TypedInto : public juce::Component, public TextInsertionTarget
{
    // Without this the component refuses the focus, and grabKeyboardFocus would have no effect on
    // it.
    TypedInto() { setWantsKeyboardFocus (true); }
    // Appends instead of replacing, so an unwanted second insertion shows up as a doubled text.
    void insertText (const juce::String& text) override { typed << text; }
    juce::String typed;
};

// Gives every sample one key of its own over the full velocity range: three samples sit on keys 0,
// 1 and 2. The map's ID is the file's name without its extension.
void writeSampleMap (const juce::File& file, int numSamples)
{
    juce::XmlElement map ("samplemap");
    map.setAttribute ("ID", file.getFileNameWithoutExtension());

    for (int i = 0; i < numSamples; ++i)
    {
        auto* s = map.createNewChildElement ("sample");
        s->setAttribute ("FileName", "s" + juce::String (i) + ".wav");
        s->setAttribute ("LoKey", i);
        s->setAttribute ("HiKey", i);
        s->setAttribute ("LoVel", 0);
        s->setAttribute ("HiVel", 127);
    }

    ASSERT_TRUE (map.writeTo (file));
}
} // namespace

TEST_F (PoolTableFixture, AFolderLoadedThroughTheMenuFillsTheRowsAndTheHeader)
{
    auto& table = show<AudioFilePoolTable> ("AudioFilePool");
    EXPECT_EQ (table.getPool(), &mc.project.getPoolCollection()->getAudioSampleBufferPool());
    EXPECT_EQ (table.getHeaderText(), "Size: 0 (0.00 MB)");
    EXPECT_EQ (table.getTable().getNumRows(), 0);

    // Two mono files of 512 kB each.
    brindle::test::writeWav (folder (FileHandlerBase::AudioFiles).getChildFile ("a.wav"), 131072);
    // 131072 mono samples of 4 bytes are 524288 bytes, or 512 kB; two such files give the 1.00 MB
    // in the header.
    brindle::test::writeWav (folder (FileHandlerBase::AudioFiles).getChildFile ("b.wav"), 131072);
    table.performMenuAction (AudioFilePoolTable::LoadAllIntoPool, 0);
    // The pool's change reaches the list on the message thread, so the rows are not up to date
    // before this.
    brindle::test::runMessageLoopFor (30);

    EXPECT_EQ (table.getTable().getNumRows(), 2);
    EXPECT_EQ (table.getHeaderText(), "Size: 2 (1.00 MB)");
    EXPECT_EQ (table.getPool()->getTextDataForId (0)[1], "512.0 kB");

    // A menu chosen on a row that went away meanwhile does nothing.
    table.performMenuAction (AudioFilePoolTable::ReloadFile, 7);
    table.performMenuAction (AudioFilePoolTable::Properties, 7);
    EXPECT_EQ (table.getPool()->getNumLoadedFiles(), 2);
}

// The row menu stays open while the pool changes: its choice belongs to the entry the row showed
// when it opened, not to whatever that row number names by then.
TEST_F (PoolTableFixture, ARowMenuActsOnTheEntryItOpenedOnAfterThePoolChanged)
{
    const auto a = folder (FileHandlerBase::AudioFiles).getChildFile ("a.wav");
    const auto b = folder (FileHandlerBase::AudioFiles).getChildFile ("b.wav");
    brindle::test::writeWav (a, 131072);
    brindle::test::writeWav (b, 131072);

    auto& table = show<AudioFilePoolTable> ("AudioFilePool");
    auto* pool = table.getPool();
    pool->loadAllFilesFromDirectory();
    ASSERT_EQ (pool->getNumLoadedFiles(), 2);
    // The order in which a folder is loaded is not relied on, so the two references are told apart
    // by their file.
    const auto first = pool->getReference (0), second = pool->getReference (1);
    const auto refA = first.file == a ? first : second;
    const auto refB = first.file == a ? second : first;

    // Looks an entry up by its reference, since its row changes during the test. Column 1 holds
    // the size, which tells whether the entry was read again.
    const auto sizeOf = [pool] (const PoolHelpers::Reference& ref) {
        for (int i = 0; i < pool->getNumLoadedFiles(); ++i)
            if (pool->getReference (i) == ref)
                return pool->getTextDataForId (i)[1];

        return juce::String ("(gone)");
    };

    struct Case
    {
        const char* what;
        bool keepA; // whether the entry the menu opened on is still in the pool
        const char* sizeOfAAfter;
    };

    const Case cases[] = { { "the entry left the pool and its row now shows another", false, "(gone)" },
                           { "the entry moved to another row", true, "16.0 kB" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Restores the long files, because the row before left short ones on disk.
        brindle::test::writeWav (a, 131072);
        brindle::test::writeWav (b, 131072);
        pool->clearData();
        // Loading a first puts it on row 0, the row the menu is opened on.
        pool->loadFromReference (refA, PoolHelpers::FindOrLoadStrong);
        pool->loadFromReference (refB, PoolHelpers::FindOrLoadStrong);
        ASSERT_EQ (pool->getReference (0), refA);

        // The callback is made while row 0 shows a, and has to stay bound to that entry. From here
        // on row 0 will come to mean b.
        auto chooseOnRowOfA = table.createRowMenuCallback (0);

        // While the menu is open: a leaves (or comes back after b), and both files are written anew.
        pool->clearData();
        pool->loadFromReference (refB, PoolHelpers::FindOrLoadStrong);

        if (c.keepA)
            pool->loadFromReference (refA, PoolHelpers::FindOrLoadStrong);

        ASSERT_EQ (pool->getReference (0), refB);
        // 4096 samples of 4 bytes are 16.0 kB. The pool still holds what it read at 512.0 kB, so a
        // size of 16.0 kB marks the entry that was reloaded.
        brindle::test::writeWav (a, 4096);
        brindle::test::writeWav (b, 4096);
        chooseOnRowOfA (AudioFilePoolTable::ReloadFile);
        brindle::test::runMessageLoopFor (30);

        // b sits on row 0 now, so a menu that went by row number would have brought it down to
        // 16.0 kB.
        EXPECT_EQ (sizeOf (refB), "512.0 kB") << "b was reloaded from the menu of a's row";
        // In the first case a is not in the pool and must not be brought back by the choice. In
        // the second it sits on row 1 and is the one reloaded.
        EXPECT_EQ (sizeOf (refA), c.sizeOfAAfter);
    }
}

// For sample maps the pool's total is a number of samples: 3 + 5 = 8. The megabytes in the header
// stay at 0.00.
TEST_F (PoolTableFixture, ASampleMapCountsItsSamplesNotBytes)
{
    writeSampleMap (folder (FileHandlerBase::SampleMaps).getChildFile ("three.xml"), 3);
    writeSampleMap (folder (FileHandlerBase::SampleMaps).getChildFile ("five.xml"), 5);

    auto& table = show<SampleMapPoolTable> ("SampleMapPool");
    table.getPool()->loadAllFilesFromDirectory();
    EXPECT_EQ (table.getHeaderText(), "Size: 2 (0.00 MB)");
    EXPECT_EQ (table.getPool()->getTotalSizeFigure(), 8);
}

TEST_F (PoolTableFixture, TheMenuNamesTheTableAndThePreviewButtonSitsInTheBar)
{
    auto& table = show<ImagePoolTable> ("ImagePool");
    juce::StringArray items;

    // Kept in a variable because the iterator below refers to the menu and does not own it.
    const auto menu = table.createRowMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().text);

    EXPECT_EQ (items.joinIntoString ("|"), "Properties|Show in Finder|Reload File|Load all ImagePool into pool");

    auto& preview = table.getPreviewButton();
    EXPECT_EQ (preview.getName(), "Preview");
    EXPECT_TRUE (preview.isVisible());
    EXPECT_EQ (preview.getParentComponent(), &table);
    const auto content = tile->getContentBounds();
    // The button is 28 wide and 24 high, 4 pixels in from the top and right of the content. With a
    // right edge at 400 it would start at 400 - 4 - 28 = 368.
    EXPECT_EQ (preview.getBounds(), juce::Rectangle<int> (content.getRight() - 4 - 28, content.getY() + 4, 28, 24));

    PoolTableHelpers::Factory icons;
    EXPECT_EQ (icons.getId(), "Pool Table Icons");
    // Found despite the capital letter, although the registered id is "preview". An unknown name
    // gives an empty path.
    EXPECT_FALSE (icons.createPath ("Preview").isEmpty());
    EXPECT_FALSE (icons.createPath ("reload").isEmpty());
    EXPECT_TRUE (icons.createPath ("other").isEmpty());
    EXPECT_EQ (icons.getRegisteredIds(), juce::StringArray ({ "preview", "reload" }));
}

// A double click inserts the row's reference into the code editor of the window that last had
// the focus; without one, or for a reference to a deleted file, nothing happens.
TEST_F (PoolTableFixture, ADoubleClickInsertsTheReferenceIntoTheFocusedCodeEditor)
{
    const auto file = folder (FileHandlerBase::AudioFiles).getChildFile ("hit.wav");
    brindle::test::writeWav (file, 441);

    auto& table = show<AudioFilePoolTable> ("AudioFilePool");
    table.getPool()->loadAllFilesFromDirectory();
    brindle::test::runMessageLoopFor (30);
    ASSERT_EQ (table.getTable().getNumRows(), 1);
    const auto reference = table.getPool()->getReference (0).reference;
    const auto now = juce::Time::getCurrentTime();
    // A hand-made event with a click count of 2, since no real mouse is involved.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &table,
                                  &table, now, {}, now, 2, false);

    table.cellDoubleClicked (0, 1, click);
    EXPECT_EQ (mc.getLastActiveCodeEditor(), nullptr);

    // Keyboard focus needs a window, so the tile and the other editor both go on the desktop.
    tile->addToDesktop (0);
    tile->setVisible (true);
    TypedInto elsewhere, inWindow;
    elsewhere.setBounds (0, 0, 200, 100);
    elsewhere.addToDesktop (0);
    elsewhere.setVisible (true);
    inWindow.setBounds (0, 100, 200, 100);
    tile->addAndMakeVisible (inWindow);

    // An editor in another window is not this window's.
    // The desktop tells of focus changes later, on the message thread.
    elsewhere.grabKeyboardFocus();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return elsewhere.hasKeyboardFocus (false); }));
    // The focus has moved already, but word of it reaches the controller later. Without this pause
    // the null below could merely mean "not told yet".
    brindle::test::runMessageLoopFor (30);
    EXPECT_EQ (mc.getLastActiveCodeEditor(), nullptr);

    inWindow.grabKeyboardFocus();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.getLastActiveCodeEditor() == &inWindow; }));
    // Moves the focus from the editor to the table, as a real double click does. The controller
    // has to keep the editor as the last active one all the same.
    table.getTable().grabKeyboardFocus();
    brindle::test::runMessageLoopFor (30);
    table.cellDoubleClicked (0, 1, click);
    EXPECT_EQ (inWindow.typed, reference);

    ASSERT_TRUE (file.deleteFile());
    table.cellDoubleClicked (0, 1, click);
    // Unchanged after the second double click; an insertion would have left the reference in there
    // twice.
    EXPECT_EQ (inWindow.typed, reference);

    // The editor is a local and the tile a member of the fixture, so the child is taken out before
    // it is destroyed.
    tile->removeChildComponent (&inWindow);
    tile->removeFromDesktop();
}

TEST_F (PoolTableFixture, ADraggedRowCarriesItsReferenceAndPreviewsTheFile)
{
    const auto file = folder (FileHandlerBase::AudioFiles).getChildFile ("hit.wav");
    brindle::test::writeWav (file, 4410, 44100.0, 2);

    auto& table = show<AudioFilePoolTable> ("AudioFilePool");
    table.getPool()->loadAllFilesFromDirectory();
    brindle::test::runMessageLoopFor (30); // the pool's event brings the row into the list
    ASSERT_EQ (table.getTable().getNumRows(), 1);
    table.getTable().selectRow (0);
    ASSERT_EQ (table.getTable().getSelectedRow(), 0);

    const auto description = table.getDragSourceDescription (table.getTable().getSelectedRows());
    // The description has to carry enough to rebuild an equal reference, as a drop target would do
    // from the dragged value alone.
    const PoolHelpers::Reference back (description);
    EXPECT_EQ (back, table.getPool()->getReference (0));
    EXPECT_EQ (description["File"].toString(), file.getFullPathName());
    EXPECT_EQ (description["Reference"].toString(), table.getPool()->getReference (0).reference);

    int x = 0, y = 0;
    const auto image = table.getTable().createSnapshotOfRows (table.getTable().getSelectedRows(), x, y).getImage();
    // The offset handed back through x and y is 256 across and 128 down, while the image itself is
    // 256 x 150.
    EXPECT_EQ (x, 256);
    EXPECT_EQ (y, 128);
    EXPECT_EQ (image.getWidth(), 256);
    EXPECT_EQ (image.getHeight(), 150);

    // A deleted file gives the "Missing" placeholder; the drag still names the reference.
    ASSERT_TRUE (file.deleteFile());
    const auto missing = table.getTable().createSnapshotOfRows (table.getTable().getSelectedRows(), x, y).getImage();
    EXPECT_EQ (missing.getBounds(), juce::Rectangle<int> (0, 0, 256, 128));
    // Opaque black at the corner and mid grey at (5, 5): the placeholder has a dark edge around a
    // grey area.
    EXPECT_EQ (missing.getPixelAt (0, 0).getARGB(), 0xff000000u);
    EXPECT_EQ (missing.getPixelAt (5, 5).getARGB(), 0xff808080u);
    EXPECT_EQ (PoolHelpers::Reference (table.getDragSourceDescription (table.getTable().getSelectedRows())), back);

    // Nothing selected, or no row: no drag.
    EXPECT_TRUE (table.getDragSourceDescription ({}).isVoid());
}

// Two limits meet here, the width handed in and a height of 500, and very tall images are cut
// instead of scaled.
TEST (PoolPreviewTest, ImagesAreScaledOrClippedToTheirPreview)
{
    struct Case
    {
        int w, h, expectedW, expectedH;
    };

    // 100 x 1000 is halved to get down to 500. 100 x 2000 keeps its width and shows 200 rows,
    // twice that width. 1024 x 512 is divided by 4 to fit 256.
    const Case cases[] = {
        { 100, 1000, 50, 500 },  // at most 500 high
        { 100, 2000, 100, 200 }, // a strip of frames shows its top
        { 1024, 512, 256, 128 }, // wider than the drag
        { 80, 40, 80, 40 },      // small ones keep their size
    };

    for (const auto& c : cases)
    {
        const juce::Image source (juce::Image::ARGB, c.w, c.h, true);
        const auto preview = PoolTableHelpers::getPreviewImage (&source, 256);
        EXPECT_EQ (preview.getWidth(), c.expectedW) << c.w << " x " << c.h;
        EXPECT_EQ (preview.getHeight(), c.expectedH) << c.w << " x " << c.h;
    }

    // The cast picks the image version of the function, as a bare nullptr would not say which one
    // is meant. No image still gives a picture of the full preview size.
    const auto none = PoolTableHelpers::getPreviewImage (static_cast<const juce::Image*> (nullptr), 256);
    EXPECT_EQ (none.getBounds(), juce::Rectangle<int> (0, 0, 256, 150));
}

TEST (PoolPreviewTest, SampleZonesFillTheirKeysAndVelocities)
{
    const auto zone = [] (int loKey, int hiKey, int loVel, int hiVel) {
        juce::ValueTree s ("sample");
        s.setProperty (SampleKeys::LoKey, loKey, nullptr);
        s.setProperty (SampleKeys::HiKey, hiKey, nullptr);
        s.setProperty (SampleKeys::LoVel, loVel, nullptr);
        s.setProperty (SampleKeys::HiVel, hiVel, nullptr);
        return s;
    };

    juce::ValueTree full ("samplemap");
    // Velocities run upwards while y runs down: the top edge is 128 - 127 = 1 and the height 127 -
    // 1 = 126, so the zone ends at y = 127.
    full.appendChild (zone (0, 127, 1, 127), nullptr);
    const auto image = PoolTableHelpers::getPreviewImage (&full, 256);
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 256, 128));

    // The zone covers (0, 1, 256, 126): inside it the outline and the fill add up.
    const auto outlineOnly = image.getPixelAt (100, 127).getAlpha();
    EXPECT_GT (image.getPixelAt (100, 60).getAlpha(), 0);
    // On the top edge the outline lies over the fill, so the pixel is more opaque than one in the
    // middle, which has the fill alone.
    EXPECT_GT (image.getPixelAt (100, 1).getAlpha(), image.getPixelAt (100, 60).getAlpha());
    EXPECT_GT (outlineOnly, 0);

    // One key is two pixels wide at 256.
    juce::ValueTree one ("samplemap");
    // 256 pixels for 128 keys make 2 per key, so key 64 starts at 128 and takes columns 128 and
    // 129. Its neighbours 127 and 130 have to stay empty.
    one.appendChild (zone (64, 64, 0, 127), nullptr);
    const auto narrow = PoolTableHelpers::getPreviewImage (&one, 256);
    EXPECT_GT (narrow.getPixelAt (128, 60).getAlpha(), 0);
    EXPECT_GT (narrow.getPixelAt (129, 60).getAlpha(), 0);
    EXPECT_EQ (narrow.getPixelAt (130, 60).getAlpha(), 0);
    EXPECT_EQ (narrow.getPixelAt (127, 60).getAlpha(), 0);
}

TEST (PoolPreviewTest, TheInformationPageNamesTheFileAndItsMetadata)
{
    PoolHelpers::Reference fileRef;
    fileRef.mode = PoolHelpers::Reference::AbsoluteFile;
    fileRef.file = juce::File ("/tmp/a.png");
    fileRef.reference = "/tmp/a.png";
    fileRef.hashCode = -42;

    // Metadata that is no object leaves its section out. The two spaces before each line end are
    // Markdown's hard line break and belong to the expected text.
    const auto plain = PoolTableHelpers::createInformationPage (fileRef, juce::var ("not an object"));
    EXPECT_EQ (plain, "### File  \n**File:** /tmp/a.png  \n**Reference:** `/tmp/a.png`  \n**Hashcode:** -42  \n"
                      "### Preview  \n![preview](/images/preview)  \n");

    auto embedded = fileRef;
    embedded.mode = PoolHelpers::Reference::Embedded;
    auto* meta = new juce::DynamicObject();
    meta->setProperty ("Size", "10 x 20");
    // The var takes a share in the reference-counted object, so meta needs no delete.
    const auto page = PoolTableHelpers::createInformationPage (embedded, juce::var (meta));
    EXPECT_TRUE (page.contains ("**File:** Embedded  \n"));
    EXPECT_TRUE (page.contains ("### Metadata  \n**Size**: 10 x 20  \n### Preview"));
}

TEST_F (PoolTableFixture, ThePropertiesPageShowsTheEntryOrNothing)
{
    brindle::test::writeWav (folder (FileHandlerBase::AudioFiles).getChildFile ("hit.wav"), 4410);
    auto& table = show<AudioFilePoolTable> ("AudioFilePool");
    table.getPool()->loadAllFilesFromDirectory();

    const auto page = table.createPreviewComponent (0);
    EXPECT_TRUE (page->getPageText().startsWith ("### File"));
    EXPECT_EQ (page->getWidth(), 256);
    // Higher than the 150 pixels of the picture, because the text needs room above it.
    EXPECT_GT (page->getHeight(), 150);

    // The pool drops the entry while the page is open: the text stays, the picture goes.
    const auto withPicture = page->createComponentSnapshot (page->getLocalBounds());
    table.getPool()->clearData();
    const auto withoutPicture = page->createComponentSnapshot (page->getLocalBounds());
    // Counts the painted pixels in the picture's area at the foot of the page: 150 rows that end
    // 10 above the bottom, and columns 10 to 245 of the 256.
    const auto paintedInPicture = [&page] (const juce::Image& img) {
        int n = 0;

        for (int y = page->getHeight() - 160; y < page->getHeight() - 10; ++y)
            for (int x = 10; x < 246; ++x)
                n += img.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return n;
    };
    EXPECT_GT (paintedInPicture (withPicture), 0);
    EXPECT_EQ (paintedInPicture (withoutPicture), 0);

    // The pool holds one entry, so row 5 names none and gives an empty page of 256 x 20.
    const auto none = table.createPreviewComponent (5);
    EXPECT_EQ (none->getPageText(), "");
    EXPECT_EQ (none->getBounds(), juce::Rectangle<int> (0, 0, 256, 20));
}
// A table that is already open has to change to the pool of the expansion made current, and back
// to the project's pool when there is none.
TEST (PoolTableExpansionTest, TheTableFollowsTheCurrentExpansion)
{
    ExpansionController mc;
    const auto folder = mc.expansions.getExpansionFolder().getChildFile ("alpha");
    folder.createDirectory();
    // The scan is meant to find this folder as an expansion, so the info file with its name is
    // written first.
    folder.getChildFile (ExpansionKeys::infoFileName).replaceWithText ("<ExpansionInfo Name=\"alpha\"/>");
    ASSERT_TRUE (mc.expansions.scanForExpansions());
    auto* alpha = mc.expansions.getListedExpansions()[0];

    {
        // The tile lives in a block of its own, so it is gone before the project folder is
        // deleted.
        FloatingTile tile (&mc, nullptr, juce::JSON::parse (R"({"Type":"ImagePool"})"));
        auto* table = dynamic_cast<ImagePoolTable*> (tile.getCurrentFloatingPanel());
        ASSERT_NE (table, nullptr);
        auto* projectPool = &mc.project.getPoolCollection()->getImagePool();
        EXPECT_EQ (table->getPool(), projectPool);

        // With a synchronous notification the table has changed its pool by the time the call
        // returns, so no message loop is needed.
        mc.expansions.setCurrentExpansion (alpha, juce::sendNotificationSync);
        ASSERT_NE (alpha->getPoolCollection(), nullptr);
        EXPECT_EQ (table->getPool(), &alpha->getPoolCollection()->getImagePool());

        mc.expansions.setCurrentExpansion (nullptr, juce::sendNotificationSync);
        EXPECT_EQ (table->getPool(), projectPool);
    }

    // This test does not use the fixture, so it removes the project folder itself.
    mc.root.deleteRecursively();
}
} // namespace norvo::test
