#pragma once

#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/nodes/NodeCreation.h"

#include <atomic>
#include <vector>

namespace patchgraph::dynamics
{
/** A compressor with two thresholds: downward above the high one, upward below the low one,
    soft knees at both, peak or RMS detection. The gain goes to both channels, to the
    modulation output (clamped to 0..1) and to the display buffer. Threshold, ratio and knee
    changes glide over 50 ms. Setters may run on any thread: they store atomics that the
    processing picks up at its next step. */
struct updown_comp : public data::display_buffer_base<true>
{
    static constexpr int numDisplayBuffers = 1;

    static juce::String getDescription() { return "A compressor with adjustable knee, RMS detection and upwards compression"; }

    /** A linear glide to the last requested target. The request is handed over through atomics
        and taken by the next step, so only the processing thread touches the glide itself. */
    struct ParameterRamp
    {
        // Any thread.
        void setTarget (float t) noexcept;

        void setLength (int numSamples) noexcept;
        void snap() noexcept;

        // Audio thread: the value before this step.
        float advance() noexcept;

        std::atomic<float> requested { 0.0f };
        std::atomic<bool> changed { false };
        float current = 0.0f;
        float target = 0.0f;
        float step = 0.0f;
        int length = 0;
        int remaining = 0;
    };

    void prepare (ProcessSpecs specs) override;
    void reset() noexcept;
    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }

    // Audio thread.
    void process (BlockData& d) noexcept;
    void processFrame (FrameData& f) noexcept;
    bool handleModulation (double& value) noexcept;

    /** The transfer curve for a linear input level; every call advances the ramps by one step. */
    float computeOutputLevel (float x) noexcept;

    void setLowThreshold (double db);
    void setLowRatio (double ratio);
    void setHighThreshold (double db);
    void setHighRatio (double ratio);
    void setKnee (double knee);
    void setAttack (double ms);
    void setRelease (double ms);
    void setRMS (double v);

    void createParameters (ParameterSpecList& list);

    double getEnvelope() const noexcept { return envelope; }

    /** What the processing thread took last: the targets the ramps glide to (thresholds as
        levels), the times its coefficients come from and the detection mode. */
    struct Settings
    {
        float lowThreshold, lowRatio, highThreshold, highRatio, knee;
        double attack, release;
        bool rms;
    };

    Settings getSettings() const noexcept
    {
        return { lowThreshold.target, lowRatio.target, highThreshold.target, highRatio.target, knee.target, attack.load(), release.load(), rms.load() };
    }

private:
    // Audio thread: one sample position; returns the gain.
    float processLevel (float x) noexcept;
    void updateCoefficients() noexcept;

    std::atomic<double> attack { 50.0 };
    std::atomic<double> release { 50.0 };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<double> attackCoefficient { 0.0 };
    std::atomic<double> releaseCoefficient { 0.0 };
    std::atomic<double> lowThresholdUnramped { 0.0 };
    double envelope = 0.0;
    bool modChanged = false;
    float modValue = 0.0f;
    ParameterRamp lowThreshold, lowRatio, highThreshold, highRatio, knee;
    std::atomic<bool> rms { false };
    std::vector<double> rmsWindow;
    int rmsIndex = 0;
    double rmsSum = 0.0;
    double rmsScale = 0.0;
};
} // namespace patchgraph::dynamics
