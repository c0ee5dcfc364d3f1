// One zoom step and one scroll step of the zoomable viewport over a 2000 x 1000 canvas with two
// floating windows on it. Baseline: a plain juce::Viewport moving the same content by the same
// scroll step (it cannot zoom, so its step is a move alone).
#include "ui/toolkit/views/ZoomableViewport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using norvo::ZoomableViewport;

struct Canvas : public juce::Component
{
    Canvas()
    {
        setSize (2000, 1000);

        for (auto* w : { &first, &second })
        {
            w->setSize (300, 200);
            addAndMakeVisible (*w);
        }

        first.setTopLeftPosition (200, 150);
        second.setTopLeftPosition (1300, 600);
    }

    juce::Component first, second;
};

void BM_ZoomableViewportZoomAndScrollStep (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ZoomableViewport v;
    v.maxZoom = 4.0f;
    v.setSize (800, 600);
    v.setContent (std::make_unique<Canvas>());
    int step = 0;

    for (auto _ : state)
    {
        const auto zoom = 0.5f + (float) (step % 8) * 0.25f;
        v.setZoomFactor (zoom, {});
        v.setScrollPosition ({ (step % 10) * 0.1, (step % 7) / 7.0 });
        benchmark::DoNotOptimize (v.getContentComponent()->getPosition());
        ++step;
    }
}

void BM_PlainViewportScrollStepBaseline (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::Viewport v;
    v.setSize (800, 600);
    v.setViewedComponent (new Canvas(), true);
    int step = 0;

    for (auto _ : state)
    {
        v.setViewPosition ((step % 10) * 120, (step % 7) * 57);
        benchmark::DoNotOptimize (v.getViewPosition());
        ++step;
    }
}
} // namespace

BENCHMARK (BM_ZoomableViewportZoomAndScrollStep)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlainViewportScrollStepBaseline)->Unit (benchmark::kMicrosecond);
