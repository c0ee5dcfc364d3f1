// The documentation browser's search over a 2,000-item tree (the list and the in-page search of
// one typed text), and a database rebuild from a 500-page folder against reading the same files
// with juce::File::loadFileAsString.
#include "ui/docs/browser/MarkdownPreview.h"
#include "ui/docs/browser/MarkdownPreviewSearchResults.h"
#include "ui/docs/database/DocumentationIds.h"
#include "ui/docs/tests/DocsTestSupport.h"

#include <benchmark/benchmark.h>

namespace
{
namespace Ids = norvo::DocumentationIds;
using Item = norvo::MarkdownDataBase::Item;

constexpr int numChapters = 40;
// 40 chapters × (1 + 49 pages) = 2,000, the number in the benchmark's name.
constexpr int pagesPerChapter = 49; // with the chapters: 2,000 items under the root
constexpr int numFolderPages = 500;

juce::ValueTree itemNode (const juce::String& url, const juce::String& title, int weight)
{
    Item item;
    item.link = norvo::DocumentationLink ({}, url);
    item.tocString = title;
    // The item's own tree is taken first and the search fields are then set on top, so these
    // values win over what the item wrote.
    auto v = item.toValueTree();
    v.setProperty (Ids::LinkType, (int) norvo::DocumentationLink::MarkdownFile, nullptr);
    // Gives two keywords per item: "LFO Modulator 307" also gets "lfomodulator307".
    v.setProperty (Ids::Keywords, title + ";" + title.toLowerCase().removeCharacters (" "), nullptr);
    v.setProperty (Ids::Description, "The " + title + " page tells how the module modulates its target with an envelope.", nullptr);
    v.setProperty (Ids::AbsoluteWeight, weight, nullptr);
    return v;
}

juce::ValueTree bigTree()
{
    Item root;
    root.link = norvo::DocumentationLink ({}, "/");
    auto v = root.toValueTree();

    for (int c = 0; c < numChapters; ++c)
    {
        auto chapter = itemNode ("/chapter" + juce::String (c), "Chapter " + juce::String (c), 100);

        // Chapter 3, page 7 becomes "LFO Modulator 307" with weight (111 + 77) % 200 = 188. Titles
        // stay unique while a chapter has at most 100 pages, and the varied weights keep the items
        // from all ranking alike.
        for (int p = 0; p < pagesPerChapter; ++p)
            chapter.appendChild (itemNode ("/chapter" + juce::String (c) + "/page" + juce::String (p),
                                           "LFO Modulator " + juce::String (c * 100 + p), (c * 37 + p * 11) % 200),
                                 nullptr);

        v.appendChild (chapter, nullptr);
    }

    return v;
}

// Serves the generated tree as the holder's content, with no folder on disk behind it.
struct TreeHolder : public norvo::MarkdownDatabaseHolder
{
    TreeHolder() : content (bigTree())
    {
        setDatabase (std::make_unique<norvo::MarkdownDataBase>());
        // Works from the constructor because content is initialised before this body runs and
        // virtual calls here already reach the overrides below.
        rebuildDatabase();
    }

    void addResolversTo (ContentProcessor& p) override { p.addLinkResolver (p.createContentTreeResolver (content)); }
    void addItemGenerators() override {}
    juce::File getCachedDocumentationFolder() const override { return {}; }
    juce::File getDocumentationRootFolder() const override { return {}; }
    bool usesCachedDatabase() const override { return true; }
    juce::ValueTree getEmbeddedContent() const override { return content; }

    juce::ValueTree content;
};

void DocumentationSearchOver2000Items (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    TreeHolder holder;
    norvo::MarkdownPreview browser (holder);
    browser.setSize (1000, 700);
    // The popup is shown before it is fetched, and the one pointer then serves every pass.
    browser.toolbar->showPopup();
    auto* popup = browser.toolbar->getPopup();

    // Neighbouring passes never search for the same text, so none can simply keep the previous
    // result.
    const juce::StringArray texts { "LFO Modulator 1", "envelope", "modulator 39" };
    int i = 0;

    for (auto _ : state)
    {
        popup->setSearchText (texts[i++ % texts.size()]);
        // Called by hand because the loop never dispatches messages, so a JUCE timer would not
        // fire during it.
        popup->timerCallback();
        benchmark::DoNotOptimize (popup->displayedItems.size());
    }

    // The root's children are the 40 chapters, each counted with its 49 pages: 40 × 50 = 2,000.
    state.counters["items"] = (double) holder.content.getNumChildren() * (pagesPerChapter + 1);
}

// A folder of 500 pages in ten sub-folders, each page with headlines, made once.
const norvo::test::DocFolder& pageFolder()
{
    // The static is filled on the first call and shared by both folder benchmarks. The folder
    // object stays alive until the program ends, so the returned reference remains valid.
    static const auto folder = [] {
        auto f = std::make_unique<norvo::test::DocFolder> ("bench-docs");

        for (int i = 0; i < numFolderPages; ++i)
        {
            juce::String text;
            text << "---\nkeywords: Page " << i << "\nsummary: The page " << i << " of the benchmark\n---\n\n";
            text << "# Page " << i << "\n\nSome text with a [link](/folder0/page0).\n\n## A section\n\nMore text.\n\n## Another\n\nThe end.\n";
            // Page 123 lands in folder3/page123.md, which makes ten folders of 50 pages.
            f->write ("folder" + juce::String (i % 10) + "/page" + juce::String (i) + ".md", text);
        }

        return f;
    }();

    return *folder;
}

void DocumentationRebuildFrom500Pages (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    // Writing the pages happens here, on the first use of the folder, and so stays out of the
    // measured loop.
    norvo::test::FolderHolder holder (pageFolder().root);
    holder.setDatabase (std::make_unique<norvo::MarkdownDataBase>());

    for (auto _ : state)
        benchmark::DoNotOptimize (holder.rebuildDatabase().wasOk());
}

void Read500PagesAsStrings (benchmark::State& state)
{
    // The search has to be recursive, as the pages lie in sub-folders. It runs once outside the
    // loop, so the baseline times reading only and not finding the files.
    const auto files = pageFolder().root.findChildFiles (juce::File::findFiles, true, "*.md");

    for (auto _ : state)
    {
        size_t total = 0;

        for (const auto& f : files)
            total += (size_t) f.loadFileAsString().length();

        // Using the sum keeps the compiler from dropping the reads' results.
        benchmark::DoNotOptimize (total);
    }
}
} // namespace

BENCHMARK (DocumentationSearchOver2000Items)->Unit (benchmark::kMillisecond);
BENCHMARK (DocumentationRebuildFrom500Pages)->Unit (benchmark::kMillisecond);
BENCHMARK (Read500PagesAsStrings)->Unit (benchmark::kMillisecond);
