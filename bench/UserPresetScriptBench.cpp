/*
 * Two pairs of benchmarks on user presets. The first writes values to a custom automation slot
 * that a script defined, with and without a script function attached, through one shared routine
 * in which only the slot index differs. The second builds a preset tree in memory and either
 * converts it to a script object and back or merely copies it. In both pairs the second benchmark
 * is the baseline to subtract from the first.
 */
#include "bench/InterfaceHost.h"
#include "engine/resources/ResourceHost.h"
#include "engine/resources/UserPresetHandler.h"
#include "scripting/api/UserPresetPreprocessor.h"

#include <benchmark/benchmark.h>

namespace
{
/** An instance whose user presets its script objects reach. */
struct PresetController : public norvo::test::SynthTestController,
                          public norvo::ResourceHost
{
    // Null tells callers that there is no project folder behind this instance; the presets here
    // live in memory.
    norvo::FileHandlerBase* getProjectFileHandler() override { return nullptr; }
    norvo::UserPresetHandler* getUserPresetHandler() override { return &presets; }

    // Initialised from the inherited chain, which works because base classes are constructed
    // before members.
    norvo::UserPresetHandler presets { *this, *chain, "1.0.0" };
};

// Slot 0 has a synchronous inline function attached, slot 1 none.
const char* const slotScript = "Content.makeFrontInterface(600, 50);\n"
                               "const var uph = Engine.createUserPresetHandler();\n"
                               "uph.setUseCustomUserPresetModel(function(o) {}, function(n) { return {}; }, false);\n"
                               "uph.setCustomAutomation([ { \"ID\": \"Called\" }, { \"ID\": \"Plain\" } ]);\n"
                               "reg last = 0.0;\n"
                               "inline function onSlot(index, value) { last = value; }\n"
                               "uph.attachAutomationCallback(\"Called\", onSlot, SyncNotification);\n";

// The index follows the order of the setCustomAutomation list in the script: 0 is "Called", 1 is
// "Plain".
void runSlot (benchmark::State& state, int slotIndex)
{
    // Declared before the host so that JUCE's message system is up before the host is built and
    // goes down after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    brindle::bench::BasicInterfaceHost<PresetController> host (slotScript);
    auto slot = host.mc.presets.getCustomAutomationData (slotIndex);

    if (! host.ok || slot == nullptr)
    {
        state.SkipWithError ("the slot script did not compile");
        return;
    }

    float v = 0.0f;

    // The value climbs in steps of 0.01 and falls back to 0 once it has reached 1, so consecutive
    // writes always differ and none repeats the value already set.
    for (auto _ : state)
        slot->setValue (v = (v >= 1.0f ? 0.0f : v + 0.01f), norvo::dispatch::DispatchType::sendNotificationSync);
}

// The audio thread's slot write with the script's synchronous function against the same write
// on a slot that has none.
void BM_SlotValueWithSyncScriptCallback (benchmark::State& state) { runSlot (state, 0); }
void BM_SlotValueWithoutCallback (benchmark::State& state) { runSlot (state, 1); }
BENCHMARK (BM_SlotValueWithSyncScriptCallback);
BENCHMARK (BM_SlotValueWithoutCallback);

// 200 saved controls of every kind the preprocessing unpacks.
juce::ValueTree makePreset()
{
    juce::ValueTree preset ("Preset", { { "Version", "1.0.0" } });
    juce::ValueTree content ("Content", { { "Processor", "Interface" } });
    const float table[6] = { 0.0f, 0.25f, 0.5f, 1.0f, 0.75f, 0.5f };
    float pack[16];

    for (int i = 0; i < 16; ++i)
        pack[i] = (float) i / 16.0f;

    // Raw float bytes: 24 for the six table values and 64 for the sixteen slider values. sizeof
    // gives the full size only because both are arrays in this scope, not pointers.
    juce::MemoryBlock tableData (table, sizeof (table)), packData (pack, sizeof (pack));

    for (int i = 0; i < 200; ++i)
    {
        juce::ValueTree c ("Control", { { "id", "Control" + juce::String (i) } });

        // The remainder spreads the kinds evenly, 50 controls of each; the sliders take the values
        // 0, 0.04 and so on up to 1.96.
        switch (i % 4)
        {
            case 0: c.setProperty ("type", "ScriptSlider", nullptr).setProperty ("value", i * 0.01, nullptr); break;
            case 1: c.setProperty ("type", "ScriptTable", nullptr).setProperty ("value", 0, nullptr).setProperty ("data", tableData.toBase64Encoding(), nullptr); break;
            case 2: c.setProperty ("type", "ScriptSliderPack", nullptr).setProperty ("value", 0, nullptr).setProperty ("data", packData.toBase64Encoding(), nullptr); break;
            default: c.setProperty ("type", "ScriptPanel", nullptr).setProperty ("value", "JSON{\"a\": [1, 2, 3], \"b\": \"text\"}", nullptr); break;
        }

        content.appendChild (c, nullptr);
    }

    preset.appendChild (content, nullptr);
    preset.appendChild (juce::ValueTree ("Modules"), nullptr);
    preset.appendChild (juce::ValueTree ("MidiAutomation"), nullptr);
    preset.appendChild (juce::ValueTree ("MPEData"), nullptr);
    return preset;
}

// The preset's way through a pre-load function that changes nothing, against a plain copy.
void BM_PreprocessingOf200Controls (benchmark::State& state)
{
    // Built once outside the loop, so building the tree is not part of the measured time.
    const auto preset = makePreset();

    for (auto _ : state)
    {
        const auto object = norvo::UserPresetPreprocessor::createPresetObject (preset, true);
        // The unchanged object is applied to the preset it came from, which covers both directions
        // of the conversion.
        benchmark::DoNotOptimize (norvo::UserPresetPreprocessor::applyPresetObject (preset, object, true));
    }
}
BENCHMARK (BM_PreprocessingOf200Controls);

void BM_PlainCopyOf200Controls (benchmark::State& state)
{
    const auto preset = makePreset();

    for (auto _ : state)
        benchmark::DoNotOptimize (preset.createCopy());
}
BENCHMARK (BM_PlainCopyOf200Controls);
} // namespace
