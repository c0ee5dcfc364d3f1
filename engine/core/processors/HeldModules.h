#pragma once

#include "engine/core/processors/ModuleJobGate.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo
{
class Processor;

/** The first module with the id at or below the root (the root first, then depth first), looked
    up as a job on it while the tree cannot change: while the job lives, the module found stays
    whole though a script's builder deletes it on its thread. Null when no module has the id or it
    is being deleted. Not for the audio thread. */
ModuleJobGate::ScopedJob holdModuleWithId (Processor* root, const juce::String& id);

/** Calls f with the modules at and below the root (the root first, then depth first), listed
    while the tree cannot change and each looked up as a job on it while f runs: f sees each one
    whole and never one being deleted. f returns true to stop. Not for the audio thread. */
void forEachHeldModule (Processor* root, const std::function<bool (Processor&)>& f);

/** Calls f with the modules at and below the root (the root first, then depth first) while the
    tree cannot change: modules leave it under this lock and are deleted only after, so each one
    is whole while f runs. For short reads of the tree itself; f returns true to stop, takes no job
    and waits on no other thread. Not for the audio thread. */
void forEachModuleWhileTreeHeld (Processor* root, const std::function<bool (Processor&)>& f);
} // namespace norvo
