/*
 * Pins how the decay curve maps to the target ratio, and which stages a voice skips when its
 * settings leave them nothing to do. A Settings feeds a Voice, which configures an envelope,
 * readies one state on it and starts that state in the attack. Ticking then advances it sample by
 * sample, and each case judges the final state, the value and the stages seen on the way.
 */
#include "engine/dsp/AhdsrBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace patchgraph::envelope::pimpl
{
namespace
{
struct Settings
{
    // The cases name only the fields they change; designated initialisers must follow this
    // declaration order.
    float attackMs = 20.0f, attackDb = 0.0f, holdMs = 10.0f, decayMs = 50.0f, sustainDb = -6.0f;
    float attackModulation = 1.0f;
};

// A voice started on an envelope of these settings at 48 kHz; run() ticks it and collects the
// states it passes through.
struct Voice
{
    explicit Voice (const Settings& s)
    {
        envelope.setSampleRate (48000.0);
        envelope.setAttackTime (s.attackMs);
        envelope.setAttackLevel (s.attackDb);
        envelope.setHoldTime (s.holdMs);
        envelope.setDecayTime (s.decayMs);
        envelope.setSustainLevel (s.sustainDb);
        state.modValues[ahdsr_base::AttackTimeValue] = s.attackModulation;
        // The level is a linear gain, so the default 0 dB is the exact 1.0f that a case compares
        // the value with.
        state.attackLevel = envelope.getAttackLevelGain();
        state.updateAttack (envelope.getAttackTime());
        state.updateDecay (envelope.getDecayTime());
        state.updateRelease (envelope.getReleaseTime());
        state.state = ahdsr_base::Attack;
    }

    void run (int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            state.tick();
            // Recorded after the tick, so a stage entered and left within a single tick does not
            // appear here, nor does the starting attack unless a tick ends in it.
            seen.insert (state.state);
        }
    }

    ahdsr_base envelope;
    // Built from the envelope, which therefore has to be declared, and so constructed, before it.
    ahdsr_base::state_base state { envelope };
    std::set<int> seen;
};
} // namespace

TEST (AhdsrBaseTest, TheDecayCurveSetsTheTargetRatioWithinItsRange)
{
    ahdsr_base e;

    // Curves are clamped to 0..1 first: 2 becomes 1 and gives 1e-4, 0.5 gives half of that, and
    // both 0 and -1 end at 1e-7, so the ratio stays above zero.
    for (const auto& [curve, clamped, ratio] : { std::tuple { 2.0f, 1.0f, 1.0e-4f }, std::tuple { 0.0f, 0.0f, 1.0e-7f },
                                                 std::tuple { 0.5f, 0.5f, 0.5e-4f }, std::tuple { -1.0f, 0.0f, 1.0e-7f } })
    {
        e.updateDecayCoefficients (curve);
        EXPECT_EQ (e.getDecayCurve(), clamped) << curve;
        EXPECT_FLOAT_EQ (e.getTargetRatio(), ratio) << curve;
    }
}

TEST (AhdsrBaseTest, StagesAreSkippedWhereTheirSettingsLeaveNothingToDo)
{
    using S = ahdsr_base;

    const struct
    {
        const char* name;
        Settings settings;
        // At 48 kHz, 48000 samples are one second, against 80 ms of attack, hold and decay in the
        // defaults; 1 or 2 samples pin what happens at once.
        int numSamples;
        std::function<bool (const Voice&)> holds;
    } cases[] = {
        { "an attack modulated to 0 reaches the attack level on the next sample",
          { .attackModulation = 0.0f },
          1,
          [] (const Voice& v) { return v.state.value == 1.0f && v.state.state == S::Hold; } },
        { "a sustain of 0 ends the voice from the decay without a sustain",
          { .sustainDb = -100.0f },
          48000,
          [] (const Voice& v) { return v.state.state == S::Idle && ! v.state.active && v.seen.count (S::Sustain) == 0; } },
        { "a sustain at the attack level ends the attack there and skips hold and decay",
          { .attackDb = -6.0f, .sustainDb = -6.0f },
          48000,
          [] (const Voice& v) {
              // The comparison is exact: the value has to land on the sustain gain, not just come
              // near it.
              return v.state.state == S::Sustain && v.state.value == v.envelope.getSustainGain() && v.seen.count (S::Hold) == 0
                     && v.seen.count (S::Decay) == 0;
          } },
        { "an instant attack to a sustain above its level skips hold and decay too",
          { .attackMs = 0.5f, .attackDb = -6.0f, .sustainDb = 0.0f },
          2,
          [] (const Voice& v) { return v.state.state == S::Sustain && v.state.value == 1.0f && v.seen.count (S::Hold) == 0; } },
        { "no attack and no hold: attack, hold and the first decay step in one sample",
          { .attackMs = 0.0f, .holdMs = 0.0f },
          1,
          [] (const Voice& v) { return v.state.state == S::Decay && v.state.value < 1.0f && v.state.value > 0.5f; } },
    };

    for (const auto& c : cases)
    {
        Voice v (c.settings);
        v.run (c.numSamples);
        EXPECT_TRUE (c.holds (v)) << c.name;
    }
}
} // namespace patchgraph::envelope::pimpl
