/*
 * Restores master effects from value trees whose numbers are huge, infinite, NaN, missing or out
 * of range, and checks what the effects then hold and render. Two of the tests walk one shared
 * table of factories, so an effect added to that table is covered by both; the third picks single
 * attributes with known limits. Each round adds a new effect to the fixture's chain, restores it,
 * reads it back and removes it, which keeps the rounds apart.
 */
#include "engine/modules/effects/SendEffect.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "engine/modules/effects/fx/ChorusEffect.h"
#include "engine/modules/effects/fx/ConvolutionEffect.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/modules/effects/fx/DelayEffect.h"
#include "engine/modules/effects/fx/DynamicsEffect.h"
#include "engine/modules/effects/fx/FxKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/effects/fx/MidiMetronome.h"
#include "engine/modules/effects/fx/PhaseFX.h"
#include "engine/modules/effects/fx/SaturatorEffect.h"
#include "engine/modules/effects/fx/ShapeFX.h"
#include "engine/modules/effects/fx/SimpleReverbEffect.h"
#include "engine/modules/tests/MasterFxFixture.h"
#include "engine/modules/tests/TreeWithEveryAttribute.h"

#include <gtest/gtest.h>

#include <functional>

using namespace norvo;
using namespace norvo::test;

namespace
{
class RestoredAttributes : public MasterFxFixture
{
protected:
    using Factory = std::function<MasterEffectProcessor*(ProcessorModelHost*)>;

    // Hands out factories instead of effects, because each round needs its own instance, built
    // with the host of the running test. The name only labels failures. Each lambda returns its
    // own effect type, which std::function converts to the base pointer.
    static std::vector<std::pair<const char*, Factory>> allEffects()
    {
        return {
            { "Gain", [] (auto* mc) { return new norvo::GainEffect (mc, "fx"); } },
            { "Delay", [] (auto* mc) { return new DelayEffect (mc, "fx"); } },
            { "Chorus", [] (auto* mc) { return new ChorusEffect (mc, "fx"); } },
            { "Phaser", [] (auto* mc) { return new PhaseFX (mc, "fx"); } },
            { "Saturator", [] (auto* mc) { return new SaturatorEffect (mc, "fx"); } },
            { "Reverb", [] (auto* mc) { return new SimpleReverbEffect (mc, "fx"); } },
            { "Dynamics", [] (auto* mc) { return new DynamicsEffect (mc, "fx"); } },
            { "Convolution", [] (auto* mc) { return new ConvolutionEffect (mc, "fx"); } },
            { "Send", [] (auto* mc) { return new SendEffect (mc, "fx"); } },
            { "CurveEq", [] (auto* mc) { return new CurveEq (mc, "fx"); } },
            { "MidiMetronome", [] (auto* mc) { return new MidiMetronome (mc, "fx"); } },
            { "Analyser", [] (auto* mc) { return new AnalyserEffect (mc, "fx"); } },
            { "ShapeFX", [] (auto* mc) { return new ShapeFX (mc, "fx"); } },
        };
    }

    // Renders eight noise blocks in a row and stops at the first bad sample. Feedback and filter
    // states carry over from block to block, so a slow blow-up has time to show.
    bool rendersFinite()
    {
        for (int k = 0; k < 8; ++k)
        {
            auto b = noiseBlock (k);
            process (b);

            // A comparison with NaN is false, so the magnitude test alone would let NaN through;
            // isfinite catches it. The bound of 1e6 catches a signal that is still finite but
            // running away.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    if (! std::isfinite (b.getSample (c, i)) || std::abs (b.getSample (c, i)) > 1.0e6f)
                        return false;
        }

        return true;
    }
};
} // namespace

TEST_F (RestoredAttributes, EveryEffectRendersFiniteAudioWhateverItsTreeHolds)
{
    // Both signs are needed because they meet opposite ends of a range. NaN is a case of its own:
    // it is neither below a minimum nor above a maximum, so plain comparisons do not limit it.
    const double values[] = { 1e30, -1e30, std::nan (""), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity() };

    for (const auto& [name, create] : allEffects())
    {
        for (const auto value : values)
        {
            // A new effect for each value keeps a state spoiled by one value from reaching the
            // next.
            auto* effect = add (create (&mc));
            // Prepared before the restore, so the values arrive at an effect that is already set
            // up to play.
            mc.prepareToPlay (rate, block);
            effect->restoreFromValueTree (withEveryAttribute (*effect, value));

            EXPECT_TRUE (rendersFinite()) << name << " restored with every attribute at " << value;

            // Finite audio does not prove finite attributes, since an effect could limit a value
            // only where it renders; the stored values are checked separately.
            for (int i = 0; i < effect->getNumParameters(); ++i)
                EXPECT_TRUE (std::isfinite (effect->getAttribute (i))) << name << " attribute " << i;

            fx().getHandler()->remove (effect);
        }
    }
}

TEST_F (RestoredAttributes, KeysATreeLacksRestoreTheirDefaultsInEveryEffect)
{
    for (const auto& [name, create] : allEffects())
    {
        // The source only supplies a tree. The restore goes into a second instance, so nothing the
        // source holds can make the check pass.
        auto* source = add (create (&mc));
        auto tree = source->exportAsValueTree();

        // Only the attribute keys go; the rest of the export stays, so the tree still describes an
        // effect of this type.
        for (int i = 0; i < source->getNumParameters(); ++i)
            tree.removeProperty (source->getIdentifierForParameterIndex (i), nullptr);

        // The fresh effect is moved off its defaults first, so that only the restore brings it back.
        auto* effect = add (create (&mc));
        mc.prepareToPlay (rate, block);

        // Attributes without a spec, or with one that is not saved, are left alone here and in the
        // check below, as the tree is not expected to bring them back.
        for (int i = 0; i < effect->getNumParameters(); ++i)
            if (const auto* spec = effect->getAttributeSpec (i); spec != nullptr && spec->isSaved())
                effect->setAttribute (i, spec->defaultValue != spec->minimum ? spec->minimum : spec->maximum,
                                      juce::dontSendNotification);

        effect->restoreFromValueTree (tree);

        for (int i = 0; i < effect->getNumParameters(); ++i)
            if (const auto* spec = effect->getAttributeSpec (i); spec != nullptr && spec->isSaved())
            {
                EXPECT_NEAR (effect->getAttribute (i), effect->getDefaultValue (i), 1e-4f) << name << " attribute " << i;
            }

        fx().getHandler()->remove (effect);
        fx().getHandler()->remove (source);
    }
}

TEST_F (RestoredAttributes, ValuesOutsideTheRangeAreLimitedAndNaNTakesTheDefault)
{
    struct Case
    {
        std::function<MasterEffectProcessor*(ProcessorModelHost*)> create;
        int index;
        // A double, as the tree stores it, while the attribute is read back as a float.
        double stored;
        float expected;
    };

    // A value past an end lands on that end: 1e8 becomes 1000 for the attack and 24 for the gains,
    // and -1e9 becomes -100 for the balance. NaN has no nearest end, so the ratio takes its
    // default of 1.
    const Case cases[] = {
        { [] (auto* host) { return new DynamicsEffect (host, "fx"); }, DynamicsEffect::LimiterAttack, 1e8, 1000.0f },
        { [] (auto* host) { return new DynamicsEffect (host, "fx"); }, DynamicsEffect::CompressorRatio, std::nan (""), 1.0f },
        { [] (auto* host) { return new ConvolutionEffect (host, "fx"); }, ConvolutionEffect::DryGain, 1e8, 24.0f },
        { [] (auto* host) { return new ConvolutionEffect (host, "fx"); }, ConvolutionEffect::WetGain, 1e8, 24.0f },
        { [] (auto* host) { return new norvo::GainEffect (host, "fx"); }, norvo::GainEffect::Balance, -1e9, -100.0f },
    };

    for (const auto& c : cases)
    {
        auto* effect = add (c.create (&mc));
        auto tree = effect->exportAsValueTree();
        // Overwrites one key of a complete export, so the other attributes are restored from
        // ordinary values.
        tree.setProperty (effect->getIdentifierForParameterIndex (c.index), c.stored, nullptr);
        effect->restoreFromValueTree (tree);

        EXPECT_FLOAT_EQ (effect->getAttribute (c.index), c.expected) << effect->getType().toString() << " " << c.index;
        fx().getHandler()->remove (effect);
    }
}
