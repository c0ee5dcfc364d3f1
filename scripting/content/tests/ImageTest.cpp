#include "engine/resources/PoolHelpers.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/ScriptImage.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "tests/support/ImageCompare.h"

namespace norvo::test
{
namespace
{
using Image = ScriptingApi::Content::ScriptImage;
using brindle::test::samePixels;

class ImageTest : public PooledContentTest
{
protected:
    static Image* image (JavascriptMidiProcessor& p, const char* name) { return dynamic_cast<Image*> (component (p, name)); }
};
} // namespace

TEST_F (ImageTest, ANewImageShowsThePlaceholder)
{
    auto& p = addInterface ("const img = Content.addImage(\"Img\", 3, 4);\n");
    auto* img = image (p, "Img");
    ASSERT_NE (img, nullptr);

    EXPECT_EQ ((int) img->getScriptObjectProperty (ContentKeys::width), 50);
    EXPECT_EQ ((int) img->getScriptObjectProperty (ContentKeys::height), 50);
    EXPECT_EQ ((double) img->getScriptObjectProperty (ContentKeys::alpha), 1.0);
    EXPECT_EQ ((double) img->getScriptObjectProperty (ContentKeys::scale), 1.0);
    EXPECT_EQ ((int) img->getScriptObjectProperty (ContentKeys::offset), 0);
    EXPECT_FALSE ((bool) img->getScriptObjectProperty (ContentKeys::saveInPreset));
    EXPECT_EQ (img->getOptionsFor (ContentKeys::blendMode).size(), 25);
    EXPECT_TRUE (img->isPropertyDeactivated (ContentKeys::linkedTo));
    EXPECT_FALSE (img->isPropertyDeactivated (ContentKeys::isPluginParameter));

    EXPECT_TRUE (samePixels (img->getImage(), createMissingImagePlaceholder (50, 50)));
}

// The pool's picture; a blend mode makes its own, "Normal" brings the pool's back; an empty name
// keeps the old one while the pool holds it, a missing file shows the placeholder.
TEST_F (ImageTest, ShowsThePoolImageAndItsBlendedForm)
{
    const auto file = writeImage ("red.png", filledImage (8, 4, juce::Colour (0xFFC02010)));
    auto& p = addInterface ("const img = Content.addImage(\"Img\", 0, 0);\nimg.set(\"fileName\", " + file + ");\n"
                                                                                                            "const other = Content.addImage(\"Other\", 0, 0);\nother.setImageFile(\"{PROJECT_FOLDER}none.png\", 12);\n");
    auto* img = image (p, "Img");
    ASSERT_NE (img, nullptr);

    const auto pooled = img->getImage();
    ASSERT_EQ (pooled.getBounds(), juce::Rectangle<int> (8, 4));
    EXPECT_EQ (pooled.getPixelAt (3, 2).getARGB(), 0xFFC02010u);
    EXPECT_EQ (img->getScriptObjectProperty (ContentKeys::fileName).toString(), file.unquoted());

    img->setScriptObjectPropertyWithChangeMessage (ContentKeys::blendMode, "Multiply");
    const auto blended = img->getImage();
    EXPECT_NE (blended.getPixelData(), pooled.getPixelData());
    EXPECT_EQ (blended.getBounds(), pooled.getBounds());

    img->setScriptObjectPropertyWithChangeMessage (ContentKeys::blendMode, "Normal");
    EXPECT_EQ (img->getImage().getPixelData(), pooled.getPixelData());

    img->setScriptObjectPropertyWithChangeMessage (ContentKeys::blendMode, "NoSuchMode");
    EXPECT_EQ (img->getBlendModeIndex(), -1);
    EXPECT_EQ (img->getImage().getPixelData(), pooled.getPixelData()) << "a name that is no mode leaves the picture";

    img->setImageFile ({});
    EXPECT_EQ (img->getImage().getPixelData(), pooled.getPixelData());
    EXPECT_EQ (img->getScriptObjectProperty (ContentKeys::fileName).toString(), "");

    auto* other = image (p, "Other");
    ASSERT_NE (other, nullptr);
    EXPECT_TRUE (samePixels (other->getImage(), createMissingImagePlaceholder (50, 50)));
}
} // namespace norvo::test

namespace norvo::test
{
// Sliders and buttons draw from a filmstrip of the image pool: a name that loads gives the
// image, one that does not keeps its text and gives none, the default skin gives none; a
// rebuilt interface loads the stored filmstrip as the control is made.
TEST_F (ImageTest, FilmstripsComeFromTheImagePool)
{
    using Slider = ScriptingApi::Content::ScriptSlider;
    using Button = ScriptingApi::Content::ScriptButton;
    const auto file = writeImage ("strip.png", filledImage (4, 8, juce::Colour (0xFF2040C0)));
    auto& p = addInterface ("const k = Content.addKnob(\"K\", 0, 0);\nk.set(\"filmstripImage\", " + file + ");\n"
                                                                                                           "const m = Content.addKnob(\"Missing\", 0, 0);\nm.set(\"filmstripImage\", \"{PROJECT_FOLDER}none.png\");\n"
                                                                                                           "const b = Content.addButton(\"B\", 0, 0);\nb.set(\"filmstripImage\", "
                            + file + ");\n");
    auto* k = dynamic_cast<Slider*> (component (p, "K"));
    auto* missing = dynamic_cast<Slider*> (component (p, "Missing"));
    auto* b = dynamic_cast<Button*> (component (p, "B"));
    ASSERT_TRUE (k != nullptr && missing != nullptr && b != nullptr);

    EXPECT_EQ (k->getFilmstrip().getBounds(), juce::Rectangle<int> (4, 8));
    EXPECT_EQ (k->getFilmstrip().getPixelAt (1, 5).getARGB(), 0xFF2040C0u);
    EXPECT_EQ (b->getFilmstrip().getBounds(), juce::Rectangle<int> (4, 8));
    EXPECT_FALSE (missing->getFilmstrip().isValid());
    EXPECT_EQ (missing->getScriptObjectProperty (ContentKeys::filmstripImage).toString(), "{PROJECT_FOLDER}none.png");

    const auto options = k->getOptionsFor (ContentKeys::filmstripImage);
    ASSERT_GE (options.size(), 3);
    EXPECT_EQ (options[0], "Load new File");
    EXPECT_EQ (options[1], "Use default skin");
    EXPECT_EQ (options, b->getOptionsFor (ContentKeys::filmstripImage));

    // Rebuilt from the stored tree, with a script that no longer names the filmstrip.
    p.getSnippet (JavascriptMidiProcessor::Callback::onInit)->replaceAllContent ("const k = Content.addKnob(\"K\", 0, 0);\n"
                                                                                 "const b = Content.addButton(\"B\", 0, 0);\n");
    ASSERT_TRUE (ScriptChainTest::compile (p).r.wasOk());
    k = dynamic_cast<Slider*> (component (p, "K"));
    b = dynamic_cast<Button*> (component (p, "B"));
    ASSERT_TRUE (k != nullptr && b != nullptr);
    EXPECT_EQ (k->getFilmstrip().getBounds(), juce::Rectangle<int> (4, 8));
    EXPECT_EQ (b->getFilmstrip().getBounds(), juce::Rectangle<int> (4, 8));

    // The slider stores the default skin for an empty name; the button keeps what it was given.
    k->setScriptObjectPropertyWithChangeMessage (ContentKeys::filmstripImage, "");
    EXPECT_EQ (k->getScriptObjectProperty (ContentKeys::filmstripImage).toString(), "Use default skin");
    EXPECT_FALSE (k->getFilmstrip().isValid());
    b->setScriptObjectPropertyWithChangeMessage (ContentKeys::filmstripImage, "");
    EXPECT_EQ (b->getScriptObjectProperty (ContentKeys::filmstripImage).toString(), "");
    EXPECT_FALSE (b->getFilmstrip().isValid());
}

// An image far larger than any screen shows a placeholder of bounded size instead of asking for
// 40 GB of pixels, and keeps showing the one it made.
TEST_F (ImageTest, AHugeImageShowsABoundedPlaceholder)
{
    auto& p = addInterface ("const img = Content.addImage(\"Img\", 0, 0);\nimg.set(\"width\", 100000);\nimg.set(\"height\", 100000);\n");
    auto* img = image (p, "Img");
    ASSERT_NE (img, nullptr);
    ASSERT_EQ ((int) img->getScriptObjectProperty (ContentKeys::width), 100000);

    const auto shown = img->getImage();
    ASSERT_TRUE (shown.isValid());
    EXPECT_EQ (shown.getBounds(), juce::Rectangle<int> (maxPlaceholderSide, maxPlaceholderSide));
    EXPECT_EQ (img->getImage().getPixelData(), shown.getPixelData());
    EXPECT_TRUE (samePixels (createMissingImagePlaceholder (100000, 7), createMissingImagePlaceholder (maxPlaceholderSide, 7)));
}
} // namespace norvo::test
