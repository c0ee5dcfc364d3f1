#include "scripting/api/ScriptCableTargets.h"

#include "engine/core/processors/Processor.h"
#include "engine/modules/synths/MacroControlBroadcaster.h"

#include <cmath>

namespace norvo
{
using Manager = patchgraph::routing::GlobalRoutingManager;

MacroCableTarget::MacroCableTarget (Processor* mainChain, int index, bool filter)
    : filterRepetitions (filter), macroIndex (index), macros (dynamic_cast<MacroControlBroadcaster*> (mainChain))
{
    chain.set (mainChain);
}

// Any thread, the audio thread too.
void MacroCableTarget::sendValue (double value)
{
    const ModuleAudioLink::Use use (chain);

    if (use.getModule() == nullptr || macros == nullptr)
        return;

    auto* slot = macros->getMacroControlData (macroIndex);

    if (slot == nullptr)
        return;

    const auto m = value < 0.0 ? 0.0f : (value > 1.0 ? 127.0f : (float) value * 127.0f);

    if (filterRepetitions && m == lastValue)
        return;

    lastValue = m;
    slot->setValue (m);
}

namespace
{
juce::String parameterDisplayId (Processor* p, int index)
{
    if (p == nullptr)
        return {};

    const auto name = juce::isPositiveAndBelow (index, p->getNumParameters()) ? p->getIdentifierForParameterIndex (index).toString() : juce::String();
    return p->getId() + "::" + name;
}

// Blocks of the module in that time, ties to even; 0 while the module has no block length.
int smoothingSteps (const Processor* p, double timeMs)
{
    const auto blocksPerSecond = p->getLargestBlockSize() > 0 ? p->getSampleRate() / (double) p->getLargestBlockSize() : 0.0;

    if (! (blocksPerSecond > 0.0) || ! std::isfinite (timeMs) || timeMs <= 0.0)
        return 0;

    return (int) std::nearbyint (timeMs / (1000.0 / blocksPerSecond));
}
} // namespace

ProcessorParameterTarget::ProcessorParameterTarget (Processor* p, int index, const patchgraph::ParameterRange& r, double smoothingTimeMs)
    : parameterIndex (index), range (r), displayId (parameterDisplayId (p, index))
{
    numSteps = p != nullptr ? smoothingSteps (p, smoothingTimeMs) : 0;
    stepFactor = numSteps >= 1 ? 1.0 / (double) numSteps : 0.0;
    link.set (p);
}

// Any thread, the audio thread too.
void ProcessorParameterTarget::sendValue (double value)
{
    const ModuleAudioLink::Use use (link);
    auto* p = use.getModule();

    if (p == nullptr)
        return;

    double v = value;

    if (numSteps == 0)
    {
        current = value;
    }
    else
    {
        // One step of the remaining distance per received value (cable nodes send once per
        // block), and the module follows one value behind.
        v = current;
        current += (value - current) * stepFactor;
    }

    const auto clamped = (double) juce::jlimit (0.0f, 1.0f, (float) v);
    p->setInternalAttribute (parameterIndex, (float) Manager::convertToOSC (range, false, clamped));
    p->sendAttributeChangeMessage (parameterIndex, dispatch::DispatchType::sendNotificationAsync);
}
} // namespace norvo
