#pragma once

#include "engine/modules/effects/fx/GainEffect.h"

#include <functional>
#include <utility>

namespace norvo::test
{
/** A gain whose attribute names, when first read, run the hook: the moment a test's builder
    deletes it on another thread. */
class GainNamedWhileDeleted : public GainEffect
{
public:
    using GainEffect::GainEffect;

    juce::Identifier getIdentifierForParameterIndex (int index) const override
    {
        if (auto f = std::exchange (hook, nullptr))
            f();

        return GainEffect::getIdentifierForParameterIndex (index);
    }

    mutable std::function<void()> hook;
};
} // namespace norvo::test
