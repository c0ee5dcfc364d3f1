#pragma once

#include "engine/core/controller/MainController.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "scripting/api/ValueSource.h"

namespace norvo
{
/** The source of a control change that arrives as a plain module attribute, which names none: a
    learned controller's while MIDI learn holds the instance's host-forwarding flag cleared on
    this thread, a script's otherwise. Any thread, the audio thread too. */
inline ValueSource getAttributeValueSource (const MainController* mc) noexcept
{
    const auto* learn = mc != nullptr ? dynamic_cast<const MidiControllerAutomationHandler*> (mc->getMidiAutomationHandler()) : nullptr;
    return learn != nullptr && ! learn->isForwardingToHost() ? ValueSource::MidiLearn : ValueSource::Script;
}
} // namespace norvo
