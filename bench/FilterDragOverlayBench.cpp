// One rebuild of the draggable EQ's response curve at 1,000 x 300 pixels for eight bands of an
// equaliser, taking the equaliser's coefficients and stroking the curve. Baseline: the same path
// stroked from points computed beforehand, so the difference is what the rebuild costs.
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "ui/toolkit/panels/FilterDragOverlay.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace norvo;

constexpr int width = 1000 + 24, height = 300 + 24, numBands = 8;

struct EightBands
{
    EightBands()
    {
        for (int i = 0; i < numBands; ++i)
            eq.addFilterBand (40.0 * std::pow (2.2, i), i % 2 == 0 ? 2.0 : 0.5);

        overlay.setSize (width, height);
        overlay.updateFilters();
        overlay.updateCoefficients();
    }

    // Moves every band a little, so each rebuild takes new coefficients.
    void touch (int step)
    {
        for (int i = 0; i < numBands; ++i)
            eq.setAttribute (i * CurveEq::BandOffset + CurveEq::Freq, (float) (40.0 * std::pow (2.2, i) * (1.0 + 0.01 * (step % 2))),
                             juce::dontSendNotification);
    }

    test::SynthTestController mc;
    CurveEq eq { &mc, "EQ" };
    FilterDragOverlay overlay { &eq };
};

void BM_EqCurveRebuild8Bands (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    EightBands bands;
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    int step = 0;

    for (auto _ : state)
    {
        bands.touch (++step);
        bands.overlay.updateCoefficients();
        g.strokePath (bands.overlay.getFilterGraph().rebuildResponsePath(), juce::PathStrokeType (1.0f));
    }
}

void BM_EqCurveFromPrecomputedPointsBaseline (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    EightBands bands;
    benchmark::DoNotOptimize (bands.overlay.getFilterGraph().getNumBands());
    const auto& curve = bands.overlay.getFilterGraph().rebuildResponsePath();
    std::vector<juce::Point<float>> points;

    for (juce::Path::Iterator it (curve); it.next();)
        points.emplace_back (it.x1, it.y1);

    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);

    for (auto _ : state)
    {
        juce::Path p;
        p.preallocateSpace ((int) points.size() * 3);
        p.startNewSubPath (points.front());

        for (size_t i = 1; i < points.size(); ++i)
            p.lineTo (points[i]);

        g.strokePath (p, juce::PathStrokeType (1.0f));
    }
}
} // namespace

BENCHMARK (BM_EqCurveRebuild8Bands)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EqCurveFromPrecomputedPointsBaseline)->Unit (benchmark::kMicrosecond);
