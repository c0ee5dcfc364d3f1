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

    mc.getKillStateHandler().deferToThread (
        mc.getMainSynthChain(),
        [this, state] (Processor*) {
            restoreDefaultState (state);
            return SafeFunctionCall::Status::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

// On the sample-loading thread.
void FullInstrumentExpansion::DefaultHandler::restoreDefaultState (const juce::ValueTree& state)
{
    if (! state.isValid())
    {
        // The window belongs to the message thread, not to the loading thread that found out.
        mc.dispatchOnMessageThread (this, [] (Dispatchable* d) {
            static_cast<DefaultHandler*> (d)->host.showMessageWindow ("No valid container", "This preset is not a container file", 3);
            return Dispatchable::Status::Done;
        });
        return;
    }

    if (state.hasType (extendedSnippet) || (state.hasType (ProcessorKeys::Processor) && state[ProcessorKeys::Type].toString() == SynthTypeIds::SynthChain.toString()))
        mc.loadPresetInternal (state);
}
} // namespace norvo
