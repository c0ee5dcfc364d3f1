// The text input's completion list filtered over 10,000 items for each typed key, and a
// 10,000-row table filtered by its bound function and repainted, each against a plain
// std::search loop over the same texts.
#include "bench/BenchJson.h"
#include "ui/css/Parser.h"
#include "ui/dialogs/core/MultipageStyleSheets.h"
#include "ui/dialogs/elements/Table.h"
#include "ui/dialogs/elements/TextInput.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>

namespace
{
using namespace norvo;
namespace F = multipage::factory;

constexpr int numItems = 10000;
// Must stay in lower case: plainFilter compares it byte for byte with lower-cased copies, and a
// capital letter would match nothing there.
const char* const typedWord = "flute";

// Makes texts such as "Flute Pad 17". The fixed seed gives every benchmark here the same list, and
// the index at the end keeps items distinct when the two words repeat.
juce::StringArray makeItems()
{
    const char* words[] = { "Grand", "Piano", "Flute", "String", "Pad", "Bass", "Lead", "Choir", "Brass", "Drum" };
    juce::StringArray items;
    juce::Random random (11);

    for (int i = 0; i < numItems; ++i)
        items.add (juce::String (words[random.nextInt (10)]) + " " + words[random.nextInt (10)] + " " + juce::String (i));

    return items;
}

// Wraps the element in a single list on a single page, so it always sits at Children[0] /
// Children[0]. BM_TableFilterAndRepaint relies on that position to reach the table's object.
juce::var describe (const juce::String& element)
{
    return brindle::bench::parseJson (R"({"LayoutData": {"DialogWidth": 800, "DialogHeight": 600}, "Children": [{"Type": "List", "Children": [)" + element
                                      + "]}]}");
}

// Holds a dialog together with the state it was built on, styled and laid out, so that a benchmark
// can look up an element and use it at its real size.
struct Shown
{
    explicit Shown (const juce::var& description) : state (new multipage::State())
    {
        // The state takes the description before the dialog is constructed on it, and the style
        // sheets are set before the page is refreshed and laid out.
        state->reset (description);
        dialog = std::make_unique<multipage::Dialog> (description, *state);
        auto outcome = simple_css::Parser::parseToCollection (multipage::StyleSheets::compose (multipage::StyleSheets::indexOf ("Dark"), {}));
        dialog->setStyleSheetCollection (outcome.collection);
        dialog->refreshCurrentPage();
        dialog->resized();
    }

    ~Shown()
    {
        // The dialog was built on a reference to the state, so it goes first. Leaving this to the
        // members' destructors would be too late, as they run after this body and the state would
        // be emptied under a live dialog.
        dialog.reset();
        state->reset ({});
    }

    multipage::State::Ptr state;
    std::unique_ptr<multipage::Dialog> dialog;
};

// What the list does for one key, written as a plain loop over lower-cased copies.
int plainFilter (const std::vector<std::string>& lowered, const std::string& needle)
{
    int found = 0;

    // Counts each text once, however often the needle occurs in it. An empty needle is found at
    // the start of every text that is not itself empty.
    for (const auto& s : lowered)
        found += std::search (s.begin(), s.end(), needle.begin(), needle.end()) != s.end() ? 1 : 0;

    return found;
}

std::vector<std::string> lowerCopies (const juce::StringArray& items)
{
    std::vector<std::string> lowered;

    for (const auto& i : items)
    {
        auto s = i.toStdString();
        // The parameter is an unsigned char because std::tolower is undefined for negative values
        // other than EOF, which a plain char can hold for non-ASCII bytes.
        std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
        lowered.push_back (s);
    }

    return lowered;
}

void BM_AutocompleteFilterPerKeystroke (benchmark::State& st)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Shown shown (describe (R"({"Type": "TextInput", "ID": "t"})"));
    auto* input = dynamic_cast<F::TextInput*> (shown.dialog->findPageBaseForID ("t"));
    // The items are put straight into the element, before the popup is made on it, so the long
    // list never passes through the JSON.
    input->items = makeItems();
    F::TextInput::Autocomplete popup (*input);
    const juce::String word (typedWord);

    // One iteration is one key: the word is typed again and again.
    int typed = 0;

    // The prefix length runs 1, 2, 3, 4, 5 and back to 1, giving "f", "fl", "flu", "flut",
    // "flute", "f". The reported time is therefore a mean over short needles and long ones.
    for (auto _ : st)
        popup.applyFilter (word.substring (0, typed++ % word.length() + 1));
}
BENCHMARK (BM_AutocompleteFilterPerKeystroke)->Unit (benchmark::kMicrosecond);

void BM_PlainSearchPerKeystroke (benchmark::State& st)
{
    // The lower-cased copies are made once, outside the loop, so the baseline measures the search
    // alone.
    const auto lowered = lowerCopies (makeItems());
    const std::string word (typedWord);

    size_t typed = 0;

    // Steps through the same prefixes as the popup's benchmark, so the two times can be set side
    // by side.
    for (auto _ : st)
        benchmark::DoNotOptimize (plainFilter (lowered, word.substr (0, typed++ % word.size() + 1)));
}
BENCHMARK (BM_PlainSearchPerKeystroke)->Unit (benchmark::kMicrosecond);

void BM_TableFilterAndRepaint (benchmark::State& st)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::String rows;

    // Each row is a name and its length, as in "Flute Pad 17 | 12", matching the two columns
    // declared below.
    for (const auto& item : makeItems())
        rows << item << " | " << item.length() << "\n";

    auto description = describe (R"({"Type": "Table", "ID": "tab", "Columns": "name:Name\nname:Length", "FilterFunction": "{BIND::keep}"})");
    // The rows go in as a property, which spares escaping 10,000 lines for JSON. This has to come
    // before Shown is constructed, since the dialog is built from this description. trimEnd drops
    // the line break after the last row.
    description["Children"][0]["Children"][0].getDynamicObject()->setProperty ("Items", rows.trimEnd());
    Shown shown (description);
    auto* table = dynamic_cast<F::Table*> (shown.dialog->findPageBaseForID ("tab"));
    // The name must match the one inside {BIND::keep} in the table's description. The function
    // keeps a row when the first entry of its second argument contains the typed word in either
    // case.
    shown.state->bindFunction ("keep", [] (const juce::var::NativeFunctionArgs& a) {
        return juce::var (a.arguments[1][0].toString().containsIgnoreCase (typedWord));
    });

    // The size comes from the layout done in Shown's constructor, so the canvas can only be made
    // after it.
    juce::Image canvas (juce::Image::ARGB, table->getWidth(), table->getHeight(), true);

    for (auto _ : st)
    {
        table->postInit();
        juce::Graphics g (canvas);
        // Paints straight into the image, so no window or message loop is needed.
        table->paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_TableFilterAndRepaint)->Unit (benchmark::kMillisecond);

void BM_PlainSearchTableFilter (benchmark::State& st)
{
    const auto lowered = lowerCopies (makeItems());

    // The whole word is searched in each pass, as the table's function does, and not its prefixes.
    for (auto _ : st)
        benchmark::DoNotOptimize (plainFilter (lowered, typedWord));
}
BENCHMARK (BM_PlainSearchTableFilter)->Unit (benchmark::kMillisecond);
} // namespace
