/*
 * Draws a wavetable as a stack of outlines and marks the one at the playing position. On each tick
 * the timer asks the provider for the sound and position: another sound rebuilds the outlines,
 * while another rounded index only repaints. rebuildPaths does the costly work ahead and leaves
 * the finished paths for paint, which hands them one by one to the look-and-feel or to the default
 * drawing. The current index counts outlines, not tables of the sound.
 */
#include "ui/toolkit/panels/WaterfallComponent.h"

#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/panels/PanelColourIds.h"

#include <cmath>

namespace norvo
{
namespace
{
// Pixels per table: far past any useful stacking, and 64 tables of it still a drawable coordinate.
constexpr float maxDisplacement = 1000.0f;
} // namespace

WaterfallComponent::WaterfallComponent (PooledUIUpdater* uiUpdater, WavetableSound::Ptr initialSound)
    : PooledUIUpdater::SimpleTimer (uiUpdater), sound (std::move (initialSound))
{
    setOpaque (true);
    setColour (PanelColourIds::bgColour, juce::Colour (0xff222222));
    setColour (PanelColourIds::itemColour1, juce::Colours::white);
    setColour (PanelColourIds::itemColour3, juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    setColour (PanelColourIds::textColour, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
}

void WaterfallComponent::setDisplacement (juce::Point<float> d)
{
    // Each table's offset times 64 tables stays a coordinate the rasteriser can hold.
    const auto limited = [] (float v) { return std::isfinite (v) ? juce::jlimit (-maxDisplacement, maxDisplacement, v) : 0.0f; };
    // A value that is no number becomes 0, which the comparison below needs too: NaN differs even
    // from itself and would repaint at every call.
    d = { limited (d.x), limited (d.y) };

    if (d != displacement)
    {
        displacement = d;
        repaint();
    }
}

void WaterfallComponent::timerCallback()
{
    if (! displayDataProvider)
        return;

    const auto data = displayDataProvider();
    const auto x = (double) (outlines.size() - 1) * (double) data.position;

    if (data.sound != sound)
    {
        sound = data.sound;
        rebuildPaths();
    }

    // With 64 outlines, position 0.5 gives 63 * 0.5 = 31.5, which rounds to outline 32; an exact
    // half goes to the even neighbour.
    const auto i = (int) std::nearbyint (x);

    if (i != currentTableIndex)
    {
        currentTableIndex = i;
        repaint();
    }
}

void WaterfallComponent::rebuildPaths()
{
    // Collected apart and swapped in at the end, so a missing or silent sound leaves both lists
    // empty and the background shows its text.
    juce::Array<juce::Path> next;
    juce::Array<int> tables;

    // The sound's data never changes after it is made; the counted pointer keeps it alive.
    if (sound != nullptr && sound->getNumTables() > 0 && sound->getTableLength() > 0)
    {
        const int n = sound->getNumTables();
        const int length = sound->getTableLength();
        const auto& data = sound->getData();
        stereo = sound->isStereo();
        // A stereo table is laid out as left then right in one row, so 2048 samples a channel give
        // 4096 values across one outline.
        const int count = stereo ? 2 * length : length;
        const int m = juce::jmin (n, maxOutlines);
        float peakMax = 0.0f;

        for (int t = 0; t < m; ++t)
            peakMax = juce::jmax (peakMax, sound->getPeak (t));

        if (peakMax > 0.0f)
        {
            const float usableW = juce::jmax ((float) getWidth() - 10.0f, 0.0f);
            const float usableH = juce::jmax ((float) getHeight() - 10.0f, 0.0f);
            // A negative displacement widens the tables, at most to twice the area.
            const float totalX = juce::jlimit (-usableW, usableW, displacement.x * (float) m);
            const float totalY = juce::jlimit (-usableH, usableH, displacement.y * (float) m);
            // The stack's total shift is taken out of each outline's size. A component 210 pixels
            // wide has 200 to use; 2 pixels per table over 64 tables take 128 of them, so each
            // outline is 72 wide.
            const float tableW = usableW - totalX, tableH = usableH - totalY, half = 0.5f * tableH;
            // Spreads at most 64 outlines over the sound: 256 tables give a step of 4 and visit 0,
            // 4, 8 up to 252, while 40 tables give a step of 1 and visit each.
            const double step = juce::jmax ((double) n * 0.015625, 1.0);

            work.malloc ((size_t) count);

            for (double v = 0.0; v < (double) n; v += step)
            {
                // Reversing picks the tables from the far end but leaves the places alone: of 64
                // tables, the first place then shows table 63.
                const int table = sound->getReversed() != 0.0f ? n - 1 - (int) v : (int) v;
                const float x0 = displacement.x * (float) (v / step) + 5.0f;
                const float y0 = totalY + 5.0f - displacement.y * (float) (v / step);

                for (int c = 0; c < (stereo ? 2 : 1); ++c)
                    juce::FloatVectorOperations::copy (work + c * length, data.getReadPointer (c, table * length), length);

                const float peak = sound->getPeak (table);

                // A silent table gets no outline, as its peak would be a zero divisor below.
                // Outline indices then differ from table numbers, which drawnTables keeps.
                if (peak == 0.0f)
                    continue;

                juce::Path p;
                // The two corner points draw nothing but stretch the path's bounds to the full
                // height, by which the stereo label and divider are placed.
                p.startNewSubPath (x0, y0);
                p.startNewSubPath (x0, y0 + tableH);
                p.startNewSubPath (x0, y0 + half);

                for (float px = 0.0f; px < tableW; px += 2.0f)
                {
                    const float pos = px / tableW * (float) count;
                    const int i = juce::jlimit (0, count - 1, (int) pos);
                    const float frac = pos - (float) i;
                    const int j = juce::jlimit (0, count - 1, i + 1);
                    const float value = ((1.0f - frac) * work[i] + frac * work[j]) / peak;

                    // A sample that is no number (or an infinite peak) draws on the mid-line.
                    if (! std::isfinite (value))
                    {
                        p.lineTo (x0 + px, y0 + half);
                        continue;
                    }

                    // Divided by its own peak, each table fills the height: 1 lands on y0, 0 on
                    // the mid-line and -1 on y0 + tableH.
                    p.lineTo (x0 + px, (1.0f - value) * half + y0);
                }

                p.lineTo (x0 + tableW, y0 + half);
                next.add (p);
                tables.add (table);
            }
        }
    }

    outlines.swapWith (next);
    drawnTables.swapWith (tables);
    repaint();
}

void WaterfallComponent::paint (juce::Graphics& g)
{
    auto* drawing = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());

    if (drawing == nullptr)
        drawing = &defaultDrawing;

    drawing->drawWavetableBackground (g, *this, outlines.isEmpty());

    for (int i = 0; i < outlines.size(); ++i)
        drawing->drawWavetablePath (g, *this, outlines.getReference (i), i, stereo, currentTableIndex, outlines.size());
}

void WaterfallComponent::LookAndFeelMethods::drawWavetableBackground (juce::Graphics& g, WaterfallComponent& waterfall,
                                                                      bool isEmpty)
{
    g.fillAll (waterfall.findColour (PanelColourIds::bgColour));
    g.setColour (waterfall.findColour (PanelColourIds::itemColour3));
    g.drawRect (waterfall.getLocalBounds().toFloat(), 1.0f);

    if (! isEmpty)
        return;

    const auto text = waterfall.findColour (PanelColourIds::textColour);
    g.setFont (ToolkitFonts::latoBold (14.0f));
    g.setColour (text.withMultipliedAlpha (0.1f));
    g.drawText ("No preview available", waterfall.getLocalBounds(), juce::Justification::centred, true);
}

void WaterfallComponent::LookAndFeelMethods::drawWavetablePath (juce::Graphics& g, WaterfallComponent& waterfall,
                                                                const juce::Path& path, int tableIndex, bool isStereo,
                                                                int currentTableIndex, int numTables)
{
    const bool isCurrent = tableIndex == currentTableIndex;
    float opacity = 1.0f;

    if (! isCurrent)
    {
        const float distance = numTables > 0 ? (float) std::abs (currentTableIndex - tableIndex) / (float) numTables : 0.0f;
        const float nearness = juce::jlimit (0.0f, 1.0f, 1.0f - distance);
        // Fades with the distance from the playing outline, down to a floor of 0.08, and slightly
        // with the index. Of 64 outlines, one 4 away has nearness 0.9375 and gets about 0.3 before
        // the index factor; one 16 away has 0.75, whose 0.05 is raised to the floor.
        opacity = std::pow (0.988f, (float) tableIndex) * juce::jmax (0.5f * std::pow (nearness, 8.0f), 0.08f);
    }

    const auto bounds = path.getBounds();

    if (isCurrent && isStereo)
    {
        g.setColour (waterfall.findColour (PanelColourIds::textColour));
        g.setFont (ToolkitFonts::latoBold (14.0f));
        const auto label = juce::String ("L    R");
        const float labelWidth = (float) g.getCurrentFont().getStringWidth (label);
        g.drawText (label, juce::Rectangle<float> (bounds.getCentreX() - labelWidth * 0.5f, bounds.getY(), labelWidth, 14.0f),
                    juce::Justification::centred, true);

        // Left and right take equal shares of the width, so the channels meet in the middle of the
        // bounds.
        const float x = (float) (int) (bounds.getX() + 0.5f * bounds.getWidth());
        g.drawVerticalLine ((int) x, bounds.getY(), bounds.getBottom());
    }

    // Only every second outline is drawn, besides the playing one.
    if (! isCurrent && tableIndex % 2 != 0)
        return;

    const auto line = waterfall.findColour (PanelColourIds::itemColour1);
    // Scales the line colour's own alpha: 255 at an opacity of 0.08 gives 20.
    const auto alpha = (juce::uint8) juce::jmin (255, juce::roundToInt ((float) line.getAlpha() * opacity));
    g.setColour (line.withAlpha (alpha));
    g.strokePath (path, juce::PathStrokeType (isCurrent ? 2.0f : 1.0f));
}
} // namespace norvo
