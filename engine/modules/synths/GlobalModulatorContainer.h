#pragma once

#include "engine/modules/synths/ModulatorSynth.h"

#include <array>

namespace norvo
{

/** A sound generator whose gain chain holds the modulators the rest of the tree reads as global
    modulation sources. It computes them once per block and keeps their values by note number
    (voice-start modulators), by block (time-variant modulators) and by voice (envelopes). It
    sounds nothing itself.
*/
class GlobalModulatorContainer : public ModulatorSynth,
                                 private Chain::Handler::Listener
{
public:
    /** What a global cable offers the container: it passes a value on to its targets. */
    class CableSender : public juce::ReferenceCountedObject
    {
    public:
        /** Audio thread. */
        virtual void sendValue (double normalisedValue) = 0;
    };

    struct VoiceStartRecord
    {
        juce::WeakReference<Processor> modulator;
        std::array<float, 128> valuesByNote {};
    };

    struct TimeVariantRecord
    {
        juce::WeakReference<Processor> modulator;
        juce::AudioSampleBuffer buffer;
        bool filledWhileBypassed = false;
    };

    struct EnvelopeRecord
    {
        juce::WeakReference<Processor> modulator;
        juce::AudioSampleBuffer buffer;
    };

    GlobalModulatorContainer (ProcessorModelHost* mc, const juce::String& id, int numVoices);
    ~GlobalModulatorContainer() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Global Modulator Container"; }

    void restoreFromValueTree (const juce::ValueTree& v) override;
    void prepareToPlay (double newSampleRate, int newBlockSize) override;

    /** Stores the voice-start values under the note. Audio thread. */
    void preStartVoice (int voiceIndex, const NorvoEvent& e) override;

    //==============================================================================
    /** Couples (or with add false, uncouples) a modulator of the gain chain with a cable. An
        equal coupling is kept once; one of a modulator that is no member of the gain chain is
        refused, as only those send. A coupling leaves with its modulator. Not on the audio
        thread.
    */
    void connectToGlobalCable (Modulator* m, const juce::var& cable, bool add);

    int getNumCableConnections() const;

    //==============================================================================
    /** The records, rebuilt when the gain chain changes and after a restore. Readers on the audio
        thread read them without a lock: they change only under the audio lock.
    */
    const juce::OwnedArray<VoiceStartRecord>& getVoiceStartRecords() const noexcept { return voiceStartRecords; }
    const juce::OwnedArray<TimeVariantRecord>& getTimeVariantRecords() const noexcept { return timeVariantRecords; }
    const juce::OwnedArray<EnvelopeRecord>& getEnvelopeRecords() const noexcept { return envelopeRecords; }

    /** The value a voice-start modulator stored for the note; 1 for an unknown one or note. */
    float getVoiceStartValueFor (const Processor* modulator, int noteNumber) const noexcept;

    /** leaving is a modulator that is about to leave the chain. */
    void rebuildRecords (const Processor* leaving = nullptr);

protected:
    /** The global modulators over the rendered range, instead of sounding voices. Audio thread. */
    void renderVoiceRange (int startSample, int numSamples) override;

private:
    enum class Kind
    {
        VoiceStart = 0,
        TimeVariant,
        Envelope,
        numKinds
    };

    struct CableConnection
    {
        // Compared only: the coupling leaves the list, under its lock, when the modulator leaves
        // the chain, before it can be deleted.
        const Processor* modulator;
        juce::ReferenceCountedObjectPtr<CableSender> cable;
    };

    void chainChanged (int eventType, Processor* p) override;
    void sendToCables (Kind kind, const Processor* modulator, float value) noexcept;
    static Kind getKind (const Modulator& m);

    juce::OwnedArray<VoiceStartRecord> voiceStartRecords;
    juce::OwnedArray<TimeVariantRecord> timeVariantRecords;
    juce::OwnedArray<EnvelopeRecord> envelopeRecords;

    mutable juce::SpinLock cableLock;
    std::array<juce::Array<CableConnection>, (size_t) Kind::numKinds> cableConnections;
};

} // namespace norvo
