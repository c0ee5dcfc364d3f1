/*
 * Turns the macro connections of the main synth chain into a list a script can read, builds them
 * again from such a list, and calls a script function after changes. Reading walks the slots and
 * writes one object per connection. Writing empties the slots first, adds back what resolves to a
 * slot, a module and an attribute, and sends a single change message at the end. A reported change
 * only triggers the asynchronous update, which builds the list afresh and hands it to the stored
 * function. The broadcaster is looked up on every use, and without one the methods that need it do
 * nothing or return an empty list.
 */
#include "scripting/api/ScriptedMacroHandler.h"

#include "scripting/api/ScriptErrorReport.h"
#include "base/SaturatingCast.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/controller/CustomAutomationModel.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/control/ControlKeys.h"
#include "patchgraph/core/ParameterRange.h"
#include "scripting/api/ObjectCallback.h"
#include "scripting/api/ModuleHandler.h"

namespace norvo::ScriptingObjects
{
namespace
{
ScriptedMacroHandler& self (ApiClass& c) { return static_cast<ScriptedMacroHandler&> (c); }
using A = const juce::var*;
using patchgraph::RangeKeySet;
namespace K = ControlKeys;

// Used for reading and for writing the list, so both directions agree on the spelling.
const juce::Identifier CustomAutomation ("CustomAutomation");
const juce::Identifier ProcessorKey ("Processor");

// The connection keeps its inversion apart from the range, so the flag is put in after the four
// range values.
patchgraph::ParameterRange toParameterRange (const RangeMapping::Range& r, bool inverted)
{
    patchgraph::ParameterRange p (r.start, r.end, r.interval, r.skew);
    p.inverted = inverted;
    return p;
}
} // namespace

ScriptedMacroHandler::ScriptedMacroHandler (Processor* owner) : ConstScriptingObject (owner, 0)
{
    addFunction ("getMacroDataObject", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getMacroDataObject(); });
    addFunction ("setMacroDataFromObject", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setMacroDataFromObject (a[0]); return {}; });
    addFunction ("setUpdateCallback", 1, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<ScriptedMacroHandler> (c, "setUpdateCallback").setUpdateCallback (a[0]); return {}; });
    addFunction ("setExclusiveMode", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setExclusiveMode ((bool) a[0]); return {}; });

    if (auto* b = getBroadcaster())
        b->addMacroConnectionListener (this);
}

// The order matters: updates are closed while the object is still registered, then it leaves the
// broadcaster, and last a call already running is waited for. That call uses updateCallback and
// the owning processor, so the members may not go before it has ended.
ScriptedMacroHandler::~ScriptedMacroHandler()
{
    update.close();

    if (auto* b = getBroadcaster())
        b->removeMacroConnectionListener (this);

    update.waitForCallUnderWay();
}

// Null when there is no owner, no main controller, or a main chain that is no macro broadcaster.
// Callers have to check.
MacroControlBroadcaster* ScriptedMacroHandler::getBroadcaster() const
{
    auto* p = getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    return mc != nullptr ? dynamic_cast<MacroControlBroadcaster*> (mc->getMainSynthChain()) : nullptr;
}

// The list is ordered by slot, then by position inside the slot: two connections in slot 0 and one
// in slot 2 give three objects with the indexes 0, 0 and 2.
juce::var ScriptedMacroHandler::getMacroDataObject() const
{
    juce::Array<juce::var> result;
    auto* b = getBroadcaster();

    if (b == nullptr)
        return result;

    auto* model = b->getMainController() != nullptr ? b->getMainController()->getCustomAutomationModel() : nullptr;

    for (int i = 0; i < b->getNumMacroControls(); ++i)
    {
        auto* slot = b->getMacroControlData (i);

        for (int c = 0; c < slot->getNumParameters(); ++c)
        {
            const auto connection = slot->getParameter (c);
            juce::var o (new juce::DynamicObject());
            o.getDynamicObject()->setProperty (K::MacroIndex, i);

            // A connection whose module is gone still yields an object, which then holds nothing
            // but its slot index.
            if (auto* p = connection.getProcessor())
            {
                auto* d = o.getDynamicObject();
                d->setProperty (ProcessorKey, p->getId());

                auto attribute = p->getIdentifierForParameterIndex (connection.parameter).toString();

                if (connection.isCustomAutomation)
                {
                    d->setProperty (CustomAutomation, true);

                    // The id replaces the module's own parameter name only for an existing slot:
                    // with 4 slots, parameter 3 gets an id, while parameter 4 keeps the name found
                    // above.
                    if (model != nullptr && connection.parameter < model->getNumCustomAutomationSlots())
                        attribute = model->getCustomAutomationId (connection.parameter);
                }

                d->setProperty (K::Attribute, attribute);
                // Both ranges go into the same object under separate key sets.
                // setMacroDataFromObject reads them with the same two sets, so a change here needs
                // the same change there.
                patchgraph::writeRangeToVar (o, toParameterRange (connection.fullRange, connection.inverted), RangeKeySet::MidiAutomationFullKeys);
                patchgraph::writeRangeToVar (o, toParameterRange (connection.parameterRange, connection.inverted), RangeKeySet::MidiAutomationKeys);
                o.getDynamicObject()->setProperty (K::converter, connection.converter.toString());
            }

            result.add (o);
        }
    }

    return result;
}

// The slots are emptied before the first element is looked at. An empty list therefore removes all
// connections, and a skipped element is not replaced by what was there before.
void ScriptedMacroHandler::setMacroDataFromObject (const juce::var& list)
{
    const auto* elements = list.getArray();
    auto* b = getBroadcaster();

    if (elements == nullptr || b == nullptr)
        return;

    auto* mc = b->getMainController();
    auto* model = mc != nullptr ? mc->getCustomAutomationModel() : nullptr;

    for (int i = 0; i < b->getNumMacroControls(); ++i)
    {
        // Every connection, whatever another thread adds or removes while they go.
        b->getMacroControlData (i)->removeParametersWhere ([] (int, const MacroControlBroadcaster::MacroControlledParameterData&) { return true; });
    }

    for (const auto& e : *elements)
    {
        // The key must be present as well as in range, so an element without it cannot land in a
        // slot by way of a converted empty value. With eight slots, 0 to 7 pass.
        const int macroIndex = saturatingInt (e[K::MacroIndex], -1);

        if (! e.hasProperty (K::MacroIndex) || ! juce::isPositiveAndBelow (macroIndex, b->getNumMacroControls()))
            continue;

        // The holder stays in scope for the whole turn of the loop, because the plain pointer
        // taken from it is used until the connection is added.
        const auto held = holdModuleWithId (&b->getOwnerChain(), e[ProcessorKey].toString());
        auto* p = held.getModule();

        if (p == nullptr)
            continue;

        const bool isCustom = (bool) e[CustomAutomation];
        const auto attribute = e[K::Attribute];
        int parameterIndex = -1;
        juce::String parameterName;

        // The attribute may be a name or a number. Either way both the index and the name are
        // filled in, since addParameter takes the two; the custom automation model or the module
        // supplies the missing one.
        if (attribute.isString())
        {
            parameterName = attribute.toString();
            parameterIndex = isCustom ? (model != nullptr ? model->getCustomAutomationIndex (parameterName) : -1)
                                      : p->getParameterIndexForIdentifier (parameterName);
        }
        else
        {
            parameterIndex = saturatingInt (attribute, -1);
            parameterName = isCustom ? (model != nullptr ? model->getCustomAutomationId (parameterIndex) : juce::String())
                                     : p->getIdentifierForParameterIndex (parameterIndex).toString();
        }

        // A connection to a slot or attribute that is not there would drive the wrong one.
        if (parameterIndex < 0 || parameterName.isEmpty())
            continue;

        auto full = patchgraph::readRangeFromVar (e, RangeKeySet::MidiAutomationFullKeys);
        const auto connection = patchgraph::readRangeFromVar (e, RangeKeySet::MidiAutomationKeys);
        const bool inverted = (bool) e[K::Inverted];

        // A full range that is missing or empty, such as 0 to 0, is replaced by the connection's
        // own. The negated comparison also catches values that are not numbers.
        if (! (full.rng.start < full.rng.end))
            full = connection;

        auto* slot = b->getMacroControlData (macroIndex);
        const auto& fr = full.rng;
        // Sent without notification, as one message for the whole list follows after the loop.
        slot->addParameter (p, parameterIndex, parameterName, ValueToTextConverter::fromString (e[K::converter].toString()),
                            RangeMapping::makeRange (fr.start, fr.end, fr.interval, fr.skew), isCustom, juce::dontSendNotification);

        // The connection just added; a look-up by module and index would miss a custom slot's.
        const int position = slot->getNumParameters() - 1;
        const auto& cr = connection.rng;

        slot->editParameter (position, [&] (MacroControlBroadcaster::MacroControlledParameterData& d) {
            // An empty connection range leaves the one the new connection already has; the
            // inversion is set in either case.
            if (cr.start < cr.end)
                d.parameterRange = RangeMapping::makeRange (cr.start, cr.end, cr.interval, cr.skew);

            d.inverted = inverted;
        });
    }

    // Sent even when no element was accepted, because the old connections are gone by then.
    b->sendMacroConnectionChangeMessageForAll (true);
}

// An argument that gives no callback leaves the former function in place. A new one is stored
// first and then called at once with the present list, so a change that comes in between already
// finds it.
void ScriptedMacroHandler::setUpdateCallback (const juce::var& f)
{
    auto callback = makeObjectCallback (*this, f, 1, "onMacroConnectionUpdate");

    if (! callback.has_value())
        return;

    const auto holder = std::make_shared<WeakCallbackHolder> (std::move (*callback));
    updateCallback.set (holder);

    const auto data = getMacroDataObject();

    if (const auto r = holder->callSync (&data, 1); r.failed())
        reportScriptError (getOwningProcessor(), r.getErrorMessage());
}

void ScriptedMacroHandler::setExclusiveMode (bool shouldBeExclusive)
{
    auto* p = getOwningProcessor();

    if (p != nullptr && p->getMainController() != nullptr)
        p->getMainController()->setExclusiveMacroMode (shouldBeExclusive);
}

// The arguments are not needed, since the update reads the whole list again.
void ScriptedMacroHandler::macroConnectionChanged (int, Processor*, int, bool)
{
    update.trigger();
}

void ScriptedMacroHandler::tellUpdateCallback()
{
    // The local shared pointer keeps the function's holder alive through the call, even if the
    // script sets another one meanwhile.
    if (const auto holder = updateCallback.get())
        holder->callWithSingleArgument (getMacroDataObject());
}
} // namespace norvo::ScriptingObjects
