/*
 * Exercises small toolkit parts without opening a window. Drawing code is rendered into off-screen
 * images, and opaqueBounds then reduces a picture to the rectangle of pixels above a given alpha,
 * so position and size can be checked without a stored reference image. A high threshold picks out
 * the solid shape, while threshold 0 also catches faint shadow pixels. The string and path helpers
 * are checked against tables of input and expected output.
 */
#include "ui/toolkit/UrlSlug.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/lookandfeel/NumberTag.h"
#include "ui/toolkit/lookandfeel/PresetBrowserLookAndFeelMethods.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace norvo::test
{
TEST (NumberTagTest, DrawsItsNumberInASquareInsetFromTheTopRight)
{
    NumberTag tag;
    tag.setSize (40, 40);

    // Captures the tag by reference, so a later setNumber or setSize shows up in the next call.
    const auto paint = [&] { return render (40, 40, [&] (juce::Graphics& g) { tag.paintEntireComponent (g, false); }); };

    EXPECT_TRUE (opaqueBounds (paint(), 0).isEmpty()) << "number 0 draws nothing";

    tag.setNumber (12);
    const auto image = paint();
    // The right inset of 3 and the side of 14 put the left edge at 23, so the square spans 23 to
    // 37 across and 3 to 17 down.
    const juce::Rectangle<int> badge (40 - 3 - 14, 3, 14, 14);
    const auto strong = opaqueBounds (image, 0x80);

    EXPECT_TRUE (badge.contains (strong)) << strong.toString();
    EXPECT_GE (strong.getWidth(), 12);
    EXPECT_GE (strong.getHeight(), 12);
    // Growing the square by 7 gives 16 to 44 across and -4 to 24 down. Threshold 0 counts even the
    // faintest shadow pixel against that limit.
    EXPECT_TRUE (badge.expanded (7).contains (opaqueBounds (image, 0))) << "the shadow stays within its radius";

    tag.setSize (5, 40);
    EXPECT_TRUE (opaqueBounds (paint(), 0x80).isEmpty()) << "too narrow for the inset: a badge of no width";
}

TEST (NorvoShapeButtonTest, InToggleModeItShowsItsStateInItsColours)
{
    ChainBarPathFactory factory;
    NorvoShapeButton b ("gain", nullptr, factory);
    b.setSize (100, 100);
    b.enableToggleMode();

    // A point well inside the gain icon's wedge.
    const auto colourIn = [&] (juce::Button::ButtonState state) {
        // The state is set before the effect is removed, and both happen again for each sample, so
        // no picture depends on the one before.
        b.setState (state);
        // The drop shadow under a translucent shape would tint the colours read back.
        b.setComponentEffect (nullptr);
        // The pixel is stored premultiplied and divided by its alpha when read back. That rounding
        // is why the channel checks below allow a difference of 2.
        return render (100, 100, [&] (juce::Graphics& g) { b.paintEntireComponent (g, false); }).getPixelAt (80, 70);
    };

    struct Case
    {
        bool on;
        juce::Button::ButtonState state;
        juce::Colour expected;
    };

    const juce::Colour on (0xFF90FFB1);
    // The off cases have to come first: the loop switches the button on at the first on case and
    // nothing switches it off again.
    const Case cases[] = {
        { false, juce::Button::buttonNormal, juce::Colours::white.withAlpha ((juce::uint8) 0x80) },
        { false, juce::Button::buttonOver, juce::Colours::white.withAlpha ((juce::uint8) 0xCC) },
        { true, juce::Button::buttonNormal, on.withAlpha ((juce::uint8) 0xCC) },
        { true, juce::Button::buttonOver, on },
        { true, juce::Button::buttonDown, on },
    };

    for (const auto& c : cases)
    {
        if (c.on && ! b.getToggleState())
        {
            // triggerClick only posts a message, so the toggle state changes once the message loop
            // has run. The ASSERT stops the test if it does not, since the remaining colours would
            // be compared in the wrong state.
            b.triggerClick();
            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return b.getToggleState(); }));
        }

        const auto got = colourIn (c.state);
        EXPECT_NEAR (got.getAlpha(), c.expected.getAlpha(), 2) << c.on << " " << (int) c.state;
        EXPECT_NEAR (got.getRed(), c.expected.getRed(), 2) << c.on << " " << (int) c.state;
        EXPECT_NEAR (got.getGreen(), c.expected.getGreen(), 2) << c.on << " " << (int) c.state;
        EXPECT_NEAR (got.getBlue(), c.expected.getBlue(), 2) << c.on << " " << (int) c.state;
    }
}

TEST (ChainBarPathFactoryTest, FindsIconsBySlugAndOffersEveryNameOnce)
{
    ChainBarPathFactory f;
    EXPECT_EQ (f.getId(), "Processor Icons");

    const auto pitch = f.createPath ("pitch");
    EXPECT_FALSE (pitch.isEmpty());
    // Two names may share one drawing: "osc" and "pitch" must give the same path, while "gain"
    // must differ from both.
    EXPECT_EQ (f.createPath ("osc").toString(), pitch.toString());
    EXPECT_EQ (f.createPath ("Sample Start").toString(), f.createPath ("sample-start").toString());
    EXPECT_FALSE (f.createPath ("Sample Start").isEmpty());
    EXPECT_NE (f.createPath ("gain").toString(), pitch.toString());
    EXPECT_TRUE (f.createPath ("no such icon").isEmpty());

    const juce::StringArray names { "midi", "gain", "pitch", "fx", "sample-start", "group-fade", "speaker", "fft", "stereo",
                                    "osc", "cpu", "master-effects", "script", "polyphonic-effects", "voice-start-modulator",
                                    "time-variant-modulator", "envelope" };
    // StringArray equality compares length and order as well, so a repeated, missing or moved id
    // fails here.
    EXPECT_EQ (f.getRegisteredIds(), names);

    for (const auto& n : names)
        EXPECT_FALSE (f.createPath (n).isEmpty()) << n;
}

TEST (UrlSlugTest, MakesSlugsAndSanitisedNames)
{
    // The rows cover spaces turned into hyphens, punctuation dropped without leaving a trailing
    // hyphen, a file extension removed, an inner slash kept and a final slash dropped.
    const std::pair<const char*, const char*> slugs[] = {
        { "Sample Start", "sample-start" },
        { "What (is): this;?", "what-is-this" },
        { "docs/Page.md", "docs/page" },
        { "folder/", "folder" },
        { "", "" },
    };

    for (const auto& [text, slug] : slugs)
        EXPECT_EQ (createUrlSlug (text), slug) << text;

    // A web address comes back untouched, capitals and space included. Other text loses its
    // leading number and its brackets, and a backslash becomes a forward slash.
    const std::pair<const char*, const char*> names[] = {
        { "https://x.org/A B", "https://x.org/A B" },
        { "01 Intro [draft]", "intro-draft" },
        { "a\\B (c)", "a/b-c" },
    };

    for (const auto& [text, name] : names)
        EXPECT_EQ (sanitizeName (text), name) << text;
}

TEST (PresetBrowserLookTest, TagsListItemsAndIcons)
{
    DefaultPresetBrowserLookAndFeel laf;

    // The misspelt tag is shown with the correct spelling, and a tag already spelt correctly
    // passes through unchanged.
    EXPECT_EQ (PresetBrowserLookAndFeelMethods::getTagDisplayName ("Agressive"), "Aggressive");
    EXPECT_EQ (PresetBrowserLookAndFeelMethods::getTagDisplayName ("Aggressive"), "Aggressive");

    // Text in column 2 starts at 36 instead of 10, which leaves 26 pixels more on its left than in
    // column 1. The last check has the flag set and leaves 150 of the 200 pixels for text.
    EXPECT_EQ (PresetBrowserLookAndFeelMethods::getListItemTextArea (2, { 0, 0, 200, 30 }, false).getX(), 36);
    EXPECT_EQ (PresetBrowserLookAndFeelMethods::getListItemTextArea (1, { 0, 0, 200, 30 }, false).getX(), 10);
    EXPECT_EQ (PresetBrowserLookAndFeelMethods::getListItemTextArea (0, { 0, 0, 200, 30 }, true).getWidth(), 150);

    for (const char* name : { "searchIcon", "favorite_on", "favorite_off" })
        EXPECT_FALSE (laf.createPresetBrowserIcons (name).isEmpty()) << name;

    EXPECT_TRUE (laf.createPresetBrowserIcons ("star").isEmpty());

    // The delete cross fills the right-hand square of the row, inset by 3.
    juce::Component column;
    const auto row = render (200, 30, [&] (juce::Graphics& g) {
        laf.drawPresetBrowserListItem (g, column, 0, 0, {}, { 0, 0, 200, 30 }, false, true, false);
    });
    const auto cross = opaqueBounds (row, 0x80);
    // The row is 30 high, so its right-hand square starts at 170. The inset of 3 moves that to 173
    // and leaves 30 - 2 * 3 = 24 pixels a side.
    EXPECT_TRUE (juce::Rectangle<int> (173, 3, 24, 24).contains (cross)) << cross.toString();
    EXPECT_GE (cross.getWidth(), 20);

    // A transparent background leaves the panel behind to show through.
    const auto background = render (50, 50, [&] (juce::Graphics& g) { laf.drawPresetBrowserBackground (g, column); });
    EXPECT_TRUE (opaqueBounds (background, 0).isEmpty());
}
} // namespace norvo::test
