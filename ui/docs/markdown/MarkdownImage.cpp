/*
 * Turns an image written as "![name](target)" into an element that measures, draws and exports one
 * picture. Layout has to come first: getHeightForWidth fetches the picture through the parser and
 * notes whether it is animated, and draw and createComponent work only with what it left in the
 * element. The HTML export needs no picture, since it reads just the link and the size written in
 * it.
 */
#include "ui/docs/markdown/MarkdownImage.h"

#include "base/NumberLiteralText.h"
#include "engine/core/controller/WorkerMessageLock.h"

#include <cmath>

namespace norvo
{
MarkdownParser::Element* MarkdownParser::parseImage()
{
    it.match ('!');
    it.match ('[');
    bool found = false;
    const auto name = it.readUntil (']', found);
    it.match ('(');
    const auto target = it.readUntil (')', found);

    // Built here only to check the size before an element exists; the element makes its own link
    // from the same target. The parsed width is dropped, and generateHtml parses it again.
    const DocumentationLink link ({}, target);
    float width = 0.0f;

    if (link.extraString.isNotEmpty() && ! ImageElement::parseSize (link.extraString, width))
        throw "Illegal image size: " + link.extraString;

    return new ImageElement (this, it.getLine(), name, target);
}

//==============================================================================
MarkdownParser::ImageElement::ImageElement (MarkdownParser* p, int line, const juce::String& name, const juce::String& target)
    : Element (p, line), imageName (name), imageURL ({}, target)
{
    HyperLink own;
    own.valid = true;
    own.url = imageURL;
    own.displayString = imageName;
    hyperLinks.add (own);
}

MarkdownParser::ImageElement::~ImageElement()
{
    // gifPlayer is declared before the picture and the link, so by default it would be destroyed
    // after them, while still holding a reference to this element.
    gifPlayer.reset();
}

bool MarkdownParser::ImageElement::parseSize (const juce::String& extra, float& width)
{
    auto e = extra.trim();
    const auto isPercent = e.endsWithChar ('%');
    const auto isPixels = e.endsWith ("px");

    if (isPercent)
        e = e.dropLastCharacters (1);
    else if (isPixels)
        e = e.dropLastCharacters (2);

    // A lone "%" or "px" is empty by now. Signs, exponents and a second point, as in "1.2.3", are
    // refused too, and width is left as it was.
    if (e.isEmpty() || ! e.containsOnly ("0123456789.") || e.indexOfChar ('.') != e.lastIndexOfChar ('.'))
        return false;

    const auto v = doubleFromText (e);

    if (v <= 0.0)
        return false;

    // A percentage is of a 2000 pixel page; a bare number up to 1 is a fraction of it.
    const auto w = isPercent ? v / 100.0 * 2000.0 : v;
    // So "50%" gives 1000, "300px" gives 300, "0.5" stays 0.5 and "5000" is cut to 2000.
    width = (float) juce::jmin (w, 2000.0);
    return true;
}

float MarkdownParser::ImageElement::getHeightForWidth (float width)
{
    if (imageURL.toString (DocumentationLink::LastPathSegment).endsWith ("gif"))
        isGif = true;

    // A missing picture is asked for again even at the same width, so one that arrives after the
    // first layout is picked up by the next.
    if (img.isNull() || width != lastWidth)
    {
        lastWidth = width;
        img = parent->getImage (imageURL, width);
    }

    if (img.isNull())
        return 0.0f;

    // The 50 extra pixels match those createComponent adds to the height of the player.
    return (float) img.getHeight() + (isGif ? 50.0f : 0.0f);
}

void MarkdownParser::ImageElement::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (img.isNull())
        return;

    g.setOpacity (1.0f);
    // Moves the picture up by half the top margin of 30: an area at y 100.7 draws at 100 - 15 =
    // 85.
    drawAt (g, img, area.getX(), std::trunc (area.getY()) - 0.5f * getTopMargin());
}

void MarkdownParser::ImageElement::drawAt (juce::Graphics& g, const juce::Image& image, float x, float y)
{
    // The clip test runs on floats, and the casts to int follow only for a picture that touches
    // the clip. A position too large for an int is therefore not cast.
    const auto left = std::trunc (x), top = std::trunc (y);
    const juce::Rectangle<float> placed (left, top, (float) image.getWidth(), (float) image.getHeight());

    if (image.isValid() && placed.intersects (g.getClipBounds().toFloat()))
        g.drawImageAt (image, (int) left, (int) top);
}

juce::Component* MarkdownParser::ImageElement::createComponent (int)
{
    // Relies on isGif from an earlier getHeightForWidth. The player is made once and stays owned
    // by the element; the caller gets a plain pointer and must not delete it.
    if (isGif && gifPlayer == nullptr)
    {
        const norvo::WorkerMessageLock lock;
        gifPlayer = std::make_unique<GifPlayer> (*this);
    }

    if (gifPlayer == nullptr)
        return nullptr;

    // A 30 by 200 picture gives a player of 50 by 250; without a picture it is 50 by 50.
    const auto w = img.isValid() ? juce::jmax (img.getWidth(), 50) : 50;
    const auto h = img.isValid() && img.getHeight() > 0 ? img.getHeight() + 50 : 50;
    gifPlayer->setSize (w, h);
    return gifPlayer.get();
}

juce::String MarkdownParser::ImageElement::generateHtml() const
{
    // 2000 doubles as "no size given", for which no style is written. A size of 0.5 becomes "50%",
    // and 300 becomes "300px".
    float w = 2000.0f;

    if (imageURL.extraString.isNotEmpty() && ! parseSize (imageURL.extraString, w))
        w = 2000.0f;

    juce::String attributes;

    if (w != 2000.0f)
    {
        attributes << "style=\"max-width:";

        if (w <= 1.0f)
            attributes << juce::roundToInt (w * 100.0f) << "%;\" ";
        else
            attributes << juce::roundToInt (w) << "px;\" ";
    }

    attributes << "src=\"{LINK0}\"";
    return surroundWithTag ({}, "img", attributes);
}

//==============================================================================
void MarkdownParser::ImageElement::GifPlayer::mouseDown (const juce::MouseEvent&)
{
    if (auto* viewport = findParentComponentOfClass<ViewportWithScrollCallback>())
        viewport->addListener (this);

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void MarkdownParser::ImageElement::GifPlayer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x80808080));

    const auto x = (getWidth() - 100) / 2;
    const auto y = (getHeight() - 100) / 2;
    g.setColour (juce::Colour (0x80000000));
    g.fillEllipse ((float) x, (float) y, 100.0f, 100.0f);

    // The unit triangle is scaled into a 50 pixel box, 30 from the left of the circle and 20 from
    // its right.
    juce::Path play;
    play.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    play.applyTransform (play.getTransformToScaleToFit ((float) x + 30.0f, (float) y + 25.0f, 50.0f, 50.0f, true));
    g.setColour (juce::Colour (0x80FFFFFF));
    g.fillPath (play);
}
} // namespace norvo
