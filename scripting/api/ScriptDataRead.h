#pragma once

#include "engine/data/DataObjectsRead.h"

namespace norvo
{
/** A script's read of a module's data objects, on any thread. A link swaps the module's lists
    under the script lock and the audio lock: a thread that holds the script lock reads them
    without the audio lock, whose hold as a block starts would make the audio thread skip that
    block; any other (a background task's run; a realtime callback, inside its block, which
    holds that lock already) reads under the audio lock, so the counts and objects it reads are
    whole and an object it counts outlives the link. The caller keeps the module whole (a held
    module or a job on it) for as long as this lives. */
class ScriptDataRead : public DataObjectsRead
{
public:
    ScriptDataRead (ProcessorWithExternalData* dataHolder, Processor* module);

    /** The module's data holder, or null. */
    explicit ScriptDataRead (Processor* module);
};
} // namespace norvo
