#pragma once

#include "engine/core/controller/MainController.h"
#include "engine/core/controller/MidiAutomationHandlerBase.h"
#include "engine/modules/synths/MacroControlBroadcaster.h"
#include "scripting/api/ValueSource.h"

namespace norvo
{
/** The source of a control change that arrives as a plain module attribute, which names none: a
    learned controller's while MIDI learn holds the instance's host-forwarding flag cleared on
    this thread (a macro that a controller drives too), a macro's while a macro slot drives its
    connections on this thread, a script's otherwise. Any thread, the audio thread too. */
inline ValueSource getAttributeValueSource (const MainController* mc) noexcept
{
    const auto* learn = mc != nullptr ? mc->getMidiAutomationHandler() : nullptr;

    if (learn != nullptr && ! learn->isForwardingToHost())
        return ValueSource::MidiLearn;

    return MacroControlBroadcaster::isApplyingMacroOnThisThread() ? ValueSource::Macro : ValueSource::Script;
}
} // namespace norvo
