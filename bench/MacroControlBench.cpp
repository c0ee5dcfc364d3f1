/*
 * Times two ways of turning one control value into Width changes on several gain effects, a macro
 * slot and a table of learned controller entries, each beside a loop that maps and sets the
 * attribute by hand. Every benchmark builds its own controller, fills the master chain through
 * addEffects and then steps a value through 0 to 127, so that successive iterations carry
 * different values. All four build their mapping from the limits 20 and 20000 and a skew of 0.3,
 * and these numbers have to stay equal for a pair to be comparable. Items are counted as
 * iterations times effects, so the rates read as cost per connection.
 */
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/tests/SynthTestSupport.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ProcessorKeys.h"

#include <benchmark/benchmark.h>

namespace
{
using norvo::GainEffect;
constexpr int width = GainEffect::Width;

// n test effects in the master chain, "Gain0" to "Gain<n-1>".
std::vector<norvo::Processor*> addEffects (norvo::test::SynthTestController& mc, int n)
{
    std::vector<norvo::Processor*> effects;

    for (int i = 0; i < n; ++i)
    {
        auto* fx = new GainEffect (&mc, "Gain" + juce::String (i));
        // Nothing here deletes the effect after this handover. The vector keeps plain pointers
        // beside it, so they are good only as long as the controller that the caller passed in.
        mc.chain->getEffectChain().getHandler()->add (fx, nullptr);
        effects.push_back (fx);
    }

    return effects;
}

// One macro slot driving n attributes: mapped through each connection's skewed range, written
// and announced at once, as a slot write does on the audio thread.
void BM_MacroSlotWrite (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    const auto effects = addEffects (mc, (int) state.range (0));
    auto& slot = *mc.chain->getMacroControlData (0);

    for (auto* fx : effects)
        slot.addParameter (fx, width, "Width", {}, norvo::RangeMapping::makeRange (20.0, 20000.0, 0.0, 0.3), false,
                           juce::dontSendNotification);

    float v = 0.0f;

    // The first value written is 1; after 127 comes 0, so no two writes in a row carry the same
    // value.
    for (auto _ : state)
        slot.setValue (v = (v >= 127.0f ? 0.0f : v + 1.0f));

    state.SetItemsProcessed (state.iterations() * state.range (0));
}
BENCHMARK (BM_MacroSlotWrite)->Arg (1)->Arg (8)->Arg (64);

// The baseline: the same mapping, write and announcement made directly.
void BM_MacroSlotWriteDirect (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    const auto effects = addEffects (mc, (int) state.range (0));
    const auto range = norvo::RangeMapping::makeRange (20.0, 20000.0, 0.0, 0.3);
    float v = 0.0f;

    for (auto _ : state)
    {
        v = v >= 127.0f ? 0.0f : v + 1.0f;

        for (auto* fx : effects)
        {
            // Dividing by 127 brings the controller value onto 0..1, with 0 giving 0.0 and 127
            // giving 1.0, which is the input convertFrom0to1 expects.
            fx->setInternalAttribute (width, (float) range.convertFrom0to1 ((double) (v / 127.0f)));
            fx->sendAttributeChangeMessage (width, norvo::dispatch::DispatchType::sendNotificationSync);
        }
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
}
BENCHMARK (BM_MacroSlotWriteDirect)->Arg (1)->Arg (8)->Arg (64);

// One controller event through 16 learned entries on its number.
void BM_LearnedController (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    const auto effects = addEffects (mc, 16);
    namespace k = norvo::ControlKeys;
    // The table gets one child per effect, all on controller number 1, so that the single event
    // sent in the loop matches all 16 entries.
    juce::ValueTree learnTable (norvo::UserPresetKeys::MidiAutomation);

    for (auto* fx : effects)
    {
        juce::ValueTree c (k::Controller);
        c.setProperty (k::Controller, 1, nullptr);
        c.setProperty (norvo::ProcessorKeys::Processor, fx->getId(), nullptr);
        c.setProperty (k::Attribute, "Width", nullptr);
        c.setProperty (k::Start, 20.0, nullptr);
        c.setProperty (k::End, 20000.0, nullptr);
        c.setProperty (k::Skew, 0.3, nullptr);
        learnTable.appendChild (c, nullptr);
    }

    auto& learn = mc.getAutomation();
    learn.restoreFromValueTree (learnTable);
    int value = 0;

    for (auto _ : state)
    {
        // The mask wraps the value without a branch: 127 + 1 = 128, and 128 & 127 = 0.
        value = (value + 1) & 127;
        benchmark::DoNotOptimize (learn.applyControllerEvent (norvo::NorvoEvent (norvo::NorvoEvent::Type::Controller, 1, (juce::uint8) value)));
    }

    // The 16 is the number of effects made above and has to change with it.
    state.SetItemsProcessed (state.iterations() * 16);
}
BENCHMARK (BM_LearnedController);

// The baseline: the same mapping and attribute changes made directly.
void BM_LearnedControllerDirect (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    const auto effects = addEffects (mc, 16);
    const auto range = norvo::RangeMapping::makeRange (20.0, 20000.0, 0.0, 0.3);
    int value = 0;

    for (auto _ : state)
    {
        // The value stays an int here; the division by 127.0 below is done in double, so 64 gives
        // about 0.504 and not 0.
        value = (value + 1) & 127;

        for (auto* fx : effects)
            fx->setAttribute (width, (float) range.convertFrom0to1 (value / 127.0), juce::sendNotificationAsync);
    }

    state.SetItemsProcessed (state.iterations() * 16);
}
BENCHMARK (BM_LearnedControllerDirect);
} // namespace
