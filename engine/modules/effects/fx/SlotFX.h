#pragma once

#include "engine/core/processors/FactoryType.h"
#include "engine/modules/effects/HotswappableProcessor.h"
#include "engine/modules/effects/MasterEffectProcessor.h"

#include <memory>

namespace norvo
{
// Holds one master effect, exchangeable by type id while audio runs, and hands it everything
// the chain asks of the slot. An empty effect stands in while nothing is loaded.
class SlotFX : public MasterEffectProcessor, public HotswappableProcessor
{
public:
    // The types a slot may not hold: the polyphonic ones, the routing matrix and slots.
    class Constrainer : public FactoryType::Constrainer
    {
    public:
        bool allowType (const juce::Identifier& typeId) override;
        juce::String getDescription() const override { return "No poly FX"; }
    };

    SlotFX (ProcessorModelHost* mc, const juce::String& id);
    ~SlotFX() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Effect Slot"; }
    juce::String getDescription() const override { return "A placeholder for another effect that can be swapped dynamically."; }

    float getAttribute (int) const override { return -1.0f; }
    void setInternalAttribute (int, float) override {}

    using Processor::getChildProcessor;
    Processor* getChildProcessor (int) override { return wrappedEffect.get(); }
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 0; }

    void restoreFromValueTree (const juce::ValueTree& v) override;
    void prepareToPlay (double newSampleRate, int newBlockSize) override;

    void voicesKilled() override;
    bool hasTail() const override;
    bool isFadingOut() const override;
    void updateSoftBypass() override;
    void setSoftBypass (bool shouldBeBypassed, bool useRamp) override;

    // Audio thread.
    void handleNorvoEvent (const NorvoEvent& e) override;
    void startMonophonicVoice() override;
    void stopMonophonicVoice() override;
    void resetMonophonicVoice() override;
    void applyEffect (juce::AudioSampleBuffer&, int, int) override {}
    void renderWholeBuffer (juce::AudioSampleBuffer& buffer) override;

    bool setEffect (const juce::String& typeId, bool synchronously) override;
    bool swap (HotswappableProcessor* other) override;
    void clearEffect() override;
    juce::StringArray getModuleList() const override { return effectList; }
    Processor* getCurrentEffect() override { return wrappedEffect.get(); }
    const Processor* getCurrentEffect() const override { return wrappedEffect.get(); }
    juce::String getCurrentEffectId() const override;
    juce::var getParameterProperties() const override { return {}; }

private:
    // Readies a new effect for the slot: rate, parent and the slot's id in front of its own.
    void adopt (MasterEffectProcessor& effect);

    // Takes the held effect out under the engine locks; the asynchronous handler deletes it.
    void removeHeldEffect();
    void install (std::unique_ptr<MasterEffectProcessor> effect);
    bool heldEffectRenders() const noexcept;

    // Held by the threads that load, clear, swap or restore the effect, from the first look at
    // the held effect to the last store of its index. Never the audio thread's.
    juce::CriticalSection changeLock;

    int currentIndex = -1;
    juce::StringArray effectList;
    bool isClear = true;
    std::unique_ptr<MasterEffectProcessor> wrappedEffect;

    // The second side of a pair made of one bus channel, one block long.
    juce::AudioSampleBuffer pairCopy;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SlotFX)
};
} // namespace norvo
