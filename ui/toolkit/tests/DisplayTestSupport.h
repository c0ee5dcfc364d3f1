/*
 * Records what a ring buffer display asks its look-and-feel to draw, and turns recorded paths into
 * lines or points that a test can compare with expected numbers. Nothing is painted: the draw
 * methods only append to vectors, in call order, until clear() empties them, so a test that paints
 * twice clears in between to see the second paint alone.
 */
#pragma once

#include "ui/toolkit/displays/RingBufferComponentBase.h"

#include <vector>

namespace norvo::test
{
// Keeps what the displays hand their look-and-feel.
struct RecordingDisplayLook : public juce::LookAndFeel_V4, public RingBufferComponentBase::LookAndFeelMethods
{
    void drawAnalyserBackground (juce::Graphics&, RingBufferComponentBase&, juce::Rectangle<float> area) override
    {
        backgrounds.push_back (area);
    }

    void drawAnalyserPath (juce::Graphics&, RingBufferComponentBase&, const juce::Path& p) override { paths.push_back (p); }
    void drawAnalyserGrid (juce::Graphics&, RingBufferComponentBase&, const juce::Path& grid) override { grids.push_back (grid); }

    void drawGonioMeterDots (juce::Graphics&, RingBufferComponentBase&, const juce::RectangleList<float>& d, int index) override
    {
        // Keeps the index next to its dots, since one paint may hand over several groups.
        dots.push_back ({ d, index });
    }

    void clear()
    {
        backgrounds.clear();
        paths.clear();
        grids.clear();
        dots.clear();
    }

    std::vector<juce::Rectangle<float>> backgrounds;
    std::vector<juce::Path> paths, grids;
    std::vector<std::pair<juce::RectangleList<float>, int>> dots;
};

struct Line
{
    juce::Point<float> from, to;
};

// The straight segments of a path, in order.
inline std::vector<Line> linesOf (const juce::Path& p)
{
    // A start at (0, 0) with lines to (4, 0) and (4, 3) gives two entries, (0, 0)-(4, 0) and (4,
    // 0)-(4, 3). Closing the path adds none.
    std::vector<Line> lines;
    juce::Path::Iterator it (p);
    juce::Point<float> last;

    while (it.next())
    {
        // Moves the pen without adding a line, so separate sub-paths are not joined.
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            last = { it.x1, it.y1 };
        else if (it.elementType == juce::Path::Iterator::lineTo)
        {
            lines.push_back ({ last, { it.x1, it.y1 } });
            last = { it.x1, it.y1 };
        }
    }

    return lines;
}

// The end point of each element that is not a sub-path start, in order.
inline std::vector<juce::Point<float>> endPointsOf (const juce::Path& p)
{
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it (p);

    while (it.next())
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::lineTo: points.push_back ({ it.x1, it.y1 }); break;
            // The iterator lists control points first, so the end is the second pair for a
            // quadratic and the third for a cubic.
            case juce::Path::Iterator::quadraticTo: points.push_back ({ it.x2, it.y2 }); break;
            case juce::Path::Iterator::cubicTo: points.push_back ({ it.x3, it.y3 }); break;
            default: break;
        }
    }

    return points;
}

// A property object that takes any size, for buffers that hold a handful of display values.
struct AnySizeProperties : public SimpleRingBuffer::PropertyObject
{
    explicit AnySizeProperties (int index) : classIndex (index) {}
    int getClassIndex() const override { return classIndex; }
    // Accepts each value and leaves it unchanged.
    bool validateInt (const juce::Identifier&, int&) const override { return true; }
    const int classIndex;
};
} // namespace norvo::test
