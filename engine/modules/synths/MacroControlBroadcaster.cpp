/*
 * Keeps a fixed set of macro slots, each with a value from which it drives module attributes and
 * custom automation slots. Setting a value walks the slot's connections under a read lock, while
 * changes to the connections take the write lock. Adding or removing a connection from inside a
 * walk of the same slot is put off until the walks have ended. Records are built and deleted
 * outside the lock, and listeners are told after it is released, either at once or through the
 * message thread. A restore replaces the connections slot by slot and then sends the values again.
 */
#include "engine/modules/synths/MacroControlBroadcaster.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/CustomAutomationModel.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/control/RangeMapping.h"
#include "engine/modules/control/StoredNumbers.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/core/processors/ModuleJobGate.h"

#include <cmath>
#include <deque>
#include <vector>

namespace norvo
{
namespace
{
// Slots count from 0 and names from 1, so index 0 gives "Macro 1".
juce::String defaultMacroName (int index)
{
    return "Macro " + juce::String (index + 1);
}

// Gives null when the broadcaster, its controller or the model is missing, which callers treat as
// having no custom automation.
CustomAutomationModel* getCustomModel (const MacroControlBroadcaster* b) noexcept
{
    auto* mc = b != nullptr ? b->getMainController() : nullptr;
    return mc != nullptr ? mc->getCustomAutomationModel() : nullptr;
}

// A "controlled_parameter" child whose numbers are all numbers, with a usable skew.
bool isReadableConnection (const juce::ValueTree& v)
{
    namespace k = ControlKeys;

    if (! v.hasType (k::controlled_parameter))
        return false;

    for (const auto& key : { k::parameter, k::min, k::max, k::low, k::high, k::skew, k::step })
        if (! StoredNumbers::isNumberOrMissing (v, key))
            return false;

    // A missing skew reads as 1 and a missing step as 0, so both pass. A skew of 0 or below is
    // refused, as is a negative step.
    return StoredNumbers::read (v, k::skew, 1.0) > 0.0 && StoredNumbers::read (v, k::step, 0.0) >= 0.0;
}

bool isReadableSlot (const juce::ValueTree& v)
{
    return v.hasType (SynthKeys::macro) && StoredNumbers::isNumberOrMissing (v, SynthKeys::value)
           && StoredNumbers::isNumberOrMissing (v, ControlKeys::midi_cc);
}

// The module is held weakly because it may be deleted between the posting and the call on the
// message thread.
struct PostedChange
{
    int macroIndex;
    juce::WeakReference<Processor> module;
    int parameterIndex;
};

// Tells the changes on the message thread. The broadcaster is found through its target, whole or
// gone, and each module as a job, so one retired on another thread meanwhile stays whole while
// the listeners hear of it.
void postConnectionChanges (LockedTarget<MacroControlBroadcaster>::Handle target, std::vector<PostedChange> changes, bool wasAdded)
{
    juce::MessageManager::callAsync ([target = std::move (target), changes = std::move (changes), wasAdded] {
        for (const auto& c : changes)
        {
            const ModuleJobGate::ScopedJob job (c.module);

            // A module that is gone by now is passed over, and the remaining changes are still
            // told.
            if (auto* p = job.getModule())
            {
                const auto tell = [&] (MacroControlBroadcaster& b) {
                    b.sendMacroConnectionChangeMessage (c.macroIndex, p, c.parameterIndex, wasAdded, juce::sendNotificationSync);
                };

                // Once the broadcaster is gone nobody is left to tell, so the rest of the list is
                // dropped.
                if (! target.call (tell))
                    return;
            }
        }
    });
}
} // namespace

//==============================================================================
juce::ValueTree MacroControlBroadcaster::MacroControlledParameterData::exportAsValueTree() const
{
    namespace k = ControlKeys;
    juce::ValueTree v (k::controlled_parameter);

    // The id the module has now: a renamed module is found again by its new name.
    auto* p = controlledProcessor.get();
    v.setProperty (k::id, p != nullptr ? p->getId() : id, nullptr);
    v.setProperty (k::parameter, parameter, nullptr);
    v.setProperty (k::parameter_name, parameterName, nullptr);
    v.setProperty (k::min, fullRange.start, nullptr);
    v.setProperty (k::max, fullRange.end, nullptr);
    v.setProperty (k::low, parameterRange.start, nullptr);
    v.setProperty (k::high, parameterRange.end, nullptr);
    v.setProperty (k::skew, parameterRange.skew, nullptr);
    v.setProperty (k::step, parameterRange.interval, nullptr);
    v.setProperty (k::inverted, inverted, nullptr);
    v.setProperty (k::readonly, readOnly, nullptr);
    v.setProperty (k::converter, converter.toString(), nullptr);
    return v;
}

void MacroControlBroadcaster::MacroControlledParameterData::restoreFromValueTree (const juce::ValueTree& v)
{
    namespace k = ControlKeys;
    namespace SN = StoredNumbers;

    id = v.getProperty (k::id, id).toString();
    // A missing index becomes -1, which the name lookup further down can still replace.
    parameter = (int) SN::read (v, k::parameter, -1.0);
    parameterName = v.getProperty (k::parameter_name).toString();

    const auto skew = SN::read (v, k::skew, 1.0);
    // The full range has no step, while the range in use keeps the stored one. Both share the one
    // stored skew.
    fullRange = RangeMapping::makeRange (SN::read (v, k::min, 0.0), SN::read (v, k::max, 1.0), 0.0, skew);
    parameterRange = RangeMapping::makeRange (SN::read (v, k::low, 0.0), SN::read (v, k::high, 1.0), SN::read (v, k::step, 0.0), skew);

    inverted = (bool) v.getProperty (k::inverted, false);
    readOnly = (bool) v.getProperty (k::readonly, true);
    auto converterResult = juce::Result::ok();
    converter = ValueToTextConverter::fromString (v.getProperty (k::converter).toString(), converterResult);

    // A converter that cannot be read costs only a console warning, and the connection itself is
    // still restored.
    if (auto* mc = broadcaster != nullptr ? broadcaster->getMainController() : nullptr; mc != nullptr && converterResult.failed())
        mc->postConsoleMessage ("Macro connection " + id + "." + parameterName + ": " + converterResult.getErrorMessage(),
                                ProcessorModelHost::ConsoleLevel::Warning, nullptr);

    // Held while its attributes are read: a builder may delete it on its own thread meanwhile.
    const auto held = holdModuleWithId (broadcaster != nullptr ? &broadcaster->getOwnerChain() : nullptr, id);
    // If no module has the id, the pointer stays null and the record keeps its stored index and
    // name.
    auto* p = held.getModule();
    controlledProcessor = p;

    // The stored name wins over a stored index that now names another attribute.
    if (p == nullptr || p->getIdentifierForParameterIndex (parameter).toString() == parameterName)
        return;

    auto* model = getCustomModel (broadcaster);

    // Without a custom data model the name is searched among the module's attributes. If index 3
    // is stored but the name now belongs to attribute 5, the record moves to 5. A name that is not
    // found leaves the stored index in place.
    if (model == nullptr || ! model->isUsingCustomDataModel())
    {
        for (int i = 0; i < p->getNumAttributes(); ++i)
        {
            if (p->getIdentifierForParameterIndex (i).toString() == parameterName)
            {
                parameter = i;
                return;
            }
        }

        return;
    }

    // With a custom data model the name is taken as that of an automation slot. From here on
    // parameter is a slot index and no longer an attribute index, which is what isCustomAutomation
    // tells the other methods.
    if (const auto index = model->getCustomAutomationIndex (parameterName); index != -1)
    {
        parameter = index;
        isCustomAutomation = true;
    }
}

double MacroControlBroadcaster::MacroControlledParameterData::getTargetValue (float macroValue) const noexcept
{
    // Maps 0 to 127 onto 0 to 1: a macro value of 31.75 gives 0.25, or 0.75 when inverted. The
    // range with its skew is applied to that.
    auto p = (double) (macroValue / 127.0f);

    if (inverted)
        p = 1.0 - p;

    // The step is stored with the connection for the macro table; what the macro writes is not
    // snapped to it.
    auto unsnapped = parameterRange;
    unsnapped.interval = 0.0;
    return RangeMapping::fromNormalised (unsnapped, p);
}

// Any thread.
void MacroControlBroadcaster::MacroControlledParameterData::applyValue (float macroValue, CustomAutomationModel* model) const
{
    const auto x = (float) getTargetValue (macroValue);
    auto* p = controlledProcessor.get();

    // A custom automation connection also stops here once its module is gone, although it writes
    // to the model and not to the module.
    if (p == nullptr)
        return;

    if (isCustomAutomation)
    {
        // The stored slot index may be past what the current model offers, so it is checked on
        // each write.
        if (model != nullptr && juce::isPositiveAndBelow (parameter, model->getNumCustomAutomationSlots()))
            model->setCustomAutomationValue (parameter, x);

        return;
    }

    p->setInternalAttribute (parameter, x);

    // Attribute listeners are told synchronously, so they run inside the walk in setValue and may
    // call back into the macros from there.
    if (readOnly)
        p->sendAttributeChangeMessage (parameter, dispatch::DispatchType::sendNotificationSync);
}

//==============================================================================
MacroControlBroadcaster::MacroControlData::MacroControlData (int index, MacroControlBroadcaster& owner)
    : parent (owner), macroIndex (index), macroName (defaultMacroName (index))
{
}

// Any thread: the value goes out under the read side only, which waits only for a writer.
void MacroControlBroadcaster::MacroControlData::setValue (float newValue)
{
    // An infinity (a stored value past float's range) is the nearest end, NaN the bottom: kept,
    // either would be saved as a text that no preset reads back. Finite values stay unclamped.
    if (! std::isfinite (newValue))
        newValue = newValue > 0.0f ? 127.0f : 0.0f;

    // The value is stored before the walk, so code called from a connection already reads the new
    // one.
    currentValue.store (newValue);
    auto* model = getCustomModel (&parent);

    {
        const SpinReadWriteLock::ReadScope sl (parameterLock);

        // Notes this slot as being walked, so that isWalkedHere can spot a change made from
        // within. Walks can nest when a driven attribute sets another macro. The depth is counted
        // past the array's end as well, which keeps it matched with the decrement below.
        if (macroDepthHere < maxWalkDepth)
            walkedHere[(size_t) macroDepthHere] = this;

        ++macroDepthHere;

        for (const auto* record : controlledParameters)
            record->applyValue (newValue, model);

        --macroDepthHere;
    }

    // What a connection changed in a slot that was being walked, once no walk holds one.
    while (macroDepthHere == 0 && deferredAny && ! deferredHere.empty())
    {
        // The list is moved out before it runs because a change may queue further ones. Those land
        // in the emptied list, and the loop takes them in its next round.
        auto changes = std::move (deferredHere);
        deferredHere.clear();

        for (auto& change : changes)
            change();
    }
}

// Tells whether a walk of this slot is in progress further up the call stack. Taking the write
// lock then would wait for a read lock that cannot be released until the call returns.
bool MacroControlBroadcaster::MacroControlData::isWalkedHere() const noexcept
{
    for (int i = 0; i < juce::jmin (macroDepthHere, maxWalkDepth); ++i)
        if (walkedHere[(size_t) i] == this)
            return true;

    return false;
}

int MacroControlBroadcaster::MacroControlData::getNumParameters() const
{
    const SpinReadWriteLock::ReadScope sl (parameterLock);
    return controlledParameters.size();
}

MacroControlBroadcaster::MacroControlledParameterData MacroControlBroadcaster::MacroControlData::getParameter (int position) const
{
    const SpinReadWriteLock::ReadScope sl (parameterLock);

    // Gives a copy, so the caller can use it after the lock is released. A position outside the
    // list gives a default record without a module.
    if (auto* p = controlledParameters[position])
        return *p;

    return {};
}

int MacroControlBroadcaster::MacroControlData::findParameterIndex (const Processor* p, int parameterIndex) const
{
    const SpinReadWriteLock::ReadScope sl (parameterLock);

    for (int i = 0; i < controlledParameters.size(); ++i)
    {
        const auto* r = controlledParameters.getUnchecked (i);

        // Custom automation is left out because its parameter is a slot index, which could equal
        // an attribute index by chance.
        if (! r->isCustomAutomation && r->controlledProcessor.get() == p && r->parameter == parameterIndex)
            return i;
    }

    return -1;
}

void MacroControlBroadcaster::MacroControlData::addParameter (Processor* p, int parameterIndex, const juce::String& parameterName,
                                                              const ValueToTextConverter& converter, const Range& range,
                                                              bool isCustomAutomation, juce::NotificationType n)
{
    if (p == nullptr)
        return;

    if (isWalkedHere())
    {
        deferredAny = true;
        // All arguments are captured by value, since the call runs later, after the caller's own
        // have gone.
        deferredHere.push_back ([=, this] { addParameter (p, parameterIndex, parameterName, converter, range, isCustomAutomation, n); });
        return;
    }

    if (auto* mc = parent.getMainController(); mc != nullptr && mc->isExclusiveMacroMode())
        removeParametersWhere ([] (int position, const MacroControlledParameterData&) { return position > 0; });

    // The record is filled in before the write lock is taken, so walks wait only for the add
    // itself. Both ranges start out equal.
    auto record = std::make_unique<MacroControlledParameterData> (&parent);
    record->id = p->getId();
    record->parameter = parameterIndex;
    record->parameterName = parameterName;
    record->converter = converter;
    record->controlledProcessor = p;
    record->fullRange = range;
    record->parameterRange = range;
    record->isCustomAutomation = isCustomAutomation;

    {
        const SpinReadWriteLock::WriteScope sl (parameterLock);
        controlledParameters.add (record.release());
    }

    // Sent after the lock is released, so a listener told synchronously can read this slot.
    parent.sendMacroConnectionChangeMessage (macroIndex, p, parameterIndex, true, n);
}

void MacroControlBroadcaster::MacroControlData::removeParameter (const juce::String& name, const Processor* p)
{
    auto* model = getCustomModel (&parent);
    // A custom connection is matched by its slot index, which the model looks up from the name.
    // With no model, or with an unknown name, -1 keeps custom connections from matching.
    const auto customIndex = model != nullptr ? model->getCustomAutomationIndex (name) : -1;

    removeParametersWhere (
        [name, customIndex, p] (int, const MacroControlledParameterData& r) {
            // Other connections match by name, and a null p accepts the name on whichever module
            // has it. The limit of 1 removes just the first match.
            return r.isCustomAutomation ? (customIndex != -1 && r.parameter == customIndex)
                                        : (r.parameterName == name && (p == nullptr || r.controlledProcessor.get() == p));
        },
        1);
}

// The positions refer to the list as it stands before the call, and their order does not matter.
void MacroControlBroadcaster::MacroControlData::removeParameterEntries (const juce::Array<int>& positions)
{
    if (! positions.isEmpty())
        removeParametersWhere ([positions] (int position, const MacroControlledParameterData&) { return positions.contains (position); });
}

// The one way connections are removed from a slot apart from a restore. A negative limit means no
// limit. The callback runs under the write lock, so it must only look at the record and not call
// back into the slot.
void MacroControlBroadcaster::MacroControlData::removeParametersWhere (
    const std::function<bool (int, const MacroControlledParameterData&)>& picks, int limit)
{
    if (isWalkedHere())
    {
        deferredAny = true;
        deferredHere.push_back ([this, picks, limit] { removeParametersWhere (picks, limit); });
        return;
    }

    juce::OwnedArray<MacroControlledParameterData> taken;

    {
        const SpinReadWriteLock::WriteScope sl (parameterLock);

        for (int i = 0; i < controlledParameters.size() && (limit < 0 || taken.size() < limit); ++i)
        {
            if (auto* record = controlledParameters.getUnchecked (i); picks (i, *record))
            {
                // A picked entry is set to null without being deleted, so later positions do not
                // shift during the scan. If 1 and 3 are to go, removing 1 at once would turn the
                // old 3 into 2, and the wrong entry would be picked.
                controlledParameters.set (i, nullptr, false);
                taken.add (record);
            }
        }

        if (taken.isEmpty())
            return;

        // Closes the gaps from the back, so a removal does not move entries still to be checked.
        for (int i = controlledParameters.size(); --i >= 0;)
            if (controlledParameters.getUnchecked (i) == nullptr)
                controlledParameters.remove (i, false);

        controlledParameters.minimiseStorageOverheads();
    }

    for (auto* record : taken)
    {
        // The module and the listeners are told without the lock. A record whose module is already
        // deleted goes silently.
        if (auto* p = record->controlledProcessor.get())
        {
            p->sendOtherChangeMessage (Processor::MacroChanged);
            parent.sendMacroConnectionChangeMessage (macroIndex, p, record->parameter, false, juce::sendNotificationAsync);
        }
    }

    // The records go outside the lock, last first, so no reader meets a deleted one.
    while (! taken.isEmpty())
        taken.removeLast();
}

void MacroControlBroadcaster::MacroControlData::removeAllParametersOfProcessor (Processor* p)
{
    // Custom automation connections tied to the module go as well, since only the module is
    // compared.
    removeParametersWhere ([p] (int, const MacroControlledParameterData& r) { return r.controlledProcessor.get() == p; });
}

void MacroControlBroadcaster::MacroControlData::editParameter (int position,
                                                               const std::function<void (MacroControlledParameterData&)>& edit)
{
    // The callback runs under the write lock and holds up walks and readers, so it should be short
    // and leave the slot's other methods alone. A position outside the list does nothing.
    const SpinReadWriteLock::WriteScope sl (parameterLock);

    if (auto* r = controlledParameters[position])
        edit (*r);
}

void MacroControlBroadcaster::MacroControlData::setParameterReadOnly (int position, bool shouldBeReadOnly)
{
    Processor* p = nullptr;
    int parameterIndex = -1;

    // The module and index are copied out so that the message can go after the lock is released.
    // At an invalid position p stays null and nothing is sent.
    editParameter (position, [&] (MacroControlledParameterData& r) {
        r.readOnly = shouldBeReadOnly;
        p = r.getProcessor();
        parameterIndex = r.parameter;
    });

    // A change of the flag is told as an added connection, which makes listeners look at it again.
    if (p != nullptr)
        parent.sendMacroConnectionChangeMessage (macroIndex, p, parameterIndex, true, juce::sendNotificationAsync);
}

juce::ValueTree MacroControlBroadcaster::MacroControlData::exportAsValueTree() const
{
    juce::ValueTree v (SynthKeys::macro);
    v.setProperty (SynthKeys::name, macroName, nullptr);
    v.setProperty (SynthKeys::value, (double) currentValue.load(), nullptr);
    v.setProperty (ControlKeys::midi_cc, midiController, nullptr);

    const SpinReadWriteLock::ReadScope sl (parameterLock);

    // Connections whose module is missing or deleted are not saved.
    for (const auto* r : controlledParameters)
        if (r->controlledProcessor != nullptr)
            v.addChild (r->exportAsValueTree(), -1, nullptr);

    return v;
}

void MacroControlBroadcaster::MacroControlData::restoreFromValueTree (const juce::ValueTree& v)
{
    auto* mc = parent.getMainController();

    // Names the interface gave the macros stay.
    if (mc == nullptr || ! mc->isFrontendMacrosEnabled())
        macroName = v.getProperty (SynthKeys::name, defaultMacroName (macroIndex)).toString();

    const auto storedValue = (float) StoredNumbers::read (v, SynthKeys::value, 0.0);
    // A missing controller number becomes -1, and a number too large for an int becomes the
    // nearest int instead of overflowing.
    midiController = saturatingCast<int> (StoredNumbers::read (v, ControlKeys::midi_cc, -1.0));

    // The new list is built aside, so the old connections keep working until the swap.
    juce::OwnedArray<MacroControlledParameterData> newList;

    // The modules named stay held until the new list is in: one deleted meanwhile leaves only the
    // old list, so its connection would stay.
    std::deque<ModuleJobGate::ScopedJob> held;

    for (const auto& child : v)
    {
        if (! isReadableConnection (child))
            continue;

        auto* r = newList.add (new MacroControlledParameterData (&parent));
        r->restoreFromValueTree (child);

        // A module that can be held is alive and stays so until after the swap, so its record
        // needs no further check.
        if (held.emplace_back (r->controlledProcessor).getModule() != nullptr)
            continue;

        bool namedOneThatGoes = false;
        // A module that cannot be held has two possible causes. If the id named none, the pointer
        // was never set and the record is kept unresolved. If it named one that is being deleted,
        // the record is dropped, as the removal of that module's connections may already have run.
        ModuleJobGate::whileNoJobLooksUp ([&] {
            namedOneThatGoes = r->controlledProcessor.get() != nullptr || r->controlledProcessor.wasObjectDeleted();
        });

        if (namedOneThatGoes)
            newList.removeLast();
    }

    {
        const SpinReadWriteLock::WriteScope sl (parameterLock);
        newList.swapWith (controlledParameters);
    }

    // The modules are let go only once the new list is in place, where a later removal of their
    // connections can find them.
    held.clear();

    // These are the old records after the swap, deleted without the lock so that walks do not wait
    // for it.
    while (! newList.isEmpty())
        newList.removeLast();

    // Only the connections the slot now holds get the stored value.
    setValue (storedValue);
}

//==============================================================================
MacroControlBroadcaster::MacroControlBroadcaster (Processor& chain) : ownerChain (chain)
{
    // The slots are made once and stay until the destructor, so each slot's index is also its
    // position in the list.
    for (int i = 0; i < numMacros; ++i)
        macroControls.add (new MacroControlData (i, *this));
}

MacroControlBroadcaster::~MacroControlBroadcaster()
{
    // Posted changes reach the broadcaster through this target, so it is cleared before the slots
    // go. A message still waiting then finds nothing to call.
    messageThreadTarget.clear();

    while (! macroControls.isEmpty())
        macroControls.removeLast();
}

MainController* MacroControlBroadcaster::getMainController() const noexcept
{
    return ownerChain.getModelHost()->getMainController();
}

void MacroControlBroadcaster::removeConnectionsOfProcessor (Processor* p)
{
    for (auto* slot : macroControls)
        slot->removeAllParametersOfProcessor (p);
}

void MacroControlBroadcaster::sendMacroChangeMessage()
{
    ownerChain.sendOtherChangeMessage (Processor::MacroChanged);
}

void MacroControlBroadcaster::addControlledParameter (int macroIndex, const juce::String& moduleId, int parameterIndex,
                                                      const juce::String& parameterName, const ValueToTextConverter& converter,
                                                      const Range& range)
{
    const auto held = holdModuleWithId (&ownerChain, moduleId);
    auto* p = held.getModule();

    // An id that names no module leaves all slots as they are.
    if (p == nullptr)
        return;

    // An attribute follows one macro: it leaves the slot that drove it, whatever its other
    // connections of the same name.
    for (auto* slot : macroControls)
        slot->removeParametersWhere (
            [p, parameterIndex] (int, const MacroControlledParameterData& r) {
                return ! r.isCustomAutomation && r.controlledProcessor.get() == p && r.parameter == parameterIndex;
            },
            1);

    // If macroIndex gives no slot, the attribute has still left its old macro, so such a call only
    // disconnects it.
    if (auto* slot = getMacroControlData (macroIndex))
        slot->addParameter (p, parameterIndex, parameterName, converter, range, false, juce::sendNotificationSync);

    p->sendOtherChangeMessage (Processor::MacroChanged);
    sendMacroChangeMessage();
}

// Returns the first slot that drives the attribute, or -1 if there is none.
int MacroControlBroadcaster::getMacroIndexForParameter (const Processor* p, int parameterIndex) const
{
    for (auto* slot : macroControls)
        if (slot->findParameterIndex (p, parameterIndex) != -1)
            return slot->getMacroIndex();

    return -1;
}

int MacroControlBroadcaster::getMacroIndexForCustomAutomation (const juce::String& automationId) const
{
    auto* model = getCustomModel (this);

    if (model == nullptr || automationId.isEmpty())
        return -1;

    for (auto* slot : macroControls)
    {
        for (int i = 0; i < slot->getNumParameters(); ++i)
        {
            const auto r = slot->getParameter (i);

            // The slot can shrink between the count and the read. The copy then has no module, and
            // the check for null skips it.
            if (r.isCustomAutomation && r.controlledProcessor != nullptr && model->getCustomAutomationId (r.parameter) == automationId)
                return slot->getMacroIndex();
        }
    }

    return -1;
}

//==============================================================================
void MacroControlBroadcaster::addMacroConnectionListener (MacroConnectionListener* l)
{
    const juce::ScopedLock sl (listenerLock);

    // A null listener or one already in the list is ignored, so one removal is enough to undo
    // repeated adds.
    if (l != nullptr && ! connectionListeners.contains (l))
        connectionListeners.add (l);
}

void MacroControlBroadcaster::removeMacroConnectionListener (MacroConnectionListener* l)
{
    const juce::ScopedLock sl (listenerLock);
    // Listeners that were deleted without being removed are cleaned out on the same pass.
    connectionListeners.removeIf ([l] (const auto& w) { return w.get() == nullptr || w.get() == l; });
}

void MacroControlBroadcaster::sendMacroConnectionChangeMessage (int macroIndex, Processor* p, int parameterIndex,
                                                                bool wasAdded, juce::NotificationType n)
{
    if (n == juce::dontSendNotification)
        return;

    if (n == juce::sendNotificationAsync)
    {
        // The change is posted to the message thread and comes back into this method there with a
        // synchronous notification.
        postConnectionChanges (messageThreadTarget.getHandle(), { { macroIndex, p, parameterIndex } }, wasAdded);
        return;
    }

    // A listener may connect, disconnect or take other locks while it is told.
    juce::Array<juce::WeakReference<MacroConnectionListener>> listeners;

    {
        const juce::ScopedLock sl (listenerLock);
        // The copy lets listeners be added or removed during the calls. It holds weak references,
        // so one deleted by an earlier listener is skipped.
        listeners = connectionListeners;
    }

    for (auto& w : listeners)
        if (auto* l = w.get())
            l->macroConnectionChanged (macroIndex, p, parameterIndex, wasAdded);
}

void MacroControlBroadcaster::sendMacroConnectionChangeMessageForAll (bool wasAdded)
{
    // The connections are gathered now and posted together, so listeners hear of them as they were
    // at this call even if the slots change before the message runs.
    std::vector<PostedChange> changes;

    for (auto* slot : macroControls)
        for (int i = 0; i < slot->getNumParameters(); ++i)
            if (const auto r = slot->getParameter (i); r.controlledProcessor != nullptr)
                changes.push_back ({ slot->getMacroIndex(), r.controlledProcessor, r.parameter });

    if (! changes.empty())
        postConnectionChanges (messageThreadTarget.getHandle(), std::move (changes), wasAdded);
}

//==============================================================================
void MacroControlBroadcaster::saveMacrosToValueTree (juce::ValueTree& parent) const
{
    if (! parent.isValid())
        return;

    juce::ValueTree v (SynthKeys::macro_controls);

    // Slots without connections are written too, because a restore matches slots by their position
    // among the children.
    for (const auto* m : macroControls)
        v.addChild (m->exportAsValueTree(), -1, nullptr);

    parent.addChild (v, -1, nullptr);
}

void MacroControlBroadcaster::restoreMacrosFromPreset (const juce::ValueTree& tree, bool alsoLoadValues)
{
    const auto v = tree.getChildWithName (SynthKeys::macro_controls);

    // A preset without macro data leaves values and connections untouched.
    if (! v.isValid())
        return;

    // The old connections are told as removed before the slots change, because they can no longer
    // be listed afterwards.
    sendMacroConnectionChangeMessageForAll (false);

    // Children past the last slot are ignored. Slots that the preset does not reach, or whose
    // child is unreadable, keep what they had.
    for (int i = 0; i < juce::jmin (numMacros, v.getNumChildren()); ++i)
        if (const auto slot = v.getChild (i); isReadableSlot (slot))
            macroControls.getUnchecked (i)->restoreFromValueTree (slot);

    sendMacroConnectionChangeMessageForAll (true);

    for (auto* m : macroControls)
    {
        // Each slot sends its value again once all connections are in, including the slots the
        // preset did not touch.
        m->setValue (m->getCurrentValue());
        sendMacroChangeMessage();
    }

    if (alsoLoadValues)
        loadMacroValuesFromValueTree (tree);
}

// Sets only the values and leaves connections, names and controller numbers alone. Without macro
// data the child count is 0 and nothing happens.
void MacroControlBroadcaster::loadMacroValuesFromValueTree (const juce::ValueTree& tree)
{
    const auto v = tree.getChildWithName (SynthKeys::macro_controls);

    for (int i = 0; i < juce::jmin (numMacros, v.getNumChildren()); ++i)
    {
        if (const auto slot = v.getChild (i); isReadableSlot (slot))
        {
            macroControls.getUnchecked (i)->setValue ((float) StoredNumbers::read (slot, SynthKeys::value, 0.0));
            sendMacroChangeMessage();
        }
    }
}

} // namespace norvo
