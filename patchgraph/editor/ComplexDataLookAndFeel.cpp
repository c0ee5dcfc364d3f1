/*
 * Draws the tables, slider packs, waveforms, filter curves, analysers and envelopes hosted inside
 * nodes, on dark backgrounds and in the colour of the surrounding node. The colour is looked up
 * through the parent components during each drawing call and not stored, so a repaint is enough to
 * show a new one. The helpers at the top supply the shared panel, dashes, alpha values and curve
 * style. Several widths follow the physical pixel or the zoom factor, to keep lines fine when the
 * view is enlarged. The drawing order matters in places, as colour and clip region carry over
 * within a graphics context.
 */
#include "patchgraph/editor/ComplexDataLookAndFeel.h"

#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/PixelSnappedPainter.h"

namespace patchgraph::data::ui::pimpl
{
namespace
{
// Returns with frameColour still set in the context, which the grid in drawTablePath depends on;
// drawing the frame before the fill would change the grid's colour.
void drawDarkPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (juce::Colour (complex_ui_laf::panelColour));
    g.fillRect (area);
    g.setColour (juce::Colour (complex_ui_laf::frameColour));
    g.drawRect (area, 1.0f);
}

// The result is the outline of the dashes, so callers fill it instead of stroking it. Dash and gap
// have the same length.
juce::Path dashed (const juce::Path& p, float thickness, float dash)
{
    juce::Path result;
    const float pattern[] = { dash, dash };
    juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (result, p, pattern, 2);
    return result;
}

juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    // The cast selects the overload that takes a byte and not the one that takes a 0 to 1 float.
    // Clamping comes first because 256 would otherwise wrap to 0 and vanish.
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha));
}

// Takes a proportion: 0.8 becomes 204, and 1.2 would give 306 and is held at 255.
juce::Colour withAlphaFactor (juce::Colour c, float a)
{
    return withAlphaByte (c, juce::roundToInt (a * 255.0f));
}

// The path's fill at 0x1A inside the bounds less 2 pixels, then its stroke.
void drawCurve (juce::Graphics& g, juce::Component& c, const juce::Path& p, juce::Colour strokeColour, float thickness)
{
    const auto colour = complex_ui_laf::getNodeColour (&c);
    const auto w = (float) c.getWidth(), h = (float) c.getHeight();
    // Each strip is 4 wide and centred on an edge, so 2 pixels of it lie inside: at a width of 200
    // the right one covers 198 to 202. This keeps the curve off the panel's frame. The clip is not
    // restored here, so it also applies to whatever is drawn next in the same graphics state.
    g.excludeClipRegion (juce::Rectangle<float> (-2.0f, 0.0f, 4.0f, h).toNearestInt());
    g.excludeClipRegion (juce::Rectangle<float> (w - 2.0f, 0.0f, 4.0f, h).toNearestInt());
    g.excludeClipRegion (juce::Rectangle<float> (0.0f, -2.0f, w, 4.0f).toNearestInt());
    g.excludeClipRegion (juce::Rectangle<float> (0.0f, h - 2.0f, w, 4.0f).toNearestInt());
    g.setColour (withAlphaByte (colour, 0x1A));
    g.fillPath (p);
    g.setColour (strokeColour);
    g.strokePath (p, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace

// A default-constructed colour counts as "none set" and gives the fallback, as do a null component
// and one outside a node. Callers may therefore pass the result of getComponent unchecked.
juce::Colour complex_ui_laf::getNodeColour (const juce::Component* c)
{
    if (c != nullptr)
        if (auto* nc = c->findParentComponentOfClass<NodeComponent>())
            if (const auto colour = nc->getCustomColour(); colour != juce::Colour())
                return colour;

    return juce::Colour (fallbackNodeColour);
}

float complex_ui_laf::getZoomFactor (const juce::Component* c)
{
    return PixelSnappedPainter::getZoomFactor (c);
}

void complex_ui_laf::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool, bool isButtonDown)
{
    auto c = getNodeColour (&b).withBrightness (isButtonDown ? 1.0f : 0.6f);
    g.setColour (c);
    g.setFont (EditorHelpers::getBoldFont (14.0f));

    // The inset is 3 on each side, so a 100 × 28 button gets a 94 × 22 pill with radius 11. A
    // button smaller than 6 gets a zero size instead of a negative one.
    const juce::Rectangle<float> r (3.0f, 3.0f, (float) juce::jmax (0, b.getWidth() - 6), (float) juce::jmax (0, b.getHeight() - 6));

    if (b.getToggleState())
    {
        g.fillRoundedRectangle (r, r.getHeight() * 0.5f);
        // On the filled pill the text turns black or white, whichever contrasts with the fill. On
        // the outlined pill it keeps the node's colour.
        g.setColour (c.getPerceivedBrightness() >= 0.5f ? juce::Colours::black : juce::Colours::white);
    }
    else
    {
        g.drawRoundedRectangle (r, r.getHeight() * 0.5f, 2.0f);
    }

    g.drawText (b.getName(), r, juce::Justification::centred, true);
}

void complex_ui_laf::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float, float, float,
                                       juce::Slider::SliderStyle style, juce::Slider& s)
{
    // Other slider styles draw nothing at all here.
    if (style != juce::Slider::LinearBarVertical)
        return;

    const auto range = s.getRange();
    const auto span = range.getLength();
    // An empty range would divide by zero, so it counts as proportion 0.
    const auto proportion = span != 0.0 ? juce::jlimit (0.0, 1.0, (s.getValue() - range.getStart()) / span) : 0.0;
    // The skew bends the position as the slider's own scale does: a proportion of 0.25 with skew
    // 0.5 lands at 0.5.
    const auto q = (float) std::pow (proportion, s.getSkewFactor());
    const auto t = 6.0f * PixelSnappedPainter::getPhysicalPixel (g);
    const auto sliderHeight = (float) s.getHeight();
    // With both heights at 100 and t at 6, q = 0.5 puts the bar's top at 53 and q = 1 at 6. q = 0
    // would give 100, below the visible area, so it is held at 94 and the bar still shows.
    const auto y = juce::jmin ((float) height - ((float) height - t) * q, sliderHeight - t);

    const auto c = getNodeColour (&s).withBrightness (1.0f).withAlpha (1.0f);
    g.setColour (c);
    g.fillRoundedRectangle (3.0f, y, juce::jmax (0.0f, (float) width + 1.0f - 6.0f), juce::jmax (0.0f, t), t * 0.5f);
    g.setColour (withAlphaByte (c, 0x0D));
    // The column below the bar gets a very faint tint, starting where the bar ends so that the two
    // do not overlap.
    g.fillRect (juce::Rectangle<float> (t, y + t, juce::jmax (0.0f, (float) width + 1.0f - 2.0f * t), juce::jmax (0.0f, sliderHeight - y - t)));
}

void complex_ui_laf::drawTableBackground (juce::Graphics& g, norvo::TableEditor&, juce::Rectangle<float> area, double)
{
    drawDarkPanel (g, area);
}

void complex_ui_laf::drawTablePath (juce::Graphics& g, norvo::TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float)
{
    const PixelSnappedPainter painter (g, te);
    const auto pixel = painter.getPixel();

    // The grid keeps the frame colour the background left behind.
    for (int k = 1; k <= 4; ++k)
    {
        const auto x = area.getX() + (float) k * area.getWidth() / 4.0f;
        const auto y = area.getY() + (float) k * area.getHeight() / 4.0f;
        painter.drawLine ({ x, area.getY() }, { x, area.getBottom() });
        painter.drawLine ({ area.getX(), y }, { area.getRight(), y });
    }

    const auto colour = getNodeColour (&te).withBrightness (1.0f);
    // The dashed curve brightens with the mouse: 0.8 at rest, 0.9 when hovered, and 1.0 when also
    // pressed.
    auto alpha = 0.8f;

    if (te.isMouseOver (true))
        alpha += 0.1f;

    if (te.isMouseButtonDown (true))
        alpha += 0.1f;

    g.setColour (withAlphaFactor (colour, alpha));
    g.fillPath (dashed (p, 2.0f * pixel, 4.0f * pixel));
    // The alpha above depends on the mouse, so the editor has to repaint when the mouse enters,
    // leaves or clicks; otherwise an old state would stay on screen.
    te.setRepaintsOnMouseActivity (true);

    if (dynamic_cast<norvo::SampleLookupTable*> (te.getEditedTable()) != nullptr)
    {
        // The part right of the ruler is clipped away, so the solid stroke covers only what has
        // been passed: at 0.25 in an area 200 wide starting at 0, the stroke ends at x = 50. The
        // saved state brings the clip back before the segment is drawn.
        const auto d = (float) juce::jlimit (0.0, 1.0, te.getRulerPosition());
        const juce::Graphics::ScopedSaveState ss (g);
        const auto left = area.getX() + area.getWidth() * d;
        g.excludeClipRegion (juce::Rectangle<float> (left, area.getY(), area.getRight() - left, area.getHeight()).toNearestInt());
        g.setColour (withAlphaByte (colour, 0xE6));
        g.strokePath (p, juce::PathStrokeType (3.0f * pixel, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    if (const auto segment = te.getHoveredSegment(); segment.getWidth() > 0 && segment.getHeight() > 0)
    {
        // A copy is closed through the bottom right corner, because the caller's path must stay an
        // open curve. Clipping off both sides of the segment then leaves just the area under the
        // hovered part of the curve.
        auto closed = p;
        closed.lineTo ((float) te.getWidth(), (float) te.getHeight());
        closed.closeSubPath();
        const juce::Graphics::ScopedSaveState ss (g);
        g.excludeClipRegion ({ 0, 0, segment.getX(), te.getHeight() });
        // The width is held at zero or more, for a segment that reaches past the editor's right
        // edge.
        g.excludeClipRegion ({ segment.getRight(), 0, juce::jmax (0, te.getWidth() - segment.getRight()), te.getHeight() });
        g.setColour (withAlphaByte (juce::Colours::white, 0x08));
        g.fillPath (closed);
    }
}

void complex_ui_laf::drawTablePoint (juce::Graphics& g, norvo::TableEditor& te, juce::Rectangle<float> tablePoint, bool isEdge,
                                     bool isHover, bool isDragged)
{
    // Hovering gives full brightness and rest gives 0.9; pressing multiplies by a further 0.9, so
    // a hovered point dims slightly while the button is down.
    const auto b = (te.isMouseOver (true) ? 1.0f : 0.9f) * (te.isMouseButtonDown (true) ? 1.0f : 0.9f);
    const auto c = getNodeColour (&te).withBrightness (b);
    const auto pixel = PixelSnappedPainter::getPhysicalPixel (g);
    // Edge points are drawn larger, 15 against 10, but neither exceeds the width of the given
    // rectangle. The square stays centred on the point.
    const auto side = juce::jmin (isEdge ? 15.0f : 10.0f, tablePoint.getWidth());
    const auto square = juce::Rectangle<float> (side, side).withCentre (tablePoint.getCentre());

    g.setColour (c);
    g.drawRoundedRectangle (square, 3.0f * pixel, pixel);

    if (isHover || isDragged)
    {
        g.setColour (withAlphaByte (c, 0xB2));
        g.fillRoundedRectangle (square, 3.0f * pixel);
    }
}

void complex_ui_laf::drawTableRuler (juce::Graphics& g, norvo::TableEditor& te, juce::Rectangle<float>, float, double rulerPosition)
{
    const auto w = (float) te.getWidth(), h = (float) te.getHeight();
    // The position is a proportion of the editor's whole width: 0.5 of 300 gives x = 150, with the
    // faint band from 140 to 160 around it.
    const auto x = w * (float) rulerPosition;
    g.setColour (withAlphaByte (juce::Colours::white, 0x05));
    g.fillRect (juce::Rectangle<float> (x - 10.0f, 0.0f, 20.0f, h));
    g.setColour (withAlphaByte (juce::Colours::white, 0xB2));
    PixelSnappedPainter (g, te).drawLine ({ x, 0.0f }, { x, h });
}

void complex_ui_laf::drawTableValueLabel (juce::Graphics& g, norvo::TableEditor& te, juce::Font f, const juce::String& text,
                                          juce::Rectangle<int> textBox)
{
    g.setColour (withAlphaByte (juce::Colours::black, 0x66));
    g.fillRoundedRectangle (textBox.toFloat(), (float) (textBox.getHeight() / 2));
    g.setColour (getNodeColour (&te));
    g.setFont (f);
    g.drawText (text, textBox, juce::Justification::centred, true);
}

void complex_ui_laf::drawSliderPackBackground (juce::Graphics& g, norvo::SliderPack& s)
{
    drawDarkPanel (g, s.getLocalBounds().toFloat());

    const auto w = (float) s.getWidth();

    // With no sliders there is no step to compute. Past this check the step is positive, which the
    // loop below needs in order to end.
    if (w < 2.0f || s.getNumSliders() <= 0)
        return;

    const auto step = w / (float) s.getNumSliders();
    const PixelSnappedPainter painter (g, s);

    // Lines mark the left side of each slider, shifted by one pixel. A width of 128 with 4 sliders
    // gives -1, 31, 63 and 95; the first falls outside the component, and 127 is past the limit,
    // so the right edge gets none.
    for (float x = -1.0f; x < w - 2.0f; x += step)
        painter.drawLine ({ x, 0.0f }, { x, (float) s.getHeight() });
}

void complex_ui_laf::drawSliderPackFlashOverlay (juce::Graphics& g, norvo::SliderPack& s, int, juce::Rectangle<int> area, float intensity)
{
    // At intensity 1 the flash reaches a tenth of full white and fades in proportion. Only the
    // horizontal extent of the area is used, so the whole column lights up whatever the slider's
    // value.
    g.setColour (withAlphaFactor (juce::Colours::white, 0.1f * intensity));
    g.fillRect (juce::Rectangle<int> (area.getX(), 0, area.getWidth(), juce::jmax (0, s.getHeight())));
}

void complex_ui_laf::drawThumbnailBackground (juce::Graphics& g, norvo::NorvoAudioThumbnail&, bool, juce::Rectangle<int> area)
{
    const auto pixel = PixelSnappedPainter::getPhysicalPixel (g);
    const auto f = area.toFloat();
    // Rounds to whole multiples of the physical pixel: with a pixel of 0.5, 10.3 becomes 10.5. The
    // four edges are rounded separately, so areas that share an edge round it to the same place
    // and leave no seam.
    const auto snap = [pixel] (float v) { return std::round (v / pixel) * pixel; };
    const auto snapped = juce::Rectangle<float>::leftTopRightBottom (snap (f.getX()), snap (f.getY()), snap (f.getRight()), snap (f.getBottom()));
    g.setColour (withAlphaByte (juce::Colours::black, 0x4C));
    g.fillRect (snapped);
    // The frame lies over the fill in the same translucent black, so the border appears darker
    // than the middle.
    g.drawRect (f, 2.0f);
}

void complex_ui_laf::drawThumbnailPath (juce::Graphics& g, norvo::NorvoAudioThumbnail& th, bool areaIsEnabled, const juce::Path& path)
{
    const auto c = getNodeColour (&th).withBrightness (1.0f);
    const auto pixel = PixelSnappedPainter::getPhysicalPixel (g);
    // Enabled parts get a stronger fill and a solid outline; disabled parts get a weaker fill and
    // a translucent dashed line, so the two stay distinguishable in one waveform.
    g.setColour (withAlphaByte (c, areaIsEnabled ? 0x4C : 0x1A));
    g.fillPath (path);

    if (areaIsEnabled)
    {
        g.setColour (c.withAlpha (1.0f));
        g.strokePath (path, juce::PathStrokeType (pixel, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
    else
    {
        g.setColour (withAlphaByte (c, 0x66));
        g.fillPath (dashed (path, 2.0f * pixel, 4.0f * pixel));
    }
}

void complex_ui_laf::drawThumbnailText (juce::Graphics& g, norvo::NorvoAudioThumbnail& th, const juce::String& text, juce::Rectangle<float> area)
{
    // Dividing by the zoom keeps the label from growing with the view: at zoom 2 an area of 100 ×
    // 20 gives a box of 50 × 12.5 and a font of 7. Below 1 the factor is held at 1, so zooming out
    // does not enlarge the label.
    const auto z = juce::jmax (getZoomFactor (&th), 1.0f);
    juce::Rectangle<float> box (area.getWidth() / z, (area.getHeight() + 5.0f) / z);

    // The text itself decides the place: a message beginning with "Drop" is centred, and other
    // text goes 10 pixels from the right edge. Rewording or translating that message would move
    // it.
    if (text.startsWith ("Drop"))
        box.setCentre (area.getCentre());
    else
        box.setPosition ((float) th.getWidth() - 10.0f - box.getWidth(), area.getY());

    g.setColour (withAlphaByte (juce::Colours::black, 0x4C));
    g.fillRoundedRectangle (box, box.getHeight() * 0.5f);
    g.setColour (getNodeColour (&th).withBrightness (1.0f));
    g.setFont (EditorHelpers::getBoldFont (14.0f / z));
    g.drawText (text, box, juce::Justification::centred, true);
}

void complex_ui_laf::drawFilterBackground (juce::Graphics& g, norvo::FilterGraph& graph)
{
    drawDarkPanel (g, graph.getLocalBounds().toFloat());
}

void complex_ui_laf::drawFilterPath (juce::Graphics& g, norvo::FilterGraph& graph, const juce::Path& p)
{
    drawCurve (g, graph, p, getNodeColour (&graph).withAlpha (1.0f), 1.5f);
}

void complex_ui_laf::drawFilterGridLines (juce::Graphics& g, norvo::FilterGraph& graph, const juce::Path& grid)
{
    g.setColour (withAlphaByte (juce::Colours::white, 0x0D));
    // Dividing by the zoom offsets the view's magnification: at zoom 2 the line is 0.5 thick here.
    g.strokePath (grid, juce::PathStrokeType (1.0f / getZoomFactor (&graph)));
}

void complex_ui_laf::drawAnalyserBackground (juce::Graphics& g, norvo::RingBufferComponentBase&, juce::Rectangle<float> area)
{
    drawDarkPanel (g, area);
}

void complex_ui_laf::drawAnalyserPath (juce::Graphics& g, norvo::RingBufferComponentBase& display, const juce::Path& p)
{
    // A display without a component has no bounds to clip to, so nothing is drawn.
    if (auto* c = display.getComponent())
        drawCurve (g, *c, p, getNodeColour (c), 1.0f);
}

void complex_ui_laf::drawGonioMeterDots (juce::Graphics& g, norvo::RingBufferComponentBase& display, const juce::RectangleList<float>& dots,
                                         int historyIndex)
{
    static constexpr int alphas[] = { 0xFF, 0x80, 0x40, 0x20, 0x13, 0x08 };
    // Index 0 is drawn opaque and higher ones ever fainter. The index is clamped to the table, so
    // 5 and above share the last alpha and a negative one uses the first.
    g.setColour (withAlphaByte (getNodeColour (display.getComponent()), alphas[juce::jlimit (0, 5, historyIndex)]));
    g.fillRectList (dots);
}

void complex_ui_laf::drawAnalyserGrid (juce::Graphics& g, norvo::RingBufferComponentBase& display, const juce::Path& grid)
{
    g.setColour (withAlphaByte (juce::Colours::white, 0x0D));
    g.strokePath (grid, juce::PathStrokeType (1.0f / getZoomFactor (display.getComponent())));
}

void complex_ui_laf::drawAhdsrBackground (juce::Graphics& g, norvo::AhdsrGraph& graph)
{
    // Goes through the analyser's background, so a change there also reaches the envelope;
    // drawAhdsrPath does the same for its inactive path.
    drawAnalyserBackground (g, graph, graph.getLocalBounds().toFloat());
}

void complex_ui_laf::drawAhdsrPath (juce::Graphics& g, norvo::AhdsrGraph& graph, const juce::Path& p, bool isActive)
{
    // The inactive path gets the full curve with its stroke. The active one adds only a faint fill
    // without an outline, and so does not hide a curve already drawn beneath it.
    if (! isActive)
    {
        drawAnalyserPath (g, graph, p);
        return;
    }

    g.setColour (withAlphaByte (getNodeColour (&graph), 0x0D));
    g.fillPath (p);
}

void complex_ui_laf::drawAhdsrBall (juce::Graphics& g, norvo::AhdsrGraph& graph, juce::Point<float> position)
{
    g.setColour (getNodeColour (&graph).withAlpha (1.0f));
    // The position is the centre, so half the diameter of 6 is subtracted to reach the ellipse's
    // top left corner.
    g.fillEllipse (position.x - 3.0f, position.y - 3.0f, 6.0f, 6.0f);
}
} // namespace patchgraph::data::ui::pimpl
