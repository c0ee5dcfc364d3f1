/*
 * Feeds mutated style sheets through parsing, at-rule resolution and style lookup, and checks that
 * a parse ends in success or in a located error. A round parses one text, hands the collection to
 * the root component, resolves its at-rules through a stub provider and queries the styles of a
 * button nested in a panel. The components live across rounds, while the collection, the provider
 * and the button's style properties are renewed. Past the message check, a round passes by coming
 * back from its calls.
 */
#include "ui/css/Length.h"
#include "ui/css/Parser.h"
#include "ui/css/tests/CssTestSupport.h"

#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

namespace norvo::simple_css::test
{
namespace
{
// Sheets with every form the parser reads, the seeds the mutator starts from.
const char* const seeds[] = {
    "/* head */ body { color: #333; font-family: \"Source Code Pro\", monospace; }\n"
    "button:hover:focus::before, .primary #ok { margin: 1px 2px 3px 4px !important; content: \"\"; }\n",
    "@font-face { font-family: Lato; src: url(\"Lato.ttf\"); }\n@import \"base.css\";\n"
    ".x { --accent: rgba(0, 0, 0, 0.5); background: var(--accent) linear-gradient(to right, red, blue); }",
    "div .x { transition: opacity 200ms cubic-bezier(0.1, 0.7, 1.0, 0.1) 0.1s; width: calc(100% - 10px); }\n"
    "element(1a2b) { box-shadow: 0px 2px 4px black, inset 1px 1px red; transform: rotate(45deg) scale(2); }",
    "* { transition: all steps(4, jump-start); } ::selection { border: 1px solid #f00; border-radius: 1px 2px; }\r\n"
    "p:first-child { padding: 1px\n2px; } a , b { color: 'red'; }",
};

struct Provider : public StyleSheet::Collection::DataProvider
{
    juce::Image loadImage (const juce::String&) override { return {}; }
    std::optional<juce::Font> loadFont (const juce::String& family, const juce::String&) override
    {
        return juce::Font (family, 12.0f, juce::Font::plain);
    }
    // Answers with the same text whatever name is asked for, so imported has to be set before
    // resolveAtRules runs.
    juce::String importStyleSheet (const juce::String&) override { return imported; }

    juce::String imported;
};
} // namespace

TEST (MalformedStyleSheetFuzzTest, AnyTextEndsInRulesOrOneLocatedErrorAndItsSheetsResolve)
{
    brindle::test::Mutator mutator (75);
    const auto iterations = brindle::test::fuzzIterations (1000);

    TestRoot root;
    juce::Component panel;
    juce::TextButton button;
    root.addAndMakeVisible (panel);
    panel.addAndMakeVisible (button);
    // The class and id names are those the seeds select by (.x, .primary, #ok), so rules that
    // survive mutation can match these components.
    panel.getProperties().set ("class", "x");
    button.getProperties().set ("id", "ok");
    button.getProperties().set ("class", "primary");

    auto mutated = [&] {
        // nextInt gives 0 up to one less than its argument, so the index stays inside seeds.
        const auto bytes = mutator.mutate (juce::String (seeds[mutator.getRandom().nextInt ((int) std::size (seeds))]));
        return brindle::test::Mutator::textOf (bytes);
    };

    for (int i = 0; i < iterations; ++i)
    {
        auto outcome = Parser::parseToCollection (mutated());

        // The message for an oversized sheet has no "Line " start and would fail here, so the
        // mutated texts have to stay below that size.
        EXPECT_TRUE (outcome.result.wasOk() || outcome.result.getErrorMessage().startsWith ("Line "))
            << outcome.result.getErrorMessage();

        Provider provider;
        provider.imported = mutated();

        // Used after a failed parse too, as the collection then holds the rules read before the
        // error.
        root.css = outcome.collection;
        root.css.setAnimator (&root.animator);
        root.css.resolveAtRules (provider);

        // Cut as valid text: walking malformed UTF-8 to a length could step past its end.
        button.getProperties().set ("style", toValidText (mutated()).substring (0, 200));
        button.getProperties().set ("inline-style", toValidText (mutated()).substring (0, 200));

        if (auto sheet = root.css.getForComponent (&button))
        {
            sheet->toString();
            sheet->getPixelValue ({ 0.0f, 0.0f, 60.0f, 30.0f }, { "width", { PseudoClass::Hover } }, 0.0f);
        }

        root.css.getDebugText (&button);
        // Gives accent a value that refers to accent itself, so code that follows references meets
        // a cycle.
        root.css.setPropertyVariable ("accent", "var(--accent)");
    }
}
} // namespace norvo::simple_css::test
