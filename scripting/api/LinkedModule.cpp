#include "scripting/api/LinkedModule.h"

#include "engine/core/processors/Processor.h"

namespace norvo::ScriptingObjects
{
void LinkedModule::set (Processor* newModule)
{
    // A holder made without a module (a look-up outside onInit, an audio callback's too) takes
    // no lock.
    if (newModule == nullptr && module == nullptr)
        return;

    // The reference is written inside the gate, where jobs on other threads read it.
    ModuleJobGate::whileNoJobLooksUp ([&] { module = newModule; });
    link.set (newModule);
}

SharedLinkedModule makeSharedLink (Processor* module)
{
    auto linked = std::make_shared<LinkedModule>();
    linked->set (module);
    return linked;
}

Processor* LinkedModule::peek() const { return ModuleJobGate::peek (module); }

LinkedModule::Use::Use (const LinkedModule& linked, bool onAudioThread)
{
    if (onAudioThread)
        module = use.emplace (linked.link).getModule();
    else
        module = job.emplace (linked.module).getModule();
}
} // namespace norvo::ScriptingObjects
