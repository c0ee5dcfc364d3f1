/*
 * Binds a control to one attribute of a module and keeps it in step with that attribute and with
 * the macro slot that drives it. Edits go to the module directly or as undo steps, and in both
 * cases an asynchronous attribute message follows, which the follower turns into updateValue.
 * Macro connections arrive as callbacks from the master chain and end up in macroIndex, where -1
 * means no slot. The module is a weak reference, so methods that work on it open a job first and
 * do nothing, or return a neutral answer, when it has gone.
 */
#include "engine/modules/control/MacroControlledObject.h"

#include "engine/core/controller/ControlUndo.h"
#include "engine/core/controller/CustomAutomationModel.h"
#include "engine/core/controller/MainController.h"

namespace norvo
{
// Wraps the value in a pointer of its own, so nobody can change this step later.
MacroControlledObject::UndoableControlEvent::UndoableControlEvent (Processor* p, int index, float nv, float ov)
    : UndoableControlEvent (p, index, std::make_shared<const float> (nv), ov)
{
}

// The value stays shared with the caller, which lets a wheel run move the target of a step that is
// already in the history.
MacroControlledObject::UndoableControlEvent::UndoableControlEvent (Processor* p, int index, std::shared_ptr<const float> nv, float ov)
    : processor (p), parameterIndex (index), newValue (std::move (nv)), oldValue (ov)
{
}

bool MacroControlledObject::UndoableControlEvent::apply (float value)
{
    const ModuleJobGate::ScopedJob job (processor);
    auto* p = job.getModule();

    // A module that has gone has nothing left to set; failing would make the history drop
    // every other step with this one.
    if (p != nullptr)
        applyWithoutStep (*p, parameterIndex, value);

    return true;
}

// Records nothing, so undoing or redoing a step through apply cannot add another one.
void MacroControlledObject::UndoableControlEvent::applyWithoutStep (Processor& p, int parameterIndex, float value)
{
    p.setInternalAttribute (parameterIndex, value);
    p.sendAttributeChangeMessage (parameterIndex, dispatch::DispatchType::sendNotificationAsync);
}

//==============================================================================
void MacroControlledObject::AttributeFollower::onAttributeChange (Processor* p, juce::uint16 attributeIndex)
{
    if (p == owner.getProcessor() && (int) attributeIndex == owner.parameterIndex)
        owner.updateValue (juce::sendNotificationSync);
}

//==============================================================================
MacroControlledObject::~MacroControlledObject()
{
    // The follower refers back to this object, so it goes first, before the rest is taken apart.
    attributeListener.reset();

    if (auto* b = getMacroBroadcaster())
        b->removeMacroConnectionListener (this);
}

Processor* MacroControlledObject::getProcessor() const
{
    return ModuleJobGate::peek (processor);
}

MacroControlBroadcaster* MacroControlledObject::getMacroBroadcaster() const
{
    // Only the instance is read off the module, inside the gate: the master chain outlives the
    // module, so one being deleted still finds the slots it must leave.
    MainController* mc = nullptr;
    ModuleJobGate::whileNoJobLooksUp ([&] {
        if (auto* p = processor.get())
            mc = p->getMainController();
    });

    // Checked before the chain is touched. Callers must expect null here, and also when the master
    // chain is not a broadcaster.
    if (mc == nullptr || mc->isBeingDeleted())
        return nullptr;

    return dynamic_cast<MacroControlBroadcaster*> (mc->getMainSynthChain());
}

void MacroControlledObject::setup (Processor* p, int attributeIndex, const juce::String& name)
{
    jassert (p != nullptr);

    // Stops following the old module before the binding changes, so that its messages are not
    // matched against the new one.
    attributeListener.reset();
    processor = p;
    parameterName = name;

    if (p == nullptr)
        return;

    // With -1 no follower is made and parameterIndex keeps its value, but the object still
    // registers for macro connections below.
    if (attributeIndex != -1)
    {
        parameterIndex = attributeIndex;
        attributeListener = std::make_unique<AttributeFollower> (*this, p->getModelHost()->getRootDispatcher());
        const auto index = (juce::uint16) attributeIndex;
        attributeListener->listenTo (p, &index, 1, dispatch::DispatchType::sendNotificationAsync);
    }

    if (auto* b = getMacroBroadcaster())
        b->addMacroConnectionListener (this);

    updateValue (juce::sendNotificationSync);
}

// With a custom automation id the index comes from the model, or is -1 without one, and not from
// parameterIndex. Comparisons with a slot's entries need this number, since those entries hold
// either kind.
int MacroControlledObject::getOwnIndex() const
{
    const ModuleJobGate::ScopedJob job (processor);

    if (auto* p = job.getModule(); customAutomationId.isNotEmpty() && p != nullptr)
    {
        auto* mc = p->getMainController();
        auto* model = mc != nullptr ? mc->getCustomAutomationModel() : nullptr;
        return model != nullptr ? model->getCustomAutomationIndex (customAutomationId) : -1;
    }

    return parameterIndex;
}

void MacroControlledObject::macroConnectionChanged (int slotIndex, Processor* p, int index, bool wasAdded)
{
    if (p == nullptr || p != getProcessor() || index != getOwnIndex())
        return;

    auto* b = getMacroBroadcaster();
    auto* slot = b != nullptr ? b->getMacroControlData (slotIndex) : nullptr;

    if (slot == nullptr)
        return;

    // An attribute and a custom automation slot may share an index.
    for (int i = 0; i < slot->getNumParameters(); ++i)
    {
        const auto r = slot->getParameter (i);

        if (r.getProcessor() == p && r.parameter == index)
        {
            // Say the slot holds entry 2 of this module as a custom automation, and this control
            // is bound to attribute 2 with no custom id: true differs from false, so the change
            // belongs to another control. If the slot has no such entry, the index match above
            // decides.
            if (r.isCustomAutomation != customAutomationId.isNotEmpty())
                return;

            break;
        }
    }

    if (wasAdded)
        addToMacroController (slotIndex);
    else
        removeFromMacroController();

    updateValue (juce::dontSendNotification);
}

void MacroControlledObject::addToMacroController (int newMacroIndex)
{
    // Repeated callbacks for the same slot end here, so macroIndexChanged runs only on a real
    // change.
    if (newMacroIndex == macroIndex)
        return;

    macroIndex = newMacroIndex;
    macroIndexChanged (macroIndex);
}

void MacroControlledObject::removeFromMacroController()
{
    if (macroIndex == -1)
        return;

    macroIndex = -1;
    macroIndexChanged (-1);
}

void MacroControlledObject::setAttributeWithUndo (float newValue, bool useCustomOldValue, float customOldValue)
{
    const ModuleJobGate::ScopedJob job (processor);
    auto* p = job.getModule();

    if (p == nullptr)
        return;

    // Other views of the attribute follow the change message, with or without undo.
    if (! useUndoManager)
    {
        p->setInternalAttribute (parameterIndex, newValue);
        p->sendAttributeChangeMessage (parameterIndex, dispatch::DispatchType::sendNotificationAsync);
        return;
    }

    // Has to be read before perform sets the new value, or undo would return to the value just
    // set. A caller that has already moved the attribute passes the earlier value itself.
    const auto oldValue = useCustomOldValue ? customOldValue : p->getAttribute (parameterIndex);

    // Each gesture is its own step, however quickly the next one follows.
    if (auto* mc = p->getMainController())
    {
        ScopedControlUndo history (*mc);
        history->beginNewTransaction();
        // The undo manager takes ownership of the event and performs it at once, so the attribute
        // is not set separately here.
        history->perform (new UndoableControlEvent (p, parameterIndex, newValue, oldValue));
    }
}

void MacroControlledObject::setAttributeFromWheel (float newValue, float oldValue, juce::Time notchTime)
{
    const ModuleJobGate::ScopedJob job (processor);
    auto* p = job.getModule();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;

    if (! useUndoManager || mc == nullptr)
    {
        setAttributeWithUndo (newValue);
        return;
    }

    ScopedControlUndo history (*mc);
    const auto gap = notchTime - wheelRun.lastNotch;
    // A notch joins the run only if its step is still the current one and nothing is waiting for
    // redo; otherwise the shared value would change a step that is no longer the latest. A gap of
    // exactly wheelRunGapMs still joins, while a negative one, from a clock set back, starts a new
    // step.
    const bool joins = wheelRun.value != nullptr && gap.inMilliseconds() >= 0 && gap.inMilliseconds() <= wheelRunGapMs
                       && history->getCurrentTransactionName() == wheelRun.stepName && ! history->canRedo();
    // Stored whether or not the notch joins: the gap counts from the previous notch, so a run may
    // last as long as notches keep coming.
    wheelRun.lastNotch = notchTime;

    if (joins)
    {
        *wheelRun.value = newValue;
        // No event is performed when joining, so the attribute is set here. For notches from 0.2
        // to 0.3 to 0.4 the step keeps 0.2 as its old value and its new value moves from 0.3 to
        // 0.4, so one undo leads back to 0.2.
        p->setInternalAttribute (parameterIndex, newValue);
        p->sendAttributeChangeMessage (parameterIndex, dispatch::DispatchType::sendNotificationAsync);
        return;
    }

    // The name tells this run's step from every other, whoever adds steps in between.
    static int runs = 0;
    // The counter is shared by all objects, so two controls with the same parameter name still get
    // different step names.
    wheelRun.stepName = parameterName + " (wheel " + juce::String (++runs) + ")";
    wheelRun.value = std::make_shared<float> (newValue);
    history->beginNewTransaction (wheelRun.stepName);
    history->perform (new UndoableControlEvent (p, parameterIndex, wheelRun.value, oldValue));
}

bool MacroControlledObject::isReadOnly() const
{
    const ModuleJobGate::ScopedJob job (processor);
    auto* p = job.getModule();
    auto* b = getMacroBroadcaster();

    if (p == nullptr || b == nullptr)
        return false;

    const auto slotIndex = customAutomationId.isNotEmpty() ? b->getMacroIndexForCustomAutomation (customAutomationId)
                                                           : b->getMacroIndexForParameter (p, parameterIndex);

    auto* slot = b->getMacroControlData (slotIndex);

    // Not connected to a macro means the control may be edited.
    if (slot == nullptr)
        return false;

    const auto own = getOwnIndex();

    for (int i = 0; i < slot->getNumParameters(); ++i)
        if (const auto r = slot->getParameter (i); r.getProcessor() == p && r.parameter == own)
            return r.readOnly;

    // A slot was found but none of its entries matches this control, and it then counts as
    // read-only.
    return true;
}

bool MacroControlledObject::writeToMacro (float macroValue)
{
    auto* b = getMacroBroadcaster();

    if (b == nullptr || isReadOnly())
        return false;

    const ModuleJobGate::ScopedJob job (processor);
    auto* slot = b->getMacroControlData (b->getMacroIndexForParameter (job.getModule(), parameterIndex));

    // Still needed after isReadOnly, which also returns false when no slot is connected.
    if (slot == nullptr)
        return false;

    // Passed on without conversion, so the caller must supply a value on the macro's scale, not
    // the attribute's.
    slot->setValue (macroValue);
    b->sendMacroChangeMessage();
    return true;
}

bool MacroControlledObject::checkLearnMode()
{
    const ModuleJobGate::ScopedJob job (processor);
    auto* p = job.getModule();
    auto* b = getMacroBroadcaster();

    // A learn index of -1 means no slot is learning. False tells the caller that nothing was
    // connected.
    if (p == nullptr || b == nullptr || b->getMacroLearnIndex() == -1)
        return false;

    // The slot gets the module's id instead of a pointer, along with the name, converter and range
    // this control uses.
    b->addControlledParameter (b->getMacroLearnIndex(), p->getId(), parameterIndex, parameterName,
                               getValueToTextConverter(), getRange());
    return true;
}
} // namespace norvo
