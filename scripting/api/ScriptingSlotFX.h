#pragma once

#include "engine/core/processors/Processor.h"
#include "engine/modules/effects/HotswappableProcessor.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo
{
class ProcessorWithScriptingContent;

namespace ScriptingObjects
{
/** "SlotFX": loads, clears and exchanges the effect of a slot module (an effect slot or an
    effect that hosts an exchangeable network). A module of another kind counts as missing.
*/
class ScriptingSlotFX : public ConstScriptingObject
{
public:
    ScriptingSlotFX (ProcessorWithScriptingContent* owner, Processor* module);

    juce::Identifier getObjectName() const override { return "SlotFX"; }
    bool objectExists() const override { return linked.isLinked(); }
    bool objectDeleted() const override { return ! linked.isLinked(); }
    juce::String getDebugName() const override;

    /** Null once the module is gone, and for modules that hold no exchangeable effect. */
    HotswappableProcessor* getSlot() const noexcept { return dynamic_cast<HotswappableProcessor*> (module.get()); }

    /** The slot held while the result lives, as another thread may delete its module. */
    HeldModuleOf<HotswappableProcessor> holdSlot() const;

    /** Loads the type (an unknown one empties the slot) with the audio suspended, at most
        1,000 ms and never on an audio thread; the handle of what the slot holds afterwards. */
    juce::var setEffect (const juce::var& typeName);

private:
    juce::var effectHandle (Processor* effect);

    juce::WeakReference<Processor> module;
    // What the methods read through: a script's audio callback too, while a builder may delete
    // the module on another thread.
    LinkedModule linked;
    mutable LastScriptRead<juce::String> debugName;
};
} // namespace ScriptingObjects
} // namespace norvo
