#pragma once

#include "norvoscript/dsp/StaticDspFactory.h"

namespace norvo
{
/** The factory "core": the twelve modules compiled into the plug-in. */
class NorvoCoreDspFactory : public StaticDspFactory
{
public:
    juce::Identifier getId() const override;
    void registerModules() override;
};
} // namespace norvo
