/*
 * Exports a small documentation folder to HTML and JSON and compares what lands on disk and in the
 * log with fixed expectations. Most tests build an Export, which writes markdown pages, builds the
 * database from them, resolves the content tree and prepares a template folder; the test then
 * calls createHtmlFilesRecursive or writeJsonDumps and reads the files back. Pages have to be
 * written before the database is built, and the tree resolved before it is exported. Two tests
 * skip the folder and run Markdown2HtmlConverter on strings, parsing its HTML as XML so that links
 * and text are compared after unescaping.
 */
#include "ui/docs/database/DatabaseCrawler.h"
#include "ui/docs/database/DocumentationIds.h"
#include "ui/docs/database/Markdown2HtmlConverter.h"
#include "ui/docs/database/MarkdownDataBase.h"
#include "ui/docs/tests/DocsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace norvo
{
namespace
{
namespace Ids = DocumentationIds;
using Item = MarkdownDataBase::Item;
using L = DocumentationLink;
using test::DocFolder;
using test::FolderHolder;

// Keeps the crawler's messages in the order they arrive, one array entry per call, so a test can
// count them as well as read them.
struct Lines : public DatabaseCrawler::Logger
{
    void logMessage (const juce::String& s) override { lines.add (s); }
    juce::StringArray lines;
};

// A source folder crawled into its content tree, ready to export into "html".
struct Export
{
    // Extra pages are paths of pages that only hold their title.
    explicit Export (const juce::StringArray& extraPages = {})
    {
        // The extra pages go to disk before buildDatabase runs below; a page written after that
        // would not be in the tree that gets exported.
        for (const auto& page : extraPages)
            source.write (page, "---\nkeywords: Extra\n---\n# Extra\n");

        source.write ("Readme.md", "---\nkeywords: Docs\n---\n# Docs\n");
        // The colour has eight digits, alpha first. The JSON test expects it back as #FF0000,
        // without the alpha.
        source.write ("Guide/Readme.md", "---\nkeywords: Guide\ncolour: #FFFF0000\n---\n# Guide\n## First Steps\n");
        // /nowhere is the one address here that names no page, and the first test counts on it for
        // exactly one logged error. The good link after it and the second paragraph show whether a
        // failure stops the links that follow.
        source.write ("Guide/Setup.md", "---\nkeywords: Setup\n---\n# Setup\n[missing](/nowhere) first, then [guide](/guide).\n\nLater [again](/guide) and [setup](/guide/setup), [up](#setup).\n");

        database = holder.buildDatabase();
        EXPECT_NE (database, nullptr);

        // The logger is attached before the tree is resolved, so messages from resolving are kept
        // as well as those from the export.
        crawler.setLogger (&lines);
        crawler.setDatabase (database);
        // resolveContentRecursive is handed the crawler's own tree, so the tree has to be set
        // first. The tests then export that same resolved tree.
        crawler.setContentTree (database->getRootItem().toValueTree());
        crawler.resolveContentRecursive (crawler.getContentTree());

        html = source.base.getChildFile ("html");
        // Header and footer are short, known strings. A written page must start with the one and
        // end with the other, which shows that it was assembled whole.
        html.getChildFile ("template").createDirectory();
        html.getChildFile ("template/header.html").replaceWithText ("<html><body>\n");
        html.getChildFile ("template/footer.html").replaceWithText ("</body></html>\n");
        crawler.setHtmlRootFolder (html);
    }

    // Members are destroyed in reverse order, so the crawler goes before the log it points to and
    // the holder it was built from, and the holder goes before the folder whose root it was given.
    // Keep this order when adding members.
    DocFolder source { "docs" };
    FolderHolder holder { source.root };
    // Comes from the holder's buildDatabase and is not deleted here.
    MarkdownDataBase* database = nullptr;
    Lines lines;
    DatabaseCrawler crawler { holder };
    juce::File html;
};

// Lists files at any depth as paths relative to the folder, with forward slashes on Windows too,
// so that expectations like "guide/setup.html" hold on each platform. Folders themselves are not
// listed, and the sort is case-sensitive.
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        names.add (f.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));

    names.sort (false);
    return names;
}
} // namespace

TEST (DocumentationExportTest, WritesOnePagePerPageWithItsLinksAndNothingForAnchors)
{
    Export e;
    e.crawler.createHtmlFilesRecursive (e.crawler.getContentTree());

    const auto files = filesBelow (e.html);
    EXPECT_TRUE (files.contains ("guide/setup.html")) << files.joinIntoString (", ");
    EXPECT_TRUE (files.contains ("guide/index.html")) << files.joinIntoString (", ");

    // The headings "First Steps" and "Setup" are places inside a page. A file named after one, or
    // with a hash in its name, would mean that an anchor was exported as a page.
    for (const auto& f : files)
        EXPECT_FALSE (f.contains ("#") || f.contains ("first-steps")) << f;

    const auto setup = e.html.getChildFile ("guide/setup.html").loadFileAsString();
    EXPECT_TRUE (setup.startsWith ("<html><body>\n")) << setup;
    EXPECT_TRUE (setup.endsWith ("</body></html>\n")) << setup;
    // The converter first writes {LINK0}, {LINK1} and so on where addresses belong. One left in
    // the file would be a link whose address was never filled in.
    EXPECT_FALSE (setup.contains ("{LINK")) << setup;
    EXPECT_FALSE (setup.contains ("\r"));
    EXPECT_FALSE (setup.contains ("content-footer")) << "the database has the footer off";

    // The paragraph after the one with the broken link still gets its links.
    const auto later = setup.fromFirstOccurrenceOf ("Later", false, false);
    EXPECT_TRUE (later.contains ("guide/index.html")) << setup;
    EXPECT_TRUE (later.contains ("guide/setup.html")) << setup;
    EXPECT_TRUE (later.contains ("<a href=\"#setup\">up</a>")) << setup;

    // Exactly one message: the three good links to pages and the link to the page's own heading
    // must not log anything.
    ASSERT_EQ (e.lines.lines.size(), 1) << e.lines.lines.joinIntoString ("\n");
    EXPECT_EQ (e.lines.lines[0], "ERROR: " + e.html.getChildFile ("guide/setup.html").getFullPathName() + " : Can't resolve link `/nowhere`");
    // A link that can't be resolved is reported but does not count as a failed write, since the
    // page itself was written.
    EXPECT_EQ (e.crawler.getNumFailedWrites(), 0);
}

// The export may be pointed at the folder it reads: each page's HTML goes beside its markdown.
TEST (DocumentationExportTest, AnExportIntoItsOwnSourceFolderKeepsEveryMarkdownPage)
{
    for (const bool intoTheSources : { false, true })
    {
        SCOPED_TRACE (intoTheSources ? "into the sources" : "into a folder of its own");
        // Built anew on each pass, so the second pass starts without the HTML that the first one
        // wrote.
        Export e ({ "tips.md", "tools/readme.md", "tools/mixer.md" });

        if (intoTheSources)
        {
            // Changing html alone only moves where this test looks. The crawler has to be told
            // through setHtmlRootFolder, and the new root needs a template folder of its own.
            e.html = e.source.root;
            e.source.write ("template/header.html", "<html><body>\n");
            e.source.write ("template/footer.html", "</body></html>\n");
            e.crawler.setHtmlRootFolder (e.html);
        }

        std::map<juce::String, juce::String> sources;

        for (const auto& f : e.source.root.findChildFiles (juce::File::findFiles, true, "*.md"))
            sources[f.getFullPathName()] = f.loadFileAsString();

        // Three pages from the constructor and three extra ones. Without this count, an empty map
        // would let the comparison below pass without checking anything.
        ASSERT_EQ (sources.size(), 6u);
        e.crawler.createHtmlFilesRecursive (e.crawler.getContentTree());

        for (const auto& [path, text] : sources)
            EXPECT_EQ (juce::File (path).loadFileAsString(), text) << path;

        // A readme becomes index.html of its folder, while other pages keep their name:
        // tools/readme.md gives tools/index.html and tools/mixer.md gives tools/mixer.html.
        for (const auto* page : { "guide/setup.html", "guide/index.html", "tips.html", "tools/index.html", "tools/mixer.html" })
            EXPECT_TRUE (e.html.getChildFile (page).loadFileAsString().startsWith ("<html><body>\n")) << page;

        EXPECT_EQ (e.crawler.getNumFailedWrites(), 0);
    }
}

TEST (DocumentationExportTest, ADatabaseWithTheFooterOnEndsEachPageWithItsNextLink)
{
    Export e;
    // Set after the database was built and before the export, so the setting has to be looked up
    // while pages are written.
    e.holder.setCreateFooter (true);
    e.crawler.createHtmlFilesRecursive (e.crawler.getContentTree());

    const auto readme = e.html.getChildFile ("guide/index.html").loadFileAsString();
    EXPECT_TRUE (readme.contains ("<div class=\"content-footer\">")) << readme;
    // The page after a folder's readme is the first page inside that folder, so Guide leads to
    // Setup.
    EXPECT_TRUE (readme.contains ("Next: <a href=\"guide/setup.html\">Setup</a>")) << readme;
}

TEST (DocumentationExportTest, AUrlLeadingOutOfTheRootWritesNothingAndIsReported)
{
    Export e;

    for (const auto* url : { "../../x", "/../../escaped" })
    {
        Item rogue;
        rogue.link = L ({}, url);
        auto node = rogue.toValueTree();
        // The address is put on the node as raw text, so the export meets the climbing path itself
        // and not a form that DocumentationLink made of it. The type is set by hand too, because a
        // link built without a root finds no file.
        node.setProperty (Ids::URL, url, nullptr);
        node.setProperty (Ids::LinkType, (int) L::MarkdownFile, nullptr);
        node.setProperty (Ids::Content, "# Escaped", nullptr);
        e.crawler.getContentTree().getChild (0).appendChild (node, nullptr);
    }

    e.crawler.createHtmlFilesRecursive (e.crawler.getContentTree());

    // The export root is base/html, so "../../x" would land beside base. The folder in between is
    // checked too, in case just one step up were taken.
    EXPECT_FALSE (e.source.base.getParentDirectory().getChildFile ("x.html").exists());
    EXPECT_FALSE (e.source.base.getChildFile ("x.html").exists());
    EXPECT_FALSE (e.source.base.getParentDirectory().getChildFile ("escaped.html").exists());
    EXPECT_FALSE (e.source.base.getChildFile ("escaped.html").exists());

    // The slash matters: "guide/index.html" also ends in "x.html" and is a proper page.
    for (const auto& f : filesBelow (e.source.base))
        EXPECT_FALSE (f.endsWith ("/x.html") || f == "x.html" || f.contains ("escaped")) << f;

    // One failure for each of the two addresses. The page checked at the end shows that they did
    // not stop the rest of the export.
    EXPECT_EQ (e.crawler.getNumFailedWrites(), 2);
    EXPECT_TRUE (e.lines.lines.joinIntoString ("\n").contains ("ERROR: can't write")) << e.lines.lines.joinIntoString ("\n");
    EXPECT_TRUE (e.html.getChildFile ("guide/setup.html").existsAsFile());
}

TEST (DocumentationExportTest, LinkAddressesAreEscapedInTheirAttributesAndNeverReadAsPlaceholders)
{
    // Unescaped, the quote would close the href and turn the rest into an onclick attribute of the
    // tag. The angle brackets and the ampersand would break the markup in the same way.
    const juce::String quoted = "https://example.org/a\"onclick=\"b<c>&d";
    const juce::String braced = "https://example.org/{LINK2}";
    Markdown2HtmlConverter converter (nullptr, "A [quoted](" + quoted + ") and [braced](" + braced + ") then [x](https://example.org/x) [y](https://example.org/y).\n\n");
    converter.parse();
    const auto html = converter.generateHtml();

    // The text is a single paragraph, so its HTML is one element and can be parsed as it is.
    // Reading attributes through the parser undoes the escaping, and the addresses must come back
    // unchanged.
    juce::XmlDocument doc (html);
    const auto p = doc.getDocumentElement();
    ASSERT_NE (p, nullptr) << doc.getLastParseError() << "\n"
                           << html;

    juce::StringArray hrefs;

    for (auto* a : p->getChildWithTagNameIterator ("a"))
    {
        hrefs.add (a->getStringAttribute ("href"));
        EXPECT_FALSE (a->hasAttribute ("onclick")) << html;
    }

    juce::StringArray expected;
    expected.addArray ({ quoted, braced });
    expected.addArray ({ "https://example.org/x", "https://example.org/y" });
    EXPECT_EQ (hrefs, expected) << html;
}

// Links that touch share one style run; text of the page that reads like a placeholder is text.
TEST (DocumentationExportTest, EachLinkKeepsItsOwnTextAndAddressAndThePagesTextStaysAsWritten)
{
    struct Case
    {
        const char* markdown;
        // Expected links as "text=address" in reading order, joined with "|". An empty string
        // means that the page must have no link at all.
        const char* links;
        // Compared without blanks and as a part of the page's text, so a list or table case needs
        // to give just the text of one item or row.
        const char* text;
    };

    const Case cases[] = {
        { "[a](https://x.org/a) [b](https://x.org/b) and [c](https://x.org/c)", "a=https://x.org/a|b=https://x.org/b|c=https://x.org/c", "a b and c" },
        { "[a](https://x.org/a)[b](https://x.org/b) and [c](https://x.org/c)", "a=https://x.org/a|b=https://x.org/b|c=https://x.org/c", "ab and c" },
        { "## [a](https://x.org/a)[b](https://x.org/b) [c](https://x.org/c)", "a=https://x.org/a|b=https://x.org/b|c=https://x.org/c", "ab c" },
        { "> [a](https://x.org/a)[b](https://x.org/b) [c](https://x.org/c)", "a=https://x.org/a|b=https://x.org/b|c=https://x.org/c", "ab c" },
        { "- [a](https://x.org/a)[b](https://x.org/b)\n- [c](https://x.org/c)[d](https://x.org/d)", "a=https://x.org/a|b=https://x.org/b|c=https://x.org/c|d=https://x.org/d", "ab" },
        { "| Head |\n|---|\n| [a](https://x.org/a)[b](https://x.org/b) |\n| [c](https://x.org/c) |", "a=https://x.org/a|b=https://x.org/b|c=https://x.org/c", "ab" },
        { "No link, only {LINK0} and {LINK1}", "", "No link, only {LINK0} and {LINK1}" },
        { "Write {LINK0} and {LINK1} before [a](https://x.org/a)", "a=https://x.org/a", "Write {LINK0} and {LINK1} before a" },
        { "A **{LINK0}** and a [{LINK0}](https://x.org/a)", "{LINK0}=https://x.org/a", "A {LINK0} and a {LINK0}" },
        { "- {LINK1} and [a](https://x.org/a)\n- [b](https://x.org/b)", "a=https://x.org/a|b=https://x.org/b", "{LINK1} and a" },
        // A link to a place in the page names that place, not a file beside the page.
        { "See [below](#first-steps) and [a](https://x.org/a)", "below=#first-steps|a=https://x.org/a", "See below and a" },
    };

    for (const auto& c : cases)
    {
        Markdown2HtmlConverter converter (nullptr, juce::String (c.markdown) + "\n\n");
        converter.parse();
        const auto html = converter.generateHtml();

        // Headings, lists and tables need not produce a single outer element, so the HTML is
        // wrapped in one before parsing.
        juce::XmlDocument doc ("<root>" + html + "</root>");
        const auto root = doc.getDocumentElement();
        ASSERT_NE (root, nullptr) << c.markdown << ": " << doc.getLastParseError() << "\n"
                                  << html;

        juce::StringArray links;

        // A std::function, because the lambda calls itself by name. It goes through the tree depth
        // first, which gives the links in reading order however deep a list or table nests them.
        const std::function<void (const juce::XmlElement&)> collect = [&] (const juce::XmlElement& e) {
            for (auto* child : e.getChildIterator())
            {
                if (child->hasTagName ("a"))
                    links.add (child->getAllSubText() + "=" + child->getStringAttribute ("href"));

                collect (*child);
            }
        };

        collect (*root);
        EXPECT_EQ (links.joinIntoString ("|"), juce::String (c.links)) << c.markdown << "\n"
                                                                       << html;
        // The reader drops the blanks between two tags.
        EXPECT_TRUE (root->getAllSubText().removeCharacters (" \n").contains (juce::String (c.text).removeCharacters (" "))) << c.markdown << "\n"
                                                                                                                             << html;
    }
}

TEST (DocumentationExportTest, TheDumpsAreJsonOfTheTreeAndTheSearchEntries)
{
    Export e;
    ASSERT_TRUE (e.crawler.writeJsonDumps().wasOk());

    const auto tocText = e.html.getChildFile ("template/scripts/toc.json").loadFileAsString();
    ASSERT_TRUE (tocText.startsWith ("var rootDb = ")) << tocText;
    ASSERT_TRUE (tocText.endsWith (";\n"));

    juce::var toc;
    // toc.json is a script that assigns a variable. The prefix and the last two characters, the
    // semicolon and the line feed, are cut off to leave plain JSON.
    ASSERT_TRUE (juce::JSON::parse (tocText.fromFirstOccurrenceOf ("var rootDb = ", false, false).dropLastCharacters (2), toc).wasOk());
    const auto docs = toc["Children"][0];
    EXPECT_EQ (docs["Title"].toString(), "Docs");

    juce::var guide;

    for (const auto& c : *docs["Children"].getArray())
        if (c["Title"].toString() == "Guide")
            guide = c;

    EXPECT_EQ (guide["URL"].toString(), "guide/index.html");
    EXPECT_EQ (guide["Colour"].toString(), "#FF0000");

    // Returns a pointer into the array that guide holds, with null for a missing title, so the
    // ASSERT below can end the test before anything is read through it.
    const auto* setupEntry = [&]() -> const juce::var* {
        for (const auto& c : *guide["Children"].getArray())
            if (c["Title"].toString() == "Setup")
                return &c;
        return nullptr;
    }();
    ASSERT_NE (setupEntry, nullptr);
    // Setup has no page below it, yet its Children is still an array and not a missing property.
    EXPECT_TRUE ((*setupEntry)["Children"].isArray());

    juce::var search;
    // Unlike toc.json, this file is JSON from its first character and is parsed whole.
    ASSERT_TRUE (juce::JSON::parse (e.html.getChildFile ("template/scripts/search.json").loadFileAsString(), search).wasOk());
    ASSERT_TRUE (search.isArray());

    // Looks an entry up by its key, which for a page is the parent's title, a colon and its own
    // title. An unknown key gives a void var, which fails the isObject check.
    const auto entryFor = [&search] (const juce::String& key) {
        for (const auto& entry : *search.getArray())
            if (entry["key"].toString() == key)
                return entry;

        return juce::var();
    };

    const auto setup = entryFor ("Guide: Setup");
    ASSERT_TRUE (setup.isObject()) << juce::JSON::toString (search);
    EXPECT_EQ (setup["url"].toString(), "guide/setup.html");
    // Setup names no colour and gets white; it does not take over the red of the Guide above it.
    EXPECT_EQ (setup["color"].toString(), "#FFFFFF");
    EXPECT_EQ ((int) setup["weight"], 70);

    const auto guideEntry = entryFor ("Docs: Guide");
    EXPECT_EQ (guideEntry["url"].toString(), "guide/index.html");
    EXPECT_EQ (guideEntry["color"].toString(), "#FF0000");
}

TEST (DocumentationExportTest, ScriptingReferenceSectionsAreListedAsMethods)
{
    DocFolder d ("docs");
    d.root.getChildFile ("scripting/scripting-api").createDirectory();

    MarkdownDataBase database;
    MarkdownDataBase::DirectoryItemGenerator g (d.root, juce::Colours::red);
    d.write ("scripting/scripting-api/engine.md", "---\nkeywords: Engine\n---\n# Engine\n## getSampleRate\n");
    g.logFunction = [] (const juce::String&) {};
    database.addItems (g, d.root);

    juce::StringArray keys;

    // Kept in a local because the loop runs over the array this var holds; a temporary could be
    // gone before the first step.
    const auto dump = database.getHtmlSearchDatabaseDump();

    for (const auto& entry : *dump.getArray())
        keys.add (entry["key"].toString());

    // A heading below the scripting API folder is keyed as a call, "Engine.getSampleRate()", and
    // not with the colon used for other pages.
    EXPECT_TRUE (keys.contains ("Engine.getSampleRate()")) << keys.joinIntoString (", ");
}
} // namespace norvo
