#pragma once

#include "engine/core/controller/LockHelpers.h"
#include "engine/data/DataObjectsRead.h"

#include <optional>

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

/** Taken before a script's read that may make the object it asks for, or its store, in a holder
    that makes its objects when first asked (a script module's slots, a network effect's): off an
    audio thread it holds the script lock of the module's instance, so the lists change under that
    lock, as a link's do, and the reads under it, which skip the audio lock, never meet the change.
    A holder that makes nothing takes no lock. */
class ScriptDataMake
{
public:
    ScriptDataMake (ProcessorWithExternalData* dataHolder, Processor* module);

private:
    std::optional<LockHelpers::SafeLock> scriptLock;

    JUCE_DECLARE_NON_COPYABLE (ScriptDataMake)
};
} // namespace norvo
