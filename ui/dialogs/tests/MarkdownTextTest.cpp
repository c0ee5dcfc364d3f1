/*
 * Puts markdown into real dialogs and compares the text, images, styles and drawn pixels with the
 * description and CSS they came from. The page tests build a JSON description, let describe() add
 * image assets as binary blocks, hand it to a ShownDialog and look the page up by the ID "md" that
 * markdownPage() gives it. The renderer behind the page's display is where the results are read
 * back. The close question and the help popup have no such page, so they are reached through the
 * popup's content and through a display of their own.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/css/ComponentPropertyIds.h"
#include "ui/dialogs/elements/TextPages.h"
#include "ui/dialogs/tests/DialogShellFixture.h"

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopUntil;
using multipage::Dialog;
using ImageAssets = std::vector<std::pair<const char*, juce::MemoryBlock>>;
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

// Encodes a picture of one colour as PNG bytes in memory. The size and the flat colour are what
// the tests later recognise the asset by after it has been decoded and scaled.
juce::MemoryBlock pngOf (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);
    return png.getMemoryBlock();
}

// A description whose assets' "Data" are binary blocks, as a loaded data file gives them.
juce::var describe (const juce::String& json, const ImageAssets& imageAssets = {})
{
    auto description = juce::JSON::parse (json);
    EXPECT_TRUE (description.isObject()) << json;
    auto assets = description[D::Assets];

    if (! assets.isArray())
    {
        assets = juce::Array<juce::var>();
        // Copies of a juce::var share one array, so what is appended to assets below also lands in
        // the description, whether the array was in the JSON or has just been put there.
        description.getDynamicObject()->setProperty (D::Assets, assets);
    }

    for (const auto& [id, bytes] : imageAssets)
    {
        // The object is reference counted and belongs to the var that wraps it at the end of the
        // loop body.
        auto* o = new juce::DynamicObject();
        o->setProperty (D::Type, 0);
        o->setProperty (D::ID, id);
        o->setProperty (D::Data, bytes);
        assets.append (juce::var (o));
    }

    return description;
}

juce::String markdownPage (const juce::String& text, const juce::String& extra = {})
{
    // JSON::toString adds the quotes and escapes line breaks and quotes inside the text. The extra
    // part is pasted in as it stands, so it has to begin with a comma, as in , "Style": "padding:
    // 7px;".
    return R"({"Type": "MarkdownText", "ID": "md", "Text": )" + juce::JSON::toString (text) + extra + "}";
}

juce::String shownText (ShownDialog& d)
{
    auto* page = d.find<F::MarkdownText> ("md");
    // A missing page gives a readable text, so the comparison fails with a message instead of
    // reading through a null pointer.
    return page != nullptr ? page->getDisplay().getRenderer().getText() : "(no page)";
}
} // namespace

TEST (MarkdownTextTest, VariablesComeFromTheGlobalStateAndAnAssetReferenceGivesTheWholeText)
{
    struct Case
    {
        const char* text;
        const char* shown;
    };

    // A $ followed by letters or digits is a variable, and an unknown one becomes empty text: "$5"
    // disappears from "Costs $5 or $ more" and leaves two spaces, while the $ before a space
    // stays. A ${...} reference that finds no asset is shown unchanged.
    const Case cases[] = {
        { "Hello $name!", "Hello World!" },
        { "Hello $nobody", "Hello " },
        { "Costs $5 or $ more", "Costs  or $ more" },
        { "${notes}", "Notes for $name" }, // the asset's text as it stands
        { "${missing}", "${missing}" },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (describe (R"({"GlobalState": {"name": "World"}, "Assets": [{"Type": 3, "ID": "notes", "Data": "Notes for $name"}],
                                     "Children": [)"
                                 + markdownPage (c.text) + "]}"));
        EXPECT_EQ (shownText (d), c.shown) << c.text;
        EXPECT_TRUE (d.find<F::MarkdownText> ("md")->checkGlobalState ({}).wasOk());
    }
}

TEST (MarkdownTextTest, AnImageAssetIsScaledToTheWidthTheTextAsksFor)
{
    // The two pictures have different proportions, 2:1 and 4:1, so a height worked out from the
    // wrong asset would show in the sizes below.
    const ImageAssets images { { "logo", pngOf (200, 100, juce::Colours::red) }, { "tiny", pngOf (40, 10, juce::Colours::blue) } };
    ShownDialog d (describe (R"({"Children": [)" + markdownPage ("![logo](/logo)") + "]}", images));
    auto* page = d.find<F::MarkdownText> ("md");
    ASSERT_NE (page, nullptr);
    auto& r = page->getDisplay().getRenderer();

    struct Case
    {
        const char* link;
        float width;
        int w, h;
    };

    // The width is the one asked for times the percentage in the link, and the height follows the
    // picture's proportions. For "/logo:50%" at 400 that is 200 wide and 200 * 100 / 200 = 100
    // high; "/tiny" at 120 is 120 * 10 / 40 = 30 high.
    const Case cases[] = {
        { "/logo", 400.0f, 400, 200 }, // wider than the picture: up
        { "/logo", 100.0f, 100, 50 },
        { "/logo:50%", 400.0f, 200, 100 },
        { "/tiny", 120.0f, 120, 30 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (r.getImage (DocumentationLink ({}, c.link), c.width).getBounds(), juce::Rectangle<int> (c.w, c.h)) << c.link;

    // The middle of the 400 by 200 result. The size alone would not prove that the asset's own
    // pixels were scaled.
    EXPECT_EQ (r.getImage (DocumentationLink ({}, "/logo"), 400.0f).getPixelAt (200, 100), juce::Colours::red);

    // A link no image asset answers: the parser's grey placeholder, never the provider's image.
    const auto other = r.getImage (DocumentationLink ({}, "/unknown"), 400.0f);
    // The placeholder's size is not fixed here, so the pixel is taken from its middle, whatever
    // its bounds are.
    EXPECT_NE (other.getPixelAt (other.getWidth() / 2, other.getHeight() / 2), juce::Colours::red);

    // A copy for another parser serves the same assets there.
    MarkdownParser other2 ("![logo](/logo)");
    const F::AssetImageProvider original (&r, d.state.get());
    // The clone keeps the state, where the assets are, but works for the parser it is given. It is
    // inspected before the move below, which hands its ownership to that parser.
    auto copy = original.clone (&other2);
    ASSERT_NE (copy, nullptr);
    auto* asset = dynamic_cast<F::AssetImageProvider*> (copy.get());
    ASSERT_NE (asset, nullptr);
    EXPECT_EQ (asset->getState(), d.state.get());
    other2.setImageProvider (std::move (copy));
    EXPECT_EQ (other2.getImage (DocumentationLink ({}, "/logo"), 100.0f).getBounds(), juce::Rectangle<int> (100, 50));

    // On screen the picture fills the text's width.
    page->getDisplay().setSize (400, 10);
    // The 200 by 100 picture drawn 400 wide is 200 high, so the text that holds it cannot be lower
    // than that.
    const auto height = page->getDisplay().getHeightForWidth (400.0f);
    EXPECT_GE (height, 200.0f);
}

TEST (MarkdownTextTest, TheDialogsCssStylesTheMarkdownAndOnlyTheHeadlinesItNames)
{
    ShownDialog d (describe (R"({"Children": [)" + markdownPage ("# Head\n\nBody text", R"(, "Style": "padding: 7px;")") + "]}"),
                   ".markdown { color: #00FF00; background-color: #102030; font-size: 20px; }\n"
                   "h1 { color: #FF0000; font-size: 40px; margin-top: 3px; margin-bottom: 4px; }\n"
                   "h3 { font-size: 10px; }\n",
                   "");
    auto* page = d.find<F::MarkdownText> ("md");
    ASSERT_NE (page, nullptr);
    const auto& style = page->getDisplay().getRenderer().getStyleData();

    EXPECT_EQ (style.textColour, juce::Colour (0xFF00FF00));
    EXPECT_EQ (style.headlineColour, juce::Colour (0xFFFF0000));
    EXPECT_FLOAT_EQ (style.fontSize, 20.0f);
    EXPECT_TRUE (style.useSpecialBoldFont);
    // Headline sizes are stored relative to the body's 20px: 40 / 20 = 2 for h1 and 10 / 20 = 0.5
    // for h3. The index is the headline level minus one.
    EXPECT_FLOAT_EQ (style.headlineFontSize[0], 2.0f);
    EXPECT_FLOAT_EQ (style.headlineFontSize[2], 0.5f);
    EXPECT_FLOAT_EQ (style.headlineFontSize[1], MarkdownRenderer::StyleData().headlineFontSize[1]) << "no h2 rule";

    // Margins are filled in order, one slot for each level that has a rule, and not by level: h1
    // takes slot 0 and h3 takes slot 1, because h2 has no rule.
    EXPECT_EQ (style.margins[0].elementType, (int) simple_css::ElementType::Headline1);
    EXPECT_FLOAT_EQ (style.margins[0].topMargin, 3.0f);
    EXPECT_FLOAT_EQ (style.margins[0].bottomMargin, 4.0f);
    EXPECT_EQ (style.margins[1].elementType, (int) simple_css::ElementType::Headline3);
    // The h3 rule sets a font size but no margins, so these are the values a headline gets when
    // the CSS names none.
    EXPECT_FLOAT_EQ (style.margins[1].topMargin, 19.1f);
    EXPECT_FLOAT_EQ (style.margins[1].bottomMargin, 10.1f);
    EXPECT_EQ (style.margins[2].elementType, 0) << "only the levels the CSS names";

    // The element's style went to the display: the padding is the text's, not the box's.
    namespace P = simple_css::ComponentPropertyIds;
    // Left on the page as well, the padding would apply twice, once around the box and once around
    // the text.
    EXPECT_EQ (page->getProperties()[P::inlineStyle].toString(), "");
    EXPECT_EQ (page->getDisplay().getProperties()[P::inlineStyle].toString(), "padding: 7px;");

    // Drawn: the headline red, the body green, inside the page.
    d.dialog->resized();
    const auto snapshot = d.dialog->createComponentSnapshot (d.boundsOf (*page));
    int red = 0, green = 0;

    for (int y = 0; y < snapshot.getHeight(); ++y)
        for (int x = 0; x < snapshot.getWidth(); ++x)
        {
            const auto c = snapshot.getPixelAt (x, y);
            // The limits are loose so that smoothed glyph edges do not matter much. The background
            // #102030 is too dark to count as either colour.
            red += c.getRed() > 180 && c.getGreen() < 80 ? 1 : 0;
            green += c.getGreen() > 180 && c.getRed() < 80 ? 1 : 0;
        }

    EXPECT_GT (red, 30);
    EXPECT_GT (green, 30);
}

TEST (MarkdownTextTest, TheCloseQuestionIsMarkdownInTheScrollingPopupContent)
{
    ShownDialog d (R"({"LayoutData": {"CloseMessage": "## Really leave?\n\nYour **changes** are lost."}})");
    // triggerClick only posts the click, so the popup does not exist until the message loop has
    // run.
    d.dialog->cancelButton.triggerClick();
    runMessageLoopUntil ([&] { return d.dialog->getPopup() != nullptr; });

    auto* popup = d.dialog->getPopup();
    ASSERT_NE (popup, nullptr);
    auto* list = popup->pageContent.get();
    ASSERT_NE (list, nullptr);

    auto* viewport = list->findParentComponentOfClass<simple_css::FlexboxViewport>();
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (simple_css::Selector (simple_css::SelectorType::Class, "modal-content").toString(), viewport->selector.toString());

    F::MarkdownText* text = nullptr;
    callRecursive (list, [&text] (Dialog::PageBase* p) {
        // Each visit overwrites the pointer, so the walk has to stop at the first match; a later
        // page of another kind would set it back to null.
        text = dynamic_cast<F::MarkdownText*> (p);
        return text != nullptr;
    });

    ASSERT_NE (text, nullptr);
    EXPECT_EQ (text->getDisplay().getRenderer().getText(), "## Really leave?\n\nYour **changes** are lost.");
    EXPECT_GE (text->getDisplay().getRenderer().getElements().size(), 2) << "parsed as markdown: a headline and a paragraph";
}

TEST (MarkdownTextTest, TheHelpPopupMeasuresItsTextAsMarkdown)
{
    Dialog::PageBase::ModalHelp::TextDisplay plain ("Title");
    Dialog::PageBase::ModalHelp::TextDisplay headline ("# Title");
    // Both displays measure the same word at the same width, so only the "# " can make the
    // difference in height.
    EXPECT_GT (headline.getHeightForWidth (300), plain.getHeightForWidth (300) + 10) << "a headline is taller than its words";
    EXPECT_EQ (headline.text.getElements().size(), 1);
}

TEST (MarkdownTextTest, TheStyleDataReadsFontAssetsAndTheHeaderImageAndExportsEveryKey)
{
    // The colours come in two forms, a hex string and a plain number: 4278255360 is 0xFF00FF00.
    // The image is named by reference and found among the assets.
    ShownDialog d (describe (R"({"Properties": {"Image": "${banner}"},
                                 "StyleData": {"FontSize": 21, "textColour": "0xFF112233", "headlineColour": 4278255360}})",
                             ImageAssets { { "banner", pngOf (30, 20, juce::Colours::green) } }));

    EXPECT_EQ (d.dialog->headerImage.getBounds(), juce::Rectangle<int> (30, 20));
    EXPECT_EQ (d.dialog->styleData.textColour, juce::Colour (0xFF112233));
    EXPECT_EQ (d.dialog->styleData.headlineColour, juce::Colour (0xFF00FF00));
    EXPECT_FLOAT_EQ (d.dialog->styleData.fontSize, 21.0f);

    const auto exported = d.dialog->exportAsJSON()[D::StyleData];
    const auto expected = d.dialog->styleData.toDynamicObject (false);
    // The description sets three keys, but the export has to match the complete style object.
    // Comparing the JSON text covers every key and value at once.
    EXPECT_EQ (juce::JSON::toString (exported), juce::JSON::toString (expected));
    // 0xFF112233 does not fit a signed 32-bit integer, so both sides are compared as 64-bit
    // numbers.
    EXPECT_EQ ((juce::int64) exported["textColour"], (juce::int64) 0xFF112233);

    // A description without an image asset has no header image.
    ShownDialog plain ("{}");
    EXPECT_FALSE (plain.dialog->headerImage.isValid());
}
} // namespace norvo::test
