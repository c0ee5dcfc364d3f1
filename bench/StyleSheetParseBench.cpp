// Parsing a generated 500-rule style sheet into its collection, against the checked JSON
// reader over the same rules written as JSON; the merged-sheet look-up of 200 components under
// one root, with the caches emptied first (cold) and filled (cached); and applying a sheet of
// one megabyte (parse, collection and the cold look-up of the 200) with distinct selectors.
#include "bench/BenchJson.h"
#include "ui/css/CSSRootComponent.h"
#include "ui/css/Parser.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using namespace norvo::simple_css;

constexpr int numRules = 500;
// 20 rows of 10 give 200 buttons, the same number as the ids that selectorOf cycles through.
constexpr int numRows = 20;
constexpr int buttonsPerRow = 10;

// Mixes five selector shapes by i % 5. Rule 7 gives ".row #ok7", rule 211 gives
// "button.b11:hover". Class numbers repeat after 50 and ids after 200, so rule 207 selects #ok7
// again and several rules compete for one button; only the ".c" classes stay distinct however many
// rules are made.
juce::String selectorOf (int i)
{
    switch (i % 5)
    {
        case 0:
            return ".b" + juce::String (i % 50);
        case 1:
            return "button.b" + juce::String (i % 50) + ":hover";
        case 2:
            return ".row #ok" + juce::String (i % 200);
        case 3:
            return "div .b" + juce::String (i % 50) + "::before";
        default:
            return "button, .c" + juce::String (i);
    }
}

juce::String generatedSheet (int rules = numRules)
{
    juce::String css;

    for (int i = 0; i < rules; ++i)
    {
        // The colour needs no padding: the factor runs from 1 to 15, so the hex text goes from
        // 101010 to f0f0f0 and has six digits each time.
        css << "/* rule " << i << " */\n"
            << selectorOf (i) << " {\n"
            << "  margin: " << (i % 7) << "px " << (i % 3) << "px;\n"
            << "  border: 1px solid #" << juce::String::toHexString (0x101010 * (i % 15 + 1)) << ";\n"
            << "  border-radius: 4px;\n"
            << "  background: rgba(" << (i % 255) << ", 20, 30, 0.5);\n"
            << "  color: var(--text);\n"
            << "  font-family: \"Lato\", sans-serif;\n"
            << "  transition: background 200ms ease-in-out 0.05s;\n"
            << "  width: calc(100% - " << (i % 20) << "px);\n"
            << "}\n";
    }

    return css;
}

// Builds one object per rule with the same selector and property values as generatedSheet. Keep
// the two in step, or the baseline no longer reads the same rules.
juce::String generatedJson()
{
    juce::Array<juce::var> rules;

    for (int i = 0; i < numRules; ++i)
    {
        // The var made from this pointer below takes over its reference count, so nothing here
        // deletes it.
        auto* rule = new juce::DynamicObject();
        rule->setProperty ("selector", selectorOf (i));
        rule->setProperty ("margin", juce::String (i % 7) + "px " + juce::String (i % 3) + "px");
        rule->setProperty ("border", "1px solid #" + juce::String::toHexString (0x101010 * (i % 15 + 1)));
        rule->setProperty ("border-radius", "4px");
        rule->setProperty ("background", "rgba(" + juce::String (i % 255) + ", 20, 30, 0.5)");
        rule->setProperty ("color", "var(--text)");
        rule->setProperty ("font-family", "\"Lato\", sans-serif");
        rule->setProperty ("transition", "background 200ms ease-in-out 0.05s");
        rule->setProperty ("width", "calc(100% - " + juce::String (i % 20) + "px)");
        rules.add (juce::var (rule));
    }

    return juce::JSON::toString (juce::var (rules));
}

// Reports time per kilobyte, so that texts of different length can be compared. The inverted rate
// is seconds per iteration divided by the value given; the factor 1.0e-6 turns that into
// microseconds. 100 KB in 2 ms gives 0.002 / 0.0001 = 20 us per KB.
void setKilobytes (benchmark::State& state, const juce::String& text)
{
    const auto kilobytes = (double) text.getNumBytesAsUTF8() / 1024.0;
    state.counters["us_per_KB"] = benchmark::Counter (kilobytes * 1.0e-6, benchmark::Counter::kIsIterationInvariantRate
                                                                              | benchmark::Counter::kInvert);
}

void BM_StyleSheetParseAndCollect500Rules (benchmark::State& state)
{
    const auto css = generatedSheet();

    for (auto _ : state)
    {
        // A new parser for each step, as createCollection works on what parse has left in the same
        // object.
        Parser parser (css);
        auto result = parser.parse();
        auto collection = parser.createCollection();
        benchmark::DoNotOptimize (result);
        benchmark::DoNotOptimize (collection);
    }

    setKilobytes (state, css);
}

void BM_StyleSheetBaselineJsonParseOfTheSameRules (benchmark::State& state)
{
    const auto json = generatedJson();

    for (auto _ : state)
    {
        auto parsed = brindle::bench::parseJson (json);
        benchmark::DoNotOptimize (parsed);
    }

    setKilobytes (state, json);
}

struct Root : public juce::Component, public CSSRootComponent
{
};

struct Tree
{
    // Takes the sheet text, so that the look-up benchmarks use the 500 rules and the megabyte
    // benchmark its own text.
    explicit Tree (const juce::String& sheet = generatedSheet())
    {
        auto outcome = Parser::parseToCollection (sheet);
        root.css = outcome.collection;
        // Must follow the assignment, which replaces the collection that the animator is set on.
        root.css.setAnimator (&root.animator);
        root.animator.stopTimer();

        for (int r = 0; r < numRows; ++r)
        {
            auto* row = rows.emplace_back (std::make_unique<juce::Component>()).get();
            row->getProperties().set ("class", "row");
            root.addAndMakeVisible (*row);

            for (int b = 0; b < buttonsPerRow; ++b)
            {
                // Numbers the buttons 0 to 199 across all rows. Button 52 gets class "b52 % 50",
                // that is b2, shared with three others, and the id ok52, which is its own and is
                // selected by rules 52, 252 and 452.
                const auto i = r * buttonsPerRow + b;
                auto* button = buttons.emplace_back (std::make_unique<juce::TextButton>()).get();
                button->getProperties().set ("class", "b" + juce::String (i % 50));
                button->getProperties().set ("id", "ok" + juce::String (i));
                row->addAndMakeVisible (*button);
            }
        }
    }

    // Asks for the merged sheet of each button once; the rows and the root are not looked up.
    void lookUpAll()
    {
        for (auto& b : buttons)
            benchmark::DoNotOptimize (root.css.getForComponent (b.get()));
    }

    // Declared first so that it goes last: the buttons leave their rows, and the rows leave the
    // root, while the parents still exist.
    Root root;
    std::vector<std::unique_ptr<juce::Component>> rows;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
};

// Divides the time of one step by its 200 look-ups and shows nanoseconds: a step of 100 us gives
// 500 ns. It holds only for loops that call lookUpAll once per step.
void setPerLookUp (benchmark::State& state)
{
    state.counters["ns_per_look_up"] = benchmark::Counter (
        numRows * buttonsPerRow * 1.0e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StyleSheetGetForComponentCold200 (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Tree tree;

    for (auto _ : state)
    {
        // Clearing is inside the timed part, so its cost is spread over the 200 look-ups too.
        tree.root.css.clearCache();
        tree.lookUpAll();
    }

    setPerLookUp (state);
}

void BM_StyleSheetGetForComponentCached200 (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Tree tree;
    // This untimed pass fills the cache, so the timed passes find it warm.
    tree.lookUpAll();

    for (auto _ : state)
        tree.lookUpAll();

    setPerLookUp (state);
}
// Enough rules for a megabyte of text: every fifth selector is a distinct class.
juce::String megabyteSheet()
{
    int rules = numRules;
    auto css = generatedSheet (rules);

    // Doubles the rule count and builds the text anew until it holds 1,048,576 bytes. At roughly
    // 275 bytes a rule, 2000 rules are too few and it stops at 4000.
    while (css.getNumBytesAsUTF8() < 1024 * 1024)
        css = generatedSheet (rules *= 2);

    return css;
}

void BM_StyleSheetApplyOneMegabyte (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto css = megabyteSheet();

    for (auto _ : state)
    {
        // The tree is made and destroyed in each step, so every look-up starts cold; the time also
        // takes in its 220 components.
        Tree tree (css);
        tree.lookUpAll();
    }

    setKilobytes (state, css);
}
} // namespace

BENCHMARK (BM_StyleSheetParseAndCollect500Rules)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StyleSheetBaselineJsonParseOfTheSameRules)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StyleSheetGetForComponentCold200)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StyleSheetGetForComponentCached200)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StyleSheetApplyOneMegabyte)->Unit (benchmark::kMillisecond);
