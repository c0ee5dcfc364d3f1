#pragma once

#include "engine/modules/synths/ChildSynthList.h"

namespace norvo
{

/** A sound generator that holds child generators in a chain of its own and sends their summed
    output through its own gain, balance and effects. Its members may carry only polyphonic
    effects, and each knows the group as its synth group.
*/
class ModulatorSynthGroup : public ModulatorSynth,
                            public Chain
{
public:
    /** Attribute 7, the unison voices per note; indexes 4 to 6 are left free. */
    static constexpr int UnisonoVoiceAmount = 7;
    static constexpr int maxUnisonoVoices = 16;

    ModulatorSynthGroup (ProcessorModelHost* mc, const juce::String& id, int numVoices);
    ~ModulatorSynthGroup() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Synth Group"; }

    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return getNumInternalChains() + handler.getNumProcessors(); }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;

    /** The events, then the members into the group's own buffer, then its effects. Audio thread. */
    void renderNextBlock (juce::AudioSampleBuffer& output, NorvoEventBuffer& events) override;

    void killAllVoices() override;
    int getNumActiveVoices() const override;

    int getUnisonoVoiceAmount() const noexcept { return unisonoVoices.load(); }

private:
    class GroupHandler : public ChildSynthList
    {
    public:
        explicit GroupHandler (ModulatorSynthGroup& g) : ChildSynthList (g, g), group (g) {}

    protected:
        void processorInserted (Processor* p) override;
        void processorRemoved (Processor* p) override;

    private:
        ModulatorSynthGroup& group;
    };

    GroupHandler handler;
    std::atomic<int> unisonoVoices { 1 };
};

} // namespace norvo
