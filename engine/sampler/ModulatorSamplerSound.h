#pragma once

#include "engine/data/Table.h"
#include "engine/modules/synths/ModulatorSynthSound.h"
#include "engine/sampler/SamplerSoundOwner.h"
#include "engine/sampler/VexaMonolithInfo.h"

#include "engine/core/threading/SpinReadWriteLock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace norvo
{
/** One mapped sample of a sampler: one "sample" child of the sample map. The tree is the single
    source of truth for every property; the sound caches what voices read at every block, tells
    the range each property allows and formats each as text. Its audio lives in one streaming
    sound per microphone position, shared through the sound pool. */
class ModulatorSamplerSound : public ModulatorSynthSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ModulatorSamplerSound>;

    /** The range of "Volume", in decibels; the lowest mutes. */
    static constexpr int minVolume = -100, maxVolume = 18;

    /** "Pitch" tunes a sample by at most this many cents either way. */
    static constexpr int maxPitchCents = 100;

    /** A curve over the sample's length (gain, pitch or low-pass cutoff) with one lookup value
        per 32 frames; edits rebuild it 200 ms after the last one. */
    class EnvelopeTable : public ComplexDataUIUpdaterBase::EventListener
    {
    public:
        enum Type
        {
            GainTable = 0,
            PitchTable,
            LowPassTable,
            numTypes
        };

        static constexpr int framesPerValue = 32;
        static constexpr int rebuildDelayMs = 200;

        EnvelopeTable (ModulatorSamplerSound& owner, Type type, const juce::String& base64);
        ~EnvelopeTable() override;

        /** Audio thread: the value at a play position (frames from the sample start). While a
            rebuild writes, it gives the kind's neutral value instead of waiting. */
        float getUptimeValue (double uptime) const noexcept;

        void rebuildLookupValues();

        /** Takes the table off its editors' events and its delayed rebuild: one that no sound
            shows any more may still be read by a voice until it goes, but hears nothing. */
        void letGo();

        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data) override;

        static float getNeutralValue (Type t) noexcept { return t == LowPassTable ? 20000.0f : 1.0f; }
        static float convert (Type t, float y) noexcept;
        static juce::String getValueText (Type t, float y);

        SampleLookupTable& getTable() noexcept { return *table; }
        int getNumValues() const noexcept { return numValues; }

    private:
        // The timer of the delayed rebuild, apart from the table: the sound may go on the loading
        // thread while the rebuild runs on the message thread. The table's end waits for a rebuild
        // that runs and lets go of the timer on the message thread, where its callback runs.
        struct DelayedRebuild : private juce::Timer
        {
            ~DelayedRebuild() override { stopTimer(); }

            void start() { startTimer (rebuildDelayMs); }
            void cancel() { stopTimer(); }
            void timerCallback() override;

            std::mutex lock;
            EnvelopeTable* table = nullptr;
        };

        std::shared_ptr<DelayedRebuild> delayed = std::make_shared<DelayedRebuild>();
        SampleLookupTable::Ptr table;
        int sampleStart = 0;
        int sampleEnd = 0;
        std::vector<float> values;
        int numValues = 0;
        const Type type;
        ModulatorSamplerSound& sound;
        mutable SpinReadWriteLock valueLock;
    };

    /** Builds the streaming sounds of the tree (one per child for several microphone
        positions), applies every property and loads the preload buffers, then hands itself to the
        sampler. Throws the streaming sound's LoadingError. */
    ModulatorSamplerSound (SamplerSoundOwner& owner, const juce::ValueTree& sampleTree, VexaMonolithInfo* monolith);
    ~ModulatorSamplerSound() override;

    bool appliesToNote (int midiNoteNumber) override;

    /** Whether the key lies in the sound's range, whatever its files' state. */
    bool isInKeyRange (int midiNoteNumber) const noexcept;
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int velocity) override;

    //==============================================================================
    juce::var getSampleProperty (const juce::Identifier& id) const;
    int getSamplePropertyAsInt (const juce::Identifier& id) const;
    void setSampleProperty (const juce::Identifier& id, const juce::var& value, bool useUndo = true);
    juce::Range<int> getPropertyRange (const juce::Identifier& id) const;
    juce::String getPropertyAsText (const juce::Identifier& id) const;

    /** Refreshes the cached values after a property changed; range and loop properties go to the
        streaming sounds (on the loading thread unless the sound is being built). */
    void updateInternalData (const juce::Identifier& id, const juce::var& value);

    /** Applies a range, loop, release or purge property to every streaming sound. */
    void applyRangeProperty (const juce::Identifier& id, int value);

    /** The same without telling the owner of a new release start: for callers that hold its
        sound list, which the owner's refresh walks. */
    void applyRangePropertyToStreams (const juce::Identifier& id, int value);

    static bool isHeavyProperty (const juce::Identifier& id);

    double getMaxPitchRatio() const;
    float getVelocityCrossfadeGain (int velocity) const noexcept;

    void setPurged (bool shouldBePurged);
    void setReversed (bool shouldBeReversed);
    void checkFileReference();

    /** A reader of the streaming sound of a mic position (the first one for an index the sound
        does not have), for displays and analysis. */
    std::unique_ptr<juce::AudioFormatReader> createAudioReader (int micIndex = 0) const;

    //==============================================================================
    // Audio thread: the cached values.
    float getGain() const noexcept { return gain.load(); }
    double getPitchFactor() const noexcept { return pitchFactor.load(); }
    float getLeftPanGain() const noexcept { return panGains[0].load(); }
    float getRightPanGain() const noexcept { return panGains[1].load(); }
    float getNormalizedGain() const noexcept { return normalized.load() ? normalizedGain.load() : 1.0f; }
    bool isNormalized() const noexcept { return normalized.load(); }
    int getRRGroup() const noexcept { return rrGroup.load(); }
    int getRootNote() const noexcept { return rootNote.load(); }
    double getNumQuarters() const noexcept { return numQuarters.load(); }
    int getNumRRGroups() const noexcept { return numRRGroups.load(); }
    void setNumRRGroups (int n) noexcept { numRRGroups.store (juce::jmax (1, n)); }
    bool isPurged() const noexcept { return purged; }
    bool isReversed() const noexcept { return reversed; }
    bool hasAllFiles() const noexcept { return allFilesExist.load(); }
    bool isMultiMic() const noexcept { return multiMic; }

    /** Null when the sound has no table of that kind. Audio thread. */
    EnvelopeTable* getEnvelope (EnvelopeTable::Type t) const noexcept { return envelopes[(size_t) t].load(); }

    int getNumMultiMicSamples() const noexcept { return streamingSounds.size(); }
    StreamingSamplerSound* getSound (int micIndex) const noexcept { return streamingSounds[micIndex].get(); }
    const juce::ValueTree& getData() const noexcept { return data; }
    SamplerSoundOwner* getOwner() const noexcept { return owner.get(); }

private:
    void createStreamingSound (const juce::ValueTree& soundTree, VexaMonolithInfo* monolith);
    void setKeyOrVelocityBound (std::atomic<juce::uint64>* bits, bool isUpper, int v);
    static bool testBit (const std::atomic<juce::uint64>* bits, int index) noexcept;
    static int lowestBit (const std::atomic<juce::uint64>* bits) noexcept;
    static int highestBit (const std::atomic<juce::uint64>* bits) noexcept;
    void computeNormalizedGain();
    void loadEntireSampleIfMaxPitch();
    void updateEnvelope (EnvelopeTable::Type t, const juce::var& value);
    ModulatorSamplerSoundPool* getPool() const;

    juce::WeakReference<SamplerSoundOwner> owner;
    juce::ValueTree data;
    juce::UndoManager* undoManager = nullptr;
    std::array<std::atomic<EnvelopeTable*>, EnvelopeTable::numTypes> envelopes {};
    std::array<std::unique_ptr<EnvelopeTable>, EnvelopeTable::numTypes> ownedEnvelopes;
    juce::CriticalSection lock;

    // The cached values: atomics, since voices read them while the message thread writes.
    std::atomic<float> normalizedGain { -1.0f };
    std::atomic<bool> normalized { false };
    bool purged = false;
    bool reversed = false;
    std::atomic<double> numQuarters { 0.0 };
    std::atomic<int> upperVelocityXFade { 0 };
    std::atomic<int> lowerVelocityXFade { 0 };
    std::atomic<int> rrGroup { 1 };
    std::atomic<int> rootNote { 0 };
    std::atomic<int> numRRGroups { 1 };

    // 128-bit sets of the velocities and keys the sound answers to, two words each.
    std::atomic<juce::uint64> velocityBits[2] {};
    std::atomic<juce::uint64> keyBits[2] {};

    std::atomic<float> gain { 1.0f };
    std::atomic<double> pitchFactor { 1.0 };
    std::atomic<float> panGains[2] { 1.0f, 1.0f };
    std::atomic<bool> allFilesExist { false };
    bool multiMic = false;
    juce::ReferenceCountedArray<StreamingSamplerSound> streamingSounds;
    juce::WeakReference<StreamingSamplerSound> firstSound;
    bool deferRangeChanges = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulatorSamplerSound)
};
} // namespace norvo
