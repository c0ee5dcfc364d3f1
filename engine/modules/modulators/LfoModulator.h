#pragma once

#include "engine/core/controller/TempoListener.h"
#include "engine/core/modulation/ModulatorChainCollection.h"
#include "engine/core/modulation/TimeVariantModulator.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/data/HeldDataPointer.h"
#include "engine/data/SliderCountHandOver.h"
#include "engine/data/WaveformBroadcaster.h"
#include "engine/dsp/Smoother.h"

#include <array>

namespace norvo
{
/** The periodic or stepped control signal of a chain: four fixed waveforms, a random sample and
    hold, a drawn table and a step sequence; free running or retriggered by notes (with legato),
    tempo sync with an optional lock to the master clock, a fade-in after each retrigger, output
    smoothing, one-shot playback of the table and the steps, and two internal chains that scale
    its intensity and its frequency.

    handleNorvoEvent and calculateBlock run on the audio thread; attributes may be set from any
    thread.
*/
class LfoModulator : public TimeVariantModulator,
                     public TempoListener,
                     public ProcessorWithStaticExternalData,
                     public WaveformBroadcaster
{
public:
    enum Attribute
    {
        Frequency = 0,
        FadeIn,
        WaveFormType,
        Legato,
        TempoSync,
        SmoothingTime,
        NumSteps,
        LoopEnabled,
        PhaseOffset,
        SyncToMasterClock,
        IgnoreNoteOn,
        numAttributes
    };

    enum Waveform
    {
        Sine = 1,
        Triangle,
        Saw,
        Square,
        Random,
        Custom,
        Steps
    };

    enum InternalChain
    {
        IntensityChain = 0,
        FrequencyChain,
        numInternalChains
    };

    static constexpr int tableSize = 512;

    LfoModulator (ProcessorModelHost* mc, const juce::String& id, Mode m);
    ~LfoModulator() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "LFO Modulator"; }
    juce::String getDescription() const override { return "A LFO Modulator modulates the signal with a low frequency"; }

    float getAttribute (int index) const override;

    // The declared default, but "1/8" for the frequency while tempo sync is on.
    float getDefaultValue (int index) const override;

    void setInternalAttribute (int index, float value) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    void setBypassed (bool shouldBeBypassed, juce::NotificationType n = juce::sendNotification) override;
    void prepareToPlay (double sampleRate, int blockSize) override;

    void handleNorvoEvent (const NorvoEvent& e) override;
    void calculateBlock (int startSample, int numSamples) override;

    void tempoChanged (double newTempo) override;
    void onTransportChange (bool isPlaying, double ppqPosition) override;
    void onResync (double ppqPosition) override;

    void linkedDataChanged (ComplexDataType t, int index) override;
    bool getWaveformTableValues (int displayIndex, float const** table, int& numValues, float& normalise) override;

    // Table entries per sample.
    double getPhaseIncrement() const noexcept { return phaseIncrement.load(); }

    // The rate in Hz, with tempo sync from the host tempo (120 when it has none).
    float getFrequencyInHz() const noexcept;

    double getPosition() const noexcept { return position; }
    float getFadeGain() const noexcept { return fadeGain; }
    // The audio thread, or the thread that links: the objects a link put in now.
    SampleLookupTable* getCustomTable() const noexcept { return customTable.get(); }
    SliderPackData* getStepPack() const noexcept { return stepPack.get(); }

    // The shared fixed waveforms (512 entries each), filled once per process.
    static const float* getWaveformTable (int waveform) noexcept;

private:
    void updatePhaseIncrement() noexcept;
    void updateFadeCoefficients() noexcept;
    const float* takeCustomCurve() noexcept;
    void resetForRetrigger() noexcept;
    void takePendingResets() noexcept;
    void lockToMasterClock (double ppqPosition) noexcept;
    // A step in one whole read of the pack (0 outside it): for single reads, the display's too.
    static float getStepSliderValue (const SliderPackData& pack, int index) noexcept;
    void takeData();

    ModulatorChainCollection chains;
    Smoother smoother;
    juce::Random random;

    // A script's link replaces them while other threads read them.
    HeldDataPointer<SampleLookupTable> customTable;
    TableBlockReader customCurve;
    HeldDataPointer<SliderPackData> stepPack;

    // The steps of the block being calculated, taken whole at its start.
    SliderPackBlockReader stepValues;

    std::atomic<float> frequency { 3.0f };
    std::atomic<int> noteValueIndex { 8 };
    std::atomic<float> fadeInTime { 1000.0f };
    std::atomic<int> waveform { Sine };
    std::atomic<bool> legato { true };
    std::atomic<bool> tempoSync { false };
    std::atomic<float> smoothingTime { 5.0f };
    std::atomic<bool> loopEnabled { true };
    std::atomic<double> phaseOffset { 0.0 };
    std::atomic<bool> syncToMasterClock { false };
    std::atomic<bool> ignoreNoteOn { false };

    // Published whole: set from any thread, read per sample.
    std::atomic<double> phaseIncrement { 0.0 };

    struct FadeCoefficients
    {
        float c = 0.0f;
        float v = 1.0f;
    };

    std::atomic<FadeCoefficients> fade { FadeCoefficients {} };
    float fadeGain = 0.0f;

    // Audio thread.
    double position = 0.0;
    int lastCycleIndex = 0;
    int stepIndex = 0;
    float stepValue = 0.0f;
    float holdValue = -1.0f;
    float randomValue = 1.0f;
    // The frequency chain's value: written on the audio thread, read when a script or a restore
    // sets the frequency on its own.
    std::atomic<float> frequencyFactor { 1.0f };
    int keysHeld = 0;

    // Resets another thread asks for: the audio thread carries them out at its next event or
    // block, as the state they reset is its own.
    enum PendingReset
    {
        retriggerPending = 1,
        keysReleasedPending = 2
    };

    std::atomic<int> pendingResets { 0 };
    int frequencyRefreshCounter = 0;
    int displayCounter = 0;
    int displayInterval = 1;

    juce::HeapBlock<float> stepDisplayValues;

    // The custom curve as the displays last copied it whole, from the table held meanwhile; written
    // under the waveform lock.
    std::array<float, tableSize> customDisplayValues {};

    // Last, so that it goes first: its resize reads the step pack.
    SliderCountHandOver stepCount;
};
} // namespace norvo
