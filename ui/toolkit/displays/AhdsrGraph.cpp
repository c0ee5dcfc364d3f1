/*
 * Draws an envelope as a curve, highlights the section it is in and puts a ring on the curve at
 * the current position. A display position event stores the state and repaints; other events make
 * refresh() copy the parameters from the ring buffer on the message thread and rebuild the paths
 * if they changed. The state carries two things: its integer part picks the section and its
 * fraction is the way through it, so 1.25 is a quarter into the hold. The drawing itself goes
 * through look-and-feel methods that can be replaced.
 */
#include "ui/toolkit/displays/AhdsrGraph.h"

#include "engine/data/DefaultPathStyle.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

#include <cmath>

namespace norvo
{
namespace
{
// The states that name a section; the rest (-1 before the first report) draw no highlight.
bool isSection (float state)
{
    // NaN and infinities are refused because the state is later cast to int, which is undefined
    // for them.
    return std::isfinite (state) && state >= 0.0f && state < 6.0f;
}
} // namespace

void AhdsrGraph::LookAndFeelMethods::drawAhdsrBackground (juce::Graphics& g, AhdsrGraph& graph)
{
    g.setColour (graph.getColourForAnalyserBase (RingBufferComponentBase::backgroundColour));
    g.fillRect (graph.getLocalBounds());
}

// Called a second time in a paint when a section is active: first with the whole envelope, then
// with that section, which gets a faint white fill and no outline.
void AhdsrGraph::LookAndFeelMethods::drawAhdsrPath (juce::Graphics& g, AhdsrGraph& graph, const juce::Path& p, bool isActive)
{
    if (isActive)
    {
        g.setColour (juce::Colour (0x1affffff));
        g.fillPath (p);
        return;
    }

    if (graph.isFlatDesign())
    {
        g.setColour (graph.findColour (bgColour));
        g.fillRect (g.getClipBounds());
        g.setColour (graph.findColour (fillColour));
        g.fillPath (p);
        g.setColour (graph.findColour (lineColour));
        g.strokePath (p, juce::PathStrokeType (1.0f));
        g.setColour (graph.findColour (outlineColour));
        g.drawRect (graph.getLocalBounds(), 1);
        return;
    }

    fillPathInDefaultStyle (g, p);
    g.setColour (graph.findColour (lineColour));
    g.strokePath (p, juce::PathStrokeType (1.0f));
    g.setColour (juce::Colour (0x1ad3d3d3));
    g.drawRect (graph.getLocalBounds(), 1);
}

void AhdsrGraph::LookAndFeelMethods::drawAhdsrBall (juce::Graphics& g, AhdsrGraph& graph, juce::Point<float> position)
{
    // The line colour is mostly transparent by default (alpha 0x4c), so the ring uses it at full
    // opacity to stand out from the curve.
    g.setColour (graph.findColour (lineColour).withAlpha (1.0f));
    g.drawEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (position), 2.0f);
}

AhdsrGraph::AhdsrGraph()
{
    setEditorLookAndFeel (new DefaultLookAndFeel(), true);
    // Painting goes into a cached image, so a new position or new values show up after a repaint()
    // and not before.
    setBufferedToImage (true);
    setColour (lineColour, juce::Colour (0x4cd3d3d3));
}

AhdsrGraph::~AhdsrGraph() = default;

void AhdsrGraph::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data)
{
    if (t == ComplexDataUIUpdaterBase::EventType::DisplayPosition)
    {
        currentState.store (eventPosition (data));
        SafeAsyncCall::repaint<juce::Component> (this);
        return;
    }

    // A resize of the buffer sends its event on the resizing thread: the rebuild waits for the
    // message thread.
    SafeAsyncCall::call<juce::Component> (this, [] (juce::Component& c) { static_cast<AhdsrGraph&> (c).refresh(); });
}

void AhdsrGraph::refresh()
{
    if (rb == nullptr)
        return;

    // The values are copied to a local array so that the read lock is held for the copy alone and
    // not for the rebuild.
    float values[numGraphParameters];

    {
        ReadAccess access (*rb);

        // When access is refused, the old curve stays as it is; the same goes for a buffer of
        // another shape below.
        if (! access.granted())
            return;

        const juce::ScopedLock sl (rb->getReadBufferLock());
        const auto& b = rb->getReadBuffer();

        if (b.getNumChannels() < 1 || b.getNumSamples() != numDisplayValues)
            return;

        // Non-finite values become 0. A NaN would spoil the paths and, as it never equals itself,
        // force a rebuild on each call.
        for (int i = 0; i < numGraphParameters; ++i)
            values[i] = std::isfinite (b.getSample (0, i)) ? b.getSample (0, i) : 0.0f;
    }

    if (std::equal (values, values + numGraphParameters, parameters))
    {
        repaint();
        return;
    }

    std::copy (values, values + numGraphParameters, parameters);
    rebuildGraph();
    repaint();
}

// Builds the envelope and the four section shapes from the same points, so a highlight fits the
// curve. Without a size the former paths are kept.
void AhdsrGraph::rebuildGraph()
{
    const auto W = (float) getWidth(), H = (float) getHeight();

    if (W <= 0.0f || H <= 0.0f)
        return;

    // Gives 0 at the top for 0 dB and 1 at the bottom for -100 dB. The exponent spreads out the
    // loud range: -10 dB lands at about 0.4 instead of 0.1.
    const auto levelPos = [] (float dB) { return std::pow (-juce::jlimit (-100.0f, 0.0f, dB) / 100.0f, 0.4f); };
    // 20000 ms gives 1, and the exponent keeps short times visible: 20 ms gives about 0.25 and 200
    // ms about 0.4. Longer times are not capped and exceed 1.
    const auto timePos = [] (float ms) { return std::pow (juce::jmax (0.0f, ms) / 20000.0f, 0.2f); };

    const auto a = levelPos (parameters[AttackLevel]), s = levelPos (parameters[SustainLevel]);
    const auto tA = timePos (parameters[AttackTime]), tH = timePos (parameters[HoldTime]);
    const auto tD = timePos (parameters[DecayTime]), tR = timePos (parameters[ReleaseTime]);
    const auto curve = juce::jlimit (0.0f, 1.0f, parameters[AttackCurve]);

    for (auto* p : { &envelopePath, &attackPath, &holdPath, &decayPath, &releasePath })
        p->clear();

    // A 306 x 106 graph has l = 100, a baseline at 103, o = 300 and seg = 60. Attack and hold then
    // take up to 60 pixels each for times up to 20 s, and the release starts at 240.
    const auto l = H - 6.0f, bottom = l + 3.0f, o = W - 6.0f, seg = 0.2f * o;

    // The peak is never drawn below the sustain level.
    const auto peak = juce::jmin (a, s);
    const auto xA = tA * seg + 3.0f;
    const auto yP = peak * l + 3.0f;
    // The curve value moves the control point between peak and baseline height. At 0.5 it is the
    // midpoint of start and peak, which gives a straight line; 0 rises fast and flattens out, 1
    // starts flat and ends steep.
    const juce::Point<float> control ((xA + 3.0f) / 2.0f, (l - peak * l) * curve + yP);

    envelopePath.startNewSubPath (3.0f, bottom);
    attackPath.startNewSubPath (3.0f, bottom);
    envelopePath.quadraticTo (control, { xA, yP });
    attackPath.quadraticTo (control, { xA, yP });
    attackPath.lineTo (xA, bottom);
    attackPath.closeSubPath();

    const auto xH = xA + tH * seg;
    holdPath.startNewSubPath (xA, bottom);
    holdPath.lineTo (xA, yP);
    envelopePath.lineTo (xH, yP);
    holdPath.lineTo (xH, yP);
    holdPath.lineTo (xH, bottom);
    holdPath.closeSubPath();

    const auto yS = l * s + 3.0f;
    const auto xR = 0.8f * o;
    // The decay has four times the width of the other sections but stops where the release begins,
    // so the curve never runs backwards there.
    const auto xD = juce::jmin (xR, tD * seg * 4.0f + xH);
    decayPath.startNewSubPath (xH, bottom);
    decayPath.lineTo (xH, yP);

    for (auto* p : { &envelopePath, &decayPath })
    {
        // Both paths stand at the same point here and get the same curve. The level line up to the
        // release belongs to the decay shape, so its highlight covers the sustain as well.
        p->quadraticTo ({ xH, yS }, { xD, yS });
        p->lineTo (xR, yS);
    }

    decayPath.lineTo (xR, bottom);
    decayPath.closeSubPath();

    releasePath.startNewSubPath (xR, bottom);
    releasePath.lineTo (xR, yS);

    for (auto* p : { &envelopePath, &releasePath })
        p->quadraticTo ({ xR, bottom }, { xR + seg * tR, bottom });

    releasePath.closeSubPath();
}

const juce::Path& AhdsrGraph::getSectionPath (int section) const
{
    static const juce::Path none;

    // States 3 and 5 share the release shape. State 4 passes isSection() but has no shape and gets
    // the empty path.
    switch (section)
    {
        case 0: return attackPath;
        case 1: return holdPath;
        case 2: return decayPath;
        case 3:
        case 5: return releasePath;
        default: return none;
    }
}

std::optional<juce::Point<float>> AhdsrGraph::getBallPosition() const
{
    const auto state = currentState.load();

    if (! isSection (state))
        return {};

    const auto& section = getSectionPath ((int) state);

    if (section.isEmpty())
        return {};

    const auto b = section.getBounds();
    // For a hold shape from x = 60 to 90, state 1.25 gives x = 67.5.
    const auto x = b.getX() + b.getWidth() * std::fmod (state, 1.0f);
    // Keeps the part of a vertical line that lies inside the envelope; its upper end is the point
    // on the curve. The line stops one pixel above the baseline so that its lower end can be
    // inside. Where the curve is lower than that, nothing is left and no ring is drawn.
    const auto clipped = envelopePath.getClippedLine ({ x, 0.0f, x, (float) getHeight() - 4.0f }, false);

    if (clipped.getLength() == 0.0f)
        return {};

    return clipped.getStart();
}

AhdsrGraph::LookAndFeelMethods& AhdsrGraph::getGraphMethods()
{
    // A look-and-feel without these methods falls back to the member, so the graph is still drawn.
    if (auto* m = dynamic_cast<LookAndFeelMethods*> (getEditorLookAndFeel()))
        return *m;

    return fallbackGraphMethods;
}

void AhdsrGraph::paint (juce::Graphics& g)
{
    auto& m = getGraphMethods();
    m.drawAhdsrBackground (g, *this);
    m.drawAhdsrPath (g, *this, envelopePath, false);

    const auto state = currentState.load();

    if (! isSection (state))
        return;

    const auto& section = getSectionPath ((int) state);

    // The empty path is one static object, so comparing addresses tells whether the state has a
    // shape.
    if (&section == &getSectionPath (-1))
        return;

    m.drawAhdsrPath (g, *this, section, true);

    if (auto ball = getBallPosition())
        m.drawAhdsrBall (g, *this, *ball);
}
} // namespace norvo
