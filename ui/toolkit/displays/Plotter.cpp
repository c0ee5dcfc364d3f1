/*
 * Plots modulation signals as filled curves, in a large view with labels and a readout and in a
 * compact one. Values passed to addValues go into the ring buffer that the large view creates for
 * itself; the compact view shows whichever buffer it is attached to. In both, refresh turns the
 * buffer's read side into a stored path and paint draws only that path, so a curve is as new as
 * its last refresh. The large view gets its path from the buffer's property object, while the
 * compact one reduces the samples itself and remembers the range they have reached.
 */
#include "ui/toolkit/displays/Plotter.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/data/Table.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

#include <cmath>

namespace norvo
{
namespace
{
// NaN, infinities and denormals become 0, so one bad sample can't spoil the curve or stretch the
// remembered range for good.
float sanitised (float v)
{
    return std::isnormal (v) ? v : 0.0f;
}

constexpr double defaultRate = 44100.0;
} // namespace

Plotter::Plotter (PooledUIUpdater* updater) : font (ToolkitFonts::latoBold (14.0f)), valueToText (floatToPercentText)
{
    setEditorLookAndFeel (new GlobalNorvoLookAndFeel(), true);

    SimpleRingBuffer::Ptr own = new SimpleRingBuffer();

    if (own->getUpdater() == nullptr)
        own->setGlobalUIUpdater (updater);

    {
        // The resize needs the write side of the data lock. One channel of 44100 samples is one
        // second at the default rate.
        SpinReadWriteLock::WriteScope sl (own->getDataLock());
        own->setRingBufferSize (1, (int) defaultRate, false);
    }

    // Attaching also calls refresh, which already reaches this class's override because its
    // members are constructed by now.
    setEditedObject (own.get());

    setName ("Plotter");
    setColour (backgroundColour, juce::Colours::transparentBlack);
    setColour (pathColour, juce::Colour (0x88ffffff));
    setColour (pathColour2, juce::Colour (0x44ffffff));
    setColour (textColour, juce::Colours::white);
    setSize (380, 200);
}

Plotter::~Plotter()
{
    // The callback runs first, while the plotter still has its buffer, and it is skipped when
    // there is none. Its data lock ends with this block, before the buffer lock is taken.
    if (deletionCallback && rb != nullptr)
    {
        SpinReadWriteLock::WriteScope sl (rb->getDataLock());
        deletionCallback (*this);
    }

    // Taking the write side waits for an addValues that is still running. Clearing rb under it
    // makes a following call return early and leaves the base destructor no listener to remove.
    SpinReadWriteLock::WriteScope sl (bufferLock);

    if (rb != nullptr)
        rb->removeEventListener (this);

    rb = nullptr;
}

void Plotter::addValues (const float* data, int startSample, int numSamples)
{
    SpinReadWriteLock::ReadScope sl (bufferLock);

    if (rb == nullptr || data == nullptr || numSamples <= 0)
        return;

    // The offset applies to the source only: start 64 with 32 samples writes data[64] to data[95].
    const float* channels[1] = { data + startSample };
    rb->write (channels, 1, numSamples);
}

// An empty function falls back to the percent text, because the labels and the readout call
// valueToText without checking it.
void Plotter::setValueToText (std::function<juce::String (float)> f)
{
    valueToText = f ? std::move (f) : std::function<juce::String (float)> (floatToPercentText);
    repaint();
}

juce::String Plotter::getTopLabel() const
{
    return valueToText (1.0f);
}

juce::String Plotter::getBottomLabel() const
{
    return valueToText (mode == 1 || mode == 2 ? -1.0f : 0.0f);
}

void Plotter::refresh()
{
    // Freezing stops only the curve. addValues goes on writing, so unfreezing shows the present
    // signal and not the one from the moment of the freeze.
    if (! active || rb == nullptr)
        return;

    if (auto po = rb->getPropertyObject())
    {
        const juce::ScopedLock sl (rb->getReadBufferLock());
        const auto n = juce::jmax (0, rb->getReadBuffer().getNumSamples());
        curve = po->createPath ({ 0, n }, { 0.0f, 1.0f }, getLocalBounds().toFloat(), 0.0);
    }

    repaint();
}

void Plotter::paint (juce::Graphics& g)
{
    const auto W = getWidth(), H = getHeight();
    // The cast is made here and not through getDrawingMethods, whose fallback would always supply
    // methods and so hide the gradient drawn below.
    auto* methods = dynamic_cast<RingBufferComponentBase::LookAndFeelMethods*> (getEditorLookAndFeel());

    if (methods != nullptr)
        methods->drawAnalyserBackground (g, *this, getLocalBounds().toFloat());
    else if (! findColour (backgroundColour).isTransparent())
        g.fillAll (findColour (backgroundColour));

    const auto text = findColour (textColour);

    // A transparent text colour turns off the labels, the centre line and the readout together.
    if (! text.isTransparent())
    {
        g.setFont (font);
        g.setColour (text);
        g.drawText (getTopLabel(), getLocalBounds(), juce::Justification::topRight, true);
        g.drawText (getBottomLabel(), getLocalBounds(), juce::Justification::bottomRight, true);

        if (mode != 0)
            g.fillRect (0, H / 2, W, 1);
    }

    if (methods != nullptr)
        methods->drawAnalyserPath (g, *this, curve);
    else
    {
        g.setGradientFill (juce::ColourGradient (findColour (pathColour), 0.0f, 0.0f, findColour (pathColour2), 0.0f, (float) H, false));
        g.fillPath (curve);
    }

    // The origin stands for "no hover", which is what mouseExit sets. The height check protects
    // the division below.
    if (hoverPosition.isOrigin() || text.isTransparent() || H <= 0)
        return;

    // The top edge is 1. At y = 50 of 200, v is 0.25, which reads as 0.75 in mode 0; in the other
    // modes v doubles to 0.5 and reads as 0.5, with 0 on the centre line.
    auto v = (float) hoverPosition.y / (float) H;

    if (mode != 0)
        v *= 2.0f;

    const auto valueText = valueToText (1.0f - v);
    const auto boxW = font.getStringWidth (valueText) + 20;
    const auto boxH = juce::roundToInt (font.getHeight()) + 4;
    const auto left = hoverPosition.x - boxW / 2;
    const auto x = left < 0 ? 0 : juce::jmin (left, W - boxW);
    // The box sits 10 pixels above the mouse and snaps to the top edge when there is no room. With
    // a box 18 high, y = 100 gives 72, while y = 25 gives 0.
    const auto y = hoverPosition.y - boxH < 10 ? 0 : juce::jmin (hoverPosition.y - boxH - 10, H - boxH);

    g.setColour (findColour (pathColour));
    g.fillRect (x, y, boxW, boxH);
    g.setColour (text);
    g.drawText (valueText, x, y, boxW, boxH, juce::Justification::centred);
}

void Plotter::mouseMove (const juce::MouseEvent& e)
{
    if (! hoverLocked)
        hoverPosition = e.getPosition();

    repaint();
}

void Plotter::mouseExit (const juce::MouseEvent&)
{
    if (! hoverLocked)
        hoverPosition = {};

    repaint();
}

// The menu ids double as seconds, so an id can be passed in directly: 2 at 48 kHz gives 96000
// samples.
int Plotter::getLengthForItem (int seconds) const
{
    const auto rate = rb != nullptr && rb->getSamplerate() > 0.0 ? rb->getSamplerate() : defaultRate;
    return juce::roundToInt (rate * seconds);
}

juce::PopupMenu Plotter::createMenu() const
{
    juce::PopupMenu m;
    m.addItem (Freeze, "Freeze", true, ! active);

    const auto current = rb != nullptr ? rb->getBufferLength() : 0;
    auto po = rb != nullptr ? rb->getPropertyObject() : nullptr;

    for (const auto& [id, name] : { std::pair<int, const char*> { OneSecond, "1 Second" },
                                    { TwoSeconds, "2 Seconds" },
                                    { FourSeconds, "4 Seconds" } })
    {
        auto length = getLengthForItem (id);

        // A length the buffer would correct is not offered: it could never be ticked.
        const auto fits = po != nullptr && po->validateInt (RingBufferKeys::BufferLength, length);
        m.addItem (id, name, fits, fits && current == length);
    }

    return m;
}

void Plotter::handleMenuResult (int result)
{
    if (result == Freeze)
    {
        // When this unfreezes, refresh catches up at once; when it freezes, refresh returns early
        // and the curve stays.
        active = ! active;
        refresh();
        return;
    }

    // A dismissed menu reports 0 and ends here.
    if (rb == nullptr || (result != OneSecond && result != TwoSeconds && result != FourSeconds))
        return;

    rb->setRingBufferSize (1, getLengthForItem (result), true);
}

void Plotter::mouseDown (const juce::MouseEvent& e)
{
    // A left click pins the readout where it is, or releases it; the mouse handlers leave the
    // position alone while it is pinned.
    if (! e.mods.isRightButtonDown())
    {
        hoverLocked = ! hoverLocked;
        return;
    }

    auto m = createMenu();
    m.setLookAndFeel (&menuLook);
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                     [safe = juce::Component::SafePointer<Plotter> (this)] (int result) {
                         if (safe != nullptr)
                             safe->handleMenuResult (result);
                     });
}

//==============================================================================
ModPlotter::ModPlotter()
{
    setColour (backgroundColour, juce::Colour (0x4c000000));
    setColour (pathColour, juce::Colour (0xff999999));
    setColour (lineColour, juce::Colour (0x4c000000));
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

// The drawing methods ask with the base class's ids, which differ from the ids this component
// stores its colours under, so they are mapped here.
juce::Colour ModPlotter::getColourForAnalyserBase (int colourId)
{
    switch (colourId)
    {
        case RingBufferComponentBase::backgroundColour: return findColour (backgroundColour);
        case RingBufferComponentBase::fillColour: return findColour (pathColour);
        case RingBufferComponentBase::lineColour: return findColour (lineColour);
        default: return juce::Colours::transparentBlack;
    }
}

void ModPlotter::refresh()
{
    if (rb == nullptr)
        return;

    const auto w = (float) getWidth() - 4.0f, h = (float) getHeight() - 4.0f;
    // A resize on a script's thread replaces the read buffer's channels under this lock.
    const juce::ScopedLock sl (rb->getReadBufferLock());
    const auto& b = rb->getReadBuffer();
    const int n = b.getNumChannels() > 0 ? b.getNumSamples() : 0;
    // Of 256 pixels, 252 remain inside the margins, so 44100 samples give 175 per column. With
    // fewer samples than columns this is 0, the loop is skipped and only the baseline remains.
    const int samplesPerColumn = n / juce::jmax (1, (int) w);
    const float* data = n > 0 ? b.getReadPointer (0) : nullptr;

    curve.clear();
    curve.startNewSubPath (2.0f, h + 2.0f);

    if (n > 0 && ! b.hasBeenCleared())
    {
        const auto whole = juce::FloatVectorOperations::findMinAndMax (data, n);

        // Bipolar is never switched back, and the range only grows from 0 to 1 outwards, so the
        // scale doesn't jump when the signal calms down.
        if (! bipolar && whole.getStart() < 0.0f)
            bipolar = true;

        if (bipolar)
            valueRange = valueRange.getUnionWith (juce::Range<float> (sanitised (whole.getStart()), sanitised (whole.getEnd())));
    }

    for (int x = 0, pos = 0; data != nullptr && samplesPerColumn > 0 && (float) x <= w && pos < n; ++x, pos += samplesPerColumn)
    {
        const auto num = juce::jmin (samplesPerColumn, n - pos);
        const auto r = juce::FloatVectorOperations::findMinAndMax (data + pos, num);
        // The extreme further from 0 represents the column, so short peaks survive: -0.8 and 0.3
        // give -0.8.
        auto v = std::abs (r.getStart()) > std::abs (r.getEnd()) ? r.getStart() : r.getEnd();
        v = sanitised (v);

        if (bipolar)
            v = valueRange.getLength() > 0.0f ? (v - valueRange.getStart()) / valueRange.getLength() : 0.0f;
        else
            v = std::abs (v);

        v = juce::jlimit (0.0f, 1.0f, v);
        curve.lineTo ((float) x + 2.0f, h - v * h + 2.0f);
    }

    // Going down to the bottom right corner before closing makes the curve an area that can be
    // filled.
    curve.lineTo (w + 2.0f, h + 2.0f);
    curve.closeSubPath();
    repaint();
}

void ModPlotter::paint (juce::Graphics& g)
{
    auto& m = getDrawingMethods();
    m.drawAnalyserBackground (g, *this, getLocalBounds().toFloat());
    m.drawAnalyserPath (g, *this, curve);
}
} // namespace norvo
