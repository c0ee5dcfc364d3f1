/*
 * Lets a script build and edit the module tree through plain integer indexes. Each module the
 * script makes or looks up is appended to a build list, and its position there is the index that
 * later calls take; entry 0 is the main synth chain and is the root for clearing, flushing and id
 * searches. The entries are links that empty when their module is deleted, so a call first takes a
 * hold on the module and does nothing, or returns -1 or undefined, when the hold is empty. Removal
 * always spares the branch with the builder's own script. Creation works only during onInit.
 */
#include "scripting/api/ScriptBuilder.h"

#include "base/SaturatingCast.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/ProcessorChangeHandler.h"
#include "engine/core/controller/WorkerMessageLock.h"
#include "engine/core/modulation/ModulatorFactoryTypes.h"
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/ModuleHandOver.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/effects/EffectProcessorChainFactoryType.h"
#include "engine/modules/midi/MidiProcessorFactoryType.h"
#include "engine/modules/synths/ModuleHelpers.h"
#include "engine/modules/synths/ModulatorSynthChainFactoryType.h"
#include "engine/sampler/ModulatorSampler.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptDataProcessorHandles.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/ScriptRoutingMatrix.h"
#include "scripting/api/ScriptedMidiPlayer.h"
#include "scripting/api/ScriptingSlotFX.h"
#include "scripting/api/sampler/ScriptingApiSampler.h"

#include <cmath>

namespace norvo::ScriptingObjects
{
namespace
{
ScriptBuilder& self (ApiClass& c) { return static_cast<ScriptBuilder&> (c); }

// Every type the factory knows, as "TypeIdWithoutBlanks": "Type Id".
juce::var typeTable (FactoryType&& factory)
{
    // A constrainer would narrow the list to what one parent accepts, while the table is meant to
    // offer every type.
    factory.setConstrainer (nullptr);
    auto* table = new juce::DynamicObject();

    for (const auto& entry : factory.getTypeNames())
    {
        // A type id such as "My Type" gets the key MyType, which a script can write after a dot,
        // while the value keeps the blank because create() passes the text on unchanged as the
        // type.
        const auto id = entry.type.toString();
        table->setProperty (id.removeCharacters (" "), id);
    }

    return juce::var (table);
}

// Each name maps to itself, so the constant a script passes is the very text that get() compares
// with. A new interface type needs both an entry in the constructor's list and a branch in get().
juce::var namesObject (std::initializer_list<const char*> names)
{
    auto* o = new juce::DynamicObject();

    for (auto* n : names)
        o->setProperty (n, juce::String (n));

    return juce::var (o);
}

// The values from 0 up are child processor indexes as clearChildren() uses them, and -1 stands for
// the module itself. Gain and GlobalMod share index 1.
juce::var chainIndexes()
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("Direct", -1);
    o->setProperty ("Midi", 0);
    o->setProperty ("Gain", 1);
    o->setProperty ("Pitch", 2);
    o->setProperty ("FX", 3);
    o->setProperty ("GlobalMod", 1);
    return juce::var (o);
}

// Depth-first search that counts the root as part of its own subtree. A null on either side gives
// false, so with no own processor removeAllBut() spares nothing.
bool isInSubtree (Processor* root, Processor* p)
{
    if (root == nullptr || p == nullptr)
        return false;

    if (root == p)
        return true;

    for (int i = 0; i < root->getNumChildProcessors(); ++i)
        if (isInSubtree (root->getChildProcessor (i), p))
            return true;

    return false;
}

// A handle of the module when it is of the kind; the handle takes it as Arg.
template <class Handle, class Kind, class Arg = Kind>
juce::var handleIfKind (ProcessorWithScriptingContent* owner, Processor* p)
{
    // Kind decides whether there is a handle, Arg is only the pointer type the constructor wants:
    // a slider pack handle is tested for ProcessorWithExternalData but receives the Processor.
    return dynamic_cast<Kind*> (p) != nullptr ? juce::var (new Handle (owner, dynamic_cast<Arg*> (p))) : juce::var::undefined();
}
} // namespace

ScriptBuilder::ScriptBuilder (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner != nullptr ? owner->getContentProcessor() : nullptr, 6)
{
    auto* mc = owner != nullptr ? owner->getMainControllerForContent() : nullptr;
    auto* master = mc != nullptr ? mc->getMainSynthChain() : nullptr;
    // Must come before any other entry, as clear(), flush() and getExisting() take index 0 for the
    // main chain. Without an owner a null is listed, so the slot is still taken and the next
    // module gets index 1.
    list (master);

    addConstant ("MidiProcessors", typeTable (MidiProcessorFactoryType (master)));
    addConstant ("Modulators", typeTable (ModulatorChainFactoryType (256, Modulation::GainMode, master)));
    addConstant ("SoundGenerators", typeTable (ModulatorSynthChainFactoryType (256, master)));
    addConstant ("Effects", typeTable (EffectProcessorChainFactoryType (256, master)));
    addConstant ("InterfaceTypes", namesObject ({ "MidiProcessor", "Modulator", "ChildSynth", "Effect", "AudioSampleProcessor",
                                                  "SliderPackProcessor", "TableProcessor", "Sampler", "MidiPlayer", "RoutingMatrix",
                                                  "SlotFX" }));
    addConstant ("ChainIndexes", chainIndexes());

    addFunction ("clear", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        self (c).clear();
        return {};
    });
    addFunction ("create", 4, [] (ApiClass& c, const juce::var* a) -> juce::var { return self (c).create (a[0], a[1], saturatingInt (a[2]), saturatingInt (a[3])); });
    addFunction ("get", 2, [] (ApiClass& c, const juce::var* a) { return self (c).get (saturatingInt (a[0], -1), a[1].toString()); });
    addFunction ("getExisting", 1, [] (ApiClass& c, const juce::var* a) -> juce::var { return self (c).getExisting (a[0].toString()); });
    addFunction ("setAttributes", 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
        self (c).setAttributes (saturatingInt (a[0], -1), a[1]);
        return {};
    });
    addFunction ("flush", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        self (c).flush();
        return {};
    });
    addFunction ("clearChildren", 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
        self (c).clearChildren (saturatingInt (a[0]), saturatingInt (a[1]));
        return {};
    });
    addFunction ("connectToScript", 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
        self (c).connectToScript (saturatingInt (a[0], -1), a[1].toString());
        return {};
    });
}

ProcessorWithScriptingContent* ScriptBuilder::getScriptOwner() const
{
    return dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor());
}

// Gives a bare pointer that keeps nothing alive. With three entries, 0 to 2 are valid, and -1 or 3
// gives null.
Processor* ScriptBuilder::getModule (int buildIndex) const
{
    return juce::isPositiveAndBelow (buildIndex, buildList.size()) ? buildList.getUnchecked (buildIndex)->peek() : nullptr;
}

// The module stays valid as long as the returned hold lives, so callers keep it in a local for the
// whole call. An index out of range and an emptied entry both compare equal to null, which leaves
// callers one check to make.
HeldModule ScriptBuilder::holdModule (int buildIndex) const
{
    if (! juce::isPositiveAndBelow (buildIndex, buildList.size()))
        return {};

    return HeldModule (*buildList.getUnchecked (buildIndex), isAudioThreadOf (getOwningProcessor()));
}

// Always appends, so earlier indexes keep their meaning even after their modules are deleted. The
// same module can be listed twice and then answers to both indexes.
int ScriptBuilder::list (Processor* module)
{
    buildList.add (new LinkedModule())->set (module);
    return buildList.size() - 1;
}

// Takes the module out of its chain and ends its life, either here or later on the message thread.
// The caller must not touch the pointer afterwards.
void ScriptBuilder::removeProcessor (Chain& chain, Processor* p)
{
    auto* host = p->getModelHost();

    // Off the message thread this runs under the script lock, which the message thread may wait
    // for: the views hear of the deletion there instead, and the module stays whole, out of the
    // tree and found by nothing, until they let go of it.
    if (host != nullptr && ! host->isBeingDeleted() && juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && ! juce::MessageManager::existsAndIsCurrentThread())
    {
        ModuleHandOver::unlink (*p);
        // False keeps the handler from deleting the module, since the unique_ptr in the next step
        // takes over ownership; true here would delete it twice.
        chain.getHandler()->remove (p, false);
        ModuleHandOver::endOnMessageThread (*host, std::unique_ptr<Processor> (p));
        return;
    }

    {
        // Covers only the mark and the announcement; it is released before the chain handler
        // removes the module.
        const WorkerMessageLock mm;

        // Marked first: a listener that looks the module up from the announcement on (a panel's
        // undo step) finds it gone, as it goes next, on this thread.
        p->setMarkedForDeletion();
        ModuleHandOver::tellDeletion (*p);
    }

    // True makes the handler delete the module, so this has to be the last use of the pointer.
    chain.getHandler()->remove (p, true);
}

void ScriptBuilder::removeAllBut (Chain& chain, Processor* own)
{
    // Whatever holds the builder's own script stays, or the script would delete itself while
    // it runs.
    auto& handler = *chain.getHandler();

    // The index moves on only past a child that stays, because a removal shifts the next child
    // into the same slot. With children A, own, C: A goes at 0, own is then at 0 and is kept, C
    // goes at 1, and the loop ends with one child. Each pass must either remove or advance, or the
    // loop would not end.
    for (int i = 0; i < handler.getNumProcessors();)
    {
        // A child that holds the script somewhere below it is kept whole, with its other children
        // too.
        if (auto* child = handler.getProcessor (i); isInSubtree (child, own))
            ++i;
        else
            removeProcessor (chain, child);
    }
}

void ScriptBuilder::clear()
{
    // Held for the whole method, as the chains walked below belong to this module.
    const auto master = holdModule (0);
    auto* mc = master != nullptr ? master->getMainController() : nullptr;

    if (mc == nullptr || mc->getCurrentThread() == ProcessorModelHost::TargetThread::SampleLoadingThread)
        return;

    const dispatch::ScopedGlobalSuspender suspender (mc->getRootDispatcher(), "clear from builder");
    // Announced before the first module goes, while the tree is still complete.
    mc->getProcessorChangeHandler().sendProcessorChangeMessage (master, MainController::ProcessorChangeHandler::EventType::TreeCleared, false);

    auto* own = getOwningProcessor();

    // The internal chains are the first child processors of the main chain and are emptied but
    // kept; the modules that sit directly in the main chain follow after the loop.
    for (int d = 0; d < master->getNumInternalChains(); ++d)
        if (auto* chain = dynamic_cast<Chain*> (master->getChildProcessor (d)))
            removeAllBut (*chain, own);

    if (auto* masterChain = dynamic_cast<Chain*> (master.get()))
        removeAllBut (*masterChain, own);
}

// Returns the build index of the module, or -1 when nothing could be made. A module already found
// under the parent by this id is listed again instead of being created, without comparing its type
// or chain, so running the same script again does not pile up duplicates.
int ScriptBuilder::create (const juce::var& type, const juce::var& id, int parentIndex, int chainIndex)
{
    auto* owner = getScriptOwner();
    const auto parent = holdModule (parentIndex);

    // Modules go into their chains at once, which only a compilation's suspended audio allows.
    auto* jp = owner != nullptr ? owner->getJavascriptProcessor() : nullptr;

    if (jp == nullptr || ! jp->isInsideOnInit() || parent == nullptr)
        return -1;

    const auto idText = id.toString();

    // Listed while held: a builder elsewhere that deletes it meanwhile leaves the list a
    // reference that empties, never one to freed memory.
    if (const auto existing = holdModuleWithId (parent, idText); existing.getModule() != nullptr)
        return list (existing.getModule());

    const auto typeText = type.toString();

    // Checked after the search, so an existing module can be fetched with an empty type. A
    // juce::Identifier must not be made from an empty string.
    if (typeText.isEmpty())
        return -1;

    auto* p = addProcessorToChain (parent, juce::Identifier (typeText), chainIndex);

    if (p == nullptr)
        return -1;

    // The id makes the module findable by the search above when create() is called with it again.
    p->setId (idText);
    return list (p);
}

// The names are compared exactly, including case. An unknown name, an empty entry or a module of
// another kind gives undefined, so a script can test the result.
juce::var ScriptBuilder::get (int buildIndex, const juce::String& interfaceType)
{
    const auto p = holdModule (buildIndex);
    auto* owner = getScriptOwner();

    if (p == nullptr)
        return juce::var::undefined();

    if (interfaceType == "MidiProcessor")
        return handleIfKind<ScriptingMidiProcessor, MidiProcessor> (owner, p);
    if (interfaceType == "Modulator")
        return handleIfKind<ScriptingModulator, Modulator> (owner, p);
    if (interfaceType == "ChildSynth")
        return handleIfKind<ScriptingSynth, ModulatorSynth> (owner, p);
    if (interfaceType == "Effect")
        return handleIfKind<ScriptingEffect, EffectProcessor> (owner, p);
    // This handle is made for any module and takes it as it is, with no kind test at this point;
    // the routing matrix below does the same.
    if (interfaceType == "AudioSampleProcessor")
        return juce::var (new ScriptingAudioSampleProcessor (owner, p));
    if (interfaceType == "SliderPackProcessor")
        return handleIfKind<ScriptSliderPackProcessor, ProcessorWithExternalData, Processor> (owner, p);
    if (interfaceType == "TableProcessor")
        return handleIfKind<ScriptingTableProcessor, ProcessorWithExternalData, Processor> (owner, p);
    if (interfaceType == "Sampler")
        return handleIfKind<ScriptingApi::Sampler, ModulatorSampler> (owner, p);
    if (interfaceType == "MidiPlayer")
        return handleIfKind<ScriptedMidiPlayer, MidiPlayer> (owner, p);
    if (interfaceType == "RoutingMatrix")
        return juce::var (new ScriptRoutingMatrix (owner, p));
    if (interfaceType == "SlotFX")
        return handleIfKind<ScriptingSlotFX, EffectProcessor, Processor> (owner, p);

    return juce::var::undefined();
}

// Searches the build list first, from the lowest index, so asking again for a listed module gives
// the same index and adds no entry. Only then is the tree searched from the main chain and the
// find appended.
int ScriptBuilder::getExisting (const juce::String& processorId)
{
    for (int i = 0; i < buildList.size(); ++i)
        if (const auto p = holdModule (i); p != nullptr && p->getId() == processorId)
            return i;

    const auto master = holdModule (0);
    const auto existing = holdModuleWithId (master, processorId);
    return list (existing.getModule());
}

void ScriptBuilder::setAttributes (int buildIndex, const juce::var& given)
{
    const auto p = holdModule (buildIndex);
    // the dialog's values, which another thread writes, are read in a copy taken in their order
    const auto attributes = forWholeWalk (given);
    auto* object = attributes.getDynamicObject();

    if (p == nullptr || object == nullptr)
        return;

    for (const auto& property : object->getProperties())
    {
        // The first name the module does not know ends the call: the values before it stay set,
        // those after it are not applied.
        const int index = p->getParameterIndexForIdentifier (property.name);

        if (index < 0)
            return;

        // Infinity, NaN and subnormal numbers become 0. The test comes after narrowing to float,
        // so 1e-40, a normal double but a subnormal float, is also set as 0, while 0.5 passes
        // unchanged.
        const auto value = (float) (double) property.value;
        p->setInternalAttribute (index, std::isnormal (value) ? value : 0.0f);
    }
}

// To be called once after a batch of changes, as create() sends neither of these messages itself.
// It is the counterpart of the TreeCleared event from clear().
void ScriptBuilder::flush()
{
    if (const auto master = holdModule (0))
    {
        master->sendRebuildMessage (true);

        if (auto* mc = master->getMainController())
            mc->getProcessorChangeHandler().sendProcessorChangeMessage (master, MainController::ProcessorChangeHandler::EventType::TreeRebuilt,
                                                                        false);
    }
}

void ScriptBuilder::clearChildren (int buildIndex, int chainIndex)
{
    const auto p = holdModule (buildIndex);
    // With -1 the module itself must be the chain; otherwise the index picks one of its children,
    // so (0, 3) empties child 3 of the main chain. A null module falls through to the cast below,
    // which then gives null and nothing is removed.
    auto* target = p != nullptr && chainIndex != -1 ? p->getChildProcessor (chainIndex) : p;
    auto* chain = dynamic_cast<Chain*> (target);

    if (chain != nullptr)
        removeAllBut (*chain, getOwningProcessor());
}

void ScriptBuilder::connectToScript (int buildIndex, const juce::String& path)
{
    const auto p = holdModule (buildIndex);

    // Any module that is not a script processor is left alone without a message.
    if (auto* script = dynamic_cast<JavascriptProcessor*> (p.get()))
        script->setConnectedFile (path, true);
}
} // namespace norvo::ScriptingObjects
