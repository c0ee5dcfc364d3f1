#pragma once

#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/updates/LambdaBroadcaster.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace norvo
{
class ModulationPlotter;

/** Virtual base of every modulator: its mode, intensity (with a linear ramp), bipolar flag and
    display state. The chain that holds a modulator combines its raw values by these.

    Stored intensity scales: gain mode 0 to 1, pitch mode -1 to 1 (semitones / 12), other modes
    -1 to 1. Callers clamp and convert; the base keeps what it is given.
*/
class Modulation
{
public:
    enum Mode
    {
        GainMode = 0,   // values multiply, neutral 1
        PitchMode = 1,  // intensity-scaled values add up in octaves
        OffsetMode = 2, // values add, neutral 0
        GainLikeMode = 3,
        numModes
    };

    explicit Modulation (Mode m);
    virtual ~Modulation();

    Mode getMode() const noexcept { return mode; }
    virtual void setMode (Mode newMode);

    float getIntensity() const noexcept { return intensity.load(); }

    /** Stores the intensity; the applied intensity ramps to it on the audio thread, and the
        intensity broadcaster's listeners get it on the message thread. NaN and the infinities
        change nothing. Any thread.
    */
    virtual void setIntensity (float newIntensity);

    LambdaBroadcaster<float>& getIntensityBroadcaster() noexcept { return intensityBroadcaster; }

    bool isBipolar() const noexcept { return bipolar.load(); }
    void setIsBipolar (bool shouldBeBipolar) noexcept { bipolar = shouldBeBipolar; }

    /** The intensity a new modulator of that mode starts with. */
    static float getInitialIntensity (Mode m) noexcept { return m == PitchMode ? 0.0f : 1.0f; }
    static bool isBipolarByDefault (Mode m) noexcept { return m == PitchMode || m == OffsetMode; }

    /** Neutral value of a combination in that mode. */
    static float getNeutralValue (Mode m) noexcept { return m == OffsetMode ? 0.0f : 1.0f; }

    //==============================================================================
    /** The applied intensity ramp. Audio thread, or while nothing renders. */
    void setIntensityRampLength (int numSteps) noexcept;

    /** Applies the stored intensity at once, ending a ramp. While nothing renders. */
    void resetIntensityRamp() noexcept;
    bool isIntensityRamping() const noexcept { return rampRemaining > 0; }

    /** The applied intensity for the next sample, advancing the ramp. Audio thread. */
    float getNextRampedIntensity() noexcept;

    /** Picks up an intensity change without advancing. Audio thread. */
    void updateIntensityRamp() noexcept;

    float getAppliedIntensity() const noexcept { return rampCurrent; }

    //==============================================================================
    float getDisplayValue() const noexcept { return displayValue.load (std::memory_order_relaxed); }
    void setDisplayValue (float v) noexcept { displayValue.store (v, std::memory_order_relaxed); }

    float getLastCombinedValue() const noexcept { return lastCombinedValue.load (std::memory_order_relaxed); }
    void setLastCombinedValue (float v) noexcept { lastCombinedValue.store (v, std::memory_order_relaxed); }

    /** Whether displays of this modulation update for the block being computed. */
    virtual bool shouldUpdatePlotter() const { return false; }

    /** Connects a display (null disconnects): it gets the mode and the value text, and tells the
        modulation when it goes. Message thread. */
    void setPlotter (ModulationPlotter* p);
    ModulationPlotter* getPlotter() const noexcept { return plotter.load(); }

    /** Hands a block of values to the plotter, if there is one. Audio thread: while the plotter
        is being exchanged the block is skipped, never waited for. */
    void plotValues (const float* data, int startSample, int numSamples) noexcept;

protected:
    /** The text of the plotted values; empty keeps the plotter's own. */
    virtual std::function<juce::String (float)> getPlotterValueToText() const { return {}; }

private:
    Mode mode;
    std::atomic<float> intensity;
    std::atomic<bool> bipolar;

    float rampCurrent;
    float rampTarget;
    float rampStep = 0.0f;
    int rampRemaining = 0;
    int rampLength = 0;

    LambdaBroadcaster<float> intensityBroadcaster;

    std::atomic<float> displayValue { 0.0f };
    std::atomic<float> lastCombinedValue { 0.0f };

    SpinReadWriteLock plotterLock;
    std::atomic<ModulationPlotter*> plotter { nullptr };

    // What a plotter's deletion callback reaches the modulation through: the modulation may be
    // deleted on another thread than the one that deletes its plotter, and then only lets go of
    // this instead of touching a plotter that may be going at the same time.
    struct PlotterLink
    {
        std::mutex lock;
        Modulation* owner = nullptr;
    };

    std::shared_ptr<PlotterLink> plotterLink;

    JUCE_DECLARE_NON_COPYABLE (Modulation)
};

} // namespace norvo
