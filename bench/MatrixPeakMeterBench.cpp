// One tick of a peak meter on 16 channels of a master effect's routing matrix (peaks read without
// waiting, skewed, held maxima counted), against plain code doing the same smoothing and hold on
// 16 floats.
#include "bench/BenchJson.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "tests/support/WindowManagerAtoms.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/frontend/MatrixPeakMeter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{
constexpr int numChannels = 16;

void BM_MatrixPeakMeterTick16 (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    // The tile below names its panel by a type string, so the panel types are registered before it
    // is made.
    norvo::registerPanelTypes();
    norvo::test::SynthTestController mc;
    mc.prepareToPlay (44100.0, 512);
    auto* gain = new norvo::GainEffect (&mc, "Gain");
    mc.chain->getEffectChain().getHandler()->add (gain, nullptr);
    gain->getMatrix().setNumDestinationChannels (numChannels);

    norvo::FloatingTile tile (&mc, nullptr,
                              brindle::bench::parseJson (R"({"Type": "MatrixPeakMeter", "ProcessorId": "Gain", "SkewFactor": 0.5})"));
    tile.setSize (160, 100);
    tile.setVisible (true);
    // A component counts as showing only when it is visible and sits in a native window, which
    // this call gives the tile.
    tile.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    // A wrong panel and a wrong content component both end in a null meter, so one check covers
    // the two casts.
    auto* panel = dynamic_cast<norvo::MatrixPeakMeter*> (tile.getCurrentFloatingPanel());
    auto* meter = panel != nullptr ? dynamic_cast<norvo::MatrixPeakMeter::InternalComp*> (panel->getContentComponent()) : nullptr;

    if (meter == nullptr)
    {
        state.SkipWithError ("no meter");
        return;
    }

    std::array<float, numChannels> peaks {};
    int tick = 0;

    for (auto _ : state)
    {
        // Each channel steps through 0/7 to 6/7 and starts again after seven ticks, so every peak
        // differs from the one before. At tick 0 channel 8 gets 1/7.
        for (int c = 0; c < numChannels; ++c)
            peaks[(size_t) c] = (float) ((tick + c) % 7) / 7.0f;

        gain->getMatrix().setGainValues (peaks.data(), false);
        // The timer callback is called directly, so each iteration is one tick on the peaks just
        // set, with no wait for a timer.
        meter->timerCallback();
        benchmark::DoNotOptimize (meter->getValue (0));
        ++tick;
    }
}
BENCHMARK (BM_MatrixPeakMeterTick16)->Unit (benchmark::kMicrosecond);

void BM_PlainPeakSmoothing16 (benchmark::State& state)
{
    std::array<float, numChannels> stored {}, peaks {}, values {}, maxima {};
    std::array<int, numChannels> holds {};
    // With both factors at 1 the first branch below is taken and the new peak is stored
    // unsmoothed.
    const float up = 1.0f, down = 1.0f;
    int tick = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < numChannels; ++c)
            peaks[(size_t) c] = (float) ((tick + c) % 7) / 7.0f;

        bool dirty = false;

        for (size_t c = 0; c < numChannels; ++c)
        {
            const float old = stored[c];
            const float v = (up == 1.0f && down == 1.0f) ? peaks[c]
                            : peaks[c] > old             ? peaks[c] * up + old * (1.0f - up)
                                                         : peaks[c] * (1.0f - down) + old * down;
            stored[c] = v;
            // The exponent is the SkewFactor given to the panel above: a peak of 0.25 is shown as
            // 0.5.
            const float shown = std::pow (v, 0.5f);

            // A higher value sets the maximum and starts a hold of 40 ticks. An equal one does not
            // restart it, so the maximum falls to 0 on the 40th tick without a higher value. After
            // that the count runs below zero and can't fire again until a new maximum sets it.
            if (shown > maxima[c])
            {
                maxima[c] = shown;
                holds[c] = 40;
                dirty = true;
            }
            else if (--holds[c] == 0)
            {
                maxima[c] = 0.0f;
                dirty = true;
            }

            // The comparison is with the value of the tick before, since values is updated on
            // every tick, dirty or not.
            dirty = dirty || std::abs (shown - values[c]) >= 0.001f;
            values[c] = shown;
        }

        benchmark::DoNotOptimize (dirty);
        benchmark::DoNotOptimize (values.data());
        ++tick;
    }
}
BENCHMARK (BM_PlainPeakSmoothing16)->Unit (benchmark::kMicrosecond);
} // namespace
