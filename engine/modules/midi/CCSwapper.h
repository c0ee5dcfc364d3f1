#pragma once

#include "engine/modules/midi/HardcodedScriptProcessor.h"

namespace norvo
{

/** Swaps two controller numbers; pitch bend counts as 128 and aftertouch as 129. */
class CCSwapper : public HardcodedScriptProcessor
{
public:
    using HardcodedScriptProcessor::HardcodedScriptProcessor;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "CC Swapper"; }
    juce::String getDescription() const override { return "Swaps two control change numbers."; }

    void onInit() override;
    void onController() override;

private:
    static int controllerNumberOf (float knobValue, int fallback) noexcept;

    int firstKnob = -1;
    int secondKnob = -1;
};

} // namespace norvo
