#include "scripting/api/ScriptingSlotFX.h"

#include "engine/core/processors/ProcessorHelpers.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptModuleHandles.h"

namespace norvo::ScriptingObjects
{
namespace
{
ScriptingSlotFX& self (ApiClass& c) { return static_cast<ScriptingSlotFX&> (c); }

// The slot's effect goes when it is cleared or replaced: the script of that effect, or of a module
// inside it, would be deleted while it runs.
void refuseFromInsideTheEffect (HotswappableProcessor& slot, Processor* caller)
{
    auto* effect = slot.getCurrentEffect();

    for (auto* p = caller; p != nullptr && effect != nullptr; p = findParentProcessor (p, false))
        if (p == effect)
            throw juce::String ("The effect in a slot can't clear or replace it");
}

// A new effect is built here and the old one handed to the loading thread.
void refuseOnAudioThread (Processor* module, const char* call)
{
    ApiHelpers::refuseOnAudioThread (module != nullptr ? module->getMainController() : nullptr, juce::String ("SlotFX.") + call);
}
} // namespace

ScriptingSlotFX::ScriptingSlotFX (ProcessorWithScriptingContent* owner, Processor* m)
    : ConstScriptingObject (owner != nullptr ? owner->getContentProcessor() : nullptr, m != nullptr ? m->getNumAttributes() + 1 : 1),
      module (m)
{
    if (m == nullptr)
        setInstanceName ("Invalid Effect");
    else
    {
        setInstanceName (juce::Identifier (m->getId().isNotEmpty() ? m->getId() : juce::String ("Invalid Effect")));
        addModuleConstants (*this, *m);
    }

    addFunction ("setEffect", 1, [] (ApiClass& c, const juce::var* a) { return self (c).setEffect (a[0]); });
    addFunction ("getCurrentEffect", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        auto* slot = self (c).getSlot();
        auto* effect = slot != nullptr ? dynamic_cast<EffectProcessor*> (slot->getCurrentEffect()) : nullptr;

        if (effect == nullptr)
            return juce::var();

        return juce::var (new ScriptingEffect (dynamic_cast<ProcessorWithScriptingContent*> (self (c).getOwningProcessor()), effect));
    });
    addFunction ("clear", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        refuseOnAudioThread (self (c).module.get(), "clear");

        if (auto* slot = self (c).getSlot())
        {
            refuseFromInsideTheEffect (*slot, self (c).getOwningProcessor());
            slot->clearEffect();
        }
        return {};
    });
    addFunction ("swap", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        auto* slot = self (c).getSlot();
        auto* other = dynamic_cast<ScriptingSlotFX*> (a[0].getObject());
        auto* otherSlot = other != nullptr ? other->getSlot() : nullptr;
        return slot != nullptr && otherSlot != nullptr && slot->swap (otherSlot);
    });
    addFunction ("getModuleList", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        juce::Array<juce::var> list;

        if (auto* slot = self (c).getSlot())
            for (const auto& id : slot->getModuleList())
                list.add (id);

        return list;
    });
    addFunction ("getParameterProperties", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        auto* slot = self (c).getSlot();
        return slot != nullptr ? slot->getParameterProperties() : juce::var();
    });
    addFunction ("getCurrentEffectId", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        auto* slot = self (c).getSlot();
        return slot != nullptr ? slot->getCurrentEffectId() : juce::String();
    });
}

juce::var ScriptingSlotFX::effectHandle (Processor* effect)
{
    return juce::var (new ScriptingEffect (dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor()),
                                           dynamic_cast<EffectProcessor*> (effect)));
}

juce::var ScriptingSlotFX::setEffect (const juce::var& typeName)
{
    refuseOnAudioThread (module.get(), "setEffect");
    auto* slot = getSlot();

    if (typeName.isUndefined() || slot == nullptr)
        return effectHandle (nullptr);

    refuseFromInsideTheEffect (*slot, getOwningProcessor());

    {
        const ApiHelpers::ScopedAudioSuspension suspension (module->getMainController());
        slot->setEffect (typeName.toString(), false);
    }

    // The suspension may have let the module go.
    slot = getSlot();
    return effectHandle (slot != nullptr ? slot->getCurrentEffect() : nullptr);
}
} // namespace norvo::ScriptingObjects
