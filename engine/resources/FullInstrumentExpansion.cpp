#include "engine/resources/FullInstrumentExpansion.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/resources/ExpansionKeys.h"

namespace norvo
{
namespace
{
// The root of a whole-instrument snippet.
const juce::Identifier extendedSnippet { "extended_snippet" };
} // namespace

bool FullInstrumentExpansion::isExpansionTypeFull()
{
    return ExpansionKeys::projectExpansionType == ExpansionKeys::fullType;
}

Expansion* FullInstrumentExpansion::getCurrentFullExpansion (const ExpansionHandler& handler)
{
    return isExpansionTypeFull() ? handler.getCurrentExpansion() : nullptr;
}

FullInstrumentExpansion::DefaultHandler::DefaultHandler (MainController& c, ExpansionHandler& h, ResourceHost& r,
                                                         juce::ValueTree state)
    : mc (c), handler (h), host (r), defaultState (std::move (state))
{
    handler.addListener (this);
}

FullInstrumentExpansion::DefaultHandler::~DefaultHandler()
{
    reach.clear();
    handler.removeListener (this);
}

void FullInstrumentExpansion::DefaultHandler::expansionPackLoaded (Expansion* e)
{
    if (e != nullptr)
    {
        restored = false;
        return;
    }

    if (restored.exchange (true))
        return;

    const auto state = defaultState.createCopy();

    // The job may wait for the audio to stop while the handler goes: it reaches the handler only
    // through its locked target, and loads through the controller, whose queue holds the job.
    mc.getKillStateHandler().deferToThread (
        mc.getMainSynthChain(),
        [target = reach.getHandle(), &controller = mc, state] (Processor*) {
            bool load = false;

            if (target.call ([&] (DefaultHandler& h) { load = h.shouldLoad (state); }) && load)
                controller.loadPresetInternal (state);

            return SafeFunctionCall::Status::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

// On the sample-loading thread.
bool FullInstrumentExpansion::DefaultHandler::shouldLoad (const juce::ValueTree& state)
{
    if (! state.isValid())
    {
        // The window belongs to the message thread, not to the loading thread that found out.
        mc.dispatchOnMessageThread (this, [] (Dispatchable* d) {
            static_cast<DefaultHandler*> (d)->host.showMessageWindow ("No valid container", "This preset is not a container file", 3);
            return Dispatchable::Status::Done;
        });
        return false;
    }

    return state.hasType (extendedSnippet) || (state.hasType (ProcessorKeys::Processor) && state[ProcessorKeys::Type].toString() == SynthTypeIds::SynthChain.toString());
}
} // namespace norvo
