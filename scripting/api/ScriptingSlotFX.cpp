/*
 * Gives a script a handle to a slot module whose effect can be loaded, cleared, swapped and
 * queried. The calls take a fresh hold on the slot, keep it in a local while they work and test it
 * for null, since the module may be gone. setEffect and clear, which do away with the current
 * effect, first refuse the audio thread and then callers that sit inside that effect. Effects
 * reach the script as new ScriptingEffect objects.
 */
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
    // The walk goes from the caller up through its parents. If the slot's effect is a container
    // and the calling script sits in a module within it, the second step finds the effect and
    // throws before the slot is touched. An empty slot ends the loop at once.
    auto* effect = slot.getCurrentEffect();

    for (auto* p = caller; p != nullptr && effect != nullptr; p = findParentProcessor (p, false))
        if (p == effect)
            throw juce::String ("The effect in a slot can't clear or replace it");
}

// A new effect is built here and the old one handed to the loading thread.
void refuseOnAudioThread (Processor* module, const char* call)
{
    // Callers pass null when getSlot gives nothing, and the helper then gets a null main
    // controller.
    ApiHelpers::refuseOnAudioThread (module != nullptr ? module->getMainController() : nullptr, juce::String ("SlotFX.") + call);
}
} // namespace

HeldModuleOf<HotswappableProcessor> ScriptingSlotFX::holdSlot() const
{
    // The hold is told whether the caller is on the audio thread. The result can be null.
    return HeldModuleOf<HotswappableProcessor> (linked, isAudioThreadOf (getOwningProcessor()));
}

ScriptingSlotFX::ScriptingSlotFX (ProcessorWithScriptingContent* owner, Processor* m)
    : ConstScriptingObject (owner != nullptr ? owner->getContentProcessor() : nullptr, m != nullptr ? m->getNumAttributes() + 1 : 1),
      module (m)
{
    // Later calls reach the slot through this link, not through the raw pointer.
    linked.set (m);

    // A null module still gets its functions registered below, so a script can call them and gets
    // empty results.
    if (m == nullptr)
        setInstanceName ("Invalid Effect");
    else
    {
        setInstanceName (juce::Identifier (m->getId().isNotEmpty() ? m->getId() : juce::String ("Invalid Effect")));
        addModuleConstants (*this, *m);
    }

    addFunction ("setEffect", 1, [] (ApiClass& c, const juce::var* a) { return self (c).setEffect (a[0]); });
    addFunction ("getCurrentEffect", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto slot = self (c).holdSlot();
        auto* slotModule = dynamic_cast<Processor*> (slot.get());

        if (slotModule == nullptr)
            return juce::var();

        // The effect is held too: a swap elsewhere may hand it to the loading thread meanwhile.
        const auto held = holdFoundWhileTreeHeld (*slotModule, [&] { return slot->getCurrentEffect(); });
        auto* effect = dynamic_cast<EffectProcessor*> (held.getModule());

        // An empty slot gives an empty var here, whereas setEffect returns a handle without an
        // effect.
        if (effect == nullptr)
            return juce::var();

        return juce::var (new ScriptingEffect (dynamic_cast<ProcessorWithScriptingContent*> (self (c).getOwningProcessor()), effect));
    });
    addFunction ("clear", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        refuseOnAudioThread (self (c).getSlot() != nullptr ? self (c).getOwningProcessor() : nullptr, "clear");

        if (const auto slot = self (c).holdSlot())
        {
            // Has to come before clearEffect, because the throw is what keeps the running script's
            // own effect in place.
            refuseFromInsideTheEffect (*slot, self (c).getOwningProcessor());
            slot->clearEffect();
        }
        return {};
    });
    addFunction ("swap", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto slot = self (c).holdSlot();
        auto* other = dynamic_cast<ScriptingSlotFX*> (a[0].getObject());

        if (other == nullptr || slot == nullptr)
            return false;

        // The other slot is held as well, so both holds last until the swap has returned.
        const auto otherSlot = other->holdSlot();
        return otherSlot != nullptr && slot->swap (otherSlot);
    });
    addFunction ("getModuleList", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        juce::Array<juce::var> list;

        if (const auto slot = self (c).holdSlot())
            for (const auto& id : slot->getModuleList())
                list.add (id);

        // A missing slot gives an empty array, so a script can loop over the result without a
        // test.
        return list;
    });
    addFunction ("getParameterProperties", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto slot = self (c).holdSlot();
        return slot != nullptr ? slot->getParameterProperties() : juce::var();
    });
    addFunction ("getCurrentEffectId", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto slot = self (c).holdSlot();
        return slot != nullptr ? slot->getCurrentEffectId() : juce::String();
    });
}

// A null effect, or one that isn't an EffectProcessor, still yields an object, so setEffect
// returns a handle in either case.
juce::var ScriptingSlotFX::effectHandle (Processor* effect)
{
    return juce::var (new ScriptingEffect (dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor()),
                                           dynamic_cast<EffectProcessor*> (effect)));
}

juce::var ScriptingSlotFX::setEffect (const juce::var& typeName)
{
    refuseOnAudioThread (getSlot() != nullptr ? getOwningProcessor() : nullptr, "setEffect");
    const auto slot = holdSlot();
    auto* slotModule = dynamic_cast<Processor*> (slot.get());

    // An undefined type name leaves the slot as it is; clear is the call that empties it.
    if (typeName.isUndefined() || slotModule == nullptr)
        return effectHandle (nullptr);

    refuseFromInsideTheEffect (*slot, getOwningProcessor());

    {
        // The inner block ends the suspension as soon as the effect is set, so the audio isn't
        // held up while the handle is made.
        const ApiHelpers::ScopedAudioSuspension suspension (slotModule->getMainController());
        slot->setEffect (typeName.toString(), false);
    }

    // The effect is read back from the slot and held until its handle exists.
    const auto effect = holdFoundWhileTreeHeld (*slotModule, [&] { return slot->getCurrentEffect(); });
    return effectHandle (effect.getModule());
}

juce::String ScriptingSlotFX::getDebugName() const
{
    // Takes its own hold for the length of the call, like the script functions.
    return moduleDebugName (HeldModule (linked, isAudioThreadOf (getOwningProcessor())), debugName);
}
} // namespace norvo::ScriptingObjects
