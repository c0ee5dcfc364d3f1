/*
 * Draws the editors of the combining control nodes and registers a maker for each under the node's
 * id. A timerCallback fetches the node's current record, compares it with cached, and stores it
 * and redraws only when a field that matters to the drawing differs. Painting then works from
 * cached and from paths built beforehand, not from the node. The graph editors build their curves
 * in a unit or value frame and stretch them onto graphArea, so the layout has to be known before a
 * path can take its final place.
 */
#include "patchgraph/editor/CombinerEditors.h"

#include "patchgraph/core/NodeEditorMakers.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/PixelSnappedPainter.h"
#include "patchgraph/editor/PmaEditor.h"
#include "patchgraph/nodes/control/MinMaxPreset.h"
#include "ui/toolkit/views/DrawingHelpers.h"

#include <cmath>

namespace patchgraph::control
{
namespace
{
constexpr juce::uint32 panelColour = 0xFF262626, frameColour = 0xFF060609;

/** The colour of the node component around c when it has one of its own, else the fallback;
    outside every node component the colour given for that. */
juce::Colour curveColour (const juce::Component& c, juce::Colour fallback, juce::Colour outsideNode)
{
    auto* nc = NodeComponent::findFor (c.getParentComponent());

    if (nc == nullptr)
        return outsideNode;

    // A fully transparent custom colour counts as none, whatever its red, green and blue parts
    // are.
    const auto colour = nc->getCustomColour();
    return colour.getAlpha() != 0 ? colour : fallback;
}

void drawGraphPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (juce::Colour (panelColour));
    g.fillRect (area);
    g.setColour (juce::Colour (frameColour));
    g.drawRect (area, 1.0f);
}

// The centre cross and inner outline of a square graph, faint and one physical pixel thick.
void drawGraphGrid (juce::Graphics& g, juce::Component& c, juce::Rectangle<float> area)
{
    const PixelSnappedPainter painter (g, c);
    const auto w = juce::jmax (area.getWidth() - 10.0f, 0.0f), h = juce::jmax (area.getHeight() - 10.0f, 0.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
    painter.drawLine ({ area.getX() + 5.0f, area.getCentreY() }, { area.getX() + 5.0f + w, area.getCentreY() });
    painter.drawLine ({ area.getCentreX(), area.getY() + 5.0f }, { area.getCentreX(), area.getY() + 5.0f + h });
    painter.drawRect ({ area.getX() + 5.0f, area.getY() + 5.0f, w, h });
}

// The dashed outline of the curve filled, then the solid part stroked, all in physical pixels.
void drawCurves (juce::Graphics& g, const juce::Path& dashedCurve, const juce::Path& solidCurve, juce::Colour colour)
{
    const auto px = PixelSnappedPainter::getPhysicalPixel (g);
    g.setColour (colour);

    if (! g.isClipEmpty() && ! dashedCurve.isEmpty())
    {
        // createDashedStroke returns an outline that already has the line's thickness, so it is
        // filled; stroking it would draw a border round each dash.
        juce::Path dashes;
        const float pattern[] = { 4.0f * px, 4.0f * px };
        juce::PathStrokeType (2.0f * px).createDashedStroke (dashes, dashedCurve, pattern, 2);
        g.fillPath (dashes);
    }

    // Drawn last and twice as thick as the dashes, so the solid part covers them where both curves
    // run along the same points.
    g.strokePath (solidCurve, juce::PathStrokeType (4.0f * px, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// Stretches the path's bounds onto the area, each axis on its own; a flat path stays as it is.
void mapBoundsOnto (juce::Path& p, juce::Rectangle<float> area)
{
    const auto b = p.getBounds();

    // The comparison is negated so that a NaN extent returns here too.
    if (! (b.getWidth() > 0.0f && b.getHeight() > 0.0f) || area.isEmpty())
        return;

    // Three pairs of corners fix the transform. Bounds of 1 × 2 on an area of 200 × 100 are scaled
    // by 200 across and by 50 down.
    p.applyTransform (juce::AffineTransform::fromTargetPoints (b.getTopLeft(), area.getTopLeft(), b.getTopRight(), area.getTopRight(),
                                                               b.getBottomLeft(), area.getBottomLeft()));
}

// An area narrower or lower than 20 pixels ends up with a zero side, which mapBoundsOnto treats as
// empty and leaves the path alone.
juce::Rectangle<float> shrunkBy10 (juce::Rectangle<float> area)
{
    return { area.getX() + 10.0f, area.getY() + 10.0f, juce::jmax (area.getWidth() - 20.0f, 0.0f), juce::jmax (area.getHeight() - 20.0f, 0.0f) };
}

// The state is an int, not a bool: a value other than True reads as false here, so it must not be
// tested for non-zero instead.
bool isTrue (int state)
{
    return state == multilogic::logic_op::True;
}
} // namespace

//==============================================================================
logic_op_editor::logic_op_editor (pimpl::combined_parameter_base<multilogic::logic_op>* node, norvo::PooledUIUpdater* uiUpdater)
    : combiner_editor (node, uiUpdater, {})
{
    setSize (256, 60);
}

// Puts the handle in the middle of the right third. At 256 × 60 the third is 85 wide and the
// handle lands at (185, 16).
void logic_op_editor::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto m = juce::jmin (w, w / 3);
    dragger.setBounds ((w - m) + (m - 56) / 2, (h - 28) / 2, 56, 28);
}

// Centred in the left third: at 256 × 60 the circle starts at (34.5, 22).
juce::Rectangle<float> logic_op_editor::getLeftCircle() const
{
    const auto m = (float) juce::jmin (getWidth(), getWidth() / 3);
    return { (m - 16.0f) / 2.0f, (float) (getHeight() - 16) / 2.0f, 16.0f, 16.0f };
}

// Centred in the middle third: at 256 × 60 the circle starts at (119, 22), on the same height as
// the left one.
juce::Rectangle<float> logic_op_editor::getRightCircle() const
{
    const auto w = getWidth(), t = w / 3, m = juce::jmin (w, t);
    return { (float) (juce::jmin (w - m, t) - 16) / 2.0f + (float) m, (float) (getHeight() - 16) / 2.0f, 16.0f, 16.0f };
}

// Derived from the handle's bounds, so it is valid once resized() has placed the dragger. With the
// handle at (185, 16) the circle is centred in its right half and starts at (219, 22).
juce::Rectangle<float> logic_op_editor::getOutputCircle() const
{
    const auto h = dragger.getBounds().toFloat();
    return { h.getX() + h.getWidth() / 2.0f + (h.getWidth() / 2.0f - 16.0f) / 2.0f, h.getY() + (h.getHeight() - 16.0f) / 2.0f, 16.0f, 16.0f };
}

void logic_op_editor::timerCallback()
{
    multilogic::logic_op r;

    // A failed fetch keeps the last drawing.
    if (! fetch (r) || (r.op == cached.op && r.left == cached.left && r.right == cached.right))
        return;

    cached = r;
    repaint();
}

void logic_op_editor::paint (juce::Graphics& g)
{
    const auto l = getLeftCircle(), r = getRightCircle(), o = getOutputCircle();
    const auto x0 = juce::jmin (l.getX(), r.getX()), x1 = juce::jmax (l.getX(), r.getX()) + 16.0f;

    // The pill encloses both input circles with a margin of 6, which makes it 16 + 12 = 28 high;
    // the radius of 14 is half of that and gives fully round ends.
    const juce::Rectangle<float> pill (x0 - 6.0f, l.getY() - 6.0f, x1 - x0 + 12.0f, 28.0f);
    g.setColour (juce::Colour (panelColour));
    g.fillRoundedRectangle (pill, 14.0f);
    g.setColour (juce::Colour (frameColour));
    g.drawRoundedRectangle (pill.reduced (0.5f), 14.0f, 1.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xE6));

    for (const auto& c : { l, r, o })
        g.drawEllipse (c, 2.0f);

    // Indexed by op, so the order has to follow the values of And, Or and Xor in logic_op.
    static const char* const names[] = { "AND", "OR", "XOR" };
    const int op = cached.op;

    // An op outside the three names draws no text, and the output below stays false for it.
    if (op >= 0 && op < 3)
    {
        g.setFont (EditorHelpers::getCodeFont (15.0f));
        g.drawText (names[op], juce::Rectangle<float> (x0, l.getY(), x1 - x0, 16.0f), juce::Justification::centred, true);
    }

    const bool left = isTrue (cached.left), right = isTrue (cached.right);
    const bool output = (op == multilogic::logic_op::And && left && right) || (op == multilogic::logic_op::Or && (left || right))
                        || (op == multilogic::logic_op::Xor && left != right);

    // An 8-pixel dot inset by 4 on each side sits in the centre of a 16-pixel circle.
    const auto dot = [&g] (juce::Rectangle<float> c) { g.fillEllipse (c.getX() + 4.0f, c.getY() + 4.0f, 8.0f, 8.0f); };

    if (left)
        dot (l);

    if (right)
        dot (r);

    if (output)
        dot (o);

    cached.changed = false;
}

//==============================================================================
minmax_editor::minmax_editor (pimpl::combined_parameter_base<multilogic::minmax>* node, norvo::PooledUIUpdater* uiUpdater)
    : combiner_editor (node, uiUpdater, {})
{
    addAndMakeVisible (presetBox);
    // The box was added after the dragger and would lie above it, so the handle is raised again,
    // without taking the keyboard focus.
    dragger.toFront (false);
    presetBox.setLookAndFeel (&comboLookAndFeel);
    presetBox.setColour (juce::ComboBox::textColourId, juce::Colour (0xCCFFFFFF));

    // Item ids start at 1 because a ComboBox uses 0 for "nothing selected".
    for (int i = 0; i < presets.getNumPresets(); ++i)
        presetBox.addItem (presets.getPreset (i).name, i + 1);

    presetBox.onChange = [this] { applyPreset(); };
    setSize (256, 128);
}

minmax_editor::~minmax_editor()
{
    // The box must let go of the look-and-feel before the members are destroyed, as JUCE expects
    // no component to use one that is being deleted.
    presetBox.setLookAndFeel (nullptr);
}

void minmax_editor::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The limits keep the sizes from going negative in a small editor. At 256 × 128 the handle is
    // at (228, 100) with a side of 28, the box is 218 wide, and the graph takes 256 × 90 above a
    // gap of 10.
    const auto s = juce::jmin (h, 28), handleWidth = juce::jmin (w, 28);
    dragger.setBounds (w - handleWidth, h - s, handleWidth, s);
    const auto boxWidth = w - handleWidth;
    presetBox.setBounds (0, h - s, boxWidth - juce::jmin (boxWidth, 10), s);
    graphArea = juce::Rectangle<int> (0, 0, w, (h - s) - juce::jmin (h - s, 10)).toFloat();
    rebuildPaths();
}

void minmax_editor::timerCallback()
{
    multilogic::minmax r;

    if (! fetch (r))
        return;

    const auto same = [] (double a, double b) { return a == b; };

    // The value is compared along with the range, since it decides how far the solid curve
    // reaches.
    if (same (r.start, cached.start) && same (r.end, cached.end) && same (r.skew, cached.skew) && same (r.interval, cached.interval)
        && r.inverted == cached.inverted && same (r.value, cached.value))
        return;

    cached = r;
    rebuildPaths();
}

double minmax_editor::curveValue (const multilogic::minmax& record, double proportion)
{
    // The node's own mapping of the proportion, with the polarity left out.
    multilogic::minmax r (record);
    // The record's value is the input of getMappedValue, so a copy is given the position across
    // the graph and the caller's record stays as it was.
    r.value = proportion;
    r.inverted = false;
    return r.getMappedValue();
}

void minmax_editor::rebuildPaths()
{
    rangePath.clear();
    valuePath.clear();
    // Asked for before the early return below, so that a range without a curve also clears the old
    // one from the screen.
    repaint();

    const double a = cached.start, b = cached.end, k = cached.skew, q = cached.interval;
    const auto w = getWidth();

    // An empty or reversed range, or one with a NaN end, leaves both paths empty.
    if (w == 0 || ! (a < b))
        return;

    // The ends of the curve before snapping give both paths the same frame.
    double top = 1.0, bottom = 0.0;

    if (! cached.identity)
    {
        // Without a skew the ends are cut towards zero to a multiple of the interval: an end of 10
        // with an interval of 3 becomes 9. An interval of 0 means no steps and must not reach
        // fmod. With a skew the ends are taken as they are, and an identity record keeps the frame
        // from 0 to 1.
        const auto linear = [q] (double y) { return q != 0.0 ? y - std::fmod (y, q) : y; };
        top = k != 1.0 ? b : linear (b);
        bottom = k != 1.0 ? a : linear (a);
    }

    // These empty sub-paths draw nothing but stretch the bounds of both paths to the same corners.
    // Without them the value path, which stops early, would be stretched over the whole width by
    // mapBoundsOnto. The y values are negated because y grows downwards on screen. The last corner
    // is also where the curve's first line begins.
    for (auto* p : { &rangePath, &valuePath })
    {
        p->startNewSubPath (1.0f, (float) -top);
        p->startNewSubPath (1.0f, (float) -bottom);
        p->startNewSubPath (0.0f, (float) -top);
        p->startNewSubPath (0.0f, (float) -bottom);
    }

    const double value = cached.value;

    // One sample for every 3 pixels is taken. At a width of 256 and a value of 0.5 the solid curve
    // gets its last point at i = 126, as 129 / 256 is already above the value.
    for (int i = 0; i < w; i += 3)
    {
        const auto x = (double) i / (double) w;
        const auto y = curveValue (cached, x);
        rangePath.lineTo ((float) x, (float) -y);

        if (x < value)
            valuePath.lineTo ((float) x, (float) -y);
    }

    // The samples stop short of 1, so the right end is added by hand.
    rangePath.lineTo (1.0f, (float) -top);

    // No sample reaches x = 1, so a full value needs this point to take the solid curve to the
    // edge.
    if (value == 1.0)
        valuePath.lineTo (1.0f, (float) -top);

    const auto target = shrunkBy10 (graphArea);
    mapBoundsOnto (rangePath, target);
    mapBoundsOnto (valuePath, target);
}

void minmax_editor::paint (juce::Graphics& g)
{
    drawGraphPanel (g, graphArea);

    const double a = cached.start, b = cached.end;
    g.setColour (juce::Colours::white);
    g.setFont (EditorHelpers::getBoldFont (14.0f));
    g.drawText ("[" + juce::String (a) + " - " + juce::String (b) + "]", graphArea.reduced (10.0f),
                cached.skew < 1.0 ? juce::Justification::centredTop : juce::Justification::centredBottom, true);

    // Outside a node component the colour is transparent, so the panel and the range text show
    // without a curve.
    drawCurves (g, rangePath, valuePath, curveColour (*this, juce::Colours::white, juce::Colours::transparentBlack));
}

// Finds the preset by the text of the box and writes it to the node of the surrounding component.
// Without such a node the choice changes nothing. The method does not touch cached itself: the new
// range arrives there through timerCallback.
void minmax_editor::applyPreset()
{
    const auto text = presetBox.getText();

    for (int i = 0; i < presets.getNumPresets(); ++i)
    {
        const auto& preset = presets.getPreset (i);

        if (preset.name != text)
            continue;

        auto* nc = NodeComponent::findFor (getParentComponent());
        const NodeBase::Ptr node (nc != nullptr ? nc->getNode() : nullptr);

        if (node == nullptr)
            continue;

        applyRangePreset (*node, preset);
        rebuildPaths();
        return;
    }
}

//==============================================================================
intensity_editor::intensity_editor (pimpl::combined_parameter_base<multilogic::intensity>* node, norvo::PooledUIUpdater* uiUpdater)
    : combiner_editor (node, uiUpdater, {})
{
    setSize (256, 256);
}

void intensity_editor::resized()
{
    const auto w = getWidth();
    // The result limits the side of the square graph. If it is 228 at a width of 256, the graph is
    // 208 wide and starts at (24, 10), centred across the editor.
    const auto c = placeHandleAlongBottom();
    const auto side = juce::jmax (c - 20, 0);
    graphArea = juce::Rectangle<int> ((w - c) / 2 + 10, 10, side, side).toFloat();
    rebuildPaths();
}

void intensity_editor::timerCallback()
{
    multilogic::intensity r;

    if (! fetch (r) || (r.intensityValue == cached.intensityValue && r.value == cached.value))
        return;

    cached = r;
    rebuildPaths();
}

void intensity_editor::rebuildPaths()
{
    const auto i = (float) cached.intensityValue.get(), v = (float) cached.value.get();
    transferPath.clear();
    valuePath.clear();

    // The points (1, 0) and (0, 1) give both paths the unit square as bounds, so they are mapped
    // onto the area alike. The first line then runs along the left edge from the bottom to the
    // height i.
    for (auto* p : { &transferPath, &valuePath })
    {
        p->startNewSubPath (1.0f, 0.0f);
        p->startNewSubPath (0.0f, 1.0f);
        p->lineTo (0.0f, i);
    }

    transferPath.lineTo (1.0f, 0.0f);
    // This point lies on the transfer line, which falls from i at x = 0 to 0 at x = 1. With i =
    // 0.8 and v = 0.5 it is (0.5, 0.4). As y grows downwards, 0 is the top of the graph.
    valuePath.lineTo (v, (1.0f - v) * i);

    const auto target = shrunkBy10 (graphArea);
    mapBoundsOnto (transferPath, target);
    mapBoundsOnto (valuePath, target);
    repaint();
}

void intensity_editor::paint (juce::Graphics& g)
{
    drawGraphPanel (g, graphArea);
    drawGraphGrid (g, *this, graphArea);
    const auto fallback = juce::Colours::white.withAlpha ((juce::uint8) 0xCC);
    drawCurves (g, transferPath, valuePath, curveColour (*this, fallback, fallback));
}

//==============================================================================
blend_editor::blend_editor (pimpl::combined_parameter_base<multilogic::blend>* node, norvo::PooledUIUpdater* uiUpdater)
    : combiner_editor (node, uiUpdater, {})
{
    setSize (256, 50);
}

void blend_editor::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Centres the handle in the left third: at 256 × 50 it starts at (26, 9).
    dragger.setBounds ((juce::jmin (w, w / 3) - 32) / 2, (h - 32) / 2, 32, 32);
}

void blend_editor::timerCallback()
{
    multilogic::blend r;

    if (! fetch (r) || (r.alpha == cached.alpha && r.value1 == cached.value1 && r.value2 == cached.value2))
        return;

    cached = r;
    repaint();
}

juce::Rectangle<float> blend_editor::getBarArea() const
{
    const auto w = getWidth(), h = getHeight();
    // The bar lies in the right two thirds with 40 pixels free at each end. At 256 × 50 that part
    // is 170 wide and the bar is 90 × 20 at (126, 15).
    const auto t = juce::jmin (w, 2 * w / 3);
    return juce::Rectangle<int> (w - t + 40, 15, juce::jmax (t - 80, 0), juce::jmax (h - 30, 0)).toFloat();
}

juce::Rectangle<float> blend_editor::getKnobArea() const
{
    const auto bar = getBarArea();
    const auto inner = juce::Rectangle<float> (bar.getX() + 4.0f, bar.getY() + 4.0f, juce::jmax (bar.getWidth() - 8.0f, 0.0f),
                                               juce::jmax (bar.getHeight() - 8.0f, 0.0f));
    const auto d = inner.getHeight();
    const auto alpha = (float) cached.alpha.get();
    // The knob is as wide as the bar's inside is high, and travel is half the way it can move.
    // With an inside of 82 × 12 starting at x = 130, travel is 35, so an alpha of 0, 0.5 and 1
    // puts the knob at 130, 165 and 200.
    const auto travel = (inner.getWidth() - d) / 2.0f;
    return { inner.getX() + travel + (2.0f * alpha - 1.0f) * travel, inner.getY(), d, d };
}

void blend_editor::paint (juce::Graphics& g)
{
    const auto bar = getBarArea();
    const auto corner = bar.getHeight() / 2.0f;
    g.setColour (juce::Colour (panelColour));
    g.fillRoundedRectangle (bar, corner);
    g.setColour (juce::Colour (frameColour));
    g.drawRoundedRectangle (bar.getX() + 0.5f, bar.getY() + 0.5f, juce::jmax (bar.getWidth() - 1.0f, 0.0f),
                            juce::jmax (bar.getHeight() - 1.0f, 0.0f), corner, 1.0f);

    const auto colour = curveColour (*this, juce::Colours::white, juce::Colours::transparentBlack);
    const auto knob = getKnobArea();
    g.setColour (colour);
    g.fillEllipse (knob);

    const double alpha = cached.alpha, value1 = cached.value1, value2 = cached.value2;
    // A linear mix of the cached values: an alpha of 0.25 between 2 and 4 gives 2.5, shown as
    // "2.50".
    const auto blended = (1.0 - alpha) * value1 + alpha * value2;
    const auto inner = bar.reduced (4.0f);
    g.setFont (EditorHelpers::getBoldFont (14.0f));
    g.drawText (juce::String (blended, 2), inner.translated (0.0f, 20.0f), juce::Justification::centred, true);
}

//==============================================================================
bipolar_editor::bipolar_editor (pimpl::combined_parameter_base<multilogic::bipolar>* node, norvo::PooledUIUpdater* uiUpdater)
    : combiner_editor (node, uiUpdater, {})
{
    setSize (256, 256);
}

void bipolar_editor::resized()
{
    const auto w = getWidth();
    const auto c = placeHandleAlongBottom(), m = juce::jmin (c, 10);
    const auto s = juce::jmin (c - m, w);
    graphArea = juce::Rectangle<int> ((w - s) / 2, (c - m - s) / 2, s, s).toFloat();
}

void bipolar_editor::timerCallback()
{
    multilogic::bipolar r;

    if (! fetch (r) || (r.value == cached.value && r.gamma == cached.gamma && r.scale == cached.scale))
        return;

    cached = r;
    rebuildPaths();
}

void bipolar_editor::rebuildPaths()
{
    curvePath.clear();
    segmentPath.clear();

    // The two opposite corners set the bounds of both paths to at least the unit square, so a
    // short segment is not blown up when the paths are scaled.
    for (auto* p : { &curvePath, &segmentPath })
    {
        p->startNewSubPath (0.0f, 0.0f);
        p->startNewSubPath (1.0f, 1.0f);
    }

    const double value = cached.value, scale = cached.scale, gamma = cached.gamma;
    const auto n = graphArea.getWidth();
    bool curveStarted = false, segmentStarted = false;

    // The first point opens a sub-path of its own; a plain lineTo would draw a line from the
    // corner (1, 1) to the curve.
    const auto add = [] (juce::Path& p, bool& started, float x, float y) {
        if (started)
            p.lineTo (x, y);
        else
            p.startNewSubPath (x, y);

        started = true;
    };

    // Takes one sample per pixel of width. A width of 0 skips the loop, so i / n never divides by
    // zero.
    for (float i = 0.0f; i < n; i += 1.0f)
    {
        const auto x = i / n;
        // Flipped, so that larger results are drawn higher up.
        const auto y = (float) (1.0 - multilogic::bipolar::compute ((double) x, scale, gamma));
        add (curvePath, curveStarted, x, y);

        // The solid segment lies between the centre and the value: a value of 0.8 takes samples
        // from 0.5 to 0.8, one of 0.2 those from 0.2 to 0.5, and exactly 0.5 takes none.
        if ((value > x && x > 0.5f && value > 0.5) || (! (value > 0.5) && x < 0.5f && value < x))
            add (segmentPath, segmentStarted, x, y);
    }

    const auto inset = shrunkBy10 (graphArea);

    for (auto* p : { &curvePath, &segmentPath })
        norvo::scalePathToFit (*p, inset.getTopLeft(), { inset.getWidth(), inset.getHeight() });

    repaint();
}

void bipolar_editor::paint (juce::Graphics& g)
{
    drawGraphPanel (g, graphArea);
    drawGraphGrid (g, *this, graphArea);
    const auto fallback = juce::Colours::white.withAlpha ((juce::uint8) 0xCC);
    drawCurves (g, curvePath, segmentPath, curveColour (*this, fallback, fallback));
}

//==============================================================================
namespace
{
// The static_cast is not checked at run time, so the voice count and Record must be the ones the
// object was built with. A missing object gives null, which is passed on to the editor's
// constructor.
template <typename Record>
pimpl::combined_parameter_base<Record>* combinedBaseOf (const EditorSource& source)
{
    if (source.object == nullptr)
        return nullptr;

    // The network built the node's polyphonic form when it is polyphonic.
    if (source.node.isPolyphonic())
        return static_cast<multi_parameter<256, parameter::dynamic_base_holder, Record>*> (source.object);

    return static_cast<multi_parameter<1, parameter::dynamic_base_holder, Record>*> (source.object);
}

// The key is "control." followed by the record's own id, which ties the editor to its node. Editor
// must take the combined base of the same Record, or the maker does not compile.
template <typename Editor, typename Record>
void registerEditor()
{
    NodeEditorMakers::setEditorMaker ("control." + Record::getId().toString(),
                                      [] (const EditorSource& source, norvo::PooledUIUpdater* uiUpdater) -> juce::Component* {
                                          return new Editor (combinedBaseOf<Record> (source), uiUpdater);
                                      });
}
} // namespace

// Has to run before a maker is looked up for one of these nodes. A new combiner needs its own line
// here; pma and pma_unscaled share an editor template but are registered as two records.
void registerCombinerEditors()
{
    using namespace multilogic;
    registerEditor<logic_op_editor, logic_op>();
    registerEditor<minmax_editor, minmax>();
    registerEditor<intensity_editor, intensity>();
    registerEditor<blend_editor, blend>();
    registerEditor<bipolar_editor, bipolar>();
    registerEditor<pma_editor<pma>, pma>();
    registerEditor<pma_editor<pma_unscaled>, pma_unscaled>();
}
} // namespace patchgraph::control
