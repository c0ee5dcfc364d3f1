// brindle-flexbox-page BOXES PASSES [PAGE]: lays out BOXES flex boxes in rows of ten from the
// sheet of a page in bench/, PASSES times at widths alternating between 1000 and 900 pixels, and
// prints the milliseconds the passes took. PAGE is flexbox-page (the default): the tree is built,
// then its sheets are set; or flexbox-rows-page: padded rows with space between their cells, whose
// sheets are set on the root before the rows are added, as dialogs and script panels build their
// trees. Each page runs the same passes in a browser, so that bench/compare-chromium-flexbox.sh
// can time the two as whole processes.
#include "ui/css/FlexboxComponent.h"
#include "ui/css/Parser.h"

#include "bench/StyleSheetBenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace norvo::simple_css;

constexpr int perRow = 10;

// The sheet of bench/flexbox-page.html, word for word.
constexpr const char* plainSheet = R"(
.top { display: flex; flex-direction: column; gap: 4px; padding-top: 8px; }
.row { display: flex; width: 100%; height: 40px; gap: 2px; align-items: stretch; }
.leaf { width: 50px; min-height: 20px; flex-grow: 1; }
)";

int fail (const char* message)
{
    std::fprintf (stderr, "brindle-flexbox-page: %s\n", message);
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    const int boxes = argc > 1 ? std::atoi (argv[1]) : 1000;
    const int passes = argc > 2 ? std::atoi (argv[2]) : 1000;
    const char* page = argc > 3 ? argv[3] : "flexbox-page";
    const bool rowsPage = std::strcmp (page, "flexbox-rows-page") == 0;

    if (argc > 4 || boxes < perRow || boxes % perRow != 0 || passes < 1 || (! rowsPage && std::strcmp (page, "flexbox-page") != 0))
        return fail ("usage: brindle-flexbox-page BOXES PASSES [flexbox-page | flexbox-rows-page] (BOXES a multiple of ten)");

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto outcome = Parser::parseToCollection (rowsPage ? norvo::simple_css::bench::flexRowsPageSheet : plainSheet);

    if (outcome.result.failed())
        return fail (outcome.result.getErrorMessage().toRawUTF8());

    const int numRows = boxes / perRow;
    const int height = 8 + numRows * 44;

    norvo::simple_css::bench::Root root;
    root.setSize (1000, height);
    FlexboxComponent top { { SelectorType::Class, "top" } };
    root.addAndMakeVisible (top);
    std::unique_ptr<norvo::simple_css::bench::FlexRows> content;

    if (rowsPage)
    {
        root.setStyleSheets (outcome.collection.getSheets());
        top.setBounds (root.getLocalBounds());
        top.setCSS (root.css);
        content = std::make_unique<norvo::simple_css::bench::FlexRows> (top, numRows, perRow);
    }
    else
    {
        content = std::make_unique<norvo::simple_css::bench::FlexRows> (top, numRows, perRow);
        root.setStyleSheets (outcome.collection.getSheets());
        top.setBounds (root.getLocalBounds());
        top.setCSS (root.css);
    }

    const auto& leaves = content->leaves;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    long checksum = 0;

    for (int pass = 0; pass < passes; ++pass)
    {
        top.setBounds (0, 0, pass % 2 == 0 ? 900 : 1000, height);
        checksum += leaves.back()->getRight();
    }

    std::printf ("%.1f ms, last box ends at %ld\n", juce::Time::getMillisecondCounterHiRes() - start, checksum / passes);
    return 0;
}
