#include "engine/resources/PoolHelpers.h"
#include "scripting/content/ScriptImage.h"
#include "scripting/content/tests/ContentTestSupport.h"

namespace norvo::test
{
namespace
{
using Image = ScriptingApi::Content::ScriptImage;

class ImageTest : public PooledContentTest
{
protected:
    static Image* image (JavascriptMidiProcessor& p, const char* name) { return dynamic_cast<Image*> (component (p, name)); }

    static bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }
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
