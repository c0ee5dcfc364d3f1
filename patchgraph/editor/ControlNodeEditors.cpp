/*
 * Builds the editor components shown on control nodes and registers, under each node's id, a
 * function that creates the matching one. An editor takes raw pointers to its node or wrapped
 * object, sets a fixed size that triggers its layout, and hands the shared updater to its
 * children. From then on the timer callbacks carry state to the screen: they poll the node and
 * repaint, and paint draws from what it reads. An editor has no parent while it is being
 * constructed, so whatever depends on the surrounding NodeComponent, such as its colour or some
 * mode lists, is looked up later, in a callback or in paint.
 */
#include "patchgraph/editor/ControlNodeEditors.h"

#include "patchgraph/core/CloneValues.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/NodeEditorMakers.h"
#include "patchgraph/core/Parameter.h"
#include "patchgraph/core/ValueTexts.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/nodes/control/ClockNodes.h"
#include "patchgraph/nodes/control/MidiNodes.h"
#include "patchgraph/nodes/control/SmoothedParameter.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
const juce::Colour background (0xff262626), outline (0xff060609);

void drawGraphBackground (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (background);
    g.fillRect (area);
    g.setColour (outline);
    g.drawRect (area, 1.0f);
}

// A line one physical pixel wide on the physical pixel grid, whatever the zoom.
void drawPixelLine (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, bool horizontal)
{
    // At a scale of 2, a y of 10.3 becomes floor(20.6) / 2 = 10.0 and the thickness is 0.5,
    // exactly one physical pixel. Only the coordinate across the line is snapped. The length is
    // taken as b minus a, so b must lie to the right of a, or below it.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto snap = [scale] (float v) { return std::floor (v * scale) / scale; };
    const auto t = 1.0f / scale;

    if (horizontal)
        g.fillRect (juce::Rectangle<float> (a.x, snap (a.y), b.x - a.x, t));
    else
        g.fillRect (juce::Rectangle<float> (snap (a.x), a.y, t, b.y - a.y));
}
} // namespace

ModeComboBox::ModeComboBox (const juce::String& defaultText, const juce::Identifier& propertyId) : ComboBoxWithModeProperty (defaultText, propertyId)
{
    setLookAndFeel (&laf);
}

ModeComboBox::~ModeComboBox()
{
    // A component keeps a pointer to its look and feel without owning it, so the pointer has to be
    // dropped before laf is destroyed.
    setLookAndFeel (nullptr);
}

// The search starts at the parent, so c itself is not considered. Transparent black counts as "no
// custom colour" and gives the fallback, as does a component that is not inside a NodeComponent
// yet. Callers therefore ask again on each tick or paint instead of storing the result at
// construction.
juce::Colour getEnclosingNodeColour (const juce::Component* c, juce::Colour fallback)
{
    if (auto* nc = NodeComponent::findFor (c != nullptr ? c->getParentComponent() : nullptr))
        if (const auto colour = nc->getCustomColour(); colour != juce::Colours::transparentBlack)
            return colour;

    return fallback;
}

VuMeterWithModValue::VuMeterWithModValue (norvo::PooledUIUpdater* uiUpdater, std::function<float()> readValue)
    : VuMeter (MonoHorizontal), SimpleTimer (uiUpdater, true), read (std::move (readValue))
{
}

// Polls the reader and touches the meter only when the reading differs from what it shows.
// Negative readings are raised to 0 before they are passed on, and an empty reader leaves the
// meter as it is.
void VuMeterWithModValue::timerCallback()
{
    if (! read)
        return;

    if (const auto v = read(); v != getLeftValue())
        setPeak (juce::jmax (v, 0.0f));
}

//==============================================================================
namespace faders
{
editor::FaderGraph::FaderGraph (control::xfader* node, norvo::PooledUIUpdater* uiUpdater) : PatchgraphExtraComponent<control::xfader> (node, uiUpdater)
{
    rebuildPaths();

    // The curves depend on the number of outputs and on the fader mode, so a change to either
    // property in the node's tree rebuilds them. The callback captures this, so listener must not
    // outlive the graph.
    if (auto* n = node != nullptr ? node->getParameter().getParentNode() : nullptr)
        listener.setCallback (EditorHelpers::getTreeRelay (n), n->getValueTree(), { Keys::NumParameters, Keys::Value },
                              [this] (juce::ValueTree, juce::Identifier) { rebuildPaths(); });
}

// Samples one closed outline per output in raw units: x runs from 0 to 255 and y is the negated
// fade value, so larger values lie higher on screen. With no node the list stays empty and nothing
// but the background and input line is drawn.
void editor::FaderGraph::rebuildPaths()
{
    paths.clear();

    if (auto* node = getObject())
    {
        const auto numOutputs = node->getParameter().getNumOutputs();
        const auto mode = node->getFader().getModeIndex();

        // The number of curves is capped, but getFadeValue still gets the full numOutputs, so the
        // curves drawn keep the shape they have among all outputs.
        for (int i = 0; i < juce::jmin (numOutputs, parameter::ui::dynamic_list_editor::maxOutputs); ++i)
        {
            juce::Path p;
            p.startNewSubPath (0.0f, 0.0f);

            // The outline starts and ends on the zero line so that it can be filled. Position x is
            // sampled at x / 256, so the last sample sits at 255 / 256, about 0.996, just short of
            // full input.
            for (int x = 0; x < 256; ++x)
                p.lineTo ((float) x, -(float) dynamic::getFadeValue (mode, i, numOutputs, (double) x / 256.0));

            p.lineTo (255.0f, 0.0f);
            p.closeSubPath();
            paths.push_back (std::move (p));
        }
    }

    // Called directly because the component's size has not changed, so no layout pass would come
    // by itself. It fits the new raw paths to the area and repaints.
    resized();
}

// Fits the paths from their current bounds, so it works on raw samples and on paths that were
// fitted before. At a width of 256 a raw path 255 wide is scaled by 252 / 255, and the next call
// simply starts from 252.
void editor::FaderGraph::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // During construction the graph still has no size, so the first rebuild stops here and leaves
    // raw paths. The scale factors below would be zero or negative without this check. The next
    // layout at a usable size fits them.
    if (w < 5.0f || h < 5.0f)
        return;

    // One height is shared by all the curves so that their relative levels survive: a curve
    // peaking at half the tallest one is drawn half as high. Scaling each by its own height would
    // make them all look equally loud.
    float maxHeight = 0.0f;

    for (auto& p : paths)
        maxHeight = juce::jmax (maxHeight, p.getBounds().getHeight());

    for (auto& p : paths)
    {
        const auto b = p.getBounds();

        // An output whose fade value is zero throughout gives a flat path. Skipping it avoids a
        // division by zero, and for any path that gets past this test maxHeight is above zero too.
        if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
            continue;

        const auto sx = (w - 4.0f) / b.getWidth();
        const auto sy = (h - 4.0f) / maxHeight;
        // Moves the lower left corner to the origin, scales, then shifts to a 2 pixel margin. The
        // order matters, since scaling before the first move would scale the offset as well.
        p.applyTransform (juce::AffineTransform::translation (-b.getX(), -b.getBottom()).scaled (sx, sy).translated (2.0f, h - 2.0f));
    }

    repaint();
}

void editor::FaderGraph::timerCallback()
{
    auto* node = getObject();

    // Cleared by one exchange: a value that arrives between a read and a clear is not lost.
    if (node == nullptr || node->changed.exchange (0) == 0)
        return;

    lastInput = (double) node->getLastInput();
    repaint();
}

void editor::FaderGraph::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    drawGraphBackground (g, getLocalBounds().toFloat());

    const auto x = w * (float) lastInput;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4C));
    g.drawLine (x, 2.0f, x, h - 2.0f);

    const auto n = (int) paths.size();

    for (int i = 0; i < n; ++i)
    {
        const auto c = getMultiOutputColour (i, n).withAlpha ((juce::uint8) 0x66);
        g.setColour (c.withMultipliedAlpha (0.7f));
        g.fillPath (paths[(size_t) i]);
        g.setColour (c);
        g.strokePath (paths[(size_t) i], juce::PathStrokeType (1.0f));
    }

    // A second pass, so that the dots lie on top of all the fills and not under the curves drawn
    // after them.
    for (int i = 0; i < n; ++i)
    {
        // Keeps the part of the vertical input line that lies inside the filled outline. Its upper
        // end is where the line meets the curve, and that is where the dot goes.
        const auto clipped = paths[(size_t) i].getClippedLine ({ x, 5.0f, x, h - 5.0f }, false);
        const auto top = clipped.getStart().y < clipped.getEnd().y ? clipped.getStart() : clipped.getEnd();

        // A line that misses the outline comes back empty, with both ends at the origin, so this
        // output gets no dot.
        if (top.isOrigin())
            continue;

        g.setColour (getMultiOutputColour (i, n));
        g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (top));
    }
}

editor::editor (control::xfader* node, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<control::xfader> (node, uiUpdater), listEditor (node != nullptr ? &node->getParameter() : nullptr, uiUpdater),
      modeSelector ("Linear", Keys::Mode), graph (node, uiUpdater)
{
    if (node != nullptr)
        if (auto* n = node->getParameter().getParentNode())
            modeSelector.initModes (dynamic::getModeNames(), n);

    addAndMakeVisible (modeSelector);
    addAndMakeVisible (graph);
    addAndMakeVisible (listEditor);
    setRepaintsOnMouseActivity (true);
    // The graph and the list editor receive the updater themselves, so this outer component does
    // not need to tick.
    stop();
    setSize (256, 184);
}

// At the constructor's 184 pixels the selector takes 24, the gap 10 and the graph 70, which leaves
// 80 for the list. When the height shrinks, the list loses its space first.
void editor::resized()
{
    auto area = getLocalBounds();
    modeSelector.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 24)));
    area.removeFromTop (juce::jmin (area.getHeight(), 10));
    graph.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 70)));
    listEditor.setBounds (area);
}
} // namespace faders

//==============================================================================
namespace smoothers
{
editor::editor (NodeBase* node, smoothers::base* s, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<NodeBase> (node, uiUpdater), smoother (s), dragger (uiUpdater), modeSelector ("Linear Ramp", Keys::Mode)
{
    addAndMakeVisible (dragger);
    addAndMakeVisible (modeSelector);
    setSize (200, 58);
}

void editor::timerCallback()
{
    auto* node = getObject();

    if (node == nullptr)
        return;

    // One exchange reads and clears: a step between the two is shown on the next tick.
    indicator = smoother != nullptr && smoother->takeChanged() ? juce::Colour (0xff90ffb1) : juce::Colour (0xff808080);
    // Repaints on each tick, changed or not, so that the indicator falls back to grey on the first
    // tick without a new step.
    repaint();

    // The source node is found through the dragger's parents, which do not exist yet in the
    // constructor, so the modes are set up from here.
    if (auto* source = dragger.getSourceNodeFromParent())
        modeSelector.initModes ({ "NoSmoothing", "Linear Ramp", "Low Pass" }, source);
}

// Rebuilds the layout of resized() from the selector's height to place the dot at the right edge
// of the lower row. At 200 by 58 with a selector of 24, the row is 24 high, so the dot is 14 wide,
// at x 181 and y 39. The colour is the one chosen by the last tick.
void editor::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto b = juce::jmin (h, modeSelector.getHeight());
    const auto gap = juce::jmin (h - b, 10);
    const auto d = h - b - gap;
    const auto s = juce::jmin (w, d);

    g.setColour (indicator.withAlpha ((juce::uint8) 0x66));
    g.fillEllipse ((float) (w - s + 5), (float) (b + gap + 5), (float) juce::jmax (s - 10, 0), (float) juce::jmax (d - 10, 0));
}

void editor::resized()
{
    auto area = getLocalBounds();
    modeSelector.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 24)));
    area.removeFromTop (juce::jmin (area.getHeight(), 10));
    dragger.setBounds (area);
}
} // namespace smoothers

//==============================================================================
namespace midi_logic
{
editor::editor (NodeBase* node, std::function<float()> readValue, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<NodeBase> (node, uiUpdater), modeSelector ("Gate", Keys::Mode), dragger (uiUpdater),
      meter (uiUpdater, std::move (readValue))
{
    if (node != nullptr)
        modeSelector.initModes (control::midi_logic::getModeNames(), node);

    meter.setBackgroundColour (juce::Colour (0x45ffffff));
    meter.setLedColour (juce::Colour (0xff808080));
    meter.setOutlineColour (juce::Colour (0xff333333));

    addAndMakeVisible (modeSelector);
    addAndMakeVisible (meter);
    addAndMakeVisible (dragger);
    setSize (256, 58);
}

void editor::timerCallback()
{
    // Replaces the grey set in the constructor once the editor sits inside a node, and follows
    // later changes of the node's colour.
    meter.setLedColour (getEnclosingNodeColour (this, juce::Colours::white));
}

void editor::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    g.setFont (EditorHelpers::getBoldFont (14.0f));
    g.drawText ("Normalised MIDI Value", 0, 0, w, juce::jmin (h, 18), juce::Justification::left);
    const auto y = 18 + meter.getHeight();
    g.drawText ("Mode", 0, y, juce::jmin (w, 128), juce::jmax (juce::jmin (h - y, 18), 0), juce::Justification::left);
}

// At 256 pixels wide the selector takes 100 and the gap 10, so the dragger starts at 110 and is
// 146 wide. At 100 pixels or less the gap and the dragger both shrink to zero width.
void editor::resized()
{
    const auto w = getWidth(), h = getHeight();
    meter.setBounds (0, 0, w, juce::jmin (h, 8));
    const auto boxWidth = juce::jmin (w, 100);
    const auto boxHeight = juce::jmax (juce::jmin (h - 26, 24), 0);
    modeSelector.setBounds (0, 26, boxWidth, boxHeight);
    const auto x = boxWidth + juce::jmax (juce::jmin (w - 100, 10), 0);
    dragger.setBounds (x, 26, juce::jmax (w - x, 0), boxHeight);
}
} // namespace midi_logic

//==============================================================================
namespace duplilogic
{
editor::editor (control::clone_cable* node, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<control::clone_cable> (node, uiUpdater), dragger (uiUpdater), modeSelector ("Spread", Keys::Mode)
{
    addAndMakeVisible (dragger);
    addAndMakeVisible (modeSelector);
    setSize (150, 236);
}

void editor::timerCallback()
{
    // The wrapped clone_cable is not the node itself, so the node is taken from the enclosing
    // component. The test keeps this lookup to the ticks before the selector has been set up.
    if (! modeSelector.isInitialised())
        if (auto* nc = NodeComponent::findFor (getParentComponent()); nc != nullptr && nc->getNode() != nullptr)
            modeSelector.initModes (dynamic::getModeNames(), nc->getNode());

    // paint reads the clone count, value and gamma straight from the object, so redrawing on each
    // tick is what makes their changes visible.
    repaint();
}

// At 150 by 236 the rows and gaps use 86 pixels, which leaves a square graph of 150 by 150 between
// the selector and the dragger.
void editor::resized()
{
    auto area = getLocalBounds();
    modeSelector.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 28)));
    area.removeFromTop (juce::jmin (area.getHeight(), 10));
    area.removeFromBottom (juce::jmin (area.getHeight(), 10));
    dragger.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), 28)));
    area.removeFromBottom (juce::jmin (area.getHeight(), 10));
    graphArea = area.toFloat();
}

void editor::paint (juce::Graphics& g)
{
    drawGraphBackground (g, graphArea);

    auto* node = getObject();

    if (node == nullptr)
        return;

    const auto x0 = graphArea.getX() + 5.0f, y0 = graphArea.getY() + 5.0f;
    const auto w = juce::jmax (graphArea.getWidth() - 10.0f, 0.0f), h = juce::jmax (graphArea.getHeight() - 10.0f, 0.0f);
    const auto colour = NodeComponent::findFor (getParentComponent()) != nullptr ? getEnclosingNodeColour (this, juce::Colour (0xffdadada))
                                                                                 : juce::Colours::white.withAlpha ((juce::uint8) 0x99);
    // Read once for the whole paint: the first loop fills ys with this many entries and the second
    // indexes it with the same bound, so the two must agree even if the clone count changes
    // meanwhile.
    const auto n = node->getNumClones();
    const auto mode = node->getModeIndex();
    const auto lines = juce::Colours::white.withAlpha ((juce::uint8) 0x08);

    std::vector<float> ys;
    float minY = std::numeric_limits<float>::max(), maxY = std::numeric_limits<float>::lowest();

    for (int i = 0; i < n; ++i)
    {
        const auto v = dynamic::computeCloneValue (mode, i, n, node->getValue(), node->getGamma());
        // A value of 1 lands on the top edge and 0 on the bottom. With the default size h is 140
        // and y0 is 43, so 0.25 is drawn at 0.75 * 140 + 43 = 148.
        const auto y = (float) (1.0 - v) * h + y0;
        ys.push_back (y);
        g.setColour (lines);
        drawPixelLine (g, { x0, y }, { x0 + w, y }, true);
        minY = juce::jmin (minY, y);
        maxY = juce::jmax (maxY, y);
    }

    // Shades the band between the lowest and highest clone. Without clones minY and maxY still
    // hold their extreme start values, which would give a meaningless rectangle.
    if (n > 0)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x05));
        g.fillRect (juce::Rectangle<float> (x0, minY, w, maxY - minY));
    }

    // The spacing below divides by n - 1, so a single clone shows just its horizontal line. With 5
    // clones over 140 pixels the points are 35 apart, the first on the left edge and the last on
    // the right.
    if (n < 2)
        return;

    juce::Path curve;

    for (int i = 0; i < n; ++i)
    {
        const auto x = x0 + (float) i * w / (float) (n - 1);
        g.setColour (lines);
        drawPixelLine (g, { x, y0 }, { x, y0 + h }, false);

        if (i == 0)
            curve.startNewSubPath (x, ys[(size_t) i]);
        else
            curve.lineTo (x, ys[(size_t) i]);

        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ x, ys[(size_t) i] }));
    }

    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (1.0f));
}
} // namespace duplilogic

//==============================================================================
namespace conversion_logic
{
namespace
{
struct Units
{
    const char* input;
    const char* output;
};

// Indexed by the position of the mode in dynamic::getModeNames(), as is the presets table in
// getPresetRange. A mode that is added or moved must change in both tables at the same index, or
// the text shows wrong units and the parameter gets the wrong range.
const Units units[] = { { "ms", "Hz" }, { "Hz", "ms" }, { "Hz", "smp" }, { "ms", " smp" }, { "smp", "ms" }, { "ms", "BPM" }, { "", "st" }, { "st", "" }, { "", "ct" }, { "ct", "" }, { "", "Hz" }, { "Hz", "" }, { "", "dB" }, { "dB", "" } };

// As the node graph writes values: a whole value keeps its point, an exponent its zeros.
juce::String numberText (double v)
{
    return plexo::valueToString (plexo::VariableStorage::ofDouble (v));
}

// The editor wraps the conversion logic and not the node, so the node is reached through the
// component tree. The result is null until the editor has been placed inside a node.
NodeBase* nodeAround (const juce::Component* c)
{
    auto* nc = NodeComponent::findFor (c->getParentComponent());
    return nc != nullptr ? nc->getNode() : nullptr;
}
} // namespace

editor::editor (dynamic* logic, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<dynamic> (logic, uiUpdater), dragger (uiUpdater), modeSelector ("Ms2Freq", Keys::Mode)
{
    addAndMakeVisible (modeSelector);
    addAndMakeVisible (dragger);
    setSize (128, 82);
    modeSelector.addListener (this);
}

editor::~editor()
{
    modeSelector.removeListener (this);
}

// Returns false and leaves range untouched for an index outside the table, including the -1 that
// indexOf gives for an unknown mode name.
bool editor::getPresetRange (int mode, ParameterRange& range)
{
    struct Preset
    {
        double min, max, step, centre;
    };

    // A note number arrives normalised, so its preset spans the notes as 0 to 1.
    static const Preset presets[] = { { 0, 1000, 1, 0 }, { 20, 20000, 0.1, 1000 }, { 20, 20000, 0.1, 1000 }, { 0, 1000, 1, 0 }, { 0, 44100, 1, 0 }, { 0, 2000, 1, 0 }, { 0.5, 2, 0, 1 }, { -12, 12, 1, 0 }, { 0.5, 2, 0, 1 }, { -100, 100, 0, 0 }, { 0, 1, 1.0 / 127.0, 0 }, { 0, 20000, 0, 0 }, { 0, 1, 0, 0 }, { -100, 0, 0.1, -12 } };

    if (mode < 0 || mode >= (int) std::size (presets))
        return false;

    const auto& p = presets[mode];
    // A centre counts only when strictly inside the range. For 0 to 1000 the centre 0 sits on the
    // edge, so the skew is 1 and the range is linear, while for 20 to 20000 the centre 1000 gives
    // a skewed range.
    const auto hasCentre = p.centre > p.min && p.centre < p.max;
    range = ParameterRange (p.min, p.max, p.step, hasCentre ? ParameterRange::skewForCentre (p.min, p.max, p.centre) : 1.0);
    return true;
}

// Runs v through the logic and labels both sides with the units of the selected mode. Without
// logic the output equals the input, and a text that is not a known mode gives plain numbers, so a
// selector that is not set up yet does no harm.
juce::String editor::getConversionText (double v) const
{
    auto* logic = getObject();
    const auto out = logic != nullptr ? logic->getValue (v) : v;
    const auto index = dynamic::getModeNames().indexOf (modeSelector.getText());
    const auto u = index >= 0 && index < (int) std::size (units) ? units[index] : Units { "", "" };
    return numberText (v) + u.input + " -> " + numberText (out) + u.output;
}

void editor::timerCallback()
{
    if (auto* source = dragger.getSourceNodeFromParent())
        modeSelector.initModes (dynamic::getModeNames(), source);

    repaint();
}

void editor::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The selector gets its height first, then the dragger, and the text takes what is left: 24,
    // 28 and 30 at the default height of 82. Neither difference can fall below zero.
    const auto t = juce::jmin (h, 24);
    const auto d = juce::jmin (h - t, 28);
    modeSelector.setBounds (0, 0, w, t);
    dragger.setBounds (0, h - d, w, d);
    textArea = juce::Rectangle<int> (0, t, w, h - t - d).toFloat();
}

void editor::paint (juce::Graphics& g)
{
    auto* node = nodeAround (this);

    if (node == nullptr || node->getNumParameters() == 0)
        return;

    g.setColour (juce::Colour (0x80ffffff));
    g.setFont (EditorHelpers::getBoldFont (14.0f));
    g.drawText (getConversionText (node->getParameterFromIndex (0)->getValue()), textArea, juce::Justification::centred, true);
}

// Choosing a mode also gives the node's first parameter the range that suits its input unit.
// Nothing is written when the editor is outside a node, the node has no parameters or the mode has
// no preset.
void editor::comboBoxChanged (juce::ComboBox* box)
{
    auto* node = nodeAround (this);
    ParameterRange range;

    if (node == nullptr || node->getNumParameters() == 0 || ! getPresetRange (dynamic::getModeNames().indexOf (box->getText()), range))
        return;

    // The range is captured by value, so the edit does not depend on this function's locals. The
    // edit tests the parameter count on the node it is handed before it takes parameter 0.
    EditorHelpers::performUserEdit (node, [range] (NodeBase& n, juce::UndoManager* um) {
        if (n.getNumParameters() > 0)
            writeRangeToTree (n.getParameterFromIndex (0)->getTreeWithValue(), range, um);
    });
}
} // namespace conversion_logic

//==============================================================================
namespace control
{
input_toggle_editor::input_toggle_editor (input_toggle* node, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<input_toggle> (node, uiUpdater), dragger (uiUpdater)
{
    setSize (300, 59);
    addAndMakeVisible (dragger);
}

void input_toggle_editor::resized()
{
    const auto a = juce::jmin (getHeight(), 10);
    dragger.setBounds (0, a, getWidth(), juce::jmin (getHeight() - a, 24));
}

// Leaves the left third free and splits the rest into two bars with 3 pixels of margin on either
// side. For 300 by 59 the bars run from 103 to 197 and from 203 to 297, 5 high at y 44. At heights
// of 20 or less the bars have no height.
std::pair<juce::Rectangle<float>, juce::Rectangle<float>> input_toggle_editor::getBars (float width, float height)
{
    const auto w = juce::jmax (width, 0.0f);
    const auto l = w / 3.0f, r = w - l;
    const auto s = juce::jmin (height, 25.0f);
    const auto y = height - s + 10.0f, b = juce::jmax (s - 20.0f, 0.0f);
    return { { l + 3.0f, y, juce::jmax (r / 2.0f - 6.0f, 0.0f), b }, { l + r / 2.0f + 3.0f, y, juce::jmax (r - r / 2.0f - 6.0f, 0.0f), b } };
}

void input_toggle_editor::paint (juce::Graphics& g)
{
    auto* node = getObject();

    if (node == nullptr)
        return;

    const auto colour = getEnclosingNodeColour (this, juce::Colour (0xffadadad));
    const auto [first, second] = getBars ((float) getWidth(), (float) getHeight());
    // Read once, so that exactly one bar is drawn at full strength even if the input switches
    // between the two fills.
    const auto useFirst = node->isUsingValue1();

    g.setColour (colour.withAlpha ((juce::uint8) (useFirst ? 0xff : 0x33)));
    g.fillRoundedRectangle (first, first.getHeight() / 2.0f);
    g.setColour (colour.withAlpha ((juce::uint8) (useFirst ? 0x33 : 0xff)));
    g.fillRoundedRectangle (second, second.getHeight() / 2.0f);
}

//==============================================================================
sliderbank_editor::sliderbank_editor (NodeBase* node, sliderbank* b, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<NodeBase> (node, uiUpdater),
      bank (b),
      slotEditor (uiUpdater, b != nullptr ? &b->getSlot() : nullptr),
      listEditor (b != nullptr ? &b->getParameter() : nullptr, uiUpdater)
{
    addAndMakeVisible (slotEditor);
    addAndMakeVisible (listEditor);
    stop();
    setSize (256, 200);
}

void sliderbank_editor::resized()
{
    // The slot editor has priority: at the default height of 200 it takes 130 and the list 70, and
    // below 130 the list has no height.
    const auto top = juce::jmin (getHeight(), 130);
    slotEditor.setBounds (0, 0, getWidth(), top);
    listEditor.setBounds (0, top, getWidth(), getHeight() - top);
}
} // namespace control
} // namespace patchgraph

//==============================================================================
namespace patchgraph::control
{
namespace
{
// The object's first base is the polymorphic FirstBase, so the object's address is its
// address and the cast finds T from there whatever the voice count.
template <typename T, typename FirstBase>
T* objectAs (const EditorSource& source)
{
    // The result is null when the object has no T among its bases. The callers pass that null on
    // to editors that check for it.
    return dynamic_cast<T*> (static_cast<FirstBase*> (source.object));
}

// Each template argument makes a separate, unrelated type, so one cast cannot cover them all and
// the caller tries one after another. An empty function means that the object was of another type.
template <int NV>
std::function<double()> durationReader (mothernode* object)
{
    if (auto* t = dynamic_cast<tempo_sync<NV>*> (object))
        return [t] { return t->getDuration(); };

    return {};
}
} // namespace

// Must run before an editor for one of these nodes is requested. The makers capture nothing and
// take what they need from the source they are called with. Each returns a newly allocated
// component and keeps no pointer to it, so releasing it is up to the caller.
void registerControlNodeEditors()
{
    using Source = const EditorSource&;
    using Updater = norvo::PooledUIUpdater*;
    const auto path = [] (const juce::Identifier& id) { return "control." + id.toString(); };

    NodeEditorMakers::setEditorMaker (path (NodeIds::xfader), [] (Source s, Updater u) -> juce::Component* {
        return new faders::editor (static_cast<xfader*> (s.object), u);
    });

    NodeEditorMakers::setEditorMaker (path (NodeIds::xy), [] (Source s, Updater u) -> juce::Component* {
        return new xy_editor (static_cast<xy*> (s.object), u);
    });

    NodeEditorMakers::setEditorMaker (path (NodeIds::clone_cable), [] (Source s, Updater u) -> juce::Component* {
        return new duplilogic::editor (static_cast<clone_cable*> (s.object), u);
    });

    NodeEditorMakers::setEditorMaker (path (NodeIds::midi), [] (Source s, Updater u) -> juce::Component* {
        // The meter ticks on its own: it reads the object only while the node lives.
        auto* m = static_cast<midi*> (s.object);
        juce::WeakReference<NodeBase> node (&s.node);
        // Qualified from patchgraph because control has a midi_logic of its own, which a plain
        // name would find first here.
        return new patchgraph::midi_logic::editor (
            &s.node, [m, node] { return node != nullptr ? m->getLastValue() : 0.0f; }, u);
    });

    // Both ids share one maker, since the cast goes to a base class and does not depend on which
    // of the two nodes was created. If the cast fails, the editor gets a null smoother and its
    // indicator stays grey.
    for (const auto& id : { NodeIds::smoothed_parameter, NodeIds::smoothed_parameter_unscaled })
    {
        NodeEditorMakers::setEditorMaker (path (id), [] (Source s, Updater u) -> juce::Component* {
            auto* p = objectAs<smoothed_parameter_base, pimpl::templated_mode> (s);
            return new smoothers::editor (&s.node, p != nullptr ? p->getSmootherObject() : nullptr, u);
        });
    }

    for (const auto& id : { NodeIds::transport, NodeIds::ppq })
    {
        NodeEditorMakers::setEditorMaker (path (id), [] (Source s, Updater u) -> juce::Component* { return new TransportDisplay (&s.node, u); });
    }

    NodeEditorMakers::setEditorMaker (path (NodeIds::midi_cc), [] (Source s, Updater u) -> juce::Component* {
        return new midi_cc_editor (&s.node, &static_cast<midi_cc*> (s.object)->getParameter(), u);
    });

    NodeEditorMakers::setEditorMaker (path (NodeIds::resetter), [] (Source s, Updater u) -> juce::Component* {
        auto* r = static_cast<resetter*> (s.object);
        return new resetter_editor (
            &s.node, [r] { return r->getFireCounter(); }, u);
    });

    NodeEditorMakers::setEditorMaker (path (NodeIds::converter), [] (Source s, Updater u) -> juce::Component* {
        return new conversion_logic::editor (&static_cast<converter*> (s.object)->getLogic(), u);
    });

    NodeEditorMakers::setEditorMaker (path (NodeIds::input_toggle), [] (Source s, Updater u) -> juce::Component* {
        return new input_toggle_editor (static_cast<input_toggle*> (s.object), u);
    });

    NodeEditorMakers::setEditorMaker (path (NodeIds::sliderbank), [] (Source s, Updater u) -> juce::Component* {
        return new sliderbank_editor (&s.node, objectAs<sliderbank, data::base> (s), u);
    });

    NodeEditorMakers::setEditorMaker (path (NodeIds::tempo_sync), [] (Source s, Updater u) -> juce::Component* {
        auto* object = static_cast<mothernode*> (s.object);
        auto read = durationReader<1> (object);

        // An empty function tests as false, so the second type is tried only if the first did not
        // match. If neither does, the display is given an empty reader.
        if (! read)
            read = durationReader<256> (object);

        return new TempoDisplay (&s.node, std::move (read), u);
    });
}
} // namespace patchgraph::control
