#pragma once

#include "engine/core/processors/ModuleAudioLink.h"
#include "patchgraph/core/ParameterRange.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"

namespace norvo
{
class MacroControlBroadcaster;
class Processor;

/** Drives one macro slot of the main chain from a cable: the cable's 0..1 becomes 0..127. Owned
    by the cable while attached. sendValue() runs on the sending thread, the audio thread too:
    it allocates nothing and takes only the macro slot's read lock. */
class MacroCableTarget : public patchgraph::routing::GlobalRoutingManager::CableTargetBase
{
public:
    MacroCableTarget (Processor* mainChain, int macroIndex, bool filterRepetitions);

    void sendValue (double value) override;
    juce::String getDisplayId() const override { return "Macro " + juce::String (macroIndex + 1); }

    int getMacroIndex() const noexcept { return macroIndex; }

private:
    const bool filterRepetitions;
    const int macroIndex;
    float lastValue = -1.0f;
    // What sendValue uses: the chain's end waits for a send under way, and a send never waits.
    ModuleAudioLink chain;
    MacroControlBroadcaster* macros = nullptr;
};

/** Drives one attribute of a module from a cable, mapped onto a range and, with a smoothing time,
    gliding one step per received value. Owned by the cable while attached. sendValue() runs on
    the sending thread, the audio thread too: it allocates nothing and takes no lock. */
class ProcessorParameterTarget : public patchgraph::routing::GlobalRoutingManager::CableTargetBase
{
public:
    ProcessorParameterTarget (Processor* module, int parameterIndex, const patchgraph::ParameterRange& range, double smoothingTimeMs);

    void sendValue (double value) override;
    juce::String getDisplayId() const override { return displayId; }

    /** Any thread: false for a module that is gone or going. */
    bool drives (const Processor* p, int index) const noexcept { return link.getLinked() == p && (index == -1 || index == parameterIndex); }
    int getNumSmoothingSteps() const noexcept { return numSteps; }

private:
    const int parameterIndex;
    const patchgraph::ParameterRange range;
    // What sendValue uses: a deletion elsewhere waits for a send under way, and a send never waits.
    ModuleAudioLink link;
    const juce::String displayId;

    double current = 0.0, stepFactor = 0.0;
    int numSteps = 0;
};
} // namespace norvo
