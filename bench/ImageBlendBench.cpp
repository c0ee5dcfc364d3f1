// Compositing a 256 × 256 picture with a blend mode, as a script image does when its mode
// changes. Baseline: the framework's own software renderer drawing the same picture with plain
// source-over (Graphics::drawImageAt), the cheapest compositing of the same pixels.
#include "ui/toolkit/views/ImageBlendModes.h"

#include <benchmark/benchmark.h>

namespace
{
using norvo::ImageBlendModes;

juce::Image makePicture (juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, 256, 256, false, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (c, 0.0f, 0.0f, c.withAlpha (0.3f), 256.0f, 256.0f, false));
    g.fillAll();
    return image;
}

void BM_BlendModeComposite (benchmark::State& state)
{
    const auto source = makePicture (juce::Colours::orange);
    const auto backdrop = makePicture (juce::Colours::steelblue);
    const auto mode = (ImageBlendModes::Mode) state.range (0);

    for (auto _ : state)
    {
        auto dest = backdrop.createCopy();
        ImageBlendModes::blend (dest, source, mode, 1.0f);
        benchmark::DoNotOptimize (dest.getPixelData());
    }

    state.SetLabel (ImageBlendModes::getNames()[(int) mode].toStdString());
    state.SetItemsProcessed (state.iterations() * 256 * 256);
}
BENCHMARK (BM_BlendModeComposite)->Arg (ImageBlendModes::Multiply)->Arg (ImageBlendModes::SoftLight);

void BM_FrameworkSourceOverBaseline (benchmark::State& state)
{
    const auto source = makePicture (juce::Colours::orange);
    const auto backdrop = makePicture (juce::Colours::steelblue);

    for (auto _ : state)
    {
        auto dest = backdrop.createCopy();
        juce::Graphics g (dest);
        g.drawImageAt (source, 0, 0);
        benchmark::DoNotOptimize (dest.getPixelData());
    }

    state.SetItemsProcessed (state.iterations() * 256 * 256);
}
BENCHMARK (BM_FrameworkSourceOverBaseline);
} // namespace
