// One paint of an oscilloscope, a goniometer and a spectrum at 600 x 300 over stereo noise in
// their ring buffers (8,192 samples; the spectrum's FFT size 8,192). Baseline: a plain component
// that fills the same background and strokes and fills the same paths, computed beforehand, so
// the difference is what the displays spend building their paths and dots.
#include "engine/data/SimpleRingBuffer.h"
#include "patchgraph/nodes/analyse/AnalyserNodes.h"
#include "ui/toolkit/displays/AnalyserDisplays.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace norvo;

constexpr int width = 600, height = 300, numSamples = 8192;

// Returns a ring buffer whose read side is ready to be drawn. The fixed seed gives both benchmarks
// the same noise, so their paths match from run to run.
SimpleRingBuffer::Ptr noiseBuffer (SimpleRingBuffer::PropertyObject* po, int numChannels)
{
    SimpleRingBuffer::Ptr b = new SimpleRingBuffer();

    b->setPropertyObject (po);
    b->setRingBufferSize (numChannels, numSamples);

    juce::Random r (7);
    juce::AudioSampleBuffer noise (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            noise.setSample (c, i, r.nextFloat() * 2.0f - 1.0f);

    // The block is as long as the ring, so one write replaces its whole content. The next two
    // lines then copy it to the read buffer and let the property object transform that copy in
    // place, once, outside the timed loop.
    b->write (noise, 0, numSamples);
    b->read (b->getReadBuffer());
    b->getPropertyObject()->transformReadBuffer (b->getReadBuffer());
    return b;
}

struct Displays
{
    Displays()
    {
        for (auto* d : std::initializer_list<juce::Component*> { &scope, &gonio, &spectrum })
            d->setSize (width, height);

        scope.setEditedObject (scopeBuffer.get());
        gonio.setEditedObject (stereoBuffer.get());
        spectrum.setEditedObject (spectrumBuffer.get());
    }

    // Calls the paint methods directly on one Graphics, so the three displays draw over each other
    // at the same origin and no parent or child handling is timed.
    void paintAll (juce::Graphics& g)
    {
        scope.paint (g);
        gonio.paint (g);
        spectrum.paint (g);
    }

    // The buffers are declared before the displays that are given pointers to them. Members are
    // destroyed in reverse order, so the displays go first.
    SimpleRingBuffer::Ptr scopeBuffer = noiseBuffer (new patchgraph::analyse::Helpers::Oscilloscope(), 1);
    SimpleRingBuffer::Ptr stereoBuffer = noiseBuffer (new patchgraph::analyse::Helpers::GonioMeter(), 2);
    SimpleRingBuffer::Ptr spectrumBuffer = noiseBuffer (new patchgraph::analyse::Helpers::FFT(), 1);
    OscilloscopeDisplay scope;
    GoniometerDisplay gonio;
    SpectrumDisplay spectrum;
};

// Keeps what the displays draw, to draw it again without them.
struct Recorder : public juce::LookAndFeel_V4, public RingBufferComponentBase::LookAndFeelMethods
{
    // Nothing is recorded for backgrounds, because PlainComponent fills its own.
    void drawAnalyserBackground (juce::Graphics&, RingBufferComponentBase&, juce::Rectangle<float>) override {}
    // Paths passed here are replayed with fillPath, while those passed to drawAnalyserGrid are
    // replayed with strokePath, hence the two lists.
    void drawAnalyserPath (juce::Graphics&, RingBufferComponentBase&, const juce::Path& p) override { fills.push_back (p); }
    void drawAnalyserGrid (juce::Graphics&, RingBufferComponentBase&, const juce::Path& p) override { strokes.push_back (p); }

    void drawGonioMeterDots (juce::Graphics&, RingBufferComponentBase&, const juce::RectangleList<float>& d, int) override
    {
        dots.push_back (d);
    }

    std::vector<juce::Path> fills, strokes;
    std::vector<juce::RectangleList<float>> dots;
};

struct PlainComponent : public juce::Component
{
    void paint (juce::Graphics& g) override
    {
        // One background fill for each of the three displays.
        for (int i = 0; i < 3; ++i)
        {
            g.setColour (juce::Colours::transparentBlack);
            g.fillRect (getLocalBounds());
        }

        g.setColour (juce::Colour (0xe6ffffff));

        for (const auto& p : recorded.strokes)
            g.strokePath (p, juce::PathStrokeType (1.0f));

        g.setColour (juce::Colour (0x0dffffff));

        for (const auto& p : recorded.fills)
            g.fillPath (p);

        for (const auto& d : recorded.dots)
            g.fillRectList (d);
    }

    Recorder recorded;
};

void BM_AnalyserDisplaysPaint (benchmark::State& state)
{
    // Declared first so that JUCE is initialised before the components exist and shut down after
    // they are gone.
    const juce::ScopedJuceInitialiser_GUI gui;
    Displays d;
    juce::Image image (juce::Image::ARGB, width, height, true);

    for (auto _ : state)
    {
        // The Graphics is created inside the loop in both benchmarks, so its cost is part of both
        // figures and cancels out in the comparison.
        juce::Graphics g (image);
        d.paintAll (g);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}

void BM_PlainComponentStrokesTheSamePathsBaseline (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Displays d;
    PlainComponent plain;
    plain.setSize (width, height);

    // The recorder has to be installed before the paint below, or that paint would leave the lists
    // empty and the baseline would draw just its backgrounds.
    for (auto* display : std::initializer_list<RingBufferComponentBase*> { &d.scope, &d.gonio, &d.spectrum })
        display->setEditorLookAndFeel (&plain.recorded, false);

    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        // The single recording pass, kept out of the timed loop. The loop replays the copied paths
        // and never calls the displays again.
        juce::Graphics g (image);
        d.paintAll (g);
    }

    for (auto _ : state)
    {
        juce::Graphics g (image);
        plain.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
} // namespace

BENCHMARK (BM_AnalyserDisplaysPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlainComponentStrokesTheSamePathsBaseline)->Unit (benchmark::kMicrosecond);
