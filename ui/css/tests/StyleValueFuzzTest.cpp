/*
 * Feeds damaged style texts through the style getters and the painter, to show that no input
 * crashes them or yields a non-finite number. Each round builds a fresh sheet for a div, gives
 * every listed property a mutated seed, then reads the sheet and paints from it into one small
 * image. Two mutators run side by side, one for ordinary values and one for stored paths. Results
 * are checked only for being finite or drawable, since a mutated text has no one right value.
 */
#include "ui/css/StylePainter.h"
#include "ui/css/tests/CssTestSupport.h"

#include "base/StoredPathData.h"
#include "tests/support/MalformedPathData.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

namespace norvo::simple_css::test
{
namespace
{
// Texts of every kind the getters read, the seeds the mutator starts from.
const char* const seeds[] = { "calc(100% - 10px)",
                              "clamp(10px, 2em, min(5vh, 30%))",
                              "linear-gradient(45deg, #ff0000 20% 40%, rgba(0, 0, 255, 0.5))",
                              "color-mix(in srgb, red 25%, blue)",
                              "hsla(10, 255, 128, 0.5)",
                              "t:outer;c:80000000;p:[ 0px 2px 4px 0px ]|t:inset;c:ff000000;p:[ 1 1 1 1 ]|",
                              "|0px|var(--y)|4px|black",
                              "translate(10px, 5%) rotate(90deg) scale(2) skew(0.1, 0.2)",
                              "url(\"image.png\")",
                              "var(--a)",
                              "1e40px",
                              "nan" };

const char* const properties[] = { "width", "height", "top", "left", "margin-left",
                                   "padding-top", "font-size", "letter-spacing", "font-stretch", "opacity",
                                   "background-color", "background-size", "background-position", "border-width",
                                   "border-color", "border-top-width", "border-left-color", "border-top-left-radius",
                                   "box-shadow", "text-shadow", "transform", "color", "content", "text-align",
                                   "vertical-align", "position", "font-weight", "display", "box-sizing",
                                   "background-image", "object-fit" };

// Stored paths a background image may be, sound and malformed.
std::vector<juce::String> storedPathTexts()
{
    // The well-formed path goes in first, so the list is never empty, which the random index drawn
    // from its size relies on.
    std::vector<juce::String> texts { norvo::test::storedTriangle() };

    for (const auto& c : norvo::test::malformedPathTexts())
        texts.push_back (c.text);

    return texts;
}
} // namespace

TEST (MalformedStyleValuesFuzzTest, EveryGetterAndThePainterSurviveGarbageValues)
{
    brindle::test::Mutator mutator (74);
    TestRoot root;
    const juce::Rectangle<float> area (0.0f, 0.0f, 60.0f, 30.0f);
    // A software image keeps its pixels in plain memory, and its 60 by 30 size matches the area,
    // so painting really rasterises. It is shared by all rounds and its pixels are never compared.
    juce::Image image (juce::Image::ARGB, 60, 30, true, juce::SoftwareImageType());
    const auto iterations = brindle::test::fuzzIterations (200);

    // The stored paths come from a mutator of their own, so the other values stay as they were.
    brindle::test::Mutator pathMutator (75);
    const auto pathTexts = storedPathTexts();

    for (int i = 0; i < iterations; ++i)
    {
        auto sheet = rule ("div", {});

        for (auto* name : properties)
        {
            // The seed is drawn without regard to the property, so a gradient can land in a width
            // or a shadow in a font size. Each draw advances the same generator, so a new seed or
            // property changes the values that follow.
            const auto bytes = mutator.mutate (juce::String (seeds[mutator.getRandom().nextInt ((int) std::size (seeds))]));
            const auto text = brindle::test::Mutator::textOf (bytes);
            sheet->setPropertyValue ({ name }, text);
        }

        // About half of the rounds set background-image a second time, now from a path. The others
        // keep the mutated seed from the loop above.
        if (pathMutator.getRandom().nextBool())
        {
            const auto& path = pathTexts[(size_t) pathMutator.getRandom().nextInt ((int) pathTexts.size())];
            const auto asStored = pathMutator.getRandom().nextBool();
            sheet->setPropertyValue ({ "background-image" }, asStored ? path : brindle::test::Mutator::textOf (pathMutator.mutate (path)));
        }

        // The variable names itself twice, so expanding it without a limit would double the text
        // at each step: 1, 2, 4, 8 references. The other one resolves plainly and serves the
        // shadow seed that uses var(--y).
        sheet->setPropertyVariable ("a", "var(--a) var(--a)");
        sheet->setPropertyVariable ("y", "2px");

        // A text such as 1e40px lies beyond the largest float, about 3.4e38, and would turn
        // infinite if it were narrowed unchecked.
        for (auto* name : properties)
            EXPECT_TRUE (std::isfinite (sheet->getPixelValue (area, { name }, 1.0f))) << name;

        EXPECT_TRUE (std::isfinite (sheet->getOpacity (0)));
        EXPECT_TRUE (sheet->getBounds (area, {}).isFinite());
        // These three results are dropped, because returning at all is what is tested.
        sheet->getFont ({}, area);
        sheet->getShadow (area, { "box-shadow" }, false);
        sheet->getNonUniformBorder (area, {});
        EXPECT_TRUE (holdsDrawnCoordinatesOnly (sheet->getBorderPath (area, {})));

        juce::Graphics g (image);
        StylePainter painter (root, nullptr);
        painter.drawBackground (g, sheet, PseudoElementType::None, area);
        painter.drawText (g, "text", sheet, PseudoElementType::None, 0, area, true);
    }
}
} // namespace norvo::simple_css::test
