#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/resources/CustomAutomationData.h"

#include <benchmark/benchmark.h>

namespace
{
using norvo::CustomAutomationData;
using norvo::GainEffect;

GainEffect* addGain (norvo::test::SynthTestController& mc, const juce::String& id)
{
    auto* fx = new GainEffect (&mc, id);
    mc.chain->getEffectChain().getHandler()->add (fx, nullptr);
    return fx;
}

// A cable that keeps its value and passes it to its other targets, as a global cable does.
struct BenchCable : public norvo::GlobalCableSlot
{
    int getRuntimeHash() const override { return 1; }
    void attachTarget (norvo::GlobalCableTarget* t) override { targets.addIfNotAlreadyThere (t); }
    void detachTarget (norvo::GlobalCableTarget* t) override { targets.removeAllInstancesOf (t); }

    void sendValueFrom (norvo::GlobalCableTarget* sender, double v) override
    {
        value = v;

        for (auto* t : targets)
            if (t != sender)
                t->sendValue (v);
    }

    double getValue() const override { return value; }
    juce::String getCableId() const override { return "Cable"; }

    juce::Array<norvo::GlobalCableTarget*> targets;
    double value = 0.0;
};

// A slot driving a module attribute, a second slot (which drives another attribute) and a
// global cable, as a host parameter write does on the audio thread. Listeners are told
// asynchronously.
void BM_CustomAutomationSlotWrite (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    auto* a = addGain (mc, "GainA");
    auto* b = addGain (mc, "GainB");

    auto& manager = mc.getCustomAutomationSourceManager();
    CustomAutomationData::Ptr meta = new CustomAutomationData (manager, 1, "Meta", { 0.0f, 1.0f });
    meta->addConnection (new CustomAutomationData::ProcessorConnection (b, GainEffect::Width));
    CustomAutomationData::Ptr slot = new CustomAutomationData (manager, 0, "Slot", { 0.0f, 1.0f, 0.01f });
    slot->addConnection (new CustomAutomationData::ProcessorConnection (a, GainEffect::Width));
    slot->addConnection (new CustomAutomationData::MetaConnection (meta));
    juce::ReferenceCountedObjectPtr<BenchCable> cable = new BenchCable();
    slot->addCableConnection (new norvo::CustomAutomationCableConnection (cable.get()));

    float v = 0.0f;

    for (auto _ : state)
        slot->setValue (v = (v >= 1.0f ? 0.0f : v + 0.01f), norvo::dispatch::DispatchType::sendNotificationAsync);
}
BENCHMARK (BM_CustomAutomationSlotWrite);

// The baseline: the two attribute writes made directly (the cable's store is not counted).
void BM_CustomAutomationDirect (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    auto* a = addGain (mc, "GainA");
    auto* b = addGain (mc, "GainB");
    float v = 0.0f;

    for (auto _ : state)
    {
        v = v >= 1.0f ? 0.0f : v + 0.01f;
        a->setAttribute (GainEffect::Width, v, juce::sendNotificationAsync);
        b->setAttribute (GainEffect::Width, v, juce::sendNotificationAsync);
    }
}
BENCHMARK (BM_CustomAutomationDirect);
} // namespace
