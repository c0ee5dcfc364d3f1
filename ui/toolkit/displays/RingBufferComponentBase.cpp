/*
 * Connects displays to a ring buffer and draws its content as a waveform, a spectrum or a
 * goniometer. Attaching a buffer and each event handled here lead to refresh, which the concrete
 * display implements; its paint then calls one of the draw functions. These try for the buffer's
 * data lock without waiting, work out the geometry and hand it to the look-and-feel's methods.
 * Those methods ask the display for their colours, so a display can change its colours without new
 * drawing code.
 */
#include "ui/toolkit/displays/RingBufferComponentBase.h"

#include "ui/toolkit/widgets/SafeAsyncCall.h"

#include <cmath>

namespace norvo
{
void RingBufferComponentBase::LookAndFeelMethods::drawAnalyserBackground (juce::Graphics& g, RingBufferComponentBase& display,
                                                                          juce::Rectangle<float> area)
{
    g.setColour (display.getColourForAnalyserBase (backgroundColour));
    g.fillRect (area);
}

void RingBufferComponentBase::LookAndFeelMethods::drawAnalyserPath (juce::Graphics& g, RingBufferComponentBase& display,
                                                                    const juce::Path& p)
{
    if (g.getClipBounds().isEmpty() || p.isEmpty())
        return;

    g.setColour (display.getColourForAnalyserBase (fillColour));
    g.fillPath (p);
}

void RingBufferComponentBase::LookAndFeelMethods::drawGonioMeterDots (juce::Graphics& g, RingBufferComponentBase& display,
                                                                      const juce::RectangleList<float>& dots, int historyIndex)
{
    // The alpha replaces the one in the display's fill colour, so even a faint fill colour gives
    // opaque dots for the newest shape. The oldest gets 0.05 * 255, rounded to 13.
    static constexpr float alphas[] = { 1.0f, 0.5f, 0.3f, 0.2f, 0.1f, 0.05f };
    const auto index = juce::jlimit (0, 5, historyIndex);
    const auto alpha = index == 0 ? 255 : juce::roundToInt (alphas[index] * 255.0f);

    // The cast selects the overload that takes 0 to 255; the float overload expects 0 to 1.
    g.setColour (display.getColourForAnalyserBase (fillColour).withAlpha ((juce::uint8) alpha));
    g.fillRectList (dots);
}

void RingBufferComponentBase::LookAndFeelMethods::drawAnalyserGrid (juce::Graphics& g, RingBufferComponentBase& display,
                                                                    const juce::Path& grid)
{
    g.setColour (display.getColourForAnalyserBase (lineColour));
    g.strokePath (grid, juce::PathStrokeType (1.0f));
}

RingBufferComponentBase::RingBufferComponentBase()
{
    // The weak-reference master is made here, on the message thread, so events from other
    // threads only ever copy it.
    juce::WeakReference<RingBufferComponentBase> self (this);
    setEditorLookAndFeel (new DefaultLookAndFeel(), true);
}

// The buffer can outlive the display, so it must not keep a listener that is gone. A derived class
// that has already cleared rb leaves nothing to do here.
RingBufferComponentBase::~RingBufferComponentBase()
{
    if (rb != nullptr)
        rb->removeEventListener (this);
}

// The old buffer is left before rb changes, since rb may hold the last reference to it. Setting
// the same buffer again removes and adds the listener, so it stays registered once. As refresh is
// pure virtual in this class, this must not be called from the base constructor.
void RingBufferComponentBase::setEditedObject (ComplexDataUIBase* object)
{
    if (rb != nullptr)
        rb->removeEventListener (this);

    rb = dynamic_cast<SimpleRingBuffer*> (object);

    if (rb != nullptr)
        rb->addEventListener (this);

    refresh();
}

// The event's type and data are ignored: whatever happened, the display is rebuilt as a whole. A
// display that needs the data, such as a position, has to override this.
void RingBufferComponentBase::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType, juce::var)
{
    SafeAsyncCall::call<RingBufferComponentBase> (this, [] (RingBufferComponentBase& r) { r.refresh(); });
}

juce::Colour RingBufferComponentBase::getColourForAnalyserBase (int colourId)
{
    switch (colourId)
    {
        case backgroundColour: return juce::Colour (0x00000000);
        case fillColour: return juce::Colour (0x0dffffff);
        case lineColour: return juce::Colour (0xe6ffffff);
        default: return juce::Colours::transparentBlack;
    }
}

RingBufferComponentBase::LookAndFeelMethods& RingBufferComponentBase::getDrawingMethods()
{
    // The cast is repeated on every call, so a look-and-feel that is exchanged later takes effect
    // at the next paint.
    if (auto* m = dynamic_cast<LookAndFeelMethods*> (getEditorLookAndFeel()))
        return *m;

    return fallbackMethods;
}

namespace
{
juce::Rectangle<float> localBounds (RingBufferComponentBase& d)
{
    if (auto* c = d.getComponent())
        return c->getLocalBounds().toFloat();

    return {};
}
} // namespace

//==============================================================================
juce::Path OscilloscopeBase::createGrid (float width, float height)
{
    const juce::Rectangle<float> all (0.0f, 0.0f, width, height);
    auto lower = all;
    // This cuts the upper half off lower, which keeps the rest. At 200 by 100, the halves meet at
    // y = 50 and their centre lines lie at 25 and 75.
    auto upper = lower.removeFromTop (juce::jmin (height, 0.5f * height));

    const auto reduced = [] (juce::Rectangle<float> r) {
        // The inset is at most half of each side, so a tiny display gives an empty rectangle and
        // not an inverted one.
        return r.reduced (juce::jmin (2.0f, r.getWidth() * 0.5f), juce::jmin (2.0f, r.getHeight() * 0.5f));
    };

    const auto u = reduced (upper), l = reduced (lower);
    // The lines run from 2 to width - 2; at a width of 4 or less they shrink to a point.
    const float x1 = 2.0f, x2 = width > 4.0f ? u.getRight() : 2.0f;

    juce::Path grid;
    grid.startNewSubPath (x1, u.getCentreY());
    grid.lineTo (x2, u.getCentreY());
    grid.startNewSubPath (x1, l.getCentreY());
    grid.lineTo (x2, l.getCentreY());
    // The upper half starts at 0, so its height is also the y of the border between the halves.
    grid.startNewSubPath (x1, upper.getHeight());
    grid.lineTo (x2, upper.getHeight());
    return grid;
}

void OscilloscopeBase::drawWaveform (juce::Graphics& g)
{
    if (rb == nullptr)
        return;

    ReadAccess access (*rb);

    if (! access.granted())
        return;

    const auto area = localBounds (*this);
    auto& m = getDrawingMethods();
    // Even the background waits for read access here, unlike in drawSpectrum.
    m.drawAnalyserBackground (g, *this, area);
    m.drawAnalyserGrid (g, *this, createGrid (area.getWidth(), area.getHeight()));

    if (auto po = rb->getPropertyObject())
    {
        // Drawn after the read-buffer lock: a scripted look and feel takes the script lock, which
        // a script's resize holds while it waits for this one.
        juce::Path path;

        {
            const juce::ScopedLock sl (rb->getReadBufferLock());
            const auto n = juce::jmax (0, rb->getReadBuffer().getNumSamples());
            path = po->createPath ({ 0, n }, { -1.0f, 1.0f }, area, 0.0);
        }

        m.drawAnalyserPath (g, *this, path);
    }
}

//==============================================================================
float FFTDisplayBase::getXForFrequency (float width, double hz)
{
    // The axis is logarithmic over three decades with 2.5 pixels free at each end. At a width of
    // 305, 20 Hz lies at 2.5, 200 Hz at 102.5 and 20 kHz at 302.5. The frequency must be above 0
    // for the logarithm.
    return 2.5f + (width - 5.0f) * (float) (std::log10 (hz / 20.0) / 3.0);
}

juce::Path FFTDisplayBase::createGrid (float width, float height)
{
    juce::Path grid;
    // These two sub-paths draw nothing, but they extend the path's bounds to the full width and
    // height, beyond the outer frequency lines.
    grid.startNewSubPath (0.0f, 0.0f);
    grid.startNewSubPath (width, 1.0f);

    for (const double hz : { 100.0, 1000.0, 10000.0 })
    {
        const auto x = getXForFrequency (width, hz);
        grid.startNewSubPath (x, 0.0f);
        grid.lineTo (x, 1.0f);
    }

    // The lines are built one unit high and stretched here; an empty display keeps the unit
    // height.
    if (width > 0.0f && height > 0.0f)
        grid.applyTransform (juce::AffineTransform::scale (1.0f, height));

    return grid;
}

void FFTDisplayBase::drawSpectrum (juce::Graphics& g)
{
    const auto area = localBounds (*this);
    auto& m = getDrawingMethods();
    // Drawn before the buffer is checked, so a display that is detached or being resized still
    // shows its background.
    m.drawAnalyserBackground (g, *this, area);

    if (rb == nullptr)
        return;

    // The spectrum reads the read buffer that a resize reallocates: skip the content then.
    ReadAccess access (*rb);

    if (! access.granted())
        return;

    juce::Path curve;

    if (auto po = rb->getPropertyObject())
        curve = po->createPath ({ 0, 0 }, { 0.0f, 0.0f }, area, 0.0);

    // The grid goes first, so the curve lies on top of it.
    m.drawAnalyserGrid (g, *this, createGrid (area.getWidth(), area.getHeight()));
    m.drawAnalyserPath (g, *this, curve);
}

//==============================================================================
juce::Rectangle<int> GoniometerBase::getSquare (int width, int height)
{
    // 300 by 200 gives a square of 200 at x = 50, y = 0. A negative size counts as 0.
    const auto s = juce::jmax (0, juce::jmin (width, height));
    return { (width - s) / 2, (height - s) / 2, s, s };
}

juce::Point<float> GoniometerBase::getDotPosition (juce::Rectangle<int> square, float left, float right)
{
    // The root spreads quiet signals away from the centre, 0.25 becoming 0.5, and keeps the sign.
    // NaN and infinity count as silence.
    const auto signedRoot = [] (float v) { return std::isfinite (v) ? std::copysign (std::sqrt (std::abs (v)), v) : 0.0f; };
    const auto l = signedRoot (left), r = signedRoot (right);
    const auto s = (float) square.getWidth();

    // In a square of 200 at the origin, 1 on both channels lands at (100, 0), the middle of the
    // top edge, and 1 on the right alone at (150, 50). Samples between -1 and 1 stay within the
    // square.
    return { (float) square.getX() + s * (0.5f + (r - l) * 0.25f), (float) square.getY() + s * (0.5f - (l + r) * 0.25f) };
}

void GoniometerBase::drawGoniometer (juce::Graphics& g)
{
    if (rb == nullptr)
        return;

    ReadAccess access (*rb);

    if (! access.granted())
        return;

    auto* c = getComponent();

    if (c == nullptr)
        return;

    const auto square = getSquare (c->getWidth(), c->getHeight()).toFloat();
    auto& m = getDrawingMethods();

    juce::Path grid;
    grid.startNewSubPath (square.getTopLeft());
    grid.lineTo (square.getBottomRight());
    grid.startNewSubPath (square.getBottomLeft());
    grid.lineTo (square.getTopRight());
    m.drawAnalyserGrid (g, *this, grid);

    // The shapes form a ring that moves on once per paint, so the trail ages with paints and not
    // with buffer updates. With 1 as the newest, the oldest is (1 - 5 + 6) % 6 = 2, which is the
    // slot the next paint overwrites.
    newestShape = (newestShape + 1) % numHistoryShapes;

    auto& shape = shapes[(size_t) newestShape];
    // Cleared before the buffer is looked at, so an empty buffer adds an empty shape and the trail
    // still fades out.
    shape.clear();

    // A resize on a script's thread replaces the read buffer's channels under this lock; the dots
    // are drawn after it, as a scripted look and feel takes the script lock.
    {
        const juce::ScopedLock sl (rb->getReadBufferLock());
        const auto& b = rb->getReadBuffer();
        const int numSamples = b.getNumSamples();

        // A mono buffer shows as pure mid signal.
        if (numSamples > 0 && b.getNumChannels() > 0)
        {
            const auto* l = b.getReadPointer (0);
            const auto* r = b.getReadPointer (juce::jmin (1, b.getNumChannels() - 1));
            // The dots are spread over the whole buffer: 1024 samples give a step of 8 and a last
            // index of 1016. Below 128 samples the step is 0 and every dot shows sample 0, so the
            // index never passes the end.
            const int step = numSamples / numDots;
            const auto squareInt = square.toNearestInt();

            for (int i = 0; i < numDots; ++i)
            {
                const auto p = getDotPosition (squareInt, l[i * step], r[i * step]);
                // Dots may overlap, and adding them unmerged spares a comparison with all earlier
                // ones.
                shape.addWithoutMerging ({ p.x, p.y, 2.0f, 2.0f });
            }
        }
    }

    // The shape of k paints ago fades with k.
    for (int k = 0; k < numHistoryShapes; ++k)
        m.drawGonioMeterDots (g, *this, shapes[(size_t) ((newestShape - k + numHistoryShapes) % numHistoryShapes)], k);
}
} // namespace norvo
