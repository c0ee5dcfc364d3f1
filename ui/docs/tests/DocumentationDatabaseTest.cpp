/*
 * Checks how a folder of Markdown pages becomes a tree of database items, and how that tree then
 * serves links, weights and the footer's button to the next page. The tests write pages into a
 * DocFolder and have the tree built either by a generator used directly or by a FolderHolder that
 * rebuilds its database. Processor sits on the receiving end of such a rebuild: it supplies the
 * resolvers and counts the callbacks. The footer tests give a MarkdownParser the holder, the
 * footer flag and usually a link before parse(), because the footer is among the elements that
 * parse() yields and takes its target from the database.
 */
#include "ui/docs/database/MarkdownContentProcessor.h"
#include "ui/docs/database/MarkdownDataBase.h"
#include "tests/support/MessageLoop.h"
#include "ui/docs/tests/DocsTestSupport.h"
#include "ui/docs/markdown/ContentFooter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <thread>

namespace norvo
{
namespace
{
using Item = MarkdownDataBase::Item;
using L = DocumentationLink;
using test::DocFolder;
using test::FolderHolder;

// The expected orders, weights and colours in several tests depend on these exact pages, so a page
// added or renamed here changes the tree, the flat list and the footer's next page. The author
// goes into Setup.md unescaped, which lets a caller plant characters that HTML treats specially.
void writeGuide (const DocFolder& d, const juce::String& author = {})
{
    // This colour has eight digits, alpha first, and the one in Guide has six. Both are expected
    // to read as the opaque 0xFF3366CC.
    d.write ("Readme.md", "---\nkeywords: Docs\nsummary: The root\ncolour: #FF3366CC\n---\n# Docs\n## Overview\n");
    d.write ("Guide/README.md", "---\nkeywords: Guide\ncolour: #3366CC\n---\n# Guide\n## First Steps\n");
    d.write ("Guide/Intro.md", "---\nkeywords: Intro\nindex: 1\n---\nText\n");
    // Page 2 and Page 10 tell natural order from plain text order: compared character by
    // character, "Page 10" would come before "Page 2".
    d.write ("Guide/Page 2.md", "---\nkeywords: Page 2\n---\nText\n");
    d.write ("Guide/Page 10.md", "---\nkeywords: Page 10\nweight: +5\n---\n## Inside\n");
    d.write ("Guide/Setup.md", "---\nkeywords: Setup\nauthor: " + author + "\n---\n## Setup: Part 1\n");
    d.write ("Guide/.Hidden.md", "---\nkeywords: zz Hidden\n---\n");
    // The length is passed explicitly because the data holds a zero byte: three raw bytes and nine
    // characters of text make 12. Measured as a C string, it would end after the second byte.
    d.root.getChildFile ("Guide/Broken.md").replaceWithData ("\xff\xfe\x00 not text", 12);
}

// Lists the direct children alone, in their stored order, so comparing the result checks both
// which items exist and how they are sorted.
juce::StringArray titles (const Item& item)
{
    juce::StringArray s;

    for (const auto& c : item.children)
        s.add (c.tocString);

    return s;
}

// The pointer aims into the item's own children, so the item has to outlive it and its children
// must not change meanwhile. With duplicate titles the first one wins, and nullptr means no direct
// child matches; deeper levels are not searched.
const Item* childWithTitle (const Item& item, const juce::String& title)
{
    for (const auto& c : item.children)
        if (c.tocString == title)
            return &c;

    return nullptr;
}

// Reads a linked page's raw content relative to one folder. The folder is kept as a public member
// so that tests can tell which folder a resolver was made for.
struct FolderResolver : public MarkdownParser::LinkResolver
{
    explicit FolderResolver (const juce::File& f) : folder (f) {}
    int getPriority() const override { return 2; }
    juce::Identifier getId() const override { return "Folder"; }
    juce::String getContent (const DocumentationLink& l) override { return l.toString (DocumentationLink::FileContent, folder); }

    juce::File folder;
};

// Makes resolvers that remember their folder and counts the notifications, so a test can see both
// what a rebuild installed and how often it was announced.
struct Processor : public MarkdownContentProcessor
{
    using MarkdownContentProcessor::MarkdownContentProcessor;

    std::unique_ptr<MarkdownDatabaseHolder::LinkResolver> createCachedContentResolver (const juce::File& f) override { return std::make_unique<FolderResolver> (f); }
    // The image provider is created without a parser and ignores the folder; the tests look at
    // nothing but the number of providers.
    std::unique_ptr<MarkdownDatabaseHolder::ImageProvider> createCachedImageProvider (const juce::File&) override { return std::make_unique<MarkdownParser::ImageProvider> (nullptr); }

    void databaseWasRebuilt() override { ++rebuilds; }
    void resolversChanged() override { ++changes; }

    // Gives the resolvers in their stored order: a folder name for a FolderResolver, "default" for
    // the default one. The else belongs to the inner if, and a resolver of another type is left
    // out, so the list can be shorter than getNumLinkResolvers().
    juce::StringArray folders() const
    {
        juce::StringArray s;

        for (int i = 0; i < getNumLinkResolvers(); ++i)
            if (auto* f = dynamic_cast<FolderResolver*> (getLinkResolver (i)))
                s.add (f->folder.getFileName());
            else if (dynamic_cast<MarkdownParser::DefaultLinkResolver*> (getLinkResolver (i)) != nullptr)
                s.add ("default");

        return s;
    }

    int rebuilds = 0, changes = 0;
};
} // namespace

TEST (DirectoryItemGeneratorTest, BuildsTheTreeOfARealFolder)
{
    DocFolder d ("docs");
    writeGuide (d);

    // The database tells the generator its root folder; the tree it returns is read directly.
    MarkdownDataBase database;
    MarkdownDataBase::DirectoryItemGenerator probe (d.root, juce::Colours::white);
    // The probe walks the same folder, Broken.md included, so its messages are dropped here. The
    // count of one further down then covers the second generator alone.
    probe.logFunction = [] (const juce::String&) {};
    database.addItems (probe, d.root);

    juce::StringArray logged;
    MarkdownDataBase::DirectoryItemGenerator generator (d.root, juce::Colours::white);
    generator.logFunction = [&logged] (const juce::String& s) { logged.add (s); };
    // Called directly, the generator returns the folder's own item. Read through a built database,
    // that item is instead the first child of the database's root, which is why other tests go
    // through children[0].
    const auto root = generator.createRootItem (database);

    EXPECT_EQ (root.tocString, "Docs");
    EXPECT_EQ (root.link.type, L::Folder);
    EXPECT_EQ (root.colour, juce::Colour (0xFF3366CC));
    // The generator was constructed with white, so this shows that building the tree replaces its
    // colour with the one from the front matter.
    EXPECT_EQ (generator.colour, juce::Colour (0xFF3366CC));
    EXPECT_EQ (root.weight, 100);

    // The readme's headlines first (index 0), then the indexed page, then the rest in natural
    // order; no item for the readme itself, none for a page that is no text, hidden pages too.
    EXPECT_EQ (titles (root), juce::StringArray ({ "Overview", "Guide" }));
    const auto* guide = childWithTitle (root, "Guide");
    ASSERT_NE (guide, nullptr);
    EXPECT_EQ (titles (*guide), juce::StringArray ({ "First Steps", "Intro", "Page 2", "Page 10", "Setup", "zz Hidden" }));
    EXPECT_EQ (guide->parent, &root);
    // Weights fall by ten with each level: 100 for the root, 90 for Guide, 80 for the pages inside
    // it.
    EXPECT_EQ (guide->weight, 90);
    EXPECT_EQ (guide->children[2].weight, 80);
    EXPECT_EQ (guide->colour, juce::Colour (0xFF3366CC));
    // Intro names no colour and is expected to stay white, although the Guide folder around it has
    // its own colour.
    EXPECT_EQ (guide->children[1].colour, juce::Colours::white);
    ASSERT_EQ (logged.size(), 1);
    EXPECT_TRUE (logged[0].contains ("Broken.md")) << logged[0];

    // A "weight" changes the weights of the page's children, not its own.
    const auto* page10 = childWithTitle (*guide, "Page 10");
    EXPECT_EQ (page10->weight, 80);
    // The headline gets the page's weight less ten for the level, plus the page's own change: 80 -
    // 10 + 5 = 75.
    EXPECT_EQ (page10->children[0].weight, 75);

    // Headlines of a folder's readme point into the folder page.
    EXPECT_EQ (guide->children[0].link.toString (L::PathAnchor), "/guide#first-steps");
    EXPECT_EQ (guide->children[0].index, 0);

    // The whole headline, colon and all, names the anchor.
    const auto* setup = childWithTitle (*guide, "Setup");
    EXPECT_EQ (setup->link.type, L::MarkdownFile);
    ASSERT_EQ (setup->children.size(), 1u);
    EXPECT_EQ (setup->children[0].link.toString (L::PathAnchor), "/guide/setup#setup-part-1");
    EXPECT_EQ (setup->children[0].description, "Setup: Part 1");

    // Copies carry their children, each pointing at its new parent.
    const auto copy = *guide;
    EXPECT_EQ (copy.parent, nullptr);
    // Index 3 is Page 10, which has a headline below it, so these two checks cover parents at two
    // depths. A plain memberwise copy would leave the pointers aimed at items inside the source
    // tree.
    EXPECT_EQ (copy.children[3].parent, &copy);
    EXPECT_EQ (copy.children[3].children[0].parent, &copy.children[3]);
}

TEST (DirectoryItemGeneratorTest, AFolderReachedAgainThroughALinkIsWalkedOnce)
{
    DocFolder d ("docs");
    d.write ("Readme.md", "---\nkeywords: Docs\n---\n# Docs\n");
    d.write ("Guide/README.md", "---\nkeywords: Guide\n---\n# Guide\n");
    d.write ("Guide/Page.md", "---\nkeywords: Page\n---\nText\n");
    // The link inside Guide points back at the root, which makes the folder tree circular:
    // followed blindly, the path Guide/back/Guide/back would go on without end and the titles
    // would be counted repeatedly.
    ASSERT_TRUE (d.root.createSymbolicLink (d.root.getChildFile ("Guide/back"), true));

    FolderHolder holder (d.root);
    auto* database = holder.buildDatabase();
    ASSERT_NE (database, nullptr);

    std::map<juce::String, int> titles;
    auto root = database->getRootItem();
    // Returning false keeps the walk going, so the whole tree is counted. A title that is missing
    // reads as 0 from the map and fails the checks just as a duplicate does.
    root.callRecursive ([&titles] (Item& i) {
        ++titles[i.tocString];
        return false;
    });

    EXPECT_EQ (titles["Docs"], 1);
    EXPECT_EQ (titles["Guide"], 1);
    EXPECT_EQ (titles["Page"], 1);
}

TEST (DirectoryItemGeneratorTest, AHolderBuildsTheDatabaseAndHandsOutTheResolversOfTheFolderItRead)
{
    DocFolder first ("first"), second ("second");
    writeGuide (first, "a < b & \"c\"");
    second.write ("Readme.md", "---\nkeywords: Second\n---\n# Second\n");

    FolderHolder holder (first.root);
    holder.setDatabase (std::make_unique<MarkdownDataBase>());
    // Declared after the holder it is bound to, the processor is destroyed before it.
    Processor processor (holder);

    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    auto* database = dynamic_cast<MarkdownDataBase*> (holder.getDatabase());
    ASSERT_NE (database, nullptr);
    ASSERT_EQ (database->getRootItem().children.size(), 1u);
    EXPECT_EQ (database->getRootItem().children[0].tocString, "Docs");
    EXPECT_EQ (processor.folders(), juce::StringArray ({ "first", "default" }));
    EXPECT_EQ (processor.getNumImageProviders(), 1);
    EXPECT_EQ (processor.rebuilds, 1);
    EXPECT_EQ (processor.changes, 1);
    EXPECT_EQ (holder.logged.size(), 1);

    // The database finds an anchored item by its link; a link no item has stays unresolved.
    const auto anchored = database->getLink ("/guide/setup#setup-part-1");
    EXPECT_EQ (anchored.type, L::MarkdownFile);
    // The link is in lower case while the file on disk is Guide/Setup.md, so the link has to lead
    // back to the real spelling of the path.
    EXPECT_EQ (anchored.toFile (L::MarkdownSource), first.root.getChildFile ("Guide/Setup.md"));
    EXPECT_EQ (database->getLink ("/guide/nothing").type, L::Unresolved);
    EXPECT_EQ (database->getLink ("").type, L::Invalid);

    // A page of the database checks its links and ends with a footer to the next page.
    MarkdownParser page ("See [setup](/guide/setup#setup-part-1) and [intro](/guide/intro)\n");
    page.setDatabaseHolder (&holder);
    page.setCreateFooter (true);
    page.setLastLink (database->getLink ("/guide/page-10"));
    page.parse();
    // The paragraph is the first element and the footer the second.
    ASSERT_EQ (page.getElements().size(), 2);
    EXPECT_NO_THROW (page.getElements()[0]->resolveLinks());
    EXPECT_EQ (page.getElements()[0]->hyperLinks[1].url.type, L::MarkdownFile);

    const auto data = MarkdownParser::ContentFooter::getFooterData (page);
    // Page 10 has a headline item, "Inside", beneath it in the tree. The footer passes over it,
    // since it belongs to the same page, and names the next page instead.
    EXPECT_EQ (data.nextTitle, "Setup");
    EXPECT_EQ (data.nextPage.toString (L::Path), "/guide/setup");

    MarkdownParser broken ("[gone](/guide/gone)\n");
    broken.setDatabaseHolder (&holder);
    broken.parse();

    // An explicit try block is used because the text of the thrown juce::String matters as well as
    // the throw itself. An exception of another type is not caught here.
    try
    {
        broken.getElements()[0]->resolveLinks();
        ADD_FAILURE() << "an unresolved link passed";
    }
    catch (const juce::String& message)
    {
        EXPECT_EQ (message, "Can't resolve link `/guide/gone`");
    }

    // The processor's own resolvers load pages of the folder.
    MarkdownParser viewer ("");
    auto* folderResolver = dynamic_cast<FolderResolver*> (processor.getLinkResolver (0));
    ASSERT_NE (folderResolver, nullptr);
    // The viewer takes ownership of its resolver, so it gets a new one for the same folder; the
    // processor keeps the one it returned.
    viewer.setLinkResolver (std::make_unique<FolderResolver> (folderResolver->folder));
    EXPECT_TRUE (viewer.resolveLinkText (database->getLink ("/guide/intro")));
    EXPECT_TRUE (viewer.getText().contains ("keywords: Intro"));

    // Rebuilt from another folder, the processor holds one set: the new folder's.
    holder.folder = second.root;
    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    EXPECT_EQ (processor.folders(), juce::StringArray ({ "second", "default" }));
    EXPECT_EQ (processor.getNumImageProviders(), 1);
    EXPECT_EQ (processor.changes, 2);
    EXPECT_EQ (dynamic_cast<MarkdownDataBase*> (holder.getDatabase())->getRootItem().children[0].tocString, "Second");
}

TEST (ContentFooterTest, TheHtmlEscapesTextAndReadsBackAsXml)
{
    DocFolder d ("docs");
    writeGuide (d, "a < b & \"c\"");
    // Index 2 places this page directly after Intro, which has index 1, and ahead of the pages
    // without an index. That makes its title the text of Intro's footer link.
    d.write ("Guide/Tricky.md", "---\nkeywords: <Tricky> & \"more\"\nindex: 2\n---\nText\n");

    FolderHolder holder (d.root);
    holder.setDatabase (std::make_unique<MarkdownDataBase>());
    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    auto* database = dynamic_cast<MarkdownDataBase*> (holder.getDatabase());

    MarkdownParser page (L (d.root, "/guide/intro").toString (L::FileContent));
    page.setDatabaseHolder (&holder);
    page.setCreateFooter (true);
    page.setLastLink (database->getLink ("/guide/intro"));
    page.parse();

    auto* footer = dynamic_cast<MarkdownParser::ContentFooter*> (page.getElements().getLast());
    ASSERT_NE (footer, nullptr);
    const auto html = footer->generateHtml();

    const auto start = html.indexOf ("<span class=\"content-footer-right\">");
    // The 7 is the length of "</span>", so the cut includes the closing tag and the piece can be
    // parsed as an XML element by itself.
    const auto end = html.indexOf (start, "</span>") + 7;
    ASSERT_GE (start, 0);
    const auto span = juce::XmlDocument::parse (html.substring (start, end));
    ASSERT_NE (span, nullptr) << html;
    ASSERT_NE (span->getChildByName ("a"), nullptr);
    EXPECT_EQ (span->getChildByName ("a")->getAllSubText(), "<Tricky> & \"more\"");
    EXPECT_EQ (span->getChildByName ("a")->getStringAttribute ("href"), "guide/tricky.html");

    MarkdownParser setup (L (d.root, "/guide/setup").toString (L::FileContent));
    setup.setDatabaseHolder (&holder);
    setup.setCreateFooter (true);
    setup.parse();
    const auto setupHtml = dynamic_cast<MarkdownParser::ContentFooter*> (setup.getElements().getLast())->generateHtml();
    // The author's own characters come out as entities while the line break after them stays a
    // real tag, so escaping has to happen before the markup is added.
    EXPECT_TRUE (setupHtml.contains ("a &lt; b &amp; &quot;c&quot;<br>")) << setupHtml;

    const auto text = juce::String ("a < b & \"c\"");
    // The body text is escaped by the caller, but the attribute value goes in raw. Both must read
    // back unchanged, so attribute() has to escape by itself; escaping its argument beforehand
    // would turn & into &amp;amp;.
    const auto xml = juce::XmlDocument::parse (MarkdownParser::Element::surroundWithTag (MarkdownParser::escapeHtml (text), "p", MarkdownParser::Element::attribute ("title", text)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getAllSubText(), text);
    EXPECT_EQ (xml->getStringAttribute ("title"), text);

    // The component: a "Next" button enabled towards the next page.
    auto* content = dynamic_cast<MarkdownParser::ContentFooter::Content*> (footer->createComponent (600));
    ASSERT_NE (content, nullptr);
    // The cast applies to the font height before the multiplication, so a height of 18.0 gives 8 *
    // 18 = 144.
    EXPECT_EQ (content->getHeight(), 8 * (int) page.getStyleData().normalFont.withHeight (18.0f).getHeight());
    EXPECT_TRUE (content->nextButton.isEnabled());
    EXPECT_EQ (content->nextTitle, "<Tricky> & \"more\"");
}

// The page's place in the database decides the button: the last page leads nowhere, a page the
// database does not know leads to itself, and a text shown without a link leads nowhere.
TEST (ContentFooterTest, TheNextButtonFollowsThePagesPlaceInTheDatabase)
{
    DocFolder d ("docs");
    writeGuide (d);
    FolderHolder holder (d.root);
    holder.setDatabase (std::make_unique<MarkdownDataBase>());
    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    auto* database = dynamic_cast<MarkdownDataBase*> (holder.getDatabase());
    ASSERT_NE (database, nullptr);
    // The flat list holds headlines as well as pages. Removing the anchor turns a headline item
    // into the link of its page, so this names a page whichever kind comes last.
    const auto lastPage = database->getFlatList().getLast().link.withAnchor ({}).toString (L::PathAnchor);

    struct Case
    {
        juce::String link; // empty: the page was shown without one
        bool enabled;
        juce::String nextPath;
    };

    for (const auto& c : { Case { lastPage, false, {} }, Case { "/guide/elsewhere", true, "/guide/elsewhere" }, Case { {}, false, {} } })
    {
        SCOPED_TRACE (c.link);
        MarkdownParser page ("Text\n");
        page.setDatabaseHolder (&holder);
        page.setCreateFooter (true);

        if (c.link.isNotEmpty())
            page.setLastLink (database->getLink (c.link));

        page.parse();
        auto* footer = dynamic_cast<MarkdownParser::ContentFooter*> (page.getElements().getLast());
        ASSERT_NE (footer, nullptr);
        auto* content = dynamic_cast<MarkdownParser::ContentFooter::Content*> (footer->createComponent (600));
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (c.enabled, content->nextButton.isEnabled());
        EXPECT_EQ (juce::String(), content->nextTitle);

        if (c.enabled)
        {
            EXPECT_EQ (c.nextPath, content->nextPage.toString (L::Path));
        }

        // A page without "author" and "modified" keeps the two line breaks of its metadata.
        EXPECT_TRUE (footer->generateHtml().contains ("<p class=\"content-footer-metadata\"><br><br></p>")) << footer->generateHtml();

        // Narrower than the button's text and icon, the button takes the whole width.
        footer->createComponent (40);
        // The content pointer comes from the first createComponent() call, so this check relies on
        // the second call laying out the same component again at the new width.
        EXPECT_EQ (40, content->nextButton.getWidth());
    }
}

TEST (ContentFooterTest, APageParsesAndLaysOutOnAnotherThread)
{
    DocFolder d ("docs");
    writeGuide (d);
    FolderHolder holder (d.root);
    holder.setDatabase (std::make_unique<MarkdownDataBase>());
    ASSERT_TRUE (holder.rebuildDatabase().wasOk());

    const auto text = L (d.root, "/guide/intro").toString (L::FileContent) + "\nA [link](/guide/setup) and | a | table |\n|---|---|\n| 1 | 2 |\n";
    // Each call builds its own parser, and the holder is the shared part. The first call finishes
    // before the worker starts, so the two never use the holder at once.
    const auto heights = [&holder, &text] {
        MarkdownParser p (text);
        p.setDatabaseHolder (&holder);
        p.setCreateFooter (true);
        p.setLastLink (dynamic_cast<MarkdownDataBase*> (holder.getDatabase())->getLink ("/guide/intro"));
        p.parse();

        juce::Array<float> h;

        for (auto* e : p.getElements())
            h.add (e->getHeightForWidth (700.0f));

        return h;
    };

    const auto here = heights();

    // The footer makes its component under the message-manager lock, which this thread hands
    // over while it runs the message loop.
    juce::Array<float> there;
    std::atomic<bool> done { false };
    std::thread worker ([&] {
        there = heights();
        done = true;
    });

    // A timeout is reported with EXPECT, not ASSERT: an early return would destroy a thread that
    // is still joinable, which terminates the program. The loop must also come before join(), or
    // the worker could wait for the lock while this thread waits for the worker.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&done] { return done.load(); }, 20000));
    worker.join();

    // The size is checked separately because two empty arrays would also compare equal.
    EXPECT_EQ (here.size(), 5);
    EXPECT_EQ (there, here);
}
} // namespace norvo

namespace norvo
{
TEST (DirectoryItemGeneratorTest, IndexAndWeightComeFromTheFrontMatter)
{
    // An index or absoluteWeight of -1 stands for "not given". The last two columns are the weight
    // of the page's headline and the page's own search weight, both derived from the parsed
    // numbers.
    struct Case
    {
        const char* page;
        const char* frontMatter;
        int index, deltaWeight, absoluteWeight, childWeight, rankWeight;
    };

    constexpr auto most = std::numeric_limits<int>::max();
    constexpr auto least = std::numeric_limits<int>::min();

    // A page's items weigh 80; its headlines what it hands on, a search ranks it by its rank
    // weight. Numbers past an int stay at its ends, and so do the weights made of them.
    const Case cases[] = {
        { "plain", "", -1, 0, -1, 70, 80 },
        { "indexed", "index: 3", 3, 0, -1, 70, 80 },
        { "letters", "index: abc", 0, 0, -1, 70, 80 },
        { "raised", "weight: +20", -1, 20, -1, 90, 100 },
        { "lowered", "weight: -15", -1, -15, -1, 55, 65 },
        { "fixed", "weight: 80!", -1, 0, 80, 70, 80 },
        { "mark-first", "weight: !80", -1, 0, 0, -10, 0 },
        { "bare", "weight: 80", -1, 0, -1, 70, 80 },
        { "both", "weight: 75!+5", -1, 0, 75, 65, 75 },
        { "far-index", "index: 99999999999", most, 0, -1, 70, 80 },
        { "far-raised", "weight: +99999999999", -1, most, -1, most, most },
        { "far-lowered", "weight: -2147483648", -1, -most, -1, 70 - most, 80 - most },
        { "far-fixed", "weight: 2147483647!+5", -1, 0, most, most - 10, most },
        { "far-fixed-low", "weight: -99999999999!", -1, 0, -most, least, -most },
        // The leading integer is its digits alone.
        { "exponent", "index: 1e3", 1, 0, -1, 70, 80 },
        { "signed", "index:  -4 pages", -4, 0, -1, 70, 80 },
        { "double-minus", "weight: --2147483648", -1, most, -1, most, most },
    };

    DocFolder d ("weights");
    d.write ("Readme.md", "---\nkeywords: Root\n---\n# Root\n");

    // Each page gets one headline, which supplies the single child whose weight the table
    // predicts.
    for (const auto& c : cases)
        d.write (juce::String (c.page) + ".md", "---\nkeywords: " + juce::String (c.page) + "\n" + c.frontMatter + "\n---\n## Inside\n");

    MarkdownDataBase database;
    MarkdownDataBase::DirectoryItemGenerator generator (d.root, juce::Colours::white);
    database.addItems (generator, d.root);
    // The item pointers taken in the loop below aim into this object, so it has to stay alive
    // until the loop ends.
    const auto root = database.getRootItem();
    ASSERT_EQ (root.children.size(), 1u);

    for (const auto& c : cases)
    {
        const auto* item = childWithTitle (root.children[0], c.page);
        ASSERT_NE (item, nullptr) << c.page;
        EXPECT_EQ (item->index, c.index) << c.page;
        EXPECT_EQ (item->deltaWeight, c.deltaWeight) << c.page;
        EXPECT_EQ (item->absoluteWeight, c.absoluteWeight) << c.page;
        EXPECT_EQ (item->weight, 80) << c.page;
        ASSERT_EQ (item->children.size(), 1u) << c.page;
        EXPECT_EQ (item->children[0].weight, c.childWeight) << c.page;
        EXPECT_EQ (item->getSearchWeight(), c.rankWeight) << c.page;
    }
}
} // namespace norvo
