/*
 * Builds the custom automation slots from a script's definitions, and reads, sets and watches
 * their values. setCustomAutomation() fills a separate list and hands it to the preset handler at
 * the end, and it does so only when the custom data model is already on. An attached callback
 * registers itself with its slot's value source and passes index and value to the script. Bulk
 * updates go through updateAutomationValues(), which can wrap itself in an undo action; that
 * action calls the same method again with undo turned off.
 */
#include "scripting/api/ScriptUserPresetHandler.h"

#include "base/NumberLiteralText.h"
#include "base/SaturatingCast.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/util/CheckedClone.h"
#include "engine/core/controller/ControlUndo.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "patchgraph/core/ParameterRange.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "scripting/api/ObjectCallback.h"

#include <algorithm>
#include <cmath>

namespace norvo
{
namespace
{
using Dispatch = dispatch::DispatchType;

namespace Keys
{
const juce::Identifier ID ("ID"), allowMidiAutomation ("allowMidiAutomation"), allowHostAutomation ("allowHostAutomation"), min ("min"),
    max ("max"), middlePosition ("middlePosition"), stepSize ("stepSize"), connections ("connections"), processorId ("processorId"),
    parameterId ("parameterId"), automationId ("automationId"), cableId ("cableId"), id ("id"), value ("value");
} // namespace Keys

// NaN and infinity give the fallback. readRange passes NaN as the fallback for the two bounds, so
// that an unusable bound is caught by its range test instead of being replaced silently.
float finiteOr (const juce::var& v, float fallback)
{
    const auto f = (float) (double) v;
    return std::isfinite (f) ? f : fallback;
}

// A double past float's range is the nearest end, as any value past the slot's range.
float sanitise (double v)
{
    // NaN becomes 0, and so does a subnormal number such as 1e-40, which can slow down audio
    // arithmetic a great deal.
    const auto f = saturatingFloat (v);
    return std::isfinite (f) && std::fpclassify (f) != FP_SUBNORMAL ? f : 0.0f;
}

// A middle position outside the range has no finite skew: such a range stays linear.
juce::NormalisableRange<float> readRange (const juce::var& d, const juce::String& id)
{
    const auto start = finiteOr (d.getProperty (Keys::min, 0.0), std::nanf (""));
    const auto end = finiteOr (d.getProperty (Keys::max, 1.0), std::nanf (""));

    // Written as a negation because comparisons with NaN are false: "end <= start" would let a NaN
    // bound through. A min and max of 5 throw here as well, while a definition without bounds gets
    // 0 to 1.
    if (! (end > start))
        throw juce::String ("The range of " + id + " is empty: max must lie above min");

    auto step = finiteOr (d.getProperty (Keys::stepSize, 0.0), 0.0f);
    // A negative step becomes 0, which for a NormalisableRange means that values are not snapped.
    step = juce::jmax (0.0f, step);
    float skew = 1.0f;

    if (d.hasProperty (Keys::middlePosition))
        skew = (float) patchgraph::ParameterRange::skewForCentre (start, end, finiteOr (d[Keys::middlePosition], start));

    return { start, end, step, skew };
}
} // namespace

ScriptUserPresetHandler::AttachedCallback::AttachedCallback (dispatch::RootObject& root, CustomAutomationData::Ptr s, WeakCallbackHolder f, Dispatch n)
    : slot (std::move (s)), callback (std::move (f)), type (n),
      listener (root, *this, [this] (dispatch::SingleValueSource<float>*, float v) { update (v); })
{
    // Registered last, when slot, callback and type are set, because update() reads all three. The
    // listener is also the last member, so it is destroyed before the ones it uses.
    listener.registerAt (slot->getValueSource(), n);
}

void ScriptUserPresetHandler::AttachedCallback::update (float v)
{
    // Two arguments, in the order index and value; attachAutomationCallback prepares the function
    // for the same count.
    const juce::var arguments[2] { slot->getIndex(), (double) v };

    if (type == Dispatch::sendNotificationAsync)
        callback.call (arguments, 2);
    else
        callback.callSync (arguments, 2);
}

namespace
{
/** A bulk update of slot values that the controller's undo history can take back. */
class AutomationValueUndoAction : public juce::UndoableAction
{
public:
    // Keeps the values before and after the change along with the notification mode. The handler
    // is held weakly because the undo history can outlive the script that made the change.
    AutomationValueUndoAction (ScriptUserPresetHandler& h, juce::var before, juce::var after, juce::var mode)
        : handler (&h), previousValues (std::move (before)), newValues (std::move (after)), dispatchMode (std::move (mode))
    {
    }

    bool perform() override { return apply (newValues); }
    bool undo() override { return apply (previousValues); }

private:
    // The last argument is false so that setting the values does not record a new undo step from
    // within this one.
    bool apply (const juce::var& values)
    {
        // A handler that went with its script has nothing left to set; failing would make the
        // history drop every other step with this one.
        if (handler != nullptr)
            handler->updateAutomationValues (values, dispatchMode, false);

        return true;
    }

    juce::WeakReference<ScriptUserPresetHandler> handler;
    const juce::var previousValues, newValues, dispatchMode;
};
} // namespace

Dispatch ScriptUserPresetHandler::readDispatchType (const juce::var& mode, Dispatch ifTrue, Dispatch ifFalse)
{
    // A number, 912.0 as well as 912, can name a type directly. A bool skips this test, and other
    // numbers fall through to it: 0 gives the second choice and 5 the first.
    if (mode.isInt() || mode.isInt64() || mode.isDouble())
    {
        switch (saturatingInt (mode))
        {
            case 911: return Dispatch::sendNotificationSync;
            case 912: return Dispatch::sendNotificationAsync;
            case 913: return Dispatch::sendNotificationAsyncHighPriority;
            default: break;
        }
    }

    return (bool) mode ? ifTrue : ifFalse;
}

void ScriptUserPresetHandler::setCustomAutomation (const juce::var& given)
{
    // the dialog's values, which another thread writes, are read in a copy taken in their order
    const auto definitions = forWholeWalk (given);
    // Anything but an array returns without a change, whereas an empty array is a valid list with
    // no slots.
    const auto* list = definitions.getArray();
    auto* h = getHandler();
    auto* p = getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;

    if (list == nullptr || h == nullptr || mc == nullptr)
        return;

    // An error about a connection shows its description as JSON.
    throwIfNotCloneable (definitions, "the automation list");
    UserPresetHandler::SlotList slots;

    for (const auto& d : *list)
    {
        const auto id = d[Keys::ID].toString();
        // The size of the list so far serves as the slot's index: the first definition gets 0, the
        // second 1. The slot therefore has to be added in each round, before the next one is
        // built.
        CustomAutomationData::Ptr slot = new CustomAutomationData (mc->getCustomAutomationSourceManager(), slots.size(), id, readRange (d, id));
        slot->allowMidiAutomation = (bool) d.getProperty (Keys::allowMidiAutomation, true);
        slot->allowHostAutomation = (bool) d.getProperty (Keys::allowHostAutomation, true);

        if (const auto* connections = d[Keys::connections].getArray())
        {
            for (const auto& c : *connections)
            {
                // The first complete target wins: processor with parameter, then another slot,
                // then a cable. An entry with a processorId but no parameterId is not an error
                // yet; it is tried as one of the other two.
                const auto processorId = c[Keys::processorId].toString();
                const auto parameterId = c[Keys::parameterId].toString();
                const auto automationId = c[Keys::automationId].toString();
                const auto cableId = c[Keys::cableId].toString();

                if (processorId.isNotEmpty() && parameterId.isNotEmpty())
                {
                    // The holder stays in scope until the connection is made, so that the module
                    // is kept while its pointer is in use. A missing module and an unknown
                    // parameter both end in index -1 and share one error.
                    const auto held = holdModuleWithId (mc->getMainSynthChain(), processorId);
                    auto* target = held.getModule();
                    const int index = target != nullptr ? target->getParameterIndexForIdentifier (parameterId) : -1;

                    if (index == -1)
                        throw juce::String ("Can't find processor / parameter with ID " + processorId + "." + parameterId);

                    slot->addConnection (new CustomAutomationData::ProcessorConnection (target, index));
                }
                else if (automationId.isNotEmpty())
                {
                    CustomAutomationData::Ptr other;

                    // Searches just the slots built so far, so a slot can refer to earlier
                    // definitions but not to itself or a later one. That rules out loops and lets
                    // an update in index order set sources first. With duplicate ids the first one
                    // is taken.
                    for (auto* s : slots)
                        if (other == nullptr && s->getId() == automationId)
                            other = s;

                    if (other == nullptr)
                        throw juce::String ("Can't find automation ID for meta automation: " + automationId);

                    slot->addConnection (new CustomAutomationData::MetaConnection (other));
                }
                else
                {
                    // An empty cableId leaves the manager null and ends in the same error as a
                    // cable that cannot be had.
                    auto manager = cableId.isNotEmpty() ? patchgraph::routing::GlobalRoutingManager::obtain (mc) : nullptr;
                    auto cable = manager != nullptr ? manager->findOrCreateSlot (cableId, patchgraph::routing::GlobalRoutingManager::SlotType::Cable) : nullptr;

                    if (cable == nullptr)
                        throw juce::String ("unknown target type: " + juce::JSON::toString (c, true, 15));

                    slot->addCableConnection (new CustomAutomationCableConnection (cable));
                }
            }
        }

        // Comes after the connection loop, since it works from the connections that the slot has
        // by then.
        slot->initialiseFromConnections();
        slots.add (slot);
    }

    // Without the custom model the slots would drive nothing a preset keeps.
    if (h->isUsingCustomDataModel())
        h->setCustomAutomationSlots (std::move (slots));
}

void ScriptUserPresetHandler::attachAutomationCallback (const juce::String& automationId, const juce::var& f, const juce::var& mode)
{
    // In this method true means synchronous and false asynchronous; updateAutomationValues reads
    // false as no notification at all.
    const auto type = readDispatchType (mode, Dispatch::sendNotificationSync, Dispatch::sendNotificationAsync);
    auto* h = getHandler();
    auto* p = getOwningProcessor();

    if (h == nullptr || p == nullptr || p->getMainController() == nullptr)
        return;

    const int index = h->getCustomAutomationIndex (automationId);
    auto slot = h->getCustomAutomationData (index);

    if (slot == nullptr)
        return;

    // Keeps at most one callback per automation id. The old one goes before the new function is
    // looked at, so passing something that yields no callback detaches the slot. The loop stops
    // after the removal because the indices have shifted.
    for (int i = 0; i < attachedCallbacks.size(); ++i)
    {
        if (attachedCallbacks[i]->slot->getId() == automationId)
        {
            attachedCallbacks.remove (i);
            break;
        }
    }

    if (auto callback = makeObjectCallback (*this, f, 2, "automationCallback"))
        attachedCallbacks.add (new AttachedCallback (p->getMainController()->getRootDispatcher(), slot, std::move (*callback), type));
}

int ScriptUserPresetHandler::getAutomationIndex (const juce::String& automationId) const
{
    auto* h = getHandler();
    // Gives -1 while the custom model is off, the same answer as without a handler.
    return h != nullptr && h->isUsingCustomDataModel() ? h->getCustomAutomationIndex (automationId) : -1;
}

bool ScriptUserPresetHandler::setAutomationValue (int index, double newValue)
{
    auto* h = getHandler();

    if (h == nullptr || ! h->isUsingCustomDataModel())
        return false;

    if (auto slot = h->getCustomAutomationData (index))
    {
        // True tells that the slot exists, not that its value changed. This path records no undo
        // step.
        slot->setValue (saturatingFloat (newValue), Dispatch::sendNotificationSync);
        return true;
    }

    return false;
}

void ScriptUserPresetHandler::updateAutomationValues (const juce::var& given, const juce::var& sendMessage, bool useUndoManager)
{
    const auto data = forWholeWalk (given);
    const auto type = readDispatchType (sendMessage, Dispatch::sendNotificationSync, Dispatch::dontSendNotification);
    auto* h = getHandler();
    auto* p = getOwningProcessor();

    if (h == nullptr || p == nullptr)
        return;

    // An integer is no value but the number of a connection: the slots take their values from
    // their own connection at that position. Mode and undo flag play no part here. A double is not
    // accepted as such a number and, being no array, does nothing.
    if (data.isInt() || data.isInt64())
    {
        for (int i = 0; i < h->getNumCustomAutomationSlots(); ++i)
            if (auto slot = h->getCustomAutomationData (i))
                slot->updateFromConnectionValue (saturatingInt (data));

        return;
    }

    const auto* list = data.getArray();

    if (list == nullptr)
        return;

    throwIfNotCloneable (data, "the automation values");

    // With undo, this call sets nothing itself: it notes the old values and lets perform() set the
    // new ones through a second call of this method.
    if (useUndoManager && p->getMainController() != nullptr && ScopedUndo::recordsHere (p->getMainController()->getControlUndoManager()))
    {
        juce::Array<juce::var> previous;

        // Read before perform() changes anything. With a slot at 0.2 and a new value of 0.7, the
        // undo step holds 0.2. Entries with an unknown id are left out, as they change nothing.
        for (const auto& e : *list)
        {
            if (auto slot = h->getCustomAutomationData (h->getCustomAutomationIndex (e[Keys::id].toString())))
            {
                auto* o = new juce::DynamicObject();
                o->setProperty (Keys::id, slot->getId());
                o->setProperty (Keys::value, (double) slot->getLastValue());
                previous.add (juce::var (o));
            }
        }

        // The new values are cloned, so a script that edits its array later does not change what a
        // redo sets.
        ScopedControlUndo (*p->getMainController())->perform (new AutomationValueUndoAction (*this, previous, data.clone(), sendMessage));
        return;
    }

    // Slots are set in their own order, so that meta connections see their sources first.
    juce::Array<std::pair<int, float>> ordered;

    for (const auto& e : *list)
    {
        const int index = h->getCustomAutomationIndex (e[Keys::id].toString());

        // Entries with an unknown id are dropped, and the rest are cleaned to finite numbers
        // before a slot sees them.
        if (index >= 0)
            ordered.add ({ index, sanitise (doubleFromVar (e[Keys::value])) });
    }

    // Stable, so that among entries for the same slot the last one given still wins: indices 3, 0,
    // 3 become 0, 3, 3 with the two 3s in their given order.
    std::stable_sort (ordered.begin(), ordered.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& [index, value] : ordered)
        if (auto slot = h->getCustomAutomationData (index))
            slot->setValue (value, type);
}

juce::var ScriptUserPresetHandler::createObjectForAutomationValues() const
{
    // An array of objects with id and value, the form that updateAutomationValues() accepts, so a
    // script can store it and hand it back. Without a handler or slots it is empty, not undefined.
    juce::Array<juce::var> result;

    if (auto* h = getHandler())
    {
        for (int i = 0; i < h->getNumCustomAutomationSlots(); ++i)
        {
            if (auto slot = h->getCustomAutomationData (i))
            {
                auto* o = new juce::DynamicObject();
                o->setProperty (Keys::id, slot->getId());
                o->setProperty (Keys::value, (double) slot->getLastValue());
                result.add (juce::var (o));
            }
        }
    }

    return result;
}
} // namespace norvo
