#pragma once

#include "engine/core/modulation/ModulatorChainBuffer.h"

namespace norvo
{

/** A module's internal modulation chains, one render record per chain, in descriptor order.

    The owner declares its chains, then calls createChains() in its constructor; the chains
    become the owner's first children (its internal chains).
*/
class ModulatorChainCollection
{
public:
    struct Descriptor
    {
        juce::String chainId;
        ModulatorChainBuffer::Kind kind = ModulatorChainBuffer::Kind::Ordinary;
        Modulation::Mode mode = Modulation::GainMode;
    };

    ModulatorChainCollection (Processor& owner, int numVoices);

    void addDescriptor (const juce::String& chainId, ModulatorChainBuffer::Kind kind, Modulation::Mode mode);

    /** Turns the descriptors into records with owned chains; the descriptor list is emptied. */
    void createChains();

    int size() const noexcept { return records.size(); }
    ModulatorChainBuffer& operator[] (int index) const noexcept { return *records[index]; }
    ModulatorChain* getChain (int index) const noexcept;

    void prepare (double sampleRate, int blockSize);

    /** Audio thread. */
    void startVoice (int voiceIndex);

    /** The voice-independent values of every record, for owners that compute voices next. Audio thread. */
    void calculateMonophonicValues (int startSample, int numSamples);

    /** The whole block of every record as voice 0, for owners that read only monophonic
        modulation. Bypassed or idle chains report their neutral value. Audio thread.
    */
    void calculateMonophonicBlock (int startSample, int numSamples);

private:
    Processor& owner;
    const int numVoices;
    juce::Array<Descriptor> descriptors;
    juce::OwnedArray<ModulatorChainBuffer> records;
};

} // namespace norvo
