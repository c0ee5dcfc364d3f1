/*
 * Paints boxes, text and images from a style sheet, refusing geometry too large for the
 * rasteriser. The constructor points the root's animator at the painted component and the
 * destructor restores the former one, so the painter has to live as long as the sheet is being
 * read. drawBackground leads to drawBox, which calls itself for the before and after elements and
 * hands background images to drawImage. The box's transform stays on the Graphics, so text or
 * images that should follow it are drawn afterwards. Shadows come from the StateWatcher's
 * renderers and are left out while the component has no entry there.
 */
#include "ui/css/StylePainter.h"

namespace norvo::simple_css
{
namespace
{
// Stretches the path until its bounds fill the target, each axis on its own: bounds of 100 x 50
// put into 80 x 30 scale by 0.8 and 0.6, rounded corners included. An empty path or target gives
// an empty path, which callers test for. A path without width or height comes back unscaled, as
// its corners cannot define the transform.
juce::Path fitInto (const juce::Path& p, juce::Rectangle<float> target)
{
    if (target.getWidth() <= 0.0f || target.getHeight() <= 0.0f || p.isEmpty())
        return {};

    auto copy = p;
    const auto b = p.getBounds();

    if (b.getWidth() > 0.0f && b.getHeight() > 0.0f)
        copy.applyTransform (juce::AffineTransform::fromTargetPoints (b.getTopLeft(), target.getTopLeft(), b.getTopRight(),
                                                                      target.getTopRight(), b.getBottomLeft(),
                                                                      target.getBottomLeft()));
    return copy;
}

// The rasteriser keeps device coordinates in fixed point; far short of where they overflow, a
// box or a line of text lies off every screen.
constexpr float maxDrawnExtent = (float) (1 << 22);

// Past this scale a pixel covers any screen; beyond it, or a shift past the drawn extent, the
// coordinates the rasteriser works in overflow.
constexpr float maxTransformScale = 256.0f;
constexpr float maxTransformShift = maxDrawnExtent;

bool holdsDrawableScaleAndShift (const juce::AffineTransform& t)
{
    for (const auto v : { t.mat00, t.mat01, t.mat10, t.mat11 })
        if (! std::isfinite (v) || std::abs (v) > maxTransformScale)
            return false;

    for (const auto v : { t.mat02, t.mat12 })
        if (! std::isfinite (v) || std::abs (v) > maxTransformShift)
            return false;

    return true;
}

// The clip is mapped back through the inverse, so a transform that shrinks too far is refused too.
bool isDrawable (const juce::AffineTransform& t)
{
    // Singularity is tested before inverting, as such a matrix has no inverse. A scale of 0.002
    // passes the first check, but its inverse of 500 exceeds 256 and is refused; so is a scale of
    // 0.01 with a shift of 50000, whose inverse shifts by 5 million.
    return holdsDrawableScaleAndShift (t) && ! t.isSingularity() && holdsDrawableScaleAndShift (t.inverted());
}

// A transform that cannot be drawn leaves nothing to draw in, for the box and what follows it.
void addTransformOrClipAll (juce::Graphics& g, const juce::AffineTransform& t)
{
    if (isDrawable (t))
        g.addTransform (t);
    else
        g.reduceClipRegion (juce::Rectangle<int>());
}

bool liesWithinTheDrawnExtent (juce::Rectangle<float> r)
{
    return r.isFinite() && std::abs (r.getX()) < maxDrawnExtent && std::abs (r.getY()) < maxDrawnExtent
           && std::abs (r.getRight()) < maxDrawnExtent && std::abs (r.getBottom()) < maxDrawnExtent;
}

// Text too tall or too long to lay out within the drawn extent shows nothing on any screen.
bool fitsTheDrawnExtent (const juce::Font& font, const juce::String& text)
{
    const auto width = font.getStringWidthFloat (text);
    return std::isfinite (font.getHeight()) && font.getHeight() < maxDrawnExtent && std::isfinite (width)
           && std::abs (width) < maxDrawnExtent;
}

juce::Colour withOpacity (juce::Colour c, float opacity)
{
    return c.withAlpha ((juce::uint8) juce::jmin (255, (int) std::nearbyint ((float) c.getAlpha() * opacity)));
}
} // namespace

StylePainter::StylePainter (CSSRootComponent& r, juce::Component* c, int index)
    : component (c), subItemIndex (index), stateWatcher (&r.stateWatcher), root (r)
{
    // A component for which no CSS root is found leaves the animator alone, and scopedAnimator
    // stays null to tell the destructor. Saving the former pair lets painters nest, provided the
    // inner one is destroyed first.
    if (c != nullptr && CSSRootComponent::find (c) != nullptr)
    {
        scopedAnimator = &r.animator;
        previousComponent = scopedAnimator->currentComponent;
        previousIndex = scopedAnimator->currentIndex;
        scopedAnimator->currentComponent = c;
        scopedAnimator->currentIndex = index;
    }
}

StylePainter::~StylePainter()
{
    if (scopedAnimator != nullptr)
    {
        scopedAnimator->currentComponent = previousComponent;
        scopedAnimator->currentIndex = previousIndex;
    }
}

int StylePainter::getState() const
{
    return useFixedState || component == nullptr ? fixedState : getPseudoClassState (component);
}

void StylePainter::setFillFromProperty (juce::Graphics& g, const StyleSheet* sheet, const PropertyKey& key,
                                        juce::Colour defaultColour, juce::Rectangle<float> area)
{
    if (sheet == nullptr)
        return;

    auto fill = sheet->getColourOrGradient (area, key, defaultColour);
    // Opacity is looked up by state alone, so before and after elements take the same one as their
    // element. It goes into the flat colour and every gradient stop, as either may become the
    // fill.
    const auto opacity = sheet->getOpacity (key.state.stateFlag);

    if (opacity != 1.0f)
    {
        const auto o = juce::jlimit (0.0f, 1.0f, opacity);
        fill.colour = withOpacity (fill.colour, o);

        for (int i = 0; i < fill.gradient.getNumColours(); ++i)
            fill.gradient.setColour (i, withOpacity (fill.gradient.getColour (i), o));
    }

    if (fill.hasGradient())
        g.setGradientFill (fill.gradient);
    else
        g.setColour (fill.colour);
}

void StylePainter::drawShadows (juce::Graphics& g, const std::vector<ShadowParameters>& list,
                                StateWatcher::ShadowRenderer which, const juce::Path& path)
{
    if (list.empty())
        return;

    if (auto* renderer = stateWatcher->getShadowRenderer (component, subItemIndex, which))
    {
        // Counts up from 0 since setShadow appends only at the current count. When three shadows
        // become two, the first two are set and setNumShadows drops the third; setting an equal
        // shadow keeps the cached images.
        for (size_t i = 0; i < list.size(); ++i)
            renderer->setShadow ((int) i, list[i]);

        renderer->setNumShadows ((int) list.size());
        renderer->render (g, path);
    }
}

void StylePainter::drawBackground (juce::Graphics& g, StyleSheet::Ptr sheet, PseudoElementType element,
                                   juce::Rectangle<float> area)
{
    if (sheet == nullptr)
        return;

    // No saved state: the box's transform stays on the graphics, so the text and the image
    // drawn next follow the box.
    drawBox (g, *sheet, element, area);
}

void StylePainter::drawBox (juce::Graphics& g, StyleSheet& sheet, PseudoElementType element,
                            juce::Rectangle<float> outerArea)
{
    const PseudoState state (getState(), element);

    if (sheet.getPropertyValueString ({ "display", state }) == "none")
        return;

    auto area = applyMargin ? sheet.getArea (outerArea, { "margin", state }) : outerArea;

    // A box past the drawn extent lies off every screen.
    if (! liesWithinTheDrawnExtent (area))
        return;

    if (const auto t = sheet.getTransform (area, state); ! t.isIdentity())
        addTransformOrClipAll (g, t);

    const auto box = sheet.getBorderPath (area, state);
    const auto bw = sheet.getPixelValue (area, { "border-width", state }, 0.0f);
    const bool borderBox = sheet.getPropertyValueString ({ "box-sizing", state }) == "border-box";

    // The stroke is centred on its path, so the path lies half a border inside: with a width of 4
    // in an area of 100 x 50 it is fitted to 96 x 46 and the stroke ends at the area's edge. With
    // border-box the fill is fitted to 92 x 42, inside the border; otherwise it runs on beneath
    // it.
    const auto strokePath = fitInto (box, area.reduced (bw * 0.5f));
    const auto fillPath = borderBox ? fitInto (box, area.reduced (bw)) : box;

    if (! liesWithinTheDrawnExtent (strokePath.getBounds()) || ! liesWithinTheDrawnExtent (fillPath.getBounds()))
        return;

    if (const auto url = sheet.getURLFromProperty ({ "background-image", state }); url.isNotEmpty())
    {
        // An image replaces the whole branch below, as drawImage draws shadows and border itself.
        // It gets outerArea because it takes off the margin on its own.
        if (auto* r = CSSRootComponent::find (component))
            if (auto provider = r->createDataProvider())
                drawImage (g, provider->loadImage (url), &sheet, outerArea, false);
    }
    else
    {
        // The order is the stacking: outer shadow, background, inset shadow over the background,
        // border on top.
        drawShadows (g, sheet.getShadow (area, { "box-shadow", state }, false), StateWatcher::OuterBox, fillPath);

        setFillFromProperty (g, &sheet, { "background", state }, juce::Colours::transparentBlack, area);

        if (! fillPath.isEmpty() && ! g.getClipBounds().isEmpty())
            g.fillPath (fillPath);

        drawShadows (g, sheet.getShadow (area, { "box-shadow", state }, true), StateWatcher::InsetBox, box);

        if (const auto border = sheet.getNonUniformBorder (area, state); border.active)
        {
            border.draw (g);
        }
        else if (bw > 0.0f && ! strokePath.isEmpty())
        {
            setFillFromProperty (g, &sheet, { "border", state }, juce::Colours::transparentBlack, area);
            g.strokePath (strokePath, juce::PathStrokeType (bw, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
    }

    // Ends the recursion: a pseudo element has none of its own.
    if (element != PseudoElementType::None)
        return;

    for (auto pseudo : { PseudoElementType::Before, PseudoElementType::After })
    {
        // An absolute box is placed against the area with its margin, others inside the margin:
        // with a margin of 5 on 100 x 40, that is 100 x 40 or 90 x 30. The position is read at
        // state 0, so it does not follow the current state.
        const bool absolute = sheet.getPropertyValue ({ "position", { 0, pseudo } }).value == "absolute";
        const auto box2 = sheet.getPseudoArea (absolute ? outerArea : area, state.stateFlag, pseudo);

        if (box2.getWidth() <= 0.0f || box2.getHeight() <= 0.0f)
            continue;

        // drawImage builds its property keys from currentPseudoElement, so it has to be set while
        // the pseudo element's background image may be drawn.
        const auto previous = currentPseudoElement;
        currentPseudoElement = pseudo;
        {
            // Keeps the pseudo element's transform or emptied clip from reaching its sibling and
            // the caller, while the element's own transform still applies.
            const juce::Graphics::ScopedSaveState ss (g);
            drawBox (g, sheet, pseudo, box2);

            if (const auto content = sheet.getPropertyValueString ({ "content", { 0, pseudo } }); content.isNotEmpty())
                drawText (g, content, &sheet, pseudo, 0, box2, true);
        }
        currentPseudoElement = previous;
    }
}

void StylePainter::drawText (juce::Graphics& g, const juce::String& text, StyleSheet::Ptr sheet, PseudoElementType element,
                             int justification, juce::Rectangle<float> area, bool makeRoom)
{
    if (sheet == nullptr)
        return;

    const juce::Graphics::ScopedSaveState ss (g);
    const PseudoState state (getState(), element);

    area = sheet->getArea (area, { "margin", state });
    area = sheet->getArea (area, { "padding", state });

    if (element == PseudoElementType::None && makeRoom)
    {
        // A pseudo box touching the left or right edge is cut off the text area: 100 wide with a
        // 20 wide box at the left leaves 80. The after box is worked out from the area already
        // trimmed, a box touching neither edge takes nothing, and jmin keeps the width from going
        // below zero.
        for (auto pseudo : { PseudoElementType::Before, PseudoElementType::After })
        {
            const auto b = sheet->getPseudoArea (area, state.stateFlag, pseudo);

            if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f || sheet->getPositionType ({ state.stateFlag, pseudo }) == 2)
                continue;

            const auto taken = juce::jmin (area.getWidth(), b.getWidth());

            if (b.getX() == area.getX())
                area = area.withTrimmedLeft (taken);
            else if (b.getRight() == area.getRight())
                area.setWidth (area.getWidth() - taken);
        }
    }

    const auto font = sheet->getFont (state, area);
    g.setFont (font);

    const auto shown = sheet->getText (text, state);
    const juce::Justification j (justification != 0 ? justification : sheet->getJustification (state, juce::Justification::horizontallyCentred));

    if (! fitsTheDrawnExtent (font, shown))
        return;

    if (const auto shadows = sheet->getShadow (area, { "text-shadow", state }, false); ! shadows.empty())
    {
        if (auto* renderer = stateWatcher->getShadowRenderer (component, subItemIndex, StateWatcher::Text))
        {
            for (size_t i = 0; i < shadows.size(); ++i)
                renderer->setShadow ((int) i, shadows[i]);

            renderer->setNumShadows ((int) shadows.size());
            // Rendered ahead of the text so that it lies beneath, with the same font, area and
            // justification so that both line up.
            renderer->render (g, shown, font, area, j);
        }
    }

    setFillFromProperty (g, sheet.get(), { "color", state }, juce::Colours::black, area);
    g.drawText (shown, area, j, true);
}

void StylePainter::drawImage (juce::Graphics& g, const juce::Image& image, StyleSheet::Ptr sheet,
                              juce::Rectangle<float> area, bool isContentImage)
{
    if (sheet == nullptr)
        return;

    const PseudoState state (getState(), currentPseudoElement);
    {
        const juce::Graphics::ScopedSaveState ss (g);

        area = sheet->getArea (area, { "margin", state });

        if (isContentImage)
            area = sheet->getArea (area, { "padding", state });

        if (currentPseudoElement == PseudoElementType::None)
        {
            for (auto pseudo : { PseudoElementType::Before, PseudoElementType::After })
            {
                const auto b = sheet->getPseudoArea (area, state.stateFlag, pseudo);

                if (b.isEmpty() || sheet->getPositionType ({ state.stateFlag, pseudo }) == 2)
                    continue;

                const auto taken = juce::jmin (area.getWidth(), b.getWidth());

                if (b.getX() == area.getX())
                    area = area.withTrimmedLeft (taken);
                else if (b.getRight() == area.getRight())
                    area.setWidth (area.getWidth() - taken);
            }
        }

        const auto o = sheet->getOpacity (state.stateFlag);
        // JUCE draws images with the alpha of the current colour, so the opacity travels in it:
        // 0.5 gives 128.
        g.setColour (juce::Colours::black.withAlpha (o <= 0.0f ? (juce::uint8) 0 : o >= 1.0f ? (juce::uint8) 255
                                                                                             : (juce::uint8) juce::roundToInt (o * 255.0f)));

        const PropertyKey fitKey (isContentImage ? "object-fit" : "background-size", state);
        const auto fit = sheet->getAsEnum (fitKey, 0);

        const auto iw = (float) image.getWidth(), ih = (float) image.getHeight();
        const bool hasPixels = image.isValid() && iw > 0.0f && ih > 0.0f;
        auto imageArea = area;

        // Without pixels there is nothing to fit: the decorations cover the area.
        if (fit != 0 && hasPixels)
        {
            const auto w = area.getWidth(), h = area.getHeight();
            float s = 1.0f;

            // For an image of 200 x 100 in an area of 100 x 100, case 1 scales by 0.5 and shows it
            // whole, case 2 by 1 and fills the area with the sides running over. Case 4 is case 1
            // without enlarging; other values keep the image's own size. A fit of 0 skips this
            // block and stretches the image to the area.
            switch (fit)
            {
                case 1: s = juce::jmin (w / iw, h / ih); break;
                case 2: s = juce::jmax (w / iw, h / ih); break;
                case 4: s = juce::jmin (w / iw, h / ih, 1.0f); break;
                default: break;
            }

            const auto size = juce::Point<float> (iw * s, ih * s);
            imageArea = { area.getX() + (w - size.x) * 0.5f, area.getY() + (h - size.y) * 0.5f, size.x, size.y };
        }

        // Cuts the image rectangle to the area, one axis at a time: position -50 and size 200 in
        // 0..100 become 0 and 100, while 25 and 50 stay. The inner jmax keeps the upper limit from
        // falling below the lower one.
        auto clampAxis = [] (float pos, float size, float areaPos, float areaSize) {
            return std::pair { juce::jlimit (areaPos, areaPos + juce::jmax (areaSize - size, 0.0f), pos), juce::jmin (areaSize, size) };
        };

        const auto [bx, bwid] = clampAxis (imageArea.getX(), imageArea.getWidth(), area.getX(), area.getWidth());
        const auto [by, bhei] = clampAxis (imageArea.getY(), imageArea.getHeight(), area.getY(), area.getHeight());
        const juce::Rectangle<float> box (bx, by, bwid, bhei);

        if (const auto t = sheet->getTransform (box, state); ! t.isIdentity())
            addTransformOrClipAll (g, t);

        const auto bw = sheet->getPixelValue (box, { "border-width", state }, 0.0f);
        const auto path = fitInto (sheet->getBorderPath (box, state), box.reduced (bw * 0.5f));

        drawShadows (g, sheet->getShadow (box, { "box-shadow", state }, false), StateWatcher::OuterBox, path);

        if (hasPixels)
        {
            // This clip is for the image alone: half the border's stroke lies outside the path and
            // would be cut off by it.
            const juce::Graphics::ScopedSaveState inner (g);

            if (! path.isEmpty())
                g.reduceClipRegion (path);

            // Scaling comes before moving, or the offset would be scaled as well.
            if (! g.getClipBounds().isEmpty())
                g.drawImageTransformed (image, juce::AffineTransform::scale (imageArea.getWidth() / iw, imageArea.getHeight() / ih)
                                                   .translated (imageArea.getX(), imageArea.getY()));
        }

        drawShadows (g, sheet->getShadow (box, { "box-shadow", state }, true), StateWatcher::InsetBox, path);

        if (const auto border = sheet->getNonUniformBorder (box, state); border.active)
        {
            border.draw (g);
        }
        else if (bw > 0.0f && ! path.isEmpty())
        {
            setFillFromProperty (g, sheet.get(), { "border", state }, juce::Colours::transparentBlack, box);
            g.strokePath (path, juce::PathStrokeType (bw));
        }

        area = box;
    }

    if (isContentImage && currentPseudoElement == PseudoElementType::None)
    {
        // With this off, drawBox uses the image's box as given and takes no pseudo element margin
        // from it.
        const juce::ScopedValueSetter<bool> noMargin (applyMargin, false);

        for (auto pseudo : { PseudoElementType::Before, PseudoElementType::After })
            drawBackground (g, sheet, pseudo, area);
    }
}
} // namespace norvo::simple_css
