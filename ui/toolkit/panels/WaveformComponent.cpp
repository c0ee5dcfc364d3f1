/*
 * Turns a list of values into one outline that starts and ends on the middle line. Both sources,
 * the broadcaster and the ring buffer, end in setTableValues, which copies the values and calls
 * rebuildPath; painting just hands the stored path to the drawing methods. After construction,
 * each use of the broadcaster goes through a HeldBroadcaster that lives as long as the access, and
 * its pointer has to be checked for null each time.
 */
#include "ui/toolkit/panels/WaveformComponent.h"

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"

#include <cmath>

namespace norvo
{
// The broadcaster while it is held: null when it is gone, or a module being deleted.
struct WaveformComponent::HeldBroadcaster
{
    explicit HeldBroadcaster (const WaveformComponent& c)
        : job (c.module),
          broadcaster (c.isModule ? dynamic_cast<WaveformBroadcaster*> (job.getModule()) : c.broadcaster.get())
    {
    }

    // Declared before the broadcaster, whose initialiser calls getModule() on it; members are
    // initialised in this order.
    ModuleJobGate::ScopedJob job;
    WaveformBroadcaster* broadcaster;
};

WaveformComponent::WaveformComponent (WaveformBroadcaster* b, int i)
    : index (i == -1 ? 0 : i), madeForBroadcaster (b != nullptr), isModule (dynamic_cast<Processor*> (b) != nullptr),
      module (dynamic_cast<Processor*> (b)), broadcaster (b)
{
    setColour (backgroundColour, juce::Colour (0x00000000));
    setColour (fillColour, juce::Colour (0x80FFFFFF));
    setColour (lineColour, juce::Colour (0xFFFFFFFF));

    if (b != nullptr)
    {
        b->addWaveformListener (this);
        // The component has no size yet, so this copies the values but gives a path without
        // columns; resized() rebuilds it once there is a width.
        updateFromBroadcaster();
    }

    setBufferedToImage (true);
}

WaveformComponent::~WaveformComponent()
{
    // A module being deleted keeps this display's entry, which goes null with it.
    if (const HeldBroadcaster held (*this); held.broadcaster != nullptr)
        held.broadcaster->removeWaveformListener (this);
}

void WaveformComponent::setTableValues (const float* newValues, int numValues, float normaliseFactor)
{
    if (newValues != nullptr && numValues > 0)
        values.assign (newValues, newValues + numValues);
    else
        values.clear();

    // An infinite or NaN gain would reach every point through the scale, so it counts as 1.
    normalise = std::isfinite (normaliseFactor) ? normaliseFactor : 1.0f;
    rebuildPath();
}

void WaveformComponent::updateFromBroadcaster()
{
    std::vector<float> table;
    float factor = 1.0f;

    {
        // The hold covers the copy alone and ends with this block; rebuildPath, reached through
        // setTableValues, takes its own.
        const HeldBroadcaster held (*this);

        if (held.broadcaster == nullptr)
            return;

        table = held.broadcaster->copyWaveformTable (index, factor);
    }

    setTableValues (table.data(), (int) table.size(), factor);
}

void WaveformComponent::waveformChanged (WaveformBroadcaster&)
{
    updateFromBroadcaster();
}

void WaveformComponent::refresh()
{
    if (rb == nullptr)
        return;

    ReadAccess access (*rb);

    // Without access the last values stay on show, while a buffer without channels clears them
    // below.
    if (! access.granted())
        return;

    std::vector<float> table;

    {
        // A resize on a script's thread replaces the read buffer's channels under this lock.
        const juce::ScopedLock sl (rb->getReadBufferLock());
        const auto& b = rb->getReadBuffer();

        if (b.getNumChannels() > 0)
            table.assign (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
    }

    setTableValues (table.data(), (int) table.size(), 1.0f);
}

juce::Colour WaveformComponent::getColourForAnalyserBase (int colourId)
{
    return findColour (colourId);
}

void WaveformComponent::rebuildPath()
{
    path.clear();
    const HeldBroadcaster held (*this);
    auto* b = held.broadcaster;
    const int size = (int) values.size();

    // A display made for a module draws nothing once the module is gone.
    if ((madeForBroadcaster && b == nullptr) || size == 0)
    {
        // The drawing is cached in an image, so an emptied path needs a repaint too, or the old
        // line would stay visible.
        repaint();
        return;
    }

    const int w = getWidth();
    const float h = (float) getHeight();
    const float half = h * 0.5f;
    const float scale = normalise * (h - 2.0f) * 0.5f;
    const bool interpolate = b == nullptr || b->isDisplayInterpolated();

    // A line takes three floats in a path, its marker, x and y; there are w columns plus the start
    // and the end point.
    path.preallocateSpace (3 * (w + 2));
    path.startNewSubPath (0.0f, half);

    if (w > 0)
    {
        // Values per pixel column: 512 values over 256 pixels give 2, so every second value is
        // read; 4 values over 8 pixels give 0.5.
        const float step = (float) size / (float) w;

        for (int x = 0; x < w; ++x)
        {
            const float position = step * (float) x;
            const int i = juce::jlimit (0, size - 1, (int) position);
            float value = values[(size_t) i];

            if (interpolate)
            {
                const float f = position - (float) i;
                // The table is treated as a cycle: with 4 values over 8 pixels, x = 7 is position
                // 3.5, halfway between the last value and the first.
                value = (1.0f - f) * value + f * values[(size_t) ((i + 1) % size)];
            }

            if (b != nullptr)
                value = b->transformForDisplay (value);

            // A value that is no number draws as silence; huge ones stay near the component.
            const float y = std::isfinite (value) ? juce::jlimit (-h, 2.0f * h, half - value * scale) : half;
            path.lineTo ((float) x, y);
        }
    }

    path.lineTo ((float) w, half);
    repaint();
}

void WaveformComponent::paint (juce::Graphics& g)
{
    auto& m = getDrawingMethods();
    m.drawAnalyserBackground (g, *this, getLocalBounds().toFloat());
    m.drawAnalyserPath (g, *this, path);
}

void WaveformComponent::resized()
{
    // The points are in pixels, so a path made for another size would not fit.
    rebuildPath();
}
} // namespace norvo
