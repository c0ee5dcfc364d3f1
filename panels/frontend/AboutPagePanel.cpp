/*
 * Turns a few stored options into one block of styled text and draws it, either across the whole
 * panel or in a strip along the bottom of a scaled picture. fromDynamicObject copies the options
 * into members and then calls rebuildText, which composes the text and loads the picture for paint
 * to use later. Fonts and text colours are fixed when the text is built, so a later style change
 * reaches the lines at the next fromDynamicObject.
 */
#include "panels/frontend/AboutPagePanel.h"

#include "scripting/api/ScriptImagePool.h"

namespace norvo
{
namespace K = PanelIds::AboutKeys;

AboutPagePanel::AboutPagePanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff000000));
    setDefaultPanelColour (ColourHolder::textColour, juce::Colour (0xffffffff));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xffffffff));
    // These layout settings outlive rebuildText: AttributedString::clear drops the characters and
    // their attributes but keeps justification, wrap and spacing.
    text.setJustification (juce::Justification::left);
    text.setWordWrap (juce::AttributedString::byWord);
    text.setLineSpacing (0.0f);
}

juce::var AboutPagePanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyInObject (object, CopyrightNotice, copyrightNotice);
    storePropertyInObject (object, ShowVersion, showVersion);
    storePropertyInObject (object, BuildDate, buildDate);
    storePropertyInObject (object, WebsiteURL, websiteUrl);
    storePropertyInObject (object, ShowProductName, showProductName);
    storePropertyInObject (object, UseCustomImage, useCustomImage);
    return object;
}

void AboutPagePanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    copyrightNotice = getPropertyWithDefault (object, CopyrightNotice).toString();
    showVersion = (bool) getPropertyWithDefault (object, ShowVersion);
    buildDate = (bool) getPropertyWithDefault (object, BuildDate);
    websiteUrl = getPropertyWithDefault (object, WebsiteURL).toString();
    showProductName = (bool) getPropertyWithDefault (object, ShowProductName);
    useCustomImage = (bool) getPropertyWithDefault (object, UseCustomImage);
    // Has to follow the assignments above, as rebuildText reads the members and not the object.
    rebuildText();
    repaint();
}

juce::var AboutPagePanel::getDefaultProperty (int index) const
{
    // Keep these equal to the member initialisers in the class, which hold until the first
    // fromDynamicObject.
    switch (index)
    {
        case ShowProductName: return true;
        case UseCustomImage: return false;
        case CopyrightNotice: return juce::String();
        case ShowVersion: return true;
        case BuildDate: return true;
        case WebsiteURL: return juce::String();
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::Identifier AboutPagePanel::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case ShowProductName: return K::ShowProductName;
        case UseCustomImage: return K::UseCustomImage;
        case CopyrightNotice: return K::CopyrightNotice;
        case ShowVersion: return K::ShowVersion;
        case BuildDate: return K::BuildDate;
        case WebsiteURL: return K::WebsiteURL;
        default: return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

juce::String AboutPagePanel::getBuildDateText()
{
    return juce::Time::getCompilationDate().toString (true, false, false, true);
}

void AboutPagePanel::rebuildText()
{
    // append adds to what is there, so without this a second load would show the lines twice.
    text.clear();

    if (useCustomImage)
    {
        auto* mc = getMainController();
        image = ScriptImagePool::load (mc, ScriptImagePool::makeReference (mc, "{PROJECT_FOLDER}about.png"), PoolHelpers::FindOrLoadStrong);
    }

    const auto font = getFont();
    const auto colour = getStyleColour (ColourHolder::textColour);

    if (showProductName)
        text.append (juce::String (BRINDLE_PRODUCT_NAME) + "\n\n", font.withHeight (18.0f), getStyleColour (ColourHolder::itemColour1));

    if (showVersion)
        text.append ("Version: " + juce::String (BRINDLE_VERSION_STRING) + "\n\n", font, colour);

    // Added whatever the options say; with the others off or empty it is the whole text.
    text.append ("\nBuilt with NORVO Version " + juce::String (BRINDLE_FRAMEWORK_VERSION) + "\n", font, colour);

    if (buildDate)
        text.append ("Build Time: " + getBuildDateText() + "\n\n", font, colour);

    if (copyrightNotice.isNotEmpty())
        text.append (copyrightNotice + "\n\n", font, colour);

    if (websiteUrl.isNotEmpty())
        text.append (websiteUrl + "\n", font, colour);
}

juce::Rectangle<int> AboutPagePanel::getTextArea() const
{
    if (! useCustomImage)
        return getLocalBounds();

    // In a 600 x 400 panel m is 150 and the area is x 10, y 260, 580 wide, 130 high. A panel 15
    // high gives m = 15, and jmax keeps the height at 0 instead of -5.
    const int m = juce::jmin (getHeight(), textStripHeight);
    return { 10, getHeight() - m + 10, juce::jmax (0, getWidth() - 20), juce::jmax (0, m - 20) };
}

void AboutPagePanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));

    // The flag is tested as well as the image, because rebuildText leaves an earlier image in
    // place when the option is switched off.
    if (auto* img = useCustomImage ? image.getData() : nullptr; img != nullptr && img->isValid())
    {
        const float iw = (float) img->getWidth();
        const float ih = (float) img->getHeight();

        // Keeps a zero size out of the divisions below.
        if (iw < 1.0f || ih < 1.0f)
        {
            g.drawImageAt (*img, 0, 0);
        }
        else
        {
            // The smaller ratio fits the whole image and the translation centres it: 800 x 400 in
            // a 400 x 400 panel gives s = 0.5, drawn 400 x 200 and moved down by 100.
            const float s = juce::jmin ((float) getWidth() / iw, (float) getHeight() / ih);
            const auto t = juce::AffineTransform::scale (s).translated (((float) getWidth() - iw * s) * 0.5f, ((float) getHeight() - ih * s) * 0.5f);
            g.drawImageTransformed (*img, t);
        }
    }

    text.draw (g, getTextArea().toFloat());
}
} // namespace norvo
