/*
 * Implements the handles through which a script reads and changes modules it does not own. A
 * script call arrives in a lambda as an ApiClass and an argument array; the lambda takes a
 * HeldModule, works on the raw pointer and lets go on return. Methods common to several kinds sit
 * in one table keyed by script name, and each handle's constructor picks its set from there before
 * or after adding its own. Access by index goes through attributeIndex, assignAttribute and
 * assignedAttribute instead. When the module is gone, methods fall back to a default such as 0.0,
 * an empty string, undefined or a handle without a module.
 */
#include "scripting/api/ScriptModuleHandles.h"

#include "base/SaturatingCast.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/modules/modulators/GlobalModulator.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/sampler/ModulatorSampler.h"
#include "scripting/api/AttributeByText.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptDataProcessorHandles.h"
#include "scripting/api/ScriptProcessorKeys.h"
#include "scripting/api/ScriptRoutingMatrix.h"
#include "scripting/api/ScriptedMidiPlayer.h"
#include "scripting/api/sampler/ScriptingApiSampler.h"

#include <map>

namespace norvo::ScriptingObjects
{
namespace
{
// Unchecked downcast: use it only in functions registered on a ModuleHandle. A class that is
// merely a ModuleReference may use the shared methods that stay with validModule, but not those
// that call this.
ModuleHandle& handle (ApiClass& c) { return static_cast<ModuleHandle&> (c); }

// The module held for the method's run when the handle is valid, else null: every method starts
// with this check.
HeldModule validModule (ApiClass& c)
{
    // ApiClass and ModuleReference are unrelated bases of the handle, so only a dynamic_cast can
    // cross from one to the other.
    auto* reference = dynamic_cast<ModuleReference*> (&c);

    if (reference == nullptr || ! static_cast<ConstScriptingObject&> (c).checkObjectIsValid())
        return {};

    // Validity is checked before the hold, and the module can go in between. The result may
    // therefore still be null, and callers test it.
    return reference->holdModule();
}

ProcessorWithScriptingContent* contentOwnerOf (const ModuleHandle& h)
{
    return dynamic_cast<ProcessorWithScriptingContent*> (h.getOwningProcessor());
}

ProcessorWithScriptingContent::ContentObject* scriptContentOf (Processor* p)
{
    // A null module is fine here, since dynamic_cast of null gives null. The content belongs to
    // the module, so the caller must keep the module held while using it.
    auto* owner = dynamic_cast<ProcessorWithScriptingContent*> (p);
    return owner != nullptr ? owner->getScriptingContent() : nullptr;
}

juce::var modulatorHandle (ModuleHandle& h, Processor* p)
{
    // A null module, or one that is no Modulator, still yields an object: a ScriptingModulator
    // named "Invalid Modulator" whose methods give their defaults.
    return juce::var (new ScriptingModulator (contentOwnerOf (h), dynamic_cast<Modulator*> (p)));
}

juce::var addModulatorTo (ApiClass& c, const juce::var* a)
{
    const auto p = validModule (c);
    // The first argument picks the child slot of the module. A child that is missing or is not a
    // ModulatorChain ends in undefined, before anything is added.
    auto* chain = p != nullptr ? dynamic_cast<ModulatorChain*> (p->getChildProcessor (saturatingInt (a[0], -1))) : nullptr;

    if (chain == nullptr)
        return juce::var::undefined();

    // The module handler exists only in handles built with addsModules set, so this function must
    // not be registered on any other kind.
    auto* added = handle (c).getModuleHandler()->addModule (chain, a[1].toString(), a[2].toString(), -1);
    return added != nullptr ? modulatorHandle (handle (c), added) : juce::var::undefined();
}

juce::var addGlobalModulatorTo (ApiClass& c, const juce::var* a, bool isStatic)
{
    const auto p = validModule (c);
    // The source must be a modulator handle object; a plain id or number makes the cast null and
    // the call returns undefined.
    auto* source = dynamic_cast<ScriptingModulator*> (a[1].getObject());

    if (p == nullptr || source == nullptr)
        return juce::var::undefined();

    auto* chain = dynamic_cast<ModulatorChain*> (p->getChildProcessor (saturatingInt (a[0], -1)));

    if (chain == nullptr)
        return juce::var::undefined();

    // Keeps the source module whole until the new modulator has been connected to it. The chain's
    // parent is held by p for the same time, so both raw pointers stay good through the call.
    const auto sourceModule = source->holdModule();
    auto* added = handle (c).getModuleHandler()->addAndConnectToGlobalModulator (chain, dynamic_cast<Modulator*> (sourceModule.get()), a[2].toString(),
                                                                                 isStatic);
    return added != nullptr ? modulatorHandle (handle (c), added) : juce::var::undefined();
}

// Effects, chains and sound generators write their output levels for the displays.
juce::var currentLevel (ApiClass& c, const juce::var* a)
{
    const auto p = validModule (c);

    if (p == nullptr)
        return 0.0;

    // A reference into the module, so it may be read only while p holds it.
    const auto& d = p->getDisplayValues();
    return (double) ((bool) a[0] ? d.outL : d.outR);
}

// The handle's constants name every attribute its module had when it was made.
int attributeIndexByHandleName (const ApiClass& handle, const Processor& m, const juce::String& text)
{
    // The lambda borrows the handle, which is fine because the lookup uses it only during this
    // call.
    return attributeIndexForText (m, text, handle.getNumConstants(), [&handle] (int i) { return handle.getConstantName (i); });
}

// One shared method: the number of script arguments, and the function that receives them as an
// array of that length.
struct SharedFunction
{
    int numArguments;
    ApiClass::Function function;
};

const std::map<juce::String, SharedFunction>& getSharedFunctions()
{
    // Built on the first call and kept until the program ends; the language makes that first
    // initialisation thread-safe. The key is both the name used by the handle constructors and the
    // name the script sees.
    static const std::map<juce::String, SharedFunction> functions {
        { "getId", { 0, [] (ApiClass& c, const juce::var*) -> juce::var {
                        const auto p = validModule (c);
                        return p != nullptr ? p->getId() : juce::String();
                    } } },
        { "setAttribute", { 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
                               if (const auto p = validModule (c))
                               {
                                   // The value is written before the message goes out, so a
                                   // listener that reads the attribute back finds the new value.
                                   // One hold covers both steps.
                                   p->setInternalAttribute (saturatingInt (a[0], -1), saturatingFloat ((double) a[1]));
                                   p->sendAttributeChangeMessage (saturatingInt (a[0], -1), dispatch::DispatchType::sendNotificationAsync);
                               }
                               return {};
                           } } },
        { "getAttribute", { 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
                               const auto p = validModule (c);
                               return p != nullptr ? (double) p->getAttribute (saturatingInt (a[0], -1)) : 0.0;
                           } } },
        { "getAttributeId", { 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
                                 const auto p = validModule (c);
                                 return p != nullptr ? p->getIdentifierForParameterIndex (saturatingInt (a[0], -1)).toString() : juce::String();
                             } } },
        { "getAttributeIndex", { 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
                                    const auto p = validModule (c);
                                    return p != nullptr ? attributeIndexByHandleName (c, *p, a[0].toString()) : -1;
                                } } },
        { "getNumAttributes", { 0, [] (ApiClass& c, const juce::var*) -> juce::var {
                                   const auto p = validModule (c);
                                   return p != nullptr ? p->getNumAttributes() : 0;
                               } } },
        { "setBypassed", { 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
                              if (const auto p = validModule (c))
                                  p->setBypassed ((bool) a[0], juce::sendNotification);
                              return {};
                          } } },
        { "isBypassed", { 0, [] (ApiClass& c, const juce::var*) -> juce::var {
                             const auto p = validModule (c);
                             return p != nullptr && p->isBypassed();
                         } } },
        { "exportState", { 0, [] (ApiClass& c, const juce::var*) -> juce::var {
                              const auto p = validModule (c);
                              return p != nullptr ? exportModuleState (*p) : juce::String();
                          } } },
        { "restoreState", { 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
                               // No hold is taken here, because ModuleHandle::restoreState does
                               // its own validity check and holds the module for the whole
                               // restore.
                               handle (c).restoreState (a[0].toString());
                               return {};
                           } } },
        { "exportScriptControls", { 0, [] (ApiClass& c, const juce::var*) -> juce::var {
                                       const auto p = validModule (c);
                                       // Null for a module without an interface, in which case the
                                       // export is an empty string.
                                       auto* content = scriptContentOf (p);
                                       return content != nullptr ? valueTreeToStateText (content->exportValues()) : juce::String();
                                   } } },
        { "restoreScriptControls", { 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
                                        const auto p = validModule (c);

                                        if (auto* content = scriptContentOf (p))
                                        {
                                            juce::String error;

                                            // Text that does not parse leaves the controls as they
                                            // are. The error text is filled in but not reported to
                                            // the script.
                                            if (const auto v = valueTreeFromStateText (a[0].toString(), error); v.isValid())
                                                content->restoreControlValuesFromPreset (v);
                                        }
                                        return {};
                                    } } },
        { "addModulator", { 3, addModulatorTo } },
        { "getModulatorChain", { 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
                                    const auto p = validModule (c);

                                    if (p == nullptr)
                                        return juce::var::undefined();

                                    // Unlike addModulator, a wrong index does not give undefined:
                                    // the script gets a modulator handle without a module.
                                    // Undefined is returned only when this handle's own module is
                                    // gone.
                                    return modulatorHandle (handle (c), p->getChildProcessor (saturatingInt (a[0], -1)));
                                } } },
        { "addGlobalModulator", { 3, [] (ApiClass& c, const juce::var* a) { return addGlobalModulatorTo (c, a, false); } } },
        { "addStaticGlobalModulator", { 3, [] (ApiClass& c, const juce::var* a) { return addGlobalModulatorTo (c, a, true); } } },
        { "getCurrentLevel", { 1, currentLevel } },
    };

    return functions;
}

// An index by attribute id or by number.
int attributeIndex (const ModuleHandle& h, const juce::var& index)
{
    // Only text needs the module, to look the name up. A number is converted without touching it,
    // so the range is left to the code that uses the index.
    if (index.isString())
    {
        const auto p = h.holdModule();
        return p != nullptr ? attributeIndexByHandleName (h, *p, index.toString()) : -1;
    }

    return saturatingInt (index, -1);
}

void assignAttribute (ModuleHandle& h, int index, const juce::var& value)
{
    // HeldModule can be neither copied nor moved. Both branches are temporaries of that exact
    // type, so the chosen one is built directly in p; a named HeldModule in either branch would
    // not compile.
    const auto p = h.checkObjectIsValid() ? h.holdModule() : HeldModule();

    // An index outside the attribute list is dropped without a message. With 8 attributes, 0 to 7
    // are written, while -1 and 8 change nothing.
    if (p != nullptr && juce::isPositiveAndBelow (index, p->getNumAttributes()))
    {
        p->setInternalAttribute (index, saturatingFloat ((double) value));
        p->sendAttributeChangeMessage (index, dispatch::DispatchType::sendNotificationAsync);
    }
}

juce::var assignedAttribute (const ModuleHandle& h, int index)
{
    const auto p = h.checkObjectIsValid() ? h.holdModule() : HeldModule();
    return p != nullptr ? (double) p->getAttribute (index) : 0.0;
}
} // namespace

HeldModule::HeldModule (const LinkedModule& m, bool onAudioThread)
{
    // The pointer is valid only as long as the use next to it, which is why both are members. The
    // use sits in an optional so that a default HeldModule can exist without a link, and emplace
    // builds it in place.
    module = use.emplace (m, onAudioThread).get();
}

bool isAudioThreadOf (Processor* scriptOwner)
{
    return isAudioOrExportThread (scriptOwner != nullptr ? scriptOwner->getModelHost() : nullptr);
}

ModuleJobGate::ScopedJob holdFoundWhileTreeHeld (Processor& inTree, const std::function<Processor*()>& find)
{
    auto* host = inTree.getModelHost();

    // Without a host there is no tree lock to take, so find is not called and the result holds
    // nothing.
    if (host == nullptr)
        return ModuleJobGate::ScopedJob ({});

    // Modules leave the tree under this lock and are deleted only after: one found in it is whole
    // until the job holds it.
    const ScopedModelLock treeLock (*host, ProcessorModelHost::LockType::IteratorLock, true);
    // The order matters: find runs under the lock, and the returned job is complete before
    // treeLock is destroyed at the end of the scope. Calling find earlier would leave a gap in
    // which the module could be deleted before it is held.
    return ModuleJobGate::ScopedJob (juce::WeakReference<Processor> (find()));
}

ModuleJobGate::ScopedJob holdChildAt (Processor& chainModule, int index)
{
    // Capturing by reference is fine because find is called before holdFoundWhileTreeHeld returns.
    // The index is compared with the count under the same lock, so the two cannot drift apart: in
    // a chain of three, 0 to 2 give a member, -1 and 3 give null.
    return holdFoundWhileTreeHeld (chainModule, [&]() -> Processor* {
        auto* chain = dynamic_cast<Chain*> (&chainModule);
        auto* handler = chain != nullptr ? chain->getHandler() : nullptr;
        return handler != nullptr && juce::isPositiveAndBelow (index, handler->getNumProcessors()) ? handler->getProcessor (index) : nullptr;
    });
}

//==============================================================================
ModuleHandle::ModuleHandle (ProcessorWithScriptingContent* owner, Processor* m, const char* invalidName, bool addsModules)
    : ConstScriptingObject (owner != nullptr ? owner->getContentProcessor() : nullptr, m != nullptr ? m->getNumAttributes() + 1 : 1),
      module (m)
{
    // The handle keeps two references: this link, through which holdModule makes the module
    // usable, and the weak one, which getModule hands out for comparisons.
    linked.set (m);

    // The handler is also made for a null module, so that getModuleHandler() is null only for
    // kinds that do not add modules.
    if (addsModules)
        moduleHandler = std::make_unique<ApiHelpers::ModuleHandler> (m, owner != nullptr ? owner->getJavascriptProcessor() : nullptr);

    // A handle without a module gets a name but no constants. The derived constructor still
    // registers the methods, so scripts can call them and get the defaults.
    if (module == nullptr)
    {
        setInstanceName (invalidName);
        return;
    }

    // juce::Identifier must not be made from an empty string, so a module without an id uses the
    // fallback name.
    setInstanceName (juce::Identifier (m->getId().isNotEmpty() ? m->getId() : juce::String (invalidName)));
    addModuleConstants (*this, *m);
}

// Adds one constant for the components and one per attribute. That is the count the ModuleHandle
// constructor gives its base class: a module with 5 attributes needs 6.
void addModuleConstants (ApiClass& handle, Processor& m)
{
    // Reference counted: the juce::var that wraps it below takes ownership, so it is not deleted
    // here. For a module without script content it stays empty, but the constant still exists.
    auto* parameters = new juce::DynamicObject();

    if (auto* content = scriptContentOf (&m))
        for (int i = 0; i < content->getNumComponents(); ++i)
            parameters->setProperty (content->getComponentName (i), i);

    handle.addConstant (ModuleHandleKeys::ScriptParameters.toString(), juce::var (parameters));

    // The constant's value is the attribute's index, so a script can pass it straight to
    // setAttribute or getAttribute. attributeIndexByHandleName searches these same names.
    for (int i = 0; i < m.getNumAttributes(); ++i)
        handle.addConstant (m.getIdentifierForParameterIndex (i).toString(), i);
}

ModuleHandle::~ModuleHandle() = default;

juce::String moduleDebugName (const HeldModule& held, LastScriptRead<juce::String>& last)
{
    return held != nullptr ? last.read (held->getMainController(), [&held] { return held->getId(); }) : juce::String ("Invalid");
}

juce::String ModuleHandle::getDebugName() const
{
    return moduleDebugName (holdModule(), debugName);
}

juce::String ModuleHandle::getDebugValue() const
{
    return getDebugName();
}

void addSharedModuleFunction (ApiClass& handle, const char* name)
{
    // The name must be a key of the table, as at() throws std::out_of_range for any other. The
    // returned reference stays valid because the table is static and const.
    const auto& f = getSharedFunctions().at (name);
    handle.addFunction (name, f.numArguments, f.function);
}

void ModuleHandle::restoreState (const juce::String& stateText)
{
    const auto p = checkObjectIsValid() ? holdModule() : HeldModule();

    if (p == nullptr)
        return;

    juce::String error;

    // The text is parsed once just to check it, so that text without a state returns before the
    // audio is interrupted. The parsed tree is dropped, and restoreModuleState takes the text
    // itself.
    if (! valueTreeFromStateText (stateText, error).isValid())
        return;

    // Every kind of module is rendered by the audio thread, so each restores suspended.
    const ApiHelpers::ScopedAudioSuspension suspension (p->getMainController());

    // Locals are destroyed in reverse order: the suspension ends first and the hold on the module
    // afterwards, so the module is whole for as long as the audio is suspended.
    restoreModuleState (*p, stateText);
}

//==============================================================================
ScriptingMidiProcessor::ScriptingMidiProcessor (ProcessorWithScriptingContent* owner, MidiProcessor* processor)
    : ModuleHandle (owner, processor, "Invalid MidiProcessor", false)
{
    // This kind passes false for addsModules and so has no module handler. The functions that add
    // modulators are left out of the list because they would call through that null pointer.
    for (auto* name : { "setAttribute", "getAttribute", "setBypassed", "isBypassed", "exportState", "restoreState", "getId",
                        "restoreScriptControls", "exportScriptControls", "getNumAttributes", "getAttributeId", "getAttributeIndex" })
        addSharedModuleFunction (*this, name);

    addFunction ("asMidiPlayer", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        auto& h = handle (c);

        const auto p = h.holdModule();

        // A missing module and a MIDI processor that is no MidiPlayer both make this cast null,
        // and both give undefined.
        if (auto* player = dynamic_cast<MidiPlayer*> (p.get()))
            return juce::var (new ScriptedMidiPlayer (contentOwnerOf (h), player));

        return juce::var::undefined();
    });
}

// These three overrides work as a set: getCachedIndex turns a name or number into an index, which
// assign and getAssignedValue then take.
void ScriptingMidiProcessor::assign (int index, const juce::var& newValue) { assignAttribute (*this, index, newValue); }
juce::var ScriptingMidiProcessor::getAssignedValue (int index) const { return assignedAttribute (*this, index); }
int ScriptingMidiProcessor::getCachedIndex (const juce::var& index) const { return attributeIndex (*this, index); }

//==============================================================================
ScriptingModulator::ScriptingModulator (ProcessorWithScriptingContent* owner, Modulator* modulator)
    : ModuleHandle (owner, modulator, "Invalid Modulator", true)
{
    addSharedModuleFunction (*this, "getId");
    addFunction ("getType", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto p = validModule (c);
        return p != nullptr ? p->getType().toString() : juce::String();
    });
    addSharedModuleFunction (*this, "setAttribute");
    addSharedModuleFunction (*this, "setBypassed");
    addSharedModuleFunction (*this, "isBypassed");
    addFunction ("setIntensity", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        // The cast to ScriptingModulator holds because only this class's constructor registers the
        // function. The same goes for getIntensity.
        static_cast<ScriptingModulator&> (handle (c)).setIntensity ((double) a[0]);
        return {};
    });
    addFunction ("getIntensity", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        return static_cast<ScriptingModulator&> (handle (c)).getIntensity();
    });
    addFunction ("setIsBipolar", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto p = validModule (c);

        if (auto* m = dynamic_cast<Modulator*> (p.get()))
            m->setIsBipolar ((bool) a[0]);
        return {};
    });
    addFunction ("isBipolar", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto p = validModule (c);
        auto* m = dynamic_cast<Modulator*> (p.get());
        return m != nullptr && m->isBipolar();
    });
    addSharedModuleFunction (*this, "getAttribute");
    addSharedModuleFunction (*this, "getAttributeId");
    addSharedModuleFunction (*this, "getAttributeIndex");
    // Takes no argument and reads the left value only, whereas the shared function of the same
    // name takes a flag that selects left or right. That is why this class registers its own.
    addFunction ("getCurrentLevel", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto p = validModule (c);
        return p != nullptr ? (double) p->getDisplayValues().outL : 0.0;
    });
    addSharedModuleFunction (*this, "exportState");
    addSharedModuleFunction (*this, "restoreState");
    addSharedModuleFunction (*this, "getNumAttributes");
    addSharedModuleFunction (*this, "restoreScriptControls");
    addSharedModuleFunction (*this, "exportScriptControls");
    addSharedModuleFunction (*this, "addModulator");
    addSharedModuleFunction (*this, "getModulatorChain");
    addSharedModuleFunction (*this, "addGlobalModulator");
    addSharedModuleFunction (*this, "addStaticGlobalModulator");
    addFunction ("asTableProcessor", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        auto& h = handle (c);
        const auto p = validModule (c);

        // Only a live module without lookup tables gives undefined. If the module is gone, the
        // script still gets a table processor object, bound to nothing.
        if (p != nullptr && dynamic_cast<LookupTableProcessor*> (p.get()) == nullptr)
            return juce::var::undefined();

        return juce::var (new ScriptingTableProcessor (contentOwnerOf (h), p));
    });
    addFunction ("connectToGlobalModulator", 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto p = validModule (c);
        auto* global = dynamic_cast<GlobalModulator*> (p.get());
        // The two arguments are joined with a colon into one connection text: "A" and "B" become
        // "A:B". On a modulator that is not a GlobalModulator nothing is connected and the result
        // is false.
        return global != nullptr && global->connect (a[0].toString() + ":" + a[1].toString());
    });
    addFunction ("getGlobalModulatorId", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto p = validModule (c);

        // The type name must carry the global prefix, and the cast below must succeed as well;
        // otherwise the id is an empty string.
        if (p == nullptr || ! p->getType().toString().startsWith (ModuleHandleKeys::globalTypePrefix))
            return juce::String();

        // The container and the source are read as jobs on them: a builder may delete either.
        auto* global = dynamic_cast<GlobalModulator*> (p.get());
        return global != nullptr ? global->getConnectionString() : juce::String();
    });
}

void ScriptingModulator::setIntensity (double value)
{
    const auto p = checkObjectIsValid() ? holdModule() : HeldModule();
    auto* m = dynamic_cast<Modulator*> (p.get());

    if (m == nullptr)
        return;

    // Pitch is stored as a fraction of an octave: 6 semitones become 0.5, and 24 is first limited
    // to 12 and stored as 1.0. In gain mode -0.5 becomes 0, while in the other modes it is kept.
    switch (m->getMode())
    {
        case Modulation::PitchMode: m->setIntensity ((float) (juce::jlimit (-12.0, 12.0, value) / 12.0)); break;
        case Modulation::GainMode: m->setIntensity ((float) juce::jlimit (0.0, 1.0, value)); break;
        default: m->setIntensity ((float) juce::jlimit (-1.0, 1.0, value)); break;
    }
}

double ScriptingModulator::getIntensity() const
{
    const auto p = checkObjectIsValid() ? holdModule() : HeldModule();
    auto* m = dynamic_cast<Modulator*> (p.get());

    if (m == nullptr)
        return 0.0;

    const auto i = (double) m->getIntensity();
    // Reverses the scaling of setIntensity, so a stored 0.5 reads as 6 semitones in pitch mode.
    // The value has passed through a float, so scripts should not expect the exact double they
    // set.
    return m->getMode() == Modulation::PitchMode ? i * 12.0 : i;
}

juce::String ScriptingModulator::getDebugValue() const
{
    const auto p = checkObjectIsValid() ? holdModule() : HeldModule();
    return p != nullptr ? juce::String (p->getDisplayValues().outL, 2) : juce::String ("0.0");
}

void ScriptingModulator::assign (int index, const juce::var& newValue) { assignAttribute (*this, index, newValue); }
juce::var ScriptingModulator::getAssignedValue (int index) const { return assignedAttribute (*this, index); }
int ScriptingModulator::getCachedIndex (const juce::var& index) const { return attributeIndex (*this, index); }

//==============================================================================
ScriptingEffect::ScriptingEffect (ProcessorWithScriptingContent* owner, EffectProcessor* effect)
    : ModuleHandle (owner, effect, "Invalid Effect", true)
{
    for (auto* name : { "getId", "setAttribute", "setBypassed", "getAttribute", "getAttributeId", "getAttributeIndex", "isBypassed" })
        addSharedModuleFunction (*this, name);

    addFunction ("isSuspended", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto p = validModule (c);
        auto* fx = dynamic_cast<EffectProcessor*> (p.get());
        // The order of the checks means that an effect not set to suspend on silence answers false
        // without its current state being asked.
        return fx != nullptr && fx->isSuspendedOnSilence() && fx->isCurrentlySuspended();
    });

    for (auto* name : { "getCurrentLevel", "exportState", "restoreState", "restoreScriptControls", "exportScriptControls", "getNumAttributes",
                        "addModulator", "getModulatorChain", "addGlobalModulator", "addStaticGlobalModulator" })
        addSharedModuleFunction (*this, name);
}

juce::String ScriptingSynth::getDebugValue() const
{
    const auto p = checkObjectIsValid() ? holdModule() : HeldModule();
    auto* synth = dynamic_cast<ModulatorSynth*> (p.get());
    // The cast is null for a missing module, so the text is then "0 voices".
    return juce::String (synth != nullptr ? synth->getNumActiveVoices() : 0) + " voices";
}

//==============================================================================
ScriptingSynth::ScriptingSynth (ProcessorWithScriptingContent* owner, ModulatorSynth* synth)
    : ModuleHandle (owner, synth, "Invalid ChildSynth", true)
{
    for (auto* name : { "getId", "setAttribute", "getAttribute", "getAttributeId", "getAttributeIndex", "setBypassed", "isBypassed" })
        addSharedModuleFunction (*this, name);

    addFunction ("getChildSynthByIndex", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        auto& h = handle (c);
        auto* scriptOwner = contentOwnerOf (h);

        // Child handles are handed out only while onInit builds the interface.
        if (scriptOwner != nullptr && scriptOwner->isCallbackRunning())
        {
            const auto p = h.holdModule();

            if (p != nullptr)
            {
                // The child is held as a job until the new handle has linked itself to it; after
                // that the handle keeps only its weak references. An index outside the chain, or a
                // child that is not a ModulatorSynth, gives a handle without a module.
                const auto child = holdChildAt (*p, saturatingInt (a[0], -1));
                return juce::var (new ScriptingSynth (scriptOwner, dynamic_cast<ModulatorSynth*> (child.getModule())));
            }
        }

        // Reached outside a running callback or when the parent is gone. The script still gets a
        // ChildSynth object, named "Invalid ChildSynth", instead of undefined.
        return juce::var (new ScriptingSynth (scriptOwner, nullptr));
    });

    // The two script control functions that the other handle kinds register are not part of this
    // set.
    for (auto* name : { "getCurrentLevel", "exportState", "restoreState", "getNumAttributes", "addModulator", "getModulatorChain",
                        "addGlobalModulator", "addStaticGlobalModulator" })
        addSharedModuleFunction (*this, name);

    // A valid handle of another sound generator gives undefined, a handle without a module a
    // sampler object bound to nothing.
    addFunction ("asSampler", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        auto& h = handle (c);
        const auto p = h.holdModule();
        auto* sampler = dynamic_cast<ModulatorSampler*> (p.get());

        if (sampler == nullptr && p != nullptr)
            return juce::var::undefined();

        return juce::var (new ScriptingApi::Sampler (contentOwnerOf (h), sampler));
    });

    // The matrix handle checks the module itself, so this one hands on even a missing module.
    addFunction ("getRoutingMatrix", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        auto& h = handle (c);
        const auto p = h.holdModule();
        return juce::var (new ScriptRoutingMatrix (contentOwnerOf (h), p.get()));
    });
}
} // namespace norvo::ScriptingObjects
