// Building and showing one dialog page of 30 elements (a label and a button each, styled by a
// sheet with a body, class and id rules) through the dialog's page refresh, against adding the
// same 30 JUCE components to a plain component and laying them out by hand; and a tag list of
// n and 10 n tags, a third of them chosen, whose time should grow about tenfold.
#include "bench/BenchJson.h"
#include "ui/dialogs/core/PageBase.h"
#include "ui/css/Parser.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace norvo;
using multipage::Dialog;

constexpr int numElements = 30;

// Stands in for the page that the description names, through the pageCreator set in
// BM_DialogPageWithSheet. The buttons are made in the constructor, so each rebuild of the page
// pays for making and styling them again.
class ThirtyElementPage : public Dialog::PageBase
{
public:
    ThirtyElementPage (Dialog& d, int width, const juce::var& v) : PageBase (d, width, v)
    {
        for (int i = 0; i < numElements; ++i)
        {
            auto* b = buttons.add (new juce::TextButton ("Option " + juce::String (i)));
            // Gives the button the class .option, which the sheet styles, and an id of its own
            // such as #option7, for which the sheet has no rule.
            simple_css::writeSelectorsToComponent (*b, { ".option", "#option" + juce::String (i) });
            addFlexItem (*b);
        }
    }

    void postInit() override { init(); }
    juce::Result checkGlobalState (juce::var) override { return juce::Result::ok(); }

    // Owns the buttons; addFlexItem gets only a reference. As a member of the derived class it is
    // destroyed before the PageBase part.
    juce::OwnedArray<juce::TextButton> buttons;
};

// With these sizes 30 options of 24 px and 29 gaps of 4 px take 836 px, which fits the 1000 px
// dialog along with the footer and padding.
const char* const sheet = R"(body { background: #222; display: flex; flex-direction: column; }
#content { display: flex; flex-direction: column; padding: 10px; }
#page0 { display: flex; flex-direction: column; gap: 4px; }
.option { height: 24px; background: #444; color: white; border-radius: 3px; }
.option:hover { background: #555; }
#footer { height: 40px; display: flex; }
.nav-button { width: 80px; })";

juce::var pageDescription()
{
    return brindle::bench::parseJson (R"({"Children": [{"Type": "List", "ID": "page0"}], "LayoutData": {"UseViewport": false}})");
}

void BM_DialogPageWithSheet (benchmark::State& bs)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    multipage::State::Ptr state (new multipage::State());
    Dialog dialog (pageDescription(), *state);
    dialog.setBounds (0, 0, 600, 1000);
    // Set before the first refresh, so that page 0 is built as a ThirtyElementPage. The lambda
    // returns a raw pointer and keeps none.
    dialog.pages[0]->pageCreator = [] (Dialog& d, int w, const juce::var& v) -> Dialog::PageBase* { return new ThirtyElementPage (d, w, v); };

    // Parsed once, outside the timed loop: the passes measure applying the sheet, not reading it.
    simple_css::Parser parser (sheet);
    parser.parse();
    dialog.setStyleSheetCollection (parser.createCollection());

    for (auto _ : bs)
        benchmark::DoNotOptimize (dialog.refreshCurrentPage());

    bs.SetItemsProcessed (bs.iterations());
}

void BM_PlainComponentsWithoutCss (benchmark::State& bs)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::Component parent;
    parent.setBounds (0, 0, 600, 1000);

    for (auto _ : bs)
    {
        auto page = std::make_unique<juce::Component>();
        juce::OwnedArray<juce::TextButton> buttons;
        parent.addAndMakeVisible (*page);
        page->setBounds (10, 10, 580, 900);

        for (int i = 0; i < numElements; ++i)
        {
            auto* b = buttons.add (new juce::TextButton ("Option " + juce::String (i)));
            page->addAndMakeVisible (b);
            // A pitch of 28 px is the sheet's 24 px height plus its 4 px gap. The last button ends
            // at 29 * 28 + 24 = 836, inside the page's 900.
            b->setBounds (0, i * 28, 580, 24);
        }

        benchmark::DoNotOptimize (page.get());
        // Deletes the buttons within the pass while their page still exists. The page goes next
        // and leaves parent as it is destroyed, so the next pass starts with an empty parent.
        buttons.clear();
    }

    bs.SetItemsProcessed (bs.iterations());
}

void BM_TagListOfManyTags (benchmark::State& bs)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::MemoryOutputStream items, chosen;

    for (int i = 0; i < (int) bs.range (0); ++i)
    {
        items << (i > 0 ? ", " : "") << "\"tag" << i << "\"";

        // Index 0 is always chosen, so the test i > 0 places the commas correctly in this list
        // too: seven tags choose tag0, tag3 and tag6.
        if (i % 3 == 0)
            chosen << (i > 0 ? ", " : "") << "\"tag" << i << "\"";
    }

    const auto description = brindle::bench::parseJson (R"({"GlobalState": {"tags": [)" + chosen.toString() + R"(]}, "Children": [{"Type": "List", "Children": [{"Type": "TagList", "ID": "tags", "Items": [)"
                                                        + items.toString() + "]}]}]}");

    multipage::State::Ptr state (new multipage::State());
    // The state takes over the description, chosen tags included, before the dialog is built on
    // it.
    state->reset (description);
    Dialog dialog (description, *state);
    dialog.setBounds (0, 0, 600, 1000);
    // The juce::String is needed because two character pointers cannot be added.
    simple_css::Parser parser (juce::String (sheet) + "\n.tag-button { height: 24px; padding: 4px; margin: 2px; }");
    parser.parse();
    dialog.setStyleSheetCollection (parser.createCollection());

    for (auto _ : bs)
        benchmark::DoNotOptimize (dialog.refreshCurrentPage());
}
} // namespace

// Ten times the tags should take about ten times as long; work that compares each tag with all
// chosen ones would take about a hundred times.
BENCHMARK (BM_TagListOfManyTags)->Arg (2000)->Arg (20000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DialogPageWithSheet)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PlainComponentsWithoutCss)->Unit (benchmark::kMillisecond);
