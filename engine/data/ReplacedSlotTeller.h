#pragma once

#include "engine/data/ComplexDataFactory.h"

namespace norvo
{
class MainController;

/** Tells what follows a holder's slot from the layers above (script data objects, interface
    components) that a store or an exchange of the holder's objects put another object there.
    The script-object library installs the function once, before scripts run; until then a tell
    does nothing.

    Off the audio thread and outside the audio lock, after the swap: the replaced object is still
    whole and the holder's module alive, as the caller holds both.
*/
struct ReplacedSlotTeller
{
    using Function = void (*) (ProcessorWithExternalData& holder, MainController* mc, ComplexDataType t, int index,
                               ComplexDataUIBase& replaced);

    static void install (Function f) noexcept;
    static void tell (ProcessorWithExternalData& holder, MainController* mc, ComplexDataType t, int index,
                      ComplexDataUIBase& replaced);
};
} // namespace norvo
