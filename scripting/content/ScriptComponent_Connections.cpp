/*
 * Ties a control to what feeds or follows it: an automation slot, another control, a module
 * parameter or a global cable. Ids come in as property writes and are resolved to live objects
 * here; an id that finds nothing leaves the control unconnected. `processorId` has to be handled
 * before `parameterId`, since the parameter is looked up in the module or among the cables chosen
 * first. Builders may delete modules on their own thread, so a module is held while it is used,
 * and links between controls are guarded by a lock on either side.
 */
#include "scripting/content/ScriptComponent.h"

#include "engine/core/modulation/Modulation.h"
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "scripting/api/ModuleHandler.h"

#include <cmath>

namespace norvo::ScriptingApi
{
namespace
{
// A reserved `processorId`, compared exactly: it selects a global cable in place of a module, and
// `parameterId` then names the cable.
const juce::String cableProcessorId { "GlobalCable" };
const juce::String noMacro { "No MacroControl" };
constexpr int numMacroSlots = 8;
} // namespace

// Null while there is no Content, no main controller or no model, so callers check the result each
// time.
CustomAutomationModel* Content::ScriptComponent::getAutomationModel() const
{
    auto* c = content.get();
    auto* mc = c != nullptr ? c->getMainController() : nullptr;
    return mc != nullptr ? mc->getCustomAutomationModel() : nullptr;
}

// The order of `ids` counts: `processorId` stands before `parameterId`, whose name is looked up in
// the module just written. Each value is copied before it is passed on, because `getProperty`
// returns a reference into the tree that the setter may change.
void Content::ScriptComponent::initConnectionsFromTree()
{
    const juce::Identifier* ids[] = { &ContentKeys::macroControl, &ContentKeys::automationID, &ContentKeys::linkedTo,
                                      &ContentKeys::processorId, &ContentKeys::parameterId };

    connectAtOnce ([&] {
        for (const auto* id : ids)
            if (propertyTree.isValid() && propertyTree.hasProperty (*id))
                setScriptObjectPropertyWithChangeMessage (*id, juce::var (propertyTree.getProperty (*id)));
    });
}

// Runs several connection writes as one and reads the value once at the end. Written singly, a new
// `processorId` would already fetch a value from the new module while the index still belonged to
// the old one.
void Content::ScriptComponent::connectAtOnce (const std::function<void()>& writes)
{
    bool connected = false;

    {
        // The inner block must end before `connected` is read, as the batch reports its result
        // there when it closes.
        const ControlConnection::Batch batch (connection, connected);
        writes();
    }

    if (connected)
    {
        updateValueFromProcessorConnection();
        connectionApplied();
    }
}

//==============================================================================
void Content::ScriptComponent::connectToAutomation (const juce::String& automationId)
{
    auto* model = getAutomationModel();

    // Taking the slot and storing -1 in one step means that only one caller removes the listener.
    // This also happens for an empty id, which is how a control leaves its slot without joining
    // another.
    if (const int old = automationSlot.exchange (-1); old >= 0 && model != nullptr)
        model->removeSlotValueListener (old, &automationListener);

    if (automationId.isEmpty() || model == nullptr)
        return;

    attachToAutomationSlot (automationId);

    // The slots are built after the interface script and may be built again: the control
    // attaches anew by its slot's name each time they are announced.
    if (! followsSlotAnnouncements)
    {
        // Registered once and then kept. The callback reads `automationID` anew, so it follows
        // later changes of the property; if that is empty by then, the control attaches to
        // nothing.
        followsSlotAnnouncements = true;
        model->getSlotsBuiltBroadcaster().addListener (
            *this, [] (ScriptComponent& c, bool) {
                c.attachToAutomationSlot (c.getScriptObjectProperty (ContentKeys::automationID).toString());
            },
            false);
    }
}

void Content::ScriptComponent::attachToAutomationSlot (const juce::String& automationId)
{
    auto* model = getAutomationModel();

    if (model == nullptr)
        return;

    // A second announcement finds the same slot: leave it first, so values arrive once.
    if (const int old = automationSlot.exchange (-1); old >= 0)
        model->removeSlotValueListener (old, &automationListener);

    const int index = automationId.isNotEmpty() ? model->getCustomAutomationIndex (automationId) : -1;

    // The slot may not have been built yet. `automationSlot` stays at -1 and the next announcement
    // tries again.
    if (index < 0)
        return;

    automationSlot = index;
    model->addSlotValueListener (index, &automationListener);
}

//==============================================================================
bool Content::ScriptComponent::wouldLinkInCircle (const ScriptComponent* target) const
{
    // Follows the links from the target onwards, the target included, so a link to itself counts
    // as a circle. If A follows B and B is to follow A, the walk goes A, then B, which is `this`.
    // It ends because `linkTo` asks here before it makes a link, so the existing chain has an end.
    for (Ptr c (const_cast<ScriptComponent*> (target)); c != nullptr; c = c->getLinkedComponent())
        if (c == this)
            return true;

    return false;
}

Content::ScriptComponent::Ptr Content::ScriptComponent::getLinkedComponent() const
{
    // The counted reference is made under the lock, so the target stays alive for the caller even
    // if the link is cut right afterwards.
    const juce::SpinLock::ScopedLockType sl (linkLock);
    return linkedComponent;
}

void Content::ScriptComponent::stopFollowing()
{
    if (const auto target = getLinkedComponent())
    {
        // Lock order for links: first the control being followed, then its follower. `linkTo` and
        // `leaveLinks` keep to the same order; taking them the other way round could deadlock two
        // threads.
        const juce::SpinLock::ScopedLockType targetSide (target->linkLock);
        target->linkingComponents.removeAllInstancesOf (this);

        const juce::SpinLock::ScopedLockType ownSide (linkLock);

        // The link may have moved to another target between the look-up and the locks; that newer
        // link must stay.
        if (linkedComponent == target.get())
            linkedComponent = nullptr;
    }
}

// Cuts links in both directions: the one this control follows and those of its followers. The
// followers keep their values and their list of deactivated properties; only the reference goes.
void Content::ScriptComponent::leaveLinks()
{
    stopFollowing();

    const juce::SpinLock::ScopedLockType sl (linkLock);

    for (auto* follower : linkingComponents)
    {
        // The followed side is locked already, so this keeps the order used in `stopFollowing`.
        const juce::SpinLock::ScopedLockType followerSide (follower->linkLock);

        if (follower->linkedComponent == this)
            follower->linkedComponent = nullptr;
    }

    linkingComponents.clear();
}

void Content::ScriptComponent::linkTo (const juce::String& componentName)
{
    // The old link stops feeding this component before a new one starts.
    stopFollowing();

    auto* owner = content.get();
    // An unknown name gives null and is treated like an empty one: the control ends up unlinked.
    auto* target = componentName.isNotEmpty() && owner != nullptr ? owner->getComponentWithName (componentName) : nullptr;

    if (target != nullptr && wouldLinkInCircle (target))
    {
        owner->reportScriptError (name.toString() + ": linking to " + componentName + " would make a circle of links");
        target = nullptr;
    }

    const auto linkProperties = getLinkProperties();

    if (target == nullptr)
    {
        for (const auto& lp : linkProperties)
            deactivatedProperties.removeAllInstancesOf (lp.id);

        // Comes after the removal above, which may have taken out properties that this type
        // deactivates by default.
        deactivateDefaultProperties();
        return;
    }

    {
        // Both sides change while both locks are held, so the follower list and the reference
        // agree for anyone who takes the locks.
        const juce::SpinLock::ScopedLockType targetSide (target->linkLock);
        target->linkingComponents.addIfNotAlreadyThere (this);

        const juce::SpinLock::ScopedLockType ownSide (linkLock);
        linkedComponent = target;
    }

    auto* taken = new juce::DynamicObject();
    // Owns the object through its reference count; `taken` is valid only as long as this variable
    // lives.
    const juce::var holder (taken);

    // An undefined value means "take the target's", any other value is used as it stands. With the
    // base list, a target with `min` -100 gives this control -100, while `saveInPreset` becomes
    // false whatever the target has.
    for (const auto& lp : linkProperties)
        taken->setProperty (lp.id, lp.value.isUndefined() ? target->getScriptObjectProperty (lp.id) : lp.value);

    setPropertiesFromJSON (holder, false);

    // They stay deactivated until `linkTo` finds no target and takes them off the list again.
    for (const auto& lp : linkProperties)
        deactivatedProperties.addIfNotAlreadyThere (lp.id);

    // Comes last, so that the value arrives when `min` and `max` of the target are already in
    // place.
    setValue (target->getValue());
}

// The properties a link takes over. `min` and `max` are copied from the target; the rest get fixed
// values that switch off the follower's own preset, macro, plugin parameter and module connection.
// Types with further properties to share override this.
juce::Array<Content::ScriptComponent::LinkProperty> Content::ScriptComponent::getLinkProperties() const
{
    juce::Array<LinkProperty> list;
    list.add ({ ContentKeys::min, juce::var::undefined() });
    list.add ({ ContentKeys::max, juce::var::undefined() });
    list.add ({ ContentKeys::saveInPreset, false });
    list.add ({ ContentKeys::macroControl, -1 });
    list.add ({ ContentKeys::isPluginParameter, false });
    list.add ({ ContentKeys::pluginParameterName, juce::String() });
    list.add ({ ContentKeys::isMetaParameter, false });
    list.add ({ ContentKeys::processorId, juce::String() });
    list.add ({ ContentKeys::parameterId, juce::String() });
    return list;
}

//==============================================================================
void Content::ScriptComponent::connectToProcessor (const juce::String& processorId)
{
    // An existing cable connection is kept when the same id is written again; any other id, the
    // empty one included, destroys it.
    if (processorId == cableProcessorId)
    {
        if (cableConnection == nullptr)
            cableConnection = std::make_unique<GlobalCableConnection>();
    }
    else
    {
        cableConnection.reset();
    }

    // Blanks count as empty because the option list offers " " as its "no module" entry. The
    // parameter is cleared through its property too, so no name of the former module is left
    // behind.
    if (processorId.trim().isEmpty())
    {
        setConnection (nullptr, -1);
        setScriptObjectPropertyWithChangeMessage (ContentKeys::parameterId, juce::String());
        return;
    }

    auto* owner = content.get();
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;
    // Held from the look-up until both references have it, so that neither is made from a module
    // a builder deleted elsewhere meanwhile.
    const auto held = holdModuleWithId (mc != nullptr && cableConnection == nullptr ? mc->getMainSynthChain() : nullptr, processorId);
    // Only the module is replaced here; the index follows from `connectToParameter`.
    connection.setModule (held.getModule());

    // Inside `connectAtOnce` the fetch is left to the end, when the parameter is known as well.
    if (! connectionHeldBack())
        updateValueFromProcessorConnection();
}

// Without a cable connection the id names a parameter of the module, with one it names a cable.
// `connectToProcessor` decides which by creating or dropping `cableConnection`.
void Content::ScriptComponent::connectToParameter (const juce::String& parameterId)
{
    if (cableConnection == nullptr)
    {
        {
            // The script's thread looks it up while a builder may delete the module; within one
            // call it is the module the call named, not yet published.
            const auto held = connection.holdWrittenModule();
            // An empty id gives -1, for which `updateValueFromProcessorConnection` reads nothing.
            // The hold ends with this block, before the value is fetched and passed on.
            connection.setParameterIndex (parameterId.isEmpty() ? -1 : getControlParameterIndex (held.getModule(), parameterId));
        }

        if (! connectionHeldBack())
            updateValueFromProcessorConnection();

        return;
    }

    // The old cable is left before the search, so an id that matches no cable leaves the control
    // without one.
    cableConnection->detach();

    auto* owner = content.get();
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

    if (auto* manager = mc != nullptr ? mc->getGlobalRoutingManager() : nullptr)
    {
        for (auto* slot : manager->getCableSlots())
        {
            if (slot->getCableId() == parameterId)
            {
                cableConnection->cable = slot;
                slot->attachTarget (cableConnection.get());
                break;
            }
        }
    }

    // A control on a cable has no module connection; anything left from before is cleared.
    setConnection (nullptr, -1);
}

// Can be called repeatedly: the pointer is null after the first call, so the target is detached
// once.
void Content::ScriptComponent::GlobalCableConnection::detach()
{
    if (cable != nullptr)
        cable->detachTarget (this);

    cable = nullptr;
}

void Content::ScriptComponent::sendToGlobalCable (double newValue)
{
    if (! hasGlobalCable())
        return;

    const auto f = (float) newValue;
    // `isnormal` is false for zero, denormals, infinity and NaN, which all become 0. So 1.7 is
    // sent as 1, 1e-40 as 0, and infinity as 0 too, not as the upper limit.
    const double v = std::isnormal (f) ? juce::jlimit (0.0, 1.0, (double) f) : 0.0;

    // The control's own connection goes along as the source of the value.
    cableConnection->cable->sendValueFrom (cableConnection.get(), v);
}

// Fetches the module's current state into `value` first and sets it only after the module has been
// let go.
void Content::ScriptComponent::updateValueFromProcessorConnection()
{
    juce::var value;

    {
        // A realtime broadcaster's refresh or a note callback may ask on an audio thread, where no
        // job is taken; a builder may delete the module meanwhile on its thread. Let go of before
        // the value reaches this control's listeners.
        auto* owner = content.get();
        auto* mc = owner != nullptr ? owner->getMainController() : nullptr;
        const auto held = holdConnectedProcessor (isAudioOrExportThread (mc));
        auto* p = held.get();

        if (p == nullptr)
            return;

        // Indices from 0 are module parameters, negative ones have fixed meanings: -1 none, -2
        // intensity, -3 bypassed, -4 enabled. A bypassed module therefore gives 1 for -3 and 0 for
        // -4.
        switch (const int index = held.getParameterIndex())
        {
            case -1: break;
            case -4: value = p->isBypassed() ? 0 : 1; break;
            case -3: value = p->isBypassed() ? 1 : 0; break;

            case -2:
                // On a module that is no modulator `value` stays void, so the control is left
                // alone.
                if (auto* m = dynamic_cast<Modulation*> (p))
                    value = (double) m->getIntensity();
                break;

            default: value = (double) p->getAttribute (index); break;
        }
    }

    // Void means that there was nothing to read; setting it would overwrite the control's value.
    if (! value.isVoid())
        setValue (value);
}

//==============================================================================
juce::StringArray Content::ScriptComponent::getOptionsFor (const juce::Identifier& id) const
{
    // Ids not handled below give an empty list.
    juce::StringArray options;
    auto* owner = content.get();

    if (id == ContentKeys::macroControl)
    {
        // Nine entries in all: the "none" text, then "Macro 1" to "Macro 8".
        options.add (noMacro);

        for (int i = 1; i <= numMacroSlots; ++i)
            options.add ("Macro " + juce::String (i));
    }
    else if (id == ContentKeys::parentComponent || id == ContentKeys::linkedTo)
    {
        options.add ({});

        for (int i = 0; owner != nullptr && i < owner->getNumComponents(); ++i)
        {
            auto* c = owner->getComponent (i);

            // Offers only the components listed before this one: the third of five gets the first
            // two. For `linkedTo` they must also be of the same type. A script can still write any
            // name, so `linkTo` checks for circles itself.
            if (c == this)
                break;

            if (id == ContentKeys::parentComponent || c->getObjectName() == getObjectName())
                options.add (c->getName().toString());
        }
    }
    else if (id == ContentKeys::automationID)
    {
        options.add ({});

        if (auto* model = getAutomationModel())
            for (int i = 0; i < model->getNumCustomAutomationSlots(); ++i)
                options.add (model->getCustomAutomationId (i));
    }
    else if (id == ContentKeys::processorId)
    {
        // The blank entry that `connectToProcessor` trims and takes as "no module".
        options.add (" ");
        auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

        // The Content's own processor is left out of the list, so the interface isn't offered a
        // connection to itself.
        if (mc != nullptr && mc->getMainSynthChain() != nullptr)
        {
            // Each is held while it is read: a builder may delete it on its thread.
            forEachHeldModule (mc->getMainSynthChain(), [&] (Processor& p) {
                // Only sound generators among the chains take values.
                if (&p != owner->getProcessor() && (dynamic_cast<Chain*> (&p) == nullptr || p.isSoundGenerator()))
                    options.add (p.getId());

                return false;
            });
        }

        options.add (cableProcessorId);
    }
    else if (id == ContentKeys::parameterId)
    {
        // The property editor asks on the message thread while a builder may delete the module.
        if (const auto held = holdConnectedProcessor(); held.get() != nullptr)
        {
            auto* p = held.get();

            // These names precede the parameters, so a position in this list is not a parameter
            // index: parameter 0 stands at position 2, or at 3 for a modulator. The connection is
            // made by name.
            options.addArray ({ "Bypass", "Enabled" });

            if (dynamic_cast<Modulation*> (p) != nullptr)
                options.add ("Intensity");

            for (int i = 0; i < p->getNumParameters(); ++i)
                options.add (p->getIdentifierForParameterIndex (i).toString());
        }
        else if (cableConnection != nullptr)
        {
            auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

            if (auto* manager = mc != nullptr ? mc->getGlobalRoutingManager() : nullptr)
                for (auto* slot : manager->getCableSlots())
                    options.add (slot->getCableId());
        }
    }

    return options;
}
// Sets up the control from a parameter description, then connects it. The range is written before
// the skew and the value, as both depend on it.
void Content::ScriptComponent::linkToParameter (const Parameter& p)
{
    setControlCallback (juce::var::undefined());

    if (getObjectName() == ComponentTypeIds::ScriptComboBox)
        setScriptObjectPropertyWithChangeMessage (ContentKeys::items, juce::String());

    setScriptObjectPropertyWithChangeMessage (ContentKeys::text, p.parameterId);
    setScriptObjectPropertyWithChangeMessage (ContentKeys::min, p.range.getStart());
    setScriptObjectPropertyWithChangeMessage (ContentKeys::max, p.range.getEnd());

    // Turns the skew into the value at the middle of the control's travel. For a range from 0 to
    // 20000 and a skew of 0.5 the factor is 2^-2 = 0.25, which gives 5000. A skew of 1 would give
    // the plain centre, so nothing is written.
    if (getObjectName() == ComponentTypeIds::ScriptSlider && p.skew != 1.0)
        setScriptObjectPropertyWithChangeMessage (ContentKeys::middlePosition,
                                                  p.range.getStart() + p.range.getLength() * std::pow (2.0, -1.0 / p.skew));

    setValue ((double) (float) p.value);

    // Module and parameter are written as one step, so the value is fetched once, from the right
    // parameter.
    connectAtOnce ([&] {
        setScriptObjectPropertyWithChangeMessage (ContentKeys::processorId, p.processorId);
        setScriptObjectPropertyWithChangeMessage (ContentKeys::parameterId, p.parameterId);
    });
}

// Works on its own copy of the list: the fixed names keep their places, and custom fonts follow
// without duplicates.
juce::StringArray Content::ScriptComponent::withCustomFontNames (juce::StringArray fixedNames) const
{
    auto* c = content.get();

    if (auto* mc = c != nullptr ? c->getMainController() : nullptr)
        for (const auto& fontName : mc->getCustomFontNames())
            fixedNames.addIfNotAlreadyThere (fontName);

    return fixedNames;
}

juce::StringArray Content::ScriptComponent::getVisibleSystemFontFamilies (bool sorted)
{
    auto families = juce::Font::findAllTypefaceNames();

    if (sorted)
        families.sort (false);

    juce::StringArray visible;

    // Names with a leading dot are left out; macOS marks its internal system fonts that way.
    for (const auto& f : families)
        if (! f.startsWith ("."))
            visible.add (f);

    return visible;
}

//==============================================================================
MatrixTargetComponent::RangeProperties Content::ScriptComponent::getMatrixRangeProperties() const
{
    RangeProperties p;
    p.min = (double) getScriptObjectProperty (ContentKeys::min);
    p.max = (double) getScriptObjectProperty (ContentKeys::max);

    // Not every type has this property or `stepSize`; without them the defaults of
    // `RangeProperties` stay.
    if (hasProperty (ContentKeys::middlePosition))
        p.middlePosition = (double) getScriptObjectProperty (ContentKeys::middlePosition);

    if (hasProperty (ContentKeys::stepSize))
        p.stepSize = (double) getScriptObjectProperty (ContentKeys::stepSize);

    p.stepsByItems = getObjectName() == ComponentTypeIds::ScriptComboBox;
    return p;
}

void Content::ScriptComponent::repaintForMatrix() { repaintBroadcaster.sendMessage (juce::sendNotificationAsync, true); }

void Content::ScriptComponent::setModulationPopupData (MacroControlledObject::ModulationPopupData::Ptr data)
{
    // The old data goes outside the lock.
    {
        const juce::SpinLock::ScopedLockType sl (popupDataLock);
        // After the swap the parameter holds the old data, which is released when the method
        // returns. The spin lock thus covers only the exchange of two pointers and never a
        // destructor.
        std::swap (modulationPopupData, data);
    }
}

MacroControlledObject::ModulationPopupData::Ptr Content::ScriptComponent::getModulationPopupData() const
{
    // The reference is copied under the lock, so the caller's data stays alive even if it is
    // replaced a moment later.
    const juce::SpinLock::ScopedLockType sl (popupDataLock);
    return modulationPopupData;
}
} // namespace norvo::ScriptingApi
