/*
 * Couples the modulators of a global modulator container with the targets a script declares, and
 * keeps their connections as a state that can be undone and saved with a preset. The constructor
 * collects the sources once; targets are added later by the script. The script's edits to
 * connections go through perform, which wraps them in an undo action, and the action calls the
 * Direct methods that change the targets. After a change of connections the sources and targets in
 * use are worked out again, and events reach the script's callback through a queue. A restore sets
 * a flag that holds both back until the whole state is in place.
 */
#include "scripting/api/modulation/ScriptModulationMatrix.h"

#include "codec/zstd/ZCompressor.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/SharedUndoHistory.h"
#include "engine/core/modulation/Modulator.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "base/Base64Text.h"
#include "base/SaturatingCast.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/resources/ResourceHost.h"
#include "engine/resources/UserPresetHandler.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/ObjectCallback.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/WholeWalk.h"
#include "scripting/api/modulation/ModulationMatrixKeys.h"
#include "scripting/api/modulation/ScriptModulationMatrix_ModulatorTarget.h"
#include "scripting/api/modulation/ScriptModulationMatrix_ParameterTarget.h"
#include "scripting/api/ModuleHandler.h"

#include <cmath>
#include <limits>

namespace norvo::ScriptingObjects
{
namespace
{
// Needs no check, as the functions using it are registered by this class's own constructor.
ScriptModulationMatrix& self (ApiClass& c) { return static_cast<ScriptModulationMatrix&> (c); }
using A = const juce::var*;
namespace K = ModulationMatrixKeys;
using Cable = patchgraph::routing::GlobalRoutingManager::Cable;

// Room for the events a script causes between two message-thread turns; past it the
// broadcaster drops them but still delivers the last one, so the callback ends on the state
// the script left.
constexpr int eventQueueSize = 1024;

// The position of a name is the number of its ValueMode, and both directions of the conversion
// rely on it: a new name must go where its mode stands in the enum.
const juce::StringArray& valueModeNames()
{
    static const juce::StringArray names { "Default", "Scale", "Unipolar", "Bipolar", "Undefined" };
    return names;
}

// Indexed with the ConnectionEvent, so the order must follow that enum. Scripts see these texts as
// the third argument of their callback.
const juce::StringArray& eventNames()
{
    static const juce::StringArray names { "Add", "Delete", "Update", "Intensity", "ValueMode", "Rebuild" };
    return names;
}

// Base64 text of the dependency's binary tree form, zstd-compressed without a dictionary.
juce::String encodeState (const juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;

    // A failed compression gives an empty text; callers get no other sign of it.
    if (zstd::DefaultCompressor().compress (tree, bytes).failed())
        return {};

    return Base64Text::encode (bytes.getData(), bytes.getSize());
}

// The checks run from the cheapest to the last one, which refuses a readable tree of another kind.
// The tree may have been written to even when the result is false, so callers pass one they can
// throw away.
bool decodeState (const juce::String& text, juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;

    return Base64Text::decode (text, bytes) && ! bytes.isEmpty() && zstd::DefaultCompressor().expand (bytes, tree).wasOk()
           && tree.hasType (ModulationMatrixKeys::ModulationMatrix);
}
} // namespace

//==============================================================================
/** One source: a modulator of the container and the cable of its id, coupled in the container
    while the source lives. Both modules are held while they are read, as a builder may delete
    either on its own thread. */
struct ScriptModulationMatrix::SourceData
{
    SourceData (const ScriptModulationMatrix& m, GlobalModulatorContainer& c, Modulator& source, Cable::Ptr cableToUse)
        : matrix (m), cable (std::move (cableToUse))
    {
        container.set (&c);
        modulator.set (&source);
        // Kept as a member because the destructor must name the same sender again to end the
        // coupling made on the next line.
        sender = new CableForwarder (cable);
        c.connectToGlobalCable (&source, juce::var (sender.get()), true);
    }

    // The coupling ends with the source, so a matrix built again for the container never
    // feeds the cable twice.
    ~SourceData()
    {
        // The module may have gone before the source, and then there is no container left to
        // decouple from. The holds last until the end of the destructor, over the call below.
        const LinkedModule::Use c (container, matrix.isOnAudioThread());
        const LinkedModule::Use m (modulator, matrix.isOnAudioThread());

        if (auto* gc = c.as<GlobalModulatorContainer>())
            gc->connectToGlobalCable (m.as<Modulator>(), juce::var (sender.get()), false);
    }

    /** What the container sends to: the cable, which hands the value to its targets. */
    struct CableForwarder : public GlobalModulatorContainer::CableSender
    {
        explicit CableForwarder (Cable::Ptr c) : target (std::move (c)) {}
        void sendValue (double v) override { target->sendValueFrom (nullptr, v); }
        Cable::Ptr target;
    };

    // A plain reference, which the destructor still uses. The matrix therefore empties its list of
    // sources in its own destructor, while it is whole.
    const ScriptModulationMatrix& matrix;
    LinkedModule container;
    LinkedModule modulator;
    Cable::Ptr cable;
    juce::ReferenceCountedObjectPtr<CableForwarder> sender;
};

//==============================================================================
/** One change on the undo manager; nothing once the matrix has gone. */
class ScriptModulationMatrix::MatrixUndoAction : public juce::UndoableAction
{
public:
    MatrixUndoAction (ScriptModulationMatrix& m, UndoType t, juce::var oldV, juce::var newV, juce::String source, juce::String target)
        : parent (&m), type (t), oldValue (std::move (oldV)), newValue (std::move (newV)), sourceId (std::move (source)), targetId (std::move (target))
    {
    }

    bool perform() override { return apply (true); }
    bool undo() override { return apply (false); }

    // Both directions in one place: forward does or repeats the change, backward takes it back.
    // The result tells the history whether the step worked.
    bool apply (bool forward)
    {
        auto* m = parent.get();

        // A matrix that went with its script has nothing left to change; failing would make the
        // history drop every other step with this one.
        if (m == nullptr)
            return true;

        switch (type)
        {
            // The old value is the whole state as text, taken before the clearing, so undo decodes
            // it and restores every connection at once.
            case UndoType::Clear:
                if (forward)
                    m->clearDirect();
                else
                    m->restoreFromBase64 (oldValue.toString());
                return true;
            // Adding and removing mirror each other: undoing an Add calls connectDirect with
            // false, undoing a Remove calls it with true.
            case UndoType::Add: return m->connectDirect (sourceId, targetId, forward);
            case UndoType::Remove: return m->connectDirect (sourceId, targetId, ! forward);
            case UndoType::Intensity: return m->setIntensityDirect (sourceId, targetId, saturatingFloat ((double) (forward ? newValue : oldValue)));
            case UndoType::ValueMode: return m->setValueModeDirect (sourceId, targetId, (forward ? newValue : oldValue).toString());
            // Undo restores the complete earlier state and not only the connections named in the
            // new value, as one list may touch many targets.
            case UndoType::ConnectionData:
                if (forward)
                    m->applyConnectionData (newValue);
                else
                    m->restoreFromBase64 (oldValue.toString());
                return true;
        }

        return false;
    }

private:
    // Weak, as the history may keep the action longer than the script keeps the matrix.
    juce::WeakReference<ScriptModulationMatrix> parent;
    // The type, values and ids never change, since the history may run the same action back and
    // forth many times.
    const UndoType type;
    const juce::var oldValue, newValue;
    const juce::String sourceId, targetId;
};

//==============================================================================
ScriptModulationMatrix::ValueMode ScriptModulationMatrix::getValueModeFromString (const juce::String& name)
{
    const int i = valueModeNames().indexOf (name);
    // An unknown name has the index -1 and becomes Undefined, while "Bipolar" has the index 3 and
    // is that mode. The upper bound leaves out Undefined itself, so the cast only sees real modes.
    return juce::isPositiveAndBelow (i, (int) Undefined) ? (ValueMode) i : Undefined;
}

// A number outside the list gives an empty text, as a StringArray does for any bad index; the
// event names behave the same.
juce::String ScriptModulationMatrix::getValueModeName (int mode) { return valueModeNames()[mode]; }

juce::String ScriptModulationMatrix::getConnectionEventName (int event) { return eventNames()[event]; }

//==============================================================================
ScriptModulationMatrix::ScriptModulationMatrix (Processor* owner, const juce::String& containerId) : ConstScriptingObject (owner, 11)
{
    connectionBroadcaster.enableQueue (eventQueueSize, true);

    auto* mc = getMainController();

    if (mc != nullptr && mc->getMainSynthChain() != nullptr)
    {
        // Held until the link is set, so the module cannot go between the look-up and the cast. A
        // module of another kind casts to null, which leaves the link empty and the matrix without
        // sources.
        const auto held = holdModuleWithId (mc->getMainSynthChain(), containerId);
        container.set (dynamic_cast<GlobalModulatorContainer*> (held.getModule()));
    }

    // Eleven constants follow, the same number the base class is given above; keep the two in
    // step.
    addConstant ("Gain", 1);
    addConstant ("Pitch", 2);
    addConstant ("Frequency", 0);
    addConstant ("Scale", "Scale");
    addConstant ("Intensity", "Intensity");
    addConstant ("Bipolar", "Bipolar");
    addConstant ("Unipolar", "Unipolar");
    addConstant ("Add", "Add");
    addConstant ("Delete", "Delete");
    addConstant ("Update", "Update");
    addConstant ("Rebuild", "Rebuild");

    // The number after each name is the count of arguments, and the function reads a[0] up to that
    // count less one. Raise it together with any new index.
    addFunction ("addModulatorTarget", 1, [] (ApiClass& c, A a) -> juce::var { self (c).addModulatorTarget (a[0]); return {}; });
    addFunction ("addParameterTarget", 1, [] (ApiClass& c, A a) -> juce::var { self (c).addParameterTarget (a[0]); return {}; });
    addFunction ("setNumModulationSlots", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setNumModulationSlots (a[0]); return {}; });
    addFunction ("connect", 3, [] (ApiClass& c, A a) -> juce::var { return self (c).connect (a[0].toString(), a[1].toString(), (bool) a[2]); });
    addFunction ("getModValue", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getModValue (a[0]); });
    addFunction ("getConnectionData", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getConnectionData (a[0].toString()); });
    addFunction ("fromBase64", 1, [] (ApiClass& c, A a) -> juce::var { self (c).fromBase64 (a[0].toString()); return {}; });
    addFunction ("toBase64", 0, [] (ApiClass& c, A) -> juce::var { return self (c).toBase64(); });
    addFunction ("setConnectionCallback", 1, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<ScriptModulationMatrix> (c, "setConnectionCallback").setConnectionCallback (a[0]); return {}; });
    addFunction ("updateConnectionData", 1, [] (ApiClass& c, A a) -> juce::var { self (c).updateConnectionData (a[0]); return {}; });
    addFunction ("setEditCallback", 1, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<ScriptModulationMatrix> (c, "setEditCallback").setEditCallback (a[0]); return {}; });
    addFunction ("getSourceList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getSourceList(); });
    addFunction ("getTargetList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getTargetList(); });
    addFunction ("getIntensitySliderData", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).getIntensitySliderData (a[0].toString(), a[1].toString()); });
    addFunction ("updateIntensity", 3, [] (ApiClass& c, A a) -> juce::var { return self (c).updateIntensity (a[0].toString(), a[1].toString(), (double) a[2]); });
    addFunction ("getValueModeData", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).getValueModeData (a[0].toString(), a[1].toString()); });
    addFunction ("updateValueMode", 3, [] (ApiClass& c, A a) -> juce::var { return self (c).updateValueMode (a[0].toString(), a[1].toString(), a[2].toString()); });
    addFunction ("getTargetId", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getTargetId (a[0].toString()); });
    addFunction ("getComponentId", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getComponentId (a[0].toString()); });
    addFunction ("canConnect", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).canConnect (a[0].toString(), a[1].toString()); });
    addFunction ("clearAllConnections", 0, [] (ApiClass& c, A) -> juce::var { self (c).clearAllConnections(); return {}; });
    addFunction ("setUseUndoManager", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setUseUndoManager ((bool) a[0]); return {}; });

    // Held as a job, as the look-up above: linking the sources waits on the gate, which a deleter
    // waiting for a link use would hold.
    const LinkedModule::Use heldContainer (container, false);

    if (auto* c = heldContainer.as<GlobalModulatorContainer>(); c != nullptr && mc != nullptr)
    {
        auto manager = patchgraph::routing::GlobalRoutingManager::obtain (mc);
        // The sources are the modulators in the container's gain chain, in the order of that
        // chain.
        auto* gainChain = c->getChildProcessor (ModulatorSynth::GainModulation);
        auto* chain = dynamic_cast<Chain*> (gainChain);

        for (int i = 0; manager != nullptr && chain != nullptr && i < chain->getHandler()->getNumProcessors(); ++i)
        {
            // Each modulator held while it is coupled: a builder may delete one on its own.
            const auto held = holdChildAt (*gainChain, i);
            auto* m = dynamic_cast<Modulator*> (held.getModule());

            if (m == nullptr)
                continue;

            // Creates the slot first, so that the look-up of the cable by the same id finds one.
            // The modulator's id is thus also the cable's name.
            manager->findOrCreateSlot (m->getId(), patchgraph::routing::GlobalRoutingManager::SlotType::Cable);

            if (auto cable = manager->getCable (m->getId()))
                sources.add (new SourceData (*this, *c, *m, cable));
        }
    }

    connectionBroadcaster.addListener (
        *this,
        [] (ScriptModulationMatrix& m, const juce::String& source, const juce::String& target, ConnectionEvent e) {
            // Asked for at delivery and not when the event is sent, as the script may have set
            // another callback meanwhile.
            if (const auto callback = m.connectionCallback.getCallable())
            {
                // The event travels as an enum and becomes its name here. The three entries must
                // match the count given to makeObjectCallback in setConnectionCallback.
                const juce::var args[] = { source, target, getConnectionEventName (e) };
                callback->call (args, 3);
            }
        },
        false);

    // Comes last, once the sources exist: from here on a preset's save or load can call into the
    // matrix.
    if (auto* host = dynamic_cast<ResourceHost*> (mc))
        if (auto* presets = host->getUserPresetHandler())
            presets->addStateManager (this);
}

// A preset's save or load on another thread may be inside the matrix: its removal waits for it.
ScriptModulationMatrix::~ScriptModulationMatrix()
{
    if (auto* host = dynamic_cast<ResourceHost*> (getMainController()))
        if (auto* presets = host->getUserPresetHandler())
            presets->removeStateManager (this);

    connectionBroadcaster.removeAllListeners();
    // From here on the weak references read as null, so an undo action left in the history does
    // nothing from now on.
    masterReference.clear();

    // Each removal runs the destructor of a source, which ends its coupling in the container and
    // still asks this matrix for the thread it is on.
    for (int i = sources.size(); --i >= 0;)
        sources.remove (i);

    for (int i = targets.size(); --i >= 0;)
        targets.remove (i);
}

MainController* ScriptModulationMatrix::getMainController() const
{
    auto* p = getOwningProcessor();
    return p != nullptr ? p->getMainController() : nullptr;
}

bool ScriptModulationMatrix::isOnAudioThread() const { return isAudioThreadOf (getOwningProcessor()); }

juce::String ScriptModulationMatrix::getContainerId() const
{
    // Held over the reading of the id; a container that has gone gives an empty text.
    const LinkedModule::Use c (container, isOnAudioThread());
    return c.get() != nullptr ? c->getId() : juce::String();
}

//==============================================================================
juce::String ScriptModulationMatrix::getSourceId (int index) const
{
    const auto held = holdSource (index);
    auto* m = held.as<Modulator>();
    return m != nullptr ? m->getId() : juce::String();
}

int ScriptModulationMatrix::getSourceIndex (const juce::String& sourceId) const
{
    // A source whose modulator has gone is passed over but keeps its place, so the indices of the
    // others stay valid. The hold covers the comparison, and an id nobody has gives -1.
    for (int i = 0; i < sources.size(); ++i)
        if (const auto held = holdSource (i); held.as<Modulator>() != nullptr && held->getId() == sourceId)
            return i;

    return -1;
}

LinkedModule::Use ScriptModulationMatrix::holdSource (int index) const
{
    // An index outside the list gives a null entry and so an empty hold, which callers must test
    // before use.
    if (auto* s = sources[index])
        return LinkedModule::Use (s->modulator, isOnAudioThread());

    return {};
}

GlobalCableSlot* ScriptModulationMatrix::getSourceCable (int index) const
{
    // The cable itself would outlive the modulator. It is handed out only while the modulator
    // exists, so a target does not bind to a source that has gone.
    const auto held = holdSource (index);
    return held.as<Modulator>() != nullptr ? sources[index]->cable.get() : nullptr;
}

juce::var ScriptModulationMatrix::findComponent (const juce::String& componentId) const
{
    // Each step may fail: the owner may have no interface content, or content that is no finder.
    // These cases and an empty id all end in a void value.
    auto* owner = dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor());
    auto* finder = owner != nullptr ? dynamic_cast<MatrixTargetComponent::Finder*> (owner->getScriptingContent()) : nullptr;
    return finder != nullptr && componentId.isNotEmpty() ? finder->findMatrixTargetComponent (componentId) : juce::var();
}

template <typename F>
bool ScriptModulationMatrix::forEachTarget (const juce::String& targetId, F&& f) const
{
    // Several targets may share an id. They are asked in the order they were added until one
    // returns true, so a caller that wants to reach all of them returns false from its function
    // and ignores the result.
    for (auto* t : targets)
        if (t->getTargetId() == targetId && f (*t))
            return true;

    return false;
}

ScriptModulationMatrix::TargetDataBase* ScriptModulationMatrix::getFirstTarget (const juce::String& targetId) const
{
    // With a shared id, what is read comes from the target added first.
    for (auto* t : targets)
        if (t->getTargetId() == targetId)
            return t;

    return nullptr;
}

//==============================================================================
void ScriptModulationMatrix::addTarget (std::unique_ptr<TargetDataBase> target, const juce::var& description)
{
    // Its ticks read what init wrote, and the kind's parts: it starts once whole and set up, as
    // onInit may run on a script's thread. The description may hold the dialog's values.
    target->init (forWholeWalk (description));
    target->start();
    // The list takes ownership, and only after init and start, so the loops over the targets never
    // meet one that is half set up.
    targets.add (target.release());
    // Works out anew which sources and targets are in use, now with this target among them.
    refreshConnectionState();
}

void ScriptModulationMatrix::addModulatorTarget (const juce::var& description) { addTarget (std::make_unique<ModulatorTargetData> (*this), description); }

void ScriptModulationMatrix::addParameterTarget (const juce::var& description) { addTarget (std::make_unique<ParameterTargetData> (*this), description); }

void ScriptModulationMatrix::setNumModulationSlots (const juce::var& counts)
{
    // Holds the ordered copy when the array is a shared one, so it must live as long as the
    // reference to the walk's result.
    juce::Array<juce::var> ordered;

    // Anything but an array of exactly three entries leaves the counts as they were. Negative
    // counts become 0 and huge ones stop at the int range: [8, -1, 4] gives 8, 0 and 4.
    if (const auto* given = counts.getArray(); given != nullptr)
        if (const auto& a = SharedArrays::forWalk (*given, ordered); a.size() == 3)
            for (size_t i = 0; i < numSlots.size(); ++i)
                numSlots[i] = juce::jmax (0, saturatingInt (a.getReference ((int) i)));
}

void ScriptModulationMatrix::setUseUndoManager (bool shouldUse)
{
    auto* mc = getMainController();
    // Null switches the history off, and perform then applies each change directly. The same
    // happens when there is no main controller.
    undoManager = shouldUse && mc != nullptr ? mc->getUndoManager() : nullptr;
}

bool ScriptModulationMatrix::perform (UndoType type, const juce::var& oldValue, const juce::var& newValue, const juce::String& sourceId,
                                      const juce::String& targetId)
{
    // Built even without a history, so that a change takes the same path with and without undo.
    auto action = std::make_unique<MatrixUndoAction> (*this, type, oldValue, newValue, sourceId, targetId);

    // The history takes the action over, hence the release. Without one the action runs once below
    // and is deleted on return. Either way the caller learns whether the change worked.
    if (const ScopedUndo history (undoManager); history.get() != nullptr)
        return history->perform (action.release());

    return action->perform();
}

//==============================================================================
bool ScriptModulationMatrix::connect (const juce::String& sourceId, const juce::String& targetId, bool add)
{
    // No old or new value is needed, as the type and the two ids say all that undo must know.
    return perform (add ? UndoType::Add : UndoType::Remove, {}, {}, sourceId, targetId);
}

bool ScriptModulationMatrix::connectDirect (const juce::String& sourceId, const juce::String& targetId, bool add)
{
    // The source is checked first, so an unknown id never reaches a target. Among targets of one
    // id the first that accepts the change ends the search.
    const bool done = getSourceIndex (sourceId) != -1 && forEachTarget (targetId, [&] (TargetDataBase& t) { return t.connect (sourceId, add); });

    // Runs after a refusal as well; it only works out the present state again, so an extra run
    // does no harm to the result.
    refreshConnectionState();
    return done;
}

// Records the intensity from before the change, then sets the new one. The range test below is
// written as a negated comparison because a comparison with NaN is false, so NaN is refused along
// with the values that are too large.
bool ScriptModulationMatrix::updateIntensity (const juce::String& sourceId, const juce::String& targetId, double value)
{
    // NaN, an infinity or a double past float's range is no intensity: a parameter target would
    // turn it into its range's start on the audio thread.
    if (! (std::abs (value) <= (double) std::numeric_limits<float>::max()))
    {
        reportScriptError (getOwningProcessor(), "updateIntensity: the intensity must be a finite number");
        return false;
    }

    // Stays void when no target has the id. The action then finds none either and returns false,
    // so the void value is not applied.
    juce::var oldValue;

    if (auto* t = getFirstTarget (targetId))
        oldValue = t->getIntensitySliderData (sourceId)[K::Value];

    return perform (UndoType::Intensity, oldValue, value, sourceId, targetId);
}

bool ScriptModulationMatrix::setIntensityDirect (const juce::String& sourceId, const juce::String& targetId, float value)
{
    const bool done = forEachTarget (targetId, [&] (TargetDataBase& t) { return t.updateIntensity (sourceId, value); });

    // Sent only when a target took the value. Undo and redo come through here too, so the callback
    // also hears of them.
    if (done)
        sendConnectionChange (sourceId, targetId, IntensityChange);

    return done;
}

bool ScriptModulationMatrix::updateValueMode (const juce::String& sourceId, const juce::String& targetId, const juce::String& modeName)
{
    juce::var oldValue;

    // Taken as the target reports it and turned into text on undo, where it is looked up as a mode
    // name like the new one.
    if (auto* t = getFirstTarget (targetId))
        oldValue = t->getValueModeData (sourceId)[K::Value];

    return perform (UndoType::ValueMode, oldValue, modeName, sourceId, targetId);
}

bool ScriptModulationMatrix::setValueModeDirect (const juce::String& sourceId, const juce::String& targetId, const juce::String& modeName)
{
    // A name that is not in the list becomes Undefined and is handed on; what to do with it is for
    // the target to decide.
    const auto mode = getValueModeFromString (modeName);
    const bool done = forEachTarget (targetId, [&] (TargetDataBase& t) { return t.updateValueMode (sourceId, mode); });

    if (done)
        sendConnectionChange (sourceId, targetId, ValueModeChange);

    return done;
}

void ScriptModulationMatrix::updateConnectionData (const juce::var& given)
{
    // the history applies what it keeps later: a copy of the dialog's values another thread writes
    const auto data = forWholeWalk (given);
    // The action expects a list, so a single connection object is wrapped into a list of one; an
    // array goes through unchanged.
    juce::var list = data;

    if (! data.isArray())
    {
        juce::Array<juce::var> one;
        one.add (data);
        list = one;
    }

    // The state is encoded before the change is made, and undo goes back to it. The ids stay empty
    // because each element names its own source and target.
    perform (UndoType::ConnectionData, toBase64(), list, {}, {});
}

void ScriptModulationMatrix::applyConnectionData (const juce::var& list)
{
    // The list is only read, so a redo finds the same elements again.
    const auto* elements = list.getArray();

    if (elements == nullptr)
        return;

    for (const auto& e : *elements)
    {
        const auto targetId = e[K::Target].toString();

        // Returning false makes the loop go on, so each target with this id gets the data and
        // sends its own event. An element whose target is unknown changes nothing.
        forEachTarget (targetId, [&] (TargetDataBase& t) {
            t.updateConnectionData (e);
            sendConnectionChange (e[K::Source].toString(), targetId, UpdateConnection);
            return false;
        });
    }
}

void ScriptModulationMatrix::resetUserPresetState()
{
    // With a history the clearing becomes a step that can be undone, so the state is encoded
    // first; without one that work is saved.
    if (undoManager != nullptr)
        perform (UndoType::Clear, toBase64(), {}, {}, {});
    else
        clearDirect();
}

void ScriptModulationMatrix::clearDirect()
{
    // Empties all targets before the refresh, so the sources are bypassed once and not after every
    // target. During a restore the refresh and the event below are held back, since both look at
    // the same flag.
    for (auto* t : targets)
        t->clear();

    refreshConnectionState();
    sendConnectionChange ({}, {}, RebuildConnections);
}

//==============================================================================
double ScriptModulationMatrix::getModValue (const juce::var& componentOrId) const
{
    // An object is matched by identity against the target's component, anything else as text
    // against the component's id. The id is not needed for an object and stays empty.
    const auto id = componentOrId.isObject() ? juce::String() : componentOrId.toString();

    for (auto* t : targets)
    {
        const bool matches = componentOrId.isObject() ? t->getComponent().getObject() == componentOrId.getObject() : t->getComponentId() == id;

        if (matches)
            return (double) t->getModValue();
    }

    // The answer for a component that no target is bound to, so a script can multiply by the
    // result without a check.
    return 1.0;
}

juce::var ScriptModulationMatrix::getConnectionData (const juce::String& componentId) const
{
    juce::Array<juce::var> result;

    // An empty id stands for all targets, which is how the export gets the full list. The targets'
    // lists are joined into one flat array, in the order the targets were added.
    for (auto* t : targets)
        if (componentId.isEmpty() || t->getComponentId() == componentId)
            if (const auto data = t->getConnectionData(); data.isArray())
                result.addArray (*data.getArray());

    return result;
}

juce::var ScriptModulationMatrix::getSourceList() const
{
    juce::Array<juce::var> ids;

    // Sources whose modulator has gone are left out, so a position in this list can differ from
    // the index getSourceIndex gives.
    for (int i = 0; i < sources.size(); ++i)
        if (const auto id = getSourceId (i); id.isNotEmpty())
            ids.add (id);

    return ids;
}

juce::var ScriptModulationMatrix::getTargetList() const
{
    juce::Array<juce::var> ids;

    // Listed once per target, so an id shared by two targets appears twice.
    for (auto* t : targets)
        ids.add (t->getTargetId());

    return ids;
}

juce::var ScriptModulationMatrix::getIntensitySliderData (const juce::String& sourceId, const juce::String& targetId) const
{
    // An unknown target gives a void value, which the script can test for.
    auto* t = getFirstTarget (targetId);
    return t != nullptr ? t->getIntensitySliderData (sourceId) : juce::var();
}

juce::var ScriptModulationMatrix::getValueModeData (const juce::String& sourceId, const juce::String& targetId) const
{
    auto* t = getFirstTarget (targetId);
    return t != nullptr ? t->getValueModeData (sourceId) : juce::var();
}

juce::String ScriptModulationMatrix::getTargetId (const juce::String& componentId) const
{
    // The reverse of getComponentId. If several targets are bound to the component, the first one
    // added answers; without any the text is empty.
    for (auto* t : targets)
        if (t->getComponentId() == componentId)
            return t->getTargetId();

    return {};
}

juce::String ScriptModulationMatrix::getComponentId (const juce::String& targetId) const
{
    auto* t = getFirstTarget (targetId);
    return t != nullptr ? t->getComponentId() : juce::String();
}

bool ScriptModulationMatrix::canConnect (const juce::String& sourceId, const juce::String& targetId) const
{
    auto* t = getFirstTarget (targetId);
    return t != nullptr && t->canConnect (sourceId);
}

//==============================================================================
void ScriptModulationMatrix::setConnectionCallback (const juce::var& f)
{
    auto callback = makeObjectCallback (*this, f, 3, "onConnectionChange");

    // The earlier callback stays in place when no new one could be made from the value.
    if (! callback.has_value())
        return;

    callback->markHighPriority();
    connectionCallback.set (std::make_shared<WeakCallbackHolder> (std::move (*callback)));
}

void ScriptModulationMatrix::setEditCallback (const juce::var& f)
{
    // One argument, the text that callEditCallback passes on. As above, a value that gives no
    // callback leaves the earlier one.
    if (auto callback = makeObjectCallback (*this, f, 1, "onEdit"))
        editCallback.set (std::make_shared<WeakCallbackHolder> (std::move (*callback)));
}

void ScriptModulationMatrix::callEditCallback (const juce::String& text)
{
    if (const auto callback = editCallback.getCallable())
        callback->callWithSingleArgument (text);
}

void ScriptModulationMatrix::sendConnectionChange (const juce::String& sourceId, const juce::String& targetId, ConnectionEvent e)
{
    // Without a callback nobody would read the event, so it takes no room in the queue.
    if (connectionCallback.getCallable() == nullptr)
        return;

    // Delivered later and not inside the change, so the callback does not run in the middle of an
    // edit. While a restore is running the listener is not notified; a single "Rebuild" follows at
    // its end.
    connectionBroadcaster.sendMessage (restoring ? juce::dontSendNotification : juce::sendNotificationAsync, sourceId, targetId, e);
}

//==============================================================================
void ScriptModulationMatrix::refreshConnectionState()
{
    // A restore changes many connections in a row, so it skips this scan for each of them and runs
    // it once when it has finished.
    if (restoring)
        return;

    juce::Array<TargetDataBase*> active;

    for (int i = 0; i < sources.size(); ++i)
    {
        // Held for the whole turn of the loop, as the bypass is set on the module after the
        // targets have been asked.
        const auto held = holdSource (i);
        auto* m = held.as<Modulator>();

        if (m == nullptr)
            continue;

        const auto id = m->getId();
        bool isActive = false;

        // The loop does not stop at the first match: one match is enough for the source, but each
        // target that uses it must be collected. A target fed by two sources is added once.
        for (auto* t : targets)
        {
            if (t->checkActiveConnections (id))
            {
                active.addIfNotAlreadyThere (t);
                isActive = true;
            }
        }

        // A source that no target uses is bypassed and so costs no processing; its first
        // connection brings it back.
        m->setBypassed (! isActive, juce::sendNotificationAsync);
        sources[i]->cable->removeDeadTargets();
    }

    // Only after all sources were looked at is it known which targets are in use. A target outside
    // the list has no connection to a living source and is told to stop.
    for (auto* t : targets)
        t->startOrStop (active.contains (t));
}

//==============================================================================
juce::ValueTree ScriptModulationMatrix::exportAsValueTree() const
{
    // The root's type is what decodeState tests and what getUserPresetStateId returns; the three
    // must stay the same.
    juce::ValueTree v (K::ModulationMatrix);

    if (const auto connections = getConnectionData ({}); connections.isArray())
    {
        for (const auto& c : *connections.getArray())
        {
            juce::ValueTree child (K::Connection);

            // Copies whatever properties a target reports, one by one, so a new property of a
            // connection is saved without a change here. restoreFromValueTree copies them back in
            // the same way.
            if (auto* o = c.getDynamicObject())
                for (const auto& p : o->getProperties())
                    child.setProperty (p.name, p.value, nullptr);

            v.appendChild (child, nullptr);
        }
    }

    return v;
}

void ScriptModulationMatrix::restoreFromValueTree (const juce::ValueTree& v)
{
    // The tree is first turned into objects, the form updateConnectionData takes, so all of it has
    // been read before the present connections are cleared.
    juce::Array<juce::var> connections;

    for (const auto& child : v)
    {
        auto* o = new juce::DynamicObject();

        for (int i = 0; i < child.getNumProperties(); ++i)
            o->setProperty (child.getPropertyName (i), child.getProperty (child.getPropertyName (i)));

        connections.add (juce::var (o));
    }

    // The earlier flag is kept, so a restore started inside another does not end the quiet of the
    // outer one.
    const bool wasRestoring = restoring;
    restoring = true;

    // The flag is already set here, so the empty state in between is neither reported to the
    // script nor used to bypass the sources.
    clearDirect();

    for (const auto& c : connections)
    {
        const auto sourceId = c[K::Source].toString();

        forEachTarget (c[K::Target].toString(), [&] (TargetDataBase& t) {
            // Connects first, so that the data on the next line has a connection to apply to.
            // False at the end lets all targets of this id take part.
            t.connect (sourceId, true);
            t.updateConnectionData (c);
            return false;
        });
    }

    restoring = wasRestoring;

    // Only the outermost restore reports. The script gets one "Rebuild" with empty ids, and the
    // sources and targets in use are worked out from the complete state.
    if (! restoring)
    {
        sendConnectionChange ({}, {}, RebuildConnections);
        refreshConnectionState();
    }
}

juce::Identifier ScriptModulationMatrix::getUserPresetStateId() const { return K::ModulationMatrix; }

juce::String ScriptModulationMatrix::toBase64() const { return encodeState (exportAsValueTree()); }

// For scripts: a text that cannot be read is reported to them. The new state is applied directly
// and makes no step in the undo history.
void ScriptModulationMatrix::fromBase64 (const juce::String& text)
{
    juce::ValueTree tree;

    // A broken text must not clear what the user connected.
    if (! decodeState (text, tree))
    {
        reportScriptError (getOwningProcessor(), "fromBase64: the text holds no modulation matrix state; the connections stay");
        return;
    }

    restoreFromValueTree (tree);
}

// For undo, where the text comes from toBase64 and not from a script. One that cannot be read
// leaves the connections as they are, without a report.
void ScriptModulationMatrix::restoreFromBase64 (const juce::String& text)
{
    juce::ValueTree tree;

    if (decodeState (text, tree))
        restoreFromValueTree (tree);
}
} // namespace norvo::ScriptingObjects
