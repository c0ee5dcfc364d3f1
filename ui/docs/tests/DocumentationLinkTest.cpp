/*
 * Checks how DocumentationLink turns text into a type, a path, an anchor and a size, first without
 * a root folder and then against real files. Without a root the result depends on the text alone
 * and the file stays empty; with one, the same text can become a page or a folder. The tests that
 * need files make them in a TempFolder, which has room beside the root for a file that links must
 * not reach.
 */
#include "ui/docs/markdown/DocumentationLink.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
using L = DocumentationLink;

// The root is a subfolder of base, so a test can put files outside the root that are still removed
// with base when the object goes.
struct TempFolder
{
    TempFolder() { root.createDirectory(); }
    ~TempFolder() { base.deleteRecursively(); }

    // Creates the folders on the way and returns the file, so a test can compare it with what a
    // link resolved to.
    juce::File write (const juce::String& path, const juce::String& text = "# Page\n") const
    {
        const auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }

    // Has to stay declared before root, which is derived from it.
    juce::File base { juce::File::createTempFile ("links") };
    juce::File root { base.getChildFile ("root") };
};
} // namespace

TEST (DocumentationLinkTest, TextFormsOfLinksWithoutARoot)
{
    struct Case
    {
        const char* text;
        L::Type type;
        const char* path;
        const char* anchor;
        const char* extra;
        const char* html;
    };

    for (const auto& c : { Case { "/Scripting/My Page.md#Top Section:32px", L::Unresolved, "/scripting/my-page", "#top-section", "32px", "scripting/my-page#top-section" },
                           Case { "01 Intro/Getting Started (Basics).md", L::Unresolved, "/intro/getting-started-basics", "", "", "intro/getting-started-basics" },
                           Case { "Folder\\Sub\\Page", L::Unresolved, "/folder/sub/page", "", "", "folder/sub/page" },
                           Case { "/01 Intro", L::Unresolved, "/01-intro", "", "", "01-intro" },
                           Case { "Page.md.md", L::Unresolved, "/page", "", "", "page" },
                           Case { "#Some Heading", L::PageAnchor, "", "#Some Heading", "", "Some Heading" },
                           Case { "https://example.org/a#frag", L::WebLink, "https://example.org/a#frag", "", "", "https://example.org/a#frag" },
                           Case { "http://localhost:8080/docs/page", L::WebLink, "http://localhost:8080/docs/page", "", "", "http://localhost:8080/docs/page" },
                           Case { "https://host:443/a.png:300px", L::WebLink, "https://host:443/a.png", "", "300px", "https://host:443/a.png" },
                           Case { "/images/icon_warning:64px", L::Icon, "/images/icon_warning", "", "64px", "images/icon_warning.png" },
                           Case { "/images/Logo.PNG", L::Image, "/images/logo.png", "", "", "images/logo.png" },
                           Case { "diagram.svg", L::SvgImage, "/diagram.svg", "", "", "diagram.svg" },
                           Case { "", L::Invalid, "", "", "", "" } })
    {
        const L l ({}, c.text);
        EXPECT_EQ (l.type, c.type) << c.text;
        EXPECT_EQ (l.toString (L::Path), c.path) << c.text;
        EXPECT_EQ (l.toString (L::AnchorWithHash), c.anchor) << c.text;
        EXPECT_EQ (l.extraString, c.extra) << c.text;
        EXPECT_EQ (l.toString (L::HtmlPath), c.html) << c.text;
        EXPECT_EQ (l.file, juce::File()) << c.text;
    }

    EXPECT_EQ (L ({}, "/images/icon_warning").toString (L::IconName), "warning");
    // With no file to read, the title is made from the path: "my-page" gives "My Page".
    EXPECT_EQ (L ({}, "/scripting/my-page").toString (L::MarkdownReference), "[My Page](/scripting/my-page)");
    EXPECT_EQ (L ({}, "/a/b#c:d").toString (L::PathAnchorExtra), "/a/b#c:d");
    // The new anchor is given without its hash and replaces the old one; an empty one removes it.
    EXPECT_EQ (L ({}, "/a/b#c").withAnchor ("x").toString (L::PathAnchor), "/a/b#x");
    EXPECT_EQ (L ({}, "/a/b#c").withAnchor ({}).toString (L::PathAnchor), "/a/b");
    EXPECT_EQ (L::prettifyName ("my-long-page"), "My Long Page");
}

TEST (DocumentationLinkTest, TypeNumbersAreAStoredFormat)
{
    // The cache stores a link's type as this integer; a renumbering would misread old caches.
    TempFolder t;
    // The numbers 3 and 4 depend on what is on disk, so a page and a folder have to exist.
    // "/missing" has the same form as "/page" and gives 2 because nothing is there.
    t.write ("page.md");
    t.root.getChildFile ("folder").createDirectory();

    const std::pair<const char*, int> cases[] = { { "", 0 }, { "/missing", 2 }, { "/page", 3 }, { "/folder", 4 }, { "#a", 5 }, { "http://x.org", 6 }, { "/images/icon_x", 7 }, { "/p.png", 8 }, { "/p.svg", 9 } };

    for (const auto& [text, number] : cases)
        EXPECT_EQ ((int) L (t.root, text).type, number) << text;
}

TEST (DocumentationLinkTest, PagesResolveBelowTheRootOnly)
{
    TempFolder t;
    // Three rules: two enclose the front matter and the third belongs to the body. Cutting at the
    // last one would lose the line "Body".
    const auto page = t.write ("scripting/my-page.md", "---\nkeywords: My Title\n---\nBody\n---\nAfter a rule\n");

    const L l (t.root, "/Scripting/My Page.md#Top Section:32px");
    EXPECT_EQ (l.type, L::MarkdownFile);
    EXPECT_EQ (l.file, page);
    // A page that was found gets ".html" before the anchor. The same text without a root, in the
    // first test, gives "scripting/my-page#top-section".
    EXPECT_EQ (l.toString (L::HtmlPath), "scripting/my-page.html#top-section");
    EXPECT_EQ (l.toFile (L::MarkdownSource), page);
    EXPECT_TRUE (l.fileExists ({}));

    // The body starts after the front matter, not after a rule inside it.
    EXPECT_EQ (l.toString (L::ContentBody), "Body\n---\nAfter a rule\n");
    EXPECT_EQ (l.toString (L::FrontMatter), "---\nkeywords: My Title\n---\n");
    // Now the title comes from the keywords in the file, not from the path.
    EXPECT_EQ (l.toString (L::MarkdownReference), "[My Title](/scripting/my-page#top-section)");

    // The folder is addressed without its readme. It resolves as a folder and leads to index.html
    // inside it.
    t.write ("other/my-page/Readme.md");
    const L folder (t.root, "/Other/My Page#Top Section");
    EXPECT_EQ (folder.type, L::Folder);
    EXPECT_EQ (folder.toString (L::HtmlPath), "other/my-page/index.html#top-section");

    // Capitals and blanks in file names are found by their slug, wherever the file system
    // tells case apart.
    const auto capitals = t.write ("01 Intro/Getting Started (Basics).md");
    const L intro (t.root, "01 Intro/Getting Started (Basics).md");
    EXPECT_EQ (intro.type, L::MarkdownFile);
    EXPECT_EQ (intro.file, capitals);

    const auto spaced = t.write ("Guides/First Steps.md");
    EXPECT_EQ (L (t.root, "/guides/first-steps").file, spaced);

    // A path that climbs out of the root names nothing there, even where a file waits.
    t.base.getChildFile ("outside").createDirectory();
    // This file really exists, so an empty result shows that the link was refused and not just
    // that nothing was found.
    t.base.getChildFile ("outside/secret.md").replaceWithText ("secret");

    for (const auto* escape : { "../../etc/passwd", "../outside/secret", "/../outside/secret.md" })
    {
        const L out (t.root, escape);
        EXPECT_EQ (out.type, L::Unresolved) << escape;
        EXPECT_EQ (out.file, juce::File()) << escape;
        EXPECT_TRUE (out.toString (L::FileContent).isEmpty()) << escape;

        for (auto kind : { L::HtmlFile, L::MarkdownSource, L::ImageFile, L::AssetFile })
        {
            // toFile may answer with no file or with one below the root, whichever kind is asked
            // for, but not with a path outside.
            const auto f = out.toFile (kind);
            EXPECT_TRUE (f == juce::File() || f.isAChildOf (t.root)) << escape << " " << f.getFullPathName();
        }
    }

    // A missing image names the same path with ".md", which is not there either.
    const L missing (t.root, "/images/none.png");
    EXPECT_EQ (missing.type, L::Image);
    EXPECT_EQ (missing.file, t.root.getChildFile ("images/none.md"));
    EXPECT_FALSE (missing.file.exists());
}
} // namespace norvo
