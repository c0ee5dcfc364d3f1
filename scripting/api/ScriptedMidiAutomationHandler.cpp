/*
 * Lets a script read and replace the MIDI controller automation table, adjust the settings of the
 * learning menu and hear of changes. The handler behind it is looked up once at construction; if
 * there is none, reading gives an empty list and the setters do nothing. The table travels as a
 * value tree on the handler's side and as a list of plain objects on the script's side, with the
 * properties copied under their own names in both directions. Change messages from the handler
 * lead to a fresh list being passed to the stored function.
 */
#include "scripting/api/ScriptedMidiAutomationHandler.h"

#include "scripting/api/ScriptErrorReport.h"
#include "base/SaturatingCast.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "scripting/api/ObjectCallback.h"
#include "scripting/api/ModuleHandler.h"

namespace norvo::ScriptingObjects
{
namespace
{
ScriptedMidiAutomationHandler& self (ApiClass& c) { return static_cast<ScriptedMidiAutomationHandler&> (c); }
using A = const juce::var*;

// Null without an owner or main controller, or when the controller's handler is of another type.
MidiControllerAutomationHandler* findHandler (Processor* owner)
{
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;
    return mc != nullptr ? dynamic_cast<MidiControllerAutomationHandler*> (mc->getMidiAutomationHandler()) : nullptr;
}
} // namespace

ScriptedMidiAutomationHandler::ScriptedMidiAutomationHandler (Processor* owner)
    : ConstScriptingObject (owner, 0), handler (findHandler (owner))
{
    // Registered from the start, whether or not a script function is set: changeListenerCallback
    // finds an empty slot until then and does nothing.
    if (handler != nullptr)
        handler->addChangeListener (this);

    addFunction ("getAutomationDataObject", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getAutomationDataObject(); });
    addFunction ("setAutomationDataFromObject", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setAutomationDataFromObject (a[0]); return {}; });
    addFunction ("setControllerNumbersInPopup", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setControllerNumbersInPopup (a[0]); return {}; });
    addFunction ("setExclusiveMode", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setExclusiveMode ((bool) a[0]); return {}; });
    addFunction ("setUpdateCallback", 1, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<ScriptedMidiAutomationHandler> (c, "setUpdateCallback").setUpdateCallback (a[0]); return {}; });
    addFunction ("setConsumeAutomatedControllers", 1, [] (ApiClass& c, A a) -> juce::var {
        self (c).setConsumeAutomatedControllers ((bool) a[0]);
        return {};
    });
    addFunction ("setControllerNumberNames", 2, [] (ApiClass& c, A a) -> juce::var {
        self (c).setControllerNumberNames (a[0].toString(), a[1]);
        return {};
    });
}

ScriptedMidiAutomationHandler::~ScriptedMidiAutomationHandler()
{
    if (handler != nullptr)
        handler->removeChangeListener (this);
}

juce::var ScriptedMidiAutomationHandler::getAutomationDataObject() const
{
    juce::Array<juce::var> result;

    if (handler == nullptr)
        return result;

    for (const auto& child : handler->exportAsValueTree())
    {
        auto* o = new juce::DynamicObject();

        // Properties are copied by whatever name they carry, so a new property of an entry reaches
        // the script, and comes back from it, without a change here.
        for (int i = 0; i < child.getNumProperties(); ++i)
            o->setProperty (child.getPropertyName (i), child[child.getPropertyName (i)]);

        result.add (juce::var (o));
    }

    return result;
}

void ScriptedMidiAutomationHandler::setAutomationDataFromObject (const juce::var& given)
{
    // the dialog's values, which another thread writes, are read in a copy taken in their order
    const auto list = forWholeWalk (given);
    const auto* entries = list.getArray();

    // A mistyped argument would otherwise unlearn every controller.
    if (entries == nullptr || handler == nullptr)
        return;

    juce::ValueTree tree (UserPresetKeys::MidiAutomation);

    for (const auto& e : *entries)
    {
        juce::ValueTree child (ControlKeys::Controller);

        // An element that is no object still adds a child, only without properties, so the tree
        // has as many children as the list has elements. The null undo manager keeps these steps
        // out of any history.
        if (auto* o = e.getDynamicObject())
            for (const auto& p : o->getProperties())
                child.setProperty (p.name, p.value, nullptr);

        tree.appendChild (child, nullptr);
    }

    // The finished tree is handed over in one call, so the handler never sees a partly built one.
    // An empty list hands over a tree without children.
    handler->restoreFromValueTree (tree);
}

void ScriptedMidiAutomationHandler::setControllerNumbersInPopup (const juce::var& numbers)
{
    if (handler == nullptr)
        return;

    // Starts empty, so the given numbers replace the former choice instead of adding to it, and an
    // argument that is no list clears it. For example, 1, 7, 7 and 200 set the bits 1 and 7:
    // duplicates fall together and numbers outside 0 to 127 are dropped.
    juce::BigInteger set;
    juce::Array<juce::var> ordered;

    if (const auto* list = numbers.getArray())
        for (const auto& n : SharedArrays::forWalk (*list, ordered))
            if (const auto number = saturatingInt (n, -1); juce::isPositiveAndBelow (number, 128))
                set.setBit (number);

    handler->setPopupControllers (set);
}

void ScriptedMidiAutomationHandler::setExclusiveMode (bool shouldBeExclusive)
{
    // The flag belongs to the handler and not to this object, so it stays set after the object has
    // gone.
    if (handler != nullptr)
        handler->exclusiveMode.store (shouldBeExclusive);
}

void ScriptedMidiAutomationHandler::setConsumeAutomatedControllers (bool shouldConsume)
{
    if (handler != nullptr)
        handler->consumeAutomatedControllers.store (shouldConsume);
}

void ScriptedMidiAutomationHandler::setControllerNumberNames (const juce::String& ccName, const juce::var& names)
{
    if (handler == nullptr)
        return;

    // Each element is turned into text and keeps its position in the list. An argument that is no
    // list passes on an empty one.
    juce::StringArray list;
    juce::Array<juce::var> ordered;

    if (const auto* a = names.getArray())
        for (const auto& n : SharedArrays::forWalk (*a, ordered))
            list.add (n.toString());

    handler->setControllerNumberNames (ccName, list);
}

void ScriptedMidiAutomationHandler::setUpdateCallback (const juce::var& f)
{
    auto callback = makeObjectCallback (*this, f, 1, "onMidiAutomationUpdate");

    if (! callback.has_value())
        return;

    // The holder goes into the slot before the table is read, so a change between the two steps is
    // reported to the new function and not lost. The local pointer keeps it alive during the first
    // call, which runs synchronously and reports a failure as a script error.
    const auto holder = std::make_shared<WeakCallbackHolder> (std::move (*callback));
    updateCallback.set (holder);

    const auto data = getAutomationDataObject();

    if (const auto r = holder->callSync (&data, 1); r.failed())
        reportScriptError (getOwningProcessor(), r.getErrorMessage());
}

void ScriptedMidiAutomationHandler::changeListenerCallback (SafeChangeBroadcaster*)
{
    // The table is read when the message arrives, so the function gets the state of that moment
    // and not a record of the single change.
    if (const auto holder = updateCallback.get())
        holder->callWithSingleArgument (getAutomationDataObject());
}
} // namespace norvo::ScriptingObjects
