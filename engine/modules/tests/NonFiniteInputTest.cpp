#include "engine/modules/effects/fx/ChorusEffect.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/modules/effects/fx/DynamicsEffect.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/effects/fx/PhaseFX.h"
#include "engine/modules/effects/fx/SaturatorEffect.h"
#include "engine/modules/effects/fx/ShapeFX.h"
#include "engine/modules/effects/fx/SimpleReverbEffect.h"
#include "engine/modules/tests/MasterFxFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace norvo;
using namespace norvo::test;

namespace
{
// An effect with state (lines, filters, envelopes) that a non-finite sample from a module
// before it could leave broken for good.
struct StatefulEffect
{
    std::string name;
    std::function<MasterEffectProcessor*(SynthTestController&)> create;
    std::vector<std::pair<int, float>> settings;
};

std::vector<StatefulEffect> statefulEffects()
{
    return {
        { "Chorus", [] (SynthTestController& mc) { return new ChorusEffect (&mc, "fx"); }, { { ChorusEffect::Feedback, 0.9f } } },
        { "PhaseFX", [] (SynthTestController& mc) { return new PhaseFX (&mc, "fx"); }, { { PhaseFX::Feedback, 0.8f }, { PhaseFX::Mix, 1.0f } } },
        { "SimpleReverb", [] (SynthTestController& mc) { return new SimpleReverbEffect (&mc, "fx"); }, {} },
        { "Saturator", [] (SynthTestController& mc) { return new SaturatorEffect (&mc, "fx"); }, { { SaturatorEffect::Saturation, 0.5f } } },
        { "CurveEq",
          [] (SynthTestController& mc) {
              auto* eq = new CurveEq (&mc, "fx");
              eq->addFilterBand (1000.0, 4.0);
              return eq;
          },
          {} },
        { "ShapeFX", [] (SynthTestController& mc) { return new ShapeFX (&mc, "fx"); }, {} },
        { "ShapeFX oversampled",
          [] (SynthTestController& mc) { return new ShapeFX (&mc, "fx"); },
          { { ShapeFX::Mode, 3.0f }, { ShapeFX::Oversampling, 4.0f }, { ShapeFX::Drive, 12.0f }, { ShapeFX::Reduce, 4.0f } } },
        { "SimpleGain",
          [] (SynthTestController& mc) { return new norvo::GainEffect (&mc, "fx"); },
          { { norvo::GainEffect::Delay, 20.0f }, { norvo::GainEffect::Width, 150.0f }, { norvo::GainEffect::Balance, 30.0f } } },
        { "Dynamics",
          [] (SynthTestController& mc) { return new DynamicsEffect (&mc, "fx"); },
          { { DynamicsEffect::GateEnabled, 1.0f },
            { DynamicsEffect::GateThreshold, -60.0f },
            { DynamicsEffect::CompressorEnabled, 1.0f },
            { DynamicsEffect::CompressorThreshold, -12.0f },
            { DynamicsEffect::CompressorRatio, 4.0f },
            { DynamicsEffect::LimiterEnabled, 1.0f },
            { DynamicsEffect::LimiterThreshold, -1.5f } } },
    };
}

class NonFiniteInputTest : public MasterFxFixture
{
protected:
    MasterEffectProcessor* addEffect (const StatefulEffect& e)
    {
        auto* effect = add (e.create (mc));
        mc.prepareToPlay (rate, block);

        for (const auto& [index, value] : e.settings)
            effect->setAttribute (index, value, juce::dontSendNotification);

        return effect;
    }

    void renderNoise (int numBlocks, int seed)
    {
        for (int k = 0; k < numBlocks; ++k)
        {
            auto b = noiseBlock (seed + 2 * k);
            process (b);
        }
    }

    // Noise with a NaN and an infinity in it, as a broken module before this one gives.
    void renderPoisonedBlock()
    {
        auto b = noiseBlock (77);
        b.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
        b.setSample (1, 200, std::numeric_limits<float>::infinity());
        b.setSample (0, 300, -std::numeric_limits<float>::infinity());
        process (b);
    }

    // Each effect in turn: noise, the broken block, then what the host does next; the noise block
    // after that comes out finite.
    void expectEachEffectFiniteAfter (const std::function<void()>& next)
    {
        for (const auto& e : statefulEffects())
        {
            SCOPED_TRACE (e.name);
            auto* effect = addEffect (e);
            renderNoise (8, 1);
            ASSERT_EQ (countNonFiniteInTheNextBlock(), 0) << "control: finite input gives finite output";

            renderPoisonedBlock();
            next();
            EXPECT_EQ (countNonFiniteInTheNextBlock(), 0);
            fx().getHandler()->remove (effect);
        }
    }

    // The number of samples of a noise block that come out NaN or infinite.
    int countNonFiniteInTheNextBlock()
    {
        auto b = noiseBlock (999);
        process (b);
        int count = 0;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                count += std::isfinite (b.getSample (c, i)) ? 0 : 1;

        return count;
    }
};
} // namespace

// Four seconds of finite input after the broken block: what each effect still holds of it has
// died away, and the output is finite again.
TEST_F (NonFiniteInputTest, AnEffectRecoversFromANonFiniteSampleOnceTheInputIsFiniteAgain)
{
    expectEachEffectFiniteAfter ([this] { renderNoise (375, 3); });
}

// A host that prepares again (a stop, a new rate) gets a clean effect at once.
TEST_F (NonFiniteInputTest, AnEffectPreparedAfterANonFiniteSampleRendersFiniteOutput)
{
    expectEachEffectFiniteAfter ([this] { mc.prepareToPlay (rate, block); });
}
