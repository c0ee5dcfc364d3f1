/*
 * Runs the documentation dialog's cache update and HTML export against a small repository written
 * for each test, and checks the files that result. The fixture writes the pages and indexes them;
 * a test then picks an action, a base URL and a target, starts the dialog's worker, turns the
 * message loop until the run ends and reads back the files and the dialog's state. The target is a
 * fixture field, read at the start of a run, so a test sets it beforehand. Tests with pictures of
 * their own let the update write a cache and then replace its image file.
 */
#include "codec/zstd/ZCompressor.h"
#include "tests/support/MessageLoop.h"
#include "ui/docs/database/DocumentationIds.h"
#include "ui/docs/tests/DocsTestSupport.h"
#include "ui/docs/updater/DocUpdater.h"

#include <gtest/gtest.h>

#include <map>

namespace norvo
{
namespace
{
// A repository with pages and an HTML template; the cache and the export go below its folder.
class DocExportTest : public ::testing::Test
{
protected:
    DocExportTest()
    {
        docs.write ("Readme.md", "---\nkeywords: Docs\n---\n# Docs\n");
        docs.write ("Guide/README.md", "---\nkeywords: Guide\n---\n# Guide\n![pic](/images/pic.png)\n");
        docs.write ("Guide/Setup.md", "---\nkeywords: Setup\n---\n## Setup\n");
        docs.write ("template/header.html", "<head><base href=\"{BASE_URL}\"/></head>");
        docs.write ("template/footer.html", "</body>");
        holder.setDatabase (std::make_unique<MarkdownDataBase>());
        EXPECT_TRUE (holder.rebuildDatabase().wasOk());
    }

    // The choices as the user makes them in the dialog; the target is typed into its field.
    static void choose (DocUpdater& u, int action, const juce::String& baseUrl, const juce::String& target)
    {
        u.getComboBoxComponent ("action")->setSelectedItemIndex (action, juce::sendNotificationSync);
        u.getTextEditor ("baseURL")->setText (baseUrl);

        // The target field is found by its name among the dialog's children, and the text goes
        // into the combo box inside it. It is typed as raw text because a juce::File stands for a
        // full path and could not carry the relative target of the bad input cases. If no child
        // has that name, nothing is typed.
        for (auto* c : u.getChildren())
            if (auto* f = dynamic_cast<juce::FilenameComponent*> (c); f != nullptr && f->getName() == "Target directory")
                for (auto* field : f->getChildren())
                    if (auto* box = dynamic_cast<juce::ComboBox*> (field))
                        box->setText (target, juce::dontSendNotification);
    }

    // Returns while the worker may still be running, so a test can touch the dialog in the middle
    // of a run. The dialog must not outlive the fixture, because the callback writes to its flag.
    std::unique_ptr<DocUpdater> startAction (int action, const juce::String& baseUrl = {})
    {
        auto u = std::make_unique<DocUpdater> (holder, false, true);
        u->destroyWhenFinished = false;
        choose (*u, action, baseUrl, target);
        done = false;
        u->finishCallback = [this] { done = true; };
        u->runThread();
        return u;
    }

    // Either sign ends the wait: the callback, or a worker that no longer runs. A run that ends
    // without the callback thus does not use up the whole 8 seconds.
    void waitUntilDone (DocUpdater& u)
    {
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([this, &u] { return done || ! u.isWorkerRunning(); }, 8000));
        // The worker can be gone before its last messages are handled, so the loop turns a little
        // longer before the dialog is read.
        brindle::test::runMessageLoopFor (50);
    }

    std::unique_ptr<DocUpdater> runAction (int action, const juce::String& baseUrl = {})
    {
        auto u = startAction (action, baseUrl);
        waitUntilDone (*u);
        return u;
    }

    juce::String status (DocUpdater& u) { return u.getTextEditorContents ("state"); }

    // The order of these fields matters: the holder and the export folder are built from docs, and
    // the target from the export folder. They are destroyed in reverse, so the holder is gone
    // before docs.
    test::DocFolder docs { "export" };
    test::FolderHolder holder { docs.root };
    const juce::File exportFolder = docs.base.getChildFile ("html");
    juce::String target = exportFolder.getFullPathName();
    bool done = false;
};

TEST_F (DocExportTest, RebuildingTheLocalCacheWritesBothFilesBeforeItSaysSo)
{
    const auto u = runAction (DocUpdater::UpdateLocalCache);

    const auto cache = holder.getCachedDocumentationFolder();
    juce::ValueTree content, images;
    ASSERT_TRUE (DatabaseCrawler::readDataFile (cache.getChildFile ("content.dat"), content).wasOk());
    ASSERT_TRUE (DatabaseCrawler::readDataFile (cache.getChildFile ("images.dat"), images).wasOk());
    EXPECT_GT (content.getNumChildren(), 0);
    EXPECT_EQ (u->lastMessageTitle, "Cache was updated");
    EXPECT_TRUE (holder.isForcingCachedDatabase());
}

TEST_F (DocExportTest, TheCacheHoldsAPageWrittenSinceTheLastBuild)
{
    // The update rebuilds the index on its worker and crawls what that rebuild found.
    docs.write ("Guide/Tuning.md", "---\nkeywords: Tuning\n---\n# Tuning\nTurn the knob\n");
    runAction (DocUpdater::UpdateLocalCache);

    juce::ValueTree content;
    ASSERT_TRUE (DatabaseCrawler::readDataFile (holder.getCachedDocumentationFolder().getChildFile ("content.dat"), content).wasOk());

    // Searches depth first and returns the first match, or an invalid tree if there is none. It is
    // a std::function because it calls itself, and it holds itself by reference, so a copy must
    // not be used after this test.
    std::function<juce::ValueTree (const juce::ValueTree&)> find = [&find] (const juce::ValueTree& v) {
        if (v[DocumentationIds::URL].toString() == "/guide/tuning")
            return v;

        for (const auto& c : v)
            if (auto found = find (c); found.isValid())
                return found;

        return juce::ValueTree();
    };

    const auto page = find (content);
    ASSERT_TRUE (page.isValid()) << content.toXmlString();
    EXPECT_TRUE (page[DocumentationIds::Content].toString().contains ("Turn the knob"));
}

TEST_F (DocExportTest, TheExportFillsTheTemplateAndWritesTheDumps)
{
    runAction (DocUpdater::UpdateLocalCache);
    const auto u = runAction (DocUpdater::CreateHtml);

    // An empty base URL is the export folder's own file URL.
    const auto header = exportFolder.getChildFile ("template/header.html").loadFileAsString();
    EXPECT_EQ (header, "<head><base href=\"" + juce::URL (exportFolder).toString (false) + "/\"/></head>");
    EXPECT_TRUE (header.contains ("file:///")) << header;
    EXPECT_FALSE (header.contains ("file:////")) << header;

    const auto toc = exportFolder.getChildFile ("template/scripts/toc.json").loadFileAsString();
    // The table of contents is a script that assigns an object, so the prefix and the closing
    // semicolon are cut off before parsing. Cutting at the last semicolon leaves those inside
    // titles alone.
    ASSERT_TRUE (toc.startsWith ("var rootDb = ")) << toc;
    EXPECT_TRUE (juce::JSON::parse (toc.fromFirstOccurrenceOf ("var rootDb = ", false, false).upToLastOccurrenceOf (";", false, false)).isObject());

    const auto search = juce::JSON::parse (exportFolder.getChildFile ("template/scripts/search.json"));
    ASSERT_TRUE (search.isArray());
    juce::StringArray keys;

    for (const auto& entry : *search.getArray())
        keys.add (entry["key"].toString());

    EXPECT_TRUE (keys.contains ("Guide: Setup")) << keys.joinIntoString (", ");
}

// The export may be pointed at the documentation's own folder: its pages and its template stay
// the author's, so the next export works as the first did.
TEST_F (DocExportTest, AnExportIntoTheDocumentationsOwnFolderKeepsItsPagesAndTemplate)
{
    for (const bool intoTheSources : { false, true })
    {
        SCOPED_TRACE (intoTheSources ? "into the sources" : "into a folder of its own");
        const auto folder = intoTheSources ? docs.root : exportFolder;
        target = folder.getFullPathName();

        std::map<juce::String, juce::String> sources;

        for (const auto& f : docs.root.findChildFiles (juce::File::findFiles, true, "*.md;header.html;footer.html"))
            sources[f.getFullPathName()] = f.loadFileAsString();

        runAction (DocUpdater::UpdateLocalCache);

        // Two runs are needed to notice a header filled in place: the first would replace
        // {BASE_URL} in the source itself, and the second would then stop with the message about
        // the missing wildcard.
        for (int run = 0; run < 2; ++run)
        {
            const auto u = runAction (DocUpdater::CreateHtml, "https://docs.example/");
            EXPECT_FALSE (status (*u).contains ("wildcard")) << status (*u);
            EXPECT_TRUE (folder.getChildFile ("guide/setup.html").loadFileAsString().startsWith ("<head><base href=\"https://docs.example/\"/></head>"))
                << run;
        }

        for (const auto& [path, text] : sources)
            EXPECT_EQ (juce::File (path).loadFileAsString(), text) << path;
    }
}

// A run has to work with the choices made before it started. Action, base URL and target are all
// changed while the worker may still be busy, so a value that is read late shows up in one of the
// checks.
TEST_F (DocExportTest, TheExportKeepsTheChoicesItStartedWithWhileTheDialogIsEdited)
{
    const auto elsewhere = docs.base.getChildFile ("elsewhere");

    // The dialog stays editable while its worker runs: the user picks again at once.
    const auto u = startAction (DocUpdater::CreateHtml, "https://first.example/");
    choose (*u, DocUpdater::UpdateLocalCache, "https://second.example/", elsewhere.getFullPathName());
    waitUntilDone (*u);

    EXPECT_EQ (exportFolder.getChildFile ("template/header.html").loadFileAsString(), "<head><base href=\"https://first.example/\"/></head>");
    EXPECT_FALSE (elsewhere.exists());
    EXPECT_TRUE (u->lastMessageTitle.isEmpty()) << "an export ends without the cache's message";
    EXPECT_FALSE (holder.isForcingCachedDatabase());
}

// Each case has one thing wrong and leaves the rest good, so the expected message can only belong
// to that one. An empty base URL counts as good, since the export then takes the folder's own URL.
TEST_F (DocExportTest, BadInputIsReportedAndWritesNothing)
{
    struct Case
    {
        const char* name;
        juce::String header;
        juce::String baseUrl;
        juce::String target;
        const char* status;
    };

    const juce::String goodHeader ("<base href=\"{BASE_URL}\"/>");
    const auto full = exportFolder.getFullPathName();
    const auto noFolder = "The HTML export needs a target directory given as a full path";

    const Case cases[] = {
        { "no wildcard", "<head></head>", {}, full, "Your header file doesn't contain the {BASE_URL} wildcard" },
        { "no final slash", goodHeader, "https://docs.example.com", full, "The base URL needs to end with a slash!" },
        { "no target directory", goodHeader, {}, {}, noFolder },
        { "a relative target directory", goodHeader, {}, "html", noFolder },
    };

    // A target that is no full path would land in the host's working folder.
    struct WorkingFolder
    {
        // Members are initialised before this body runs, so previous already holds the old working
        // folder when the current one is changed.
        explicit WorkingFolder (const juce::File& f) : folder (f)
        {
            folder.createDirectory();
            folder.setAsCurrentWorkingDirectory();
        }

        // The working folder belongs to the whole process, so it is put back for later tests, and
        // before the fixture drops the folder that contains this one.
        ~WorkingFolder() { previous.setAsCurrentWorkingDirectory(); }

        const juce::File previous = juce::File::getCurrentWorkingDirectory();
        const juce::File folder;
    } working (docs.base.getChildFile ("working"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        exportFolder.deleteRecursively();
        docs.write ("template/header.html", c.header);
        target = c.target;

        const auto u = runAction (DocUpdater::CreateHtml, c.baseUrl);
        EXPECT_EQ (status (*u), juce::String (c.status));
        EXPECT_FALSE (exportFolder.exists());
        EXPECT_TRUE (working.folder.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
        EXPECT_TRUE (u->isVisible() || ! u->isWorkerRunning()) << "the dialog stays for another try";
    }
}

// Links in the template that lead back into it or above it are not followed: the copy holds the
// template's own files once, and its header is filled.
TEST_F (DocExportTest, TheTemplateCopyFollowsNoLinkIntoACycle)
{
    docs.write ("template/css/style.css", "body {}");
    const auto source = docs.root.getChildFile ("template");
    // Relative link targets count from the folder of the link: loop points from template to
    // template itself, and css/up points from css back to template. A copy that followed either
    // would enter the same folder again and again.
    ASSERT_TRUE (juce::File::createSymbolicLink (source.getChildFile ("loop"), ".", false));
    ASSERT_TRUE (juce::File::createSymbolicLink (source.getChildFile ("css/up"), "..", false));

    runAction (DocUpdater::UpdateLocalCache);
    const auto u = runAction (DocUpdater::CreateHtml);

    const auto copy = exportFolder.getChildFile ("template");
    EXPECT_TRUE (copy.getChildFile ("header.html").loadFileAsString().contains (juce::URL (exportFolder).toString (false)));
    EXPECT_EQ (copy.getChildFile ("css/style.css").loadFileAsString(), "body {}");

    // The listing must not follow links either, or it could run into the cycle it looks for.
    // Nested copies show by their length: eight levels of loop make a path of 39 characters and
    // nine make 44, while scripts/search.json has 19.
    for (const auto& f : copy.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        EXPECT_LE (f.getRelativePathFrom (copy).length(), 40) << f.getRelativePathFrom (copy);

    EXPECT_FALSE (copy.getChildFile ("loop").exists());
    EXPECT_FALSE (copy.getChildFile ("css/up").exists());
}

TEST_F (DocExportTest, AnImageLinkLeadingOutOfTheImageFolderWritesNothingOutside)
{
    // A downloaded image cache may name any path.
    juce::Image img (juce::Image::ARGB, 4, 4, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (img, png);

    juce::ValueTree images (DocumentationIds::Images);

    for (const auto* url : { "../../x.png", "/images/inside.png" })
    {
        juce::ValueTree image (DocumentationIds::Image);
        image.setProperty (DocumentationIds::URL, url, nullptr);
        image.setProperty (DocumentationIds::Data, png.getMemoryBlock(), nullptr);
        images.appendChild (image, nullptr);
    }

    // The update has to come before the image file is replaced; in the other order it would write
    // its own pictures over the crafted ones.
    runAction (DocUpdater::UpdateLocalCache);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (zstd::DefaultCompressor().compress (images, bytes).wasOk());
    ASSERT_TRUE (holder.getCachedDocumentationFolder().getChildFile ("images.dat").replaceWithData (bytes.getData(), bytes.getSize()));

    const auto before = docs.base.findChildFiles (juce::File::findFiles, true, "x.png");
    runAction (DocUpdater::CreateHtml);

    // Where ../../x.png ends depends on the folder it starts from: two steps up from html/images
    // is docs.base, and two steps up from html is the folder above that. The recursive count
    // covers the first place, the check on the parent covers the second.
    EXPECT_EQ (docs.base.findChildFiles (juce::File::findFiles, true, "x.png").size(), before.size());
    EXPECT_FALSE (docs.base.getParentDirectory().getChildFile ("x.png").exists());
}

// The pages name a picture by its path below the export folder. The cache holds its pictures as
// PNG: an export into the documentation's own folder leaves the author's picture files as they
// are, and one into a folder of its own writes them.
TEST_F (DocExportTest, AnExportIntoTheDocumentationsOwnFolderKeepsItsPictures)
{
    juce::Image img (juce::Image::RGB, 8, 8, true);
    img.clear (img.getBounds(), juce::Colours::orange);
    // The same picture in two encodings. The cache entry is a PNG under a .jpg name and the
    // author's file is a JPEG, so writing the cached picture over that file changes its bytes.
    juce::MemoryOutputStream png, jpeg;
    juce::PNGImageFormat().writeImageToStream (img, png);
    juce::JPEGImageFormat().writeImageToStream (img, jpeg);

    runAction (DocUpdater::UpdateLocalCache);
    juce::ValueTree images (DocumentationIds::Images);
    juce::ValueTree image (DocumentationIds::Image);
    image.setProperty (DocumentationIds::URL, "/images/photo.jpg", nullptr);
    image.setProperty (DocumentationIds::Data, png.getMemoryBlock(), nullptr);
    images.appendChild (image, nullptr);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (zstd::DefaultCompressor().compress (images, bytes).wasOk());
    ASSERT_TRUE (holder.getCachedDocumentationFolder().getChildFile ("images.dat").replaceWithData (bytes.getData(), bytes.getSize()));

    const auto photo = docs.root.getChildFile ("images/photo.jpg");
    ASSERT_TRUE (photo.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (photo.replaceWithData (jpeg.getData(), jpeg.getDataSize()));

    // In the first pass the target has no picture yet and the export has to write one; in the
    // second the author's file is already there and must stay.
    for (const bool intoTheSources : { false, true })
    {
        SCOPED_TRACE (intoTheSources ? "into the sources" : "into a folder of its own");
        const auto folder = intoTheSources ? docs.root : exportFolder;
        target = folder.getFullPathName();
        runAction (DocUpdater::CreateHtml);

        juce::MemoryBlock written;
        EXPECT_TRUE (folder.getChildFile ("images/photo.jpg").loadFileAsData (written)) << "the pages find the picture where they name it";
        EXPECT_TRUE (folder.getChildFile ("guide/setup.html").existsAsFile());
        // The URL already starts with /images, so joining it to an images folder would double that
        // part of the path.
        EXPECT_FALSE (folder.getChildFile ("images/images").exists());

        juce::MemoryBlock author;
        ASSERT_TRUE (photo.loadFileAsData (author));
        EXPECT_TRUE (author == jpeg.getMemoryBlock()) << "the author's picture was written over";
    }
}

// The damaged entry comes before the whole one, so the export has to go on after leaving it out.
// Stopping at the first bad picture would lose whole.png as well.
TEST_F (DocExportTest, ADamagedPictureOfTheCacheIsLeftOutOfTheExport)
{
    juce::Image img (juce::Image::ARGB, 4, 4, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (img, png);

    juce::ValueTree images (DocumentationIds::Images);

    for (const auto& [url, data] : { std::pair<const char*, juce::MemoryBlock> { "/images/damaged.png", test::damaged (png.getMemoryBlock()) },
                                     std::pair<const char*, juce::MemoryBlock> { "/images/whole.png", png.getMemoryBlock() } })
    {
        juce::ValueTree image (DocumentationIds::Image);
        image.setProperty (DocumentationIds::URL, url, nullptr);
        image.setProperty (DocumentationIds::Data, data, nullptr);
        images.appendChild (image, nullptr);
    }

    runAction (DocUpdater::UpdateLocalCache);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (zstd::DefaultCompressor().compress (images, bytes).wasOk());
    ASSERT_TRUE (holder.getCachedDocumentationFolder().getChildFile ("images.dat").replaceWithData (bytes.getData(), bytes.getSize()));

    runAction (DocUpdater::CreateHtml);
    EXPECT_EQ (exportFolder.findChildFiles (juce::File::findFiles, true, "whole.png").size(), 1);
    EXPECT_TRUE (exportFolder.findChildFiles (juce::File::findFiles, true, "damaged.png").isEmpty());
}
} // namespace
} // namespace norvo
