#include "scripting/content/ScriptComponent.h"

#include "scripting/content/ComponentMethods.h"

#include "base/NumberLiteralText.h"
#include "base/SaturatingCast.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/WholeWalk.h"
#include "scripting/content/ScriptPanel.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "base/ValueTreeReader.h"
#include "base/CheckedJson.h"
#include "engine/core/util/CheckedClone.h"
#include "norvoscript/ScriptValueRelease.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace norvo::ScriptingApi
{
namespace
{
using Args = juce::var::NativeFunctionArgs;

juce::var arg (const Args& a, int index)
{
    return index < a.numArguments ? a.arguments[index] : juce::var();
}

double finiteOrZero (double d)
{
    return std::isfinite (d) ? d : 0.0;
}

bool isNumeric (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble() || v.isBool();
}

// Scripts write true as a number and numbers as ints or doubles: those compare by number, texts
// only with texts.
bool sameAsDefault (const juce::var& defaultValue, const juce::var& v)
{
    if (isNumeric (defaultValue) && isNumeric (v))
        return (double) defaultValue == (double) v;

    return defaultValue.equalsWithSameType (v);
}

// The property a script names; one the type lacks is reported and reads and writes nothing.
juce::Identifier knownProperty (const Content::ScriptComponent& c, const juce::var& nameArgument)
{
    const auto text = nameArgument.toString();

    if (text.isNotEmpty() && c.hasProperty (text))
        return text;

    if (auto* owner = c.getContent())
        owner->reportScriptError (c.getName(), ": the property ", text, " does not exist");

    return {};
}
} // namespace

Content::ScriptComponent::ScriptComponent (Content& owner, const juce::Identifier& componentName, int x, int y)
    : content (&owner), ownModule (owner.getProcessor()), name (componentName),
      callbackSender (*this, &owner.getUpdateDispatcher()),
      valueNotifier (*this, &owner.getUpdateDispatcher()),
      valueListenerNotifier (*this, &owner.getUpdateDispatcher())
{
    callsThis->component = this;
    callsThis->reached = [] (const ScriptComponent& c) { return c.getContent() != nullptr && c.getContent()->getComponentIndex (&c) >= 0; };
    followCurrentEngine();

    // The tree may be the one a component made before still writes, on another thread too.
    {
        const TreeWriteLock::Scope ordered (owner.treeWriteLock.get());

        if (owner.treeBeingRestored.isValid() && owner.treeBeingRestored.getProperty (ContentKeys::id).toString() == name.toString())
            propertyTree = owner.treeBeingRestored;
        else if (owner.contentPropertyTree.isValid())
            propertyTree = owner.componentTrees.find (name.toString());

        // Without an entry in the content's tree the component keeps its own, so no write is lost.
        if (! propertyTree.isValid())
        {
            propertyTree = juce::ValueTree (ContentKeys::Component);
            propertyTree.setProperty (ContentKeys::id, name.toString(), nullptr);
        }

        for (int i = 0; i < propertyTree.getNumProperties(); ++i)
        {
            const auto id = propertyTree.getPropertyName (i);

            storedCopies.forEachUnread ([&] (StoredProperties& s) { s.values.set (id, propertyTree.getProperty (id)); });
        }

        takeParentIntoStoredCopy();
    }

    setDefaultProperty (ContentKeys::x, x);
    setDefaultProperty (ContentKeys::y, y);
    setDefaultProperty (ContentKeys::width, 128);
    setDefaultProperty (ContentKeys::height, 48);
    setDefaultProperty (ContentKeys::min, 0.0);
    setDefaultProperty (ContentKeys::max, 1.0);
    setDefaultProperty (ContentKeys::defaultValue, 0.0);
    setDefaultProperty (ContentKeys::saveInPreset, true);
    setDefaultProperty (ContentKeys::text, componentName.toString());
    setDefaultProperty (ContentKeys::visible, true);
    setDefaultProperty (ContentKeys::enabled, true);
    setDefaultProperty (ContentKeys::locked, false);
    setDefaultProperty (ContentKeys::tooltip, juce::String());
    setDefaultProperty (ContentKeys::bgColour, (juce::int64) 0x55FFFFFF);
    setDefaultProperty (ContentKeys::itemColour, (juce::int64) 0x66333333);
    setDefaultProperty (ContentKeys::itemColour2, (juce::int64) 0xFB111111);
    setDefaultProperty (ContentKeys::textColour, (juce::int64) 0xFFFFFFFF);
    setDefaultProperty (ContentKeys::macroControl, -1);
    setDefaultProperty (ContentKeys::isPluginParameter, false);
    setDefaultProperty (ContentKeys::pluginParameterName, juce::String());
    setDefaultProperty (ContentKeys::isMetaParameter, false);
    setDefaultProperty (ContentKeys::linkedTo, juce::String());
    setDefaultProperty (ContentKeys::automationID, juce::String());
    setDefaultProperty (ContentKeys::useUndoManager, false);
    setDefaultProperty (ContentKeys::parentComponent, juce::String());
    setDefaultProperty (ContentKeys::processorId, " ");
    setDefaultProperty (ContentKeys::parameterId, juce::String());
    valueCopies.forEachUnread ([] (juce::var& v) { v = 0.0; });

    radioGroup = saturatingInt (getScriptObjectProperty (ContentKeys::radioGroup));
    deactivateDefaultProperties();
    registerCommonMethods();
    registerInterfaceMethods();
}

void Content::ScriptComponent::registerCommonMethods()
{
    auto self = [] (const Args& a) { return dynamic_cast<ScriptComponent*> (a.thisObject.getObject()); };

    const auto nameOf = [self] (const Args& a) -> juce::var {
        auto* c = self (a);
        return c != nullptr ? juce::var (c->getName().toString()) : juce::var();
    };
    setMethod (ComponentMethods::methodId ("getName"), nameOf);
    setMethod (ComponentMethods::methodId ("getId"), nameOf);
    setMethod (ComponentMethods::methodId ("get"), [self] (const Args& a) -> juce::var {
        auto* c = self (a);
        const auto id = c != nullptr ? knownProperty (*c, arg (a, 0)) : juce::Identifier();
        return id.isValid() ? c->getScriptObjectProperty (id) : juce::var();
    });
    setMethod (ComponentMethods::methodId ("set"), [self] (const Args& a) -> juce::var {
        if (auto* c = self (a))
        {
            // The property tree belongs to the script and message threads: an audio thread
            // would race the interface and allocate.
            if (auto* owner = c->getContent(); owner != nullptr && isAudioOrExportThread (owner->getMainController()))
                throwError ("set() cannot run on the audio thread: change properties in onInit or a deferred callback");

            const auto id = knownProperty (*c, arg (a, 0));

            if (! id.isValid())
                return {};

            // The tree is stored and compared whole: a value nested past what a stored text
            // may hold would be compared, freed and written level by level by recursion. The
            // dialog's values, which another thread writes, are stored as the copy checked.
            const auto value = forWholeWalk (arg (a, 1));
            throwIfNotCloneable (value, "set(): the value of " + id.toString());

            c->recordPropertyChange (id);
            c->setScriptObjectPropertyWithChangeMessage (id, value);
        }

        return {};
    });
    setMethod (ComponentMethods::methodId ("getValue"), [self] (const Args& a) -> juce::var {
        auto* c = self (a);
        return c != nullptr ? c->getValue() : juce::var();
    });
    setMethod (ComponentMethods::methodId ("setValue"), [self] (const Args& a) -> juce::var {
        if (auto* c = self (a))
            c->setValue (arg (a, 0));

        return {};
    });
    setMethod (ComponentMethods::methodId ("setValueNormalized"), [self] (const Args& a) -> juce::var {
        if (auto* c = self (a))
            c->setValueNormalized ((double) arg (a, 0));

        return {};
    });
    setMethod (ComponentMethods::methodId ("getValueNormalized"), [self] (const Args& a) -> juce::var {
        auto* c = self (a);
        return c != nullptr ? juce::var (c->getValueNormalized()) : juce::var();
    });
    setMethod (ComponentMethods::methodId ("setColour"), [self] (const Args& a) -> juce::var {
        if (auto* c = self (a))
            c->setColour (saturatingInt (arg (a, 0)), (juce::uint32) saturatingInt64 (arg (a, 1)));

        return {};
    });
    setMethod (ComponentMethods::methodId ("setPosition"), [self] (const Args& a) -> juce::var {
        if (auto* c = self (a))
        {
            const juce::Identifier* ids[] = { &ContentKeys::x, &ContentKeys::y, &ContentKeys::width, &ContentKeys::height };

            for (int i = 0; i < 4; ++i)
            {
                c->recordPropertyChange (*ids[i]);
                c->setScriptObjectProperty (*ids[i], saturatingInt (arg (a, i)), juce::sendNotification);
            }
        }

        return {};
    });
    setMethod (ComponentMethods::methodId ("getWidth"), [self] (const Args& a) -> juce::var {
        auto* c = self (a);
        return c != nullptr ? c->getScriptObjectProperty (ContentKeys::width) : juce::var();
    });
    setMethod (ComponentMethods::methodId ("getHeight"), [self] (const Args& a) -> juce::var {
        auto* c = self (a);
        return c != nullptr ? c->getScriptObjectProperty (ContentKeys::height) : juce::var();
    });
    setMethod (ComponentMethods::methodId ("getLocalBounds"), [self] (const Args& a) -> juce::var {
        auto* c = self (a);

        if (c == nullptr)
            return {};

        // Reckoned in 64 bits: twice a huge margin is beyond an int.
        const auto r = saturatingInt (arg (a, 0));
        const auto inner = [c, r] (const juce::Identifier& id) {
            const auto size = (juce::int64) saturatingInt (c->getScriptObjectProperty (id)) - 2 * (juce::int64) r;
            return (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(), size);
        };

        return juce::Array<juce::var> { r, r, inner (ContentKeys::width), inner (ContentKeys::height) };
    });
    setMethod (ComponentMethods::methodId ("addToMacroControl"), [self] (const Args& a) -> juce::var {
        if (auto* c = self (a))
            c->setMacroIndex (saturatingInt (arg (a, 0)));

        return {};
    });
    setMethod (ComponentMethods::methodId ("updateValueFromProcessorConnection"), [self] (const Args& a) -> juce::var {
        if (auto* c = self (a))
            c->updateValueFromProcessorConnection();

        return {};
    });
    setMethod (ComponentMethods::methodId ("setControlCallback"), [self] (const Args& a) -> juce::var {
        if (auto* c = self (a))
        {
            c->refuseOnAudioThread ("setControlCallback");
            c->setControlCallback (arg (a, 0));
        }

        return {};
    });
    setMethod (ComponentMethods::methodId ("changed"), [self] (const Args& a) -> juce::var {
        if (auto* c = self (a))
            c->changed();

        return {};
    });
}

thread_local int Content::ScriptComponent::linkedValueDepth = 0;

juce::var Content::ScriptComponent::getValue() const
{
    return valueCopies.read ([] (const juce::var& v) { return v; });
}

void Content::ScriptComponent::setValue (const juce::var& newValue)
{
    // A shown control would post the NaN change back for ever, and no range holds infinity.
    if (newValue.isDouble() && ! std::isfinite ((double) newValue))
    {
        if (const HeldContent c (*this); c)
            c->reportScriptError (getName(), ": the value ", (double) newValue, " is no finite number");

        return;
    }

    // What each copy held goes after the lock; both held the same value.
    juce::var copy;
    {
        const juce::SpinLock::ScopedLockType writing (valueWriterLock);

        valueCopies.writeEach ([&copy, &newValue] (juce::var& v, size_t) {
            copy = newValue;
            std::swap (v, copy);
        });
    }

    // The value given before may hold itself, which a plain drop would leave alive.
    if (copy.isArray() || copy.isObject())
        releaseScriptValue (copy, getEngineKeepers());

    {
        // The components linked to this one follow its value.
        const juce::SpinLock::ScopedLockType sl (linkLock);
        const juce::ScopedValueSetter<int> inLinks (linkedValueDepth, linkedValueDepth + 1);

        for (auto* c : linkingComponents)
            c->setValue (newValue);
    }

    // A radio group learns of a button turned on past the content, so that it walks its buttons.
    if (radioGroup.load() != 0 && Content::valueBeingApplied != this && getObjectName() == ComponentTypeIds::ScriptButton
        && ! newValue.isObject() && ! newValue.isArray() && (double) newValue > 0.5)
        if (const HeldContent owner (*this); owner)
            owner->radioButtonTurnedOn();

    valueNotifier.requestDispatch();
    notifyValueListeners();
}

Content::ScriptComponent::HeldContent::HeldContent (const ScriptComponent& c)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        held = c.getContent();
        return;
    }

    // The content goes only in its module's destructor, which waits its turn behind this job.
    job.emplace (c.ownModule);

    if (job->getModule() != nullptr)
        held = c.getContent();
}

void Content::ScriptComponent::changed()
{
    const HeldContent owner (*this);

    // onInit runs no control callback: the values are not restored yet.
    if (! owner || ! owner->controlCallbacksEnabled)
        return;

    if (callbackSender.callbackPending.exchange (true))
        return;

    const auto* mc = owner->getMainController();

    if (mc != nullptr && mc->getKillStateHandler().getCurrentThread() == MainController::KillStateHandler::TargetThread::ScriptingThread)
        callbackSender.handleDispatch();
    else
        callbackSender.requestDispatch();
}

void Content::ScriptComponent::AsyncControlCallbackSender::handleDispatch()
{
    // Cleared first: a `changed` from inside the callback asks for one more.
    callbackPending = false;

    // The callbacks may let the interface go, and this sender with its component.
    const Ptr keepAlive (&component);

    if (const HeldContent owner (component); owner)
        owner->controlCallback (&component, component.getValue(), ValueSource::Script);

    // A panel's paint routine draws from its value.
    if (auto* panel = dynamic_cast<ScriptPanel*> (&component))
        panel->repaint();
}

void Content::ScriptComponent::preRecompileCallback()
{
    callbackSender.cancelDispatch();
    callbackSender.callbackPending = false;
    resetCallbacks();
    setLocalLookAndFeel ({});
}

void Content::ScriptComponent::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& given)
{
    // The value may live in this component's own tree or defaults, which connecting rewrites.
    const juce::var newValue (given);

    if (id == ContentKeys::macroControl)
    {
        const int position = getOptionsFor (ContentKeys::macroControl).indexOf (newValue.toString());
        macroIndex = position >= 0 ? position - 1 : -2;
    }
    else if (id == ContentKeys::automationID)
        connectToAutomation (newValue.toString());
    else if (id == ContentKeys::linkedTo)
        linkTo (newValue.toString());
    else if (id == ContentKeys::parentComponent && ! moveTreeToParent (newValue.toString()))
        return;
    else if (id == ContentKeys::processorId)
        connectToProcessor (newValue.toString());
    else if (id == ContentKeys::parameterId)
        connectToParameter (newValue.toString());
    else if (id == ContentKeys::visible)
    {
        const bool wasVisible = (bool) getScriptObjectProperty (ContentKeys::visible);
        setScriptObjectProperty (id, newValue, juce::sendNotification);

        if (wasVisible != (bool) newValue)
            repaintChildPanels();
    }

    setScriptObjectProperty (id, newValue, juce::sendNotification);
}

void Content::ScriptComponent::repaintChildPanels()
{
    auto* owner = content.get();

    if (owner == nullptr)
        return;

    bool listed = false;

    for (auto* c : owner->getComponentList())
    {
        listed = listed || c == this;

        if (auto* panel = dynamic_cast<ScriptPanel*> (c))
            if (panel->propertyTree == propertyTree || panel->propertyTree.isAChildOf (propertyTree))
                panel->repaintWithCreatedPanels();
    }

    // A panel that addChildPanel made is in no list, and holds no other component's tree.
    if (auto* self = dynamic_cast<ScriptPanel*> (this); self != nullptr && ! listed)
        self->repaintWithCreatedPanels();
}

void Content::ScriptComponent::refuseOnAudioThread (const char* call) const
{
    auto* owner = content.get();
    ApiHelpers::refuseOnAudioThread (owner != nullptr ? owner->getMainController() : nullptr, getObjectName().toString() + "." + call);
}

ScriptCreatedComponentWrapper* Content::ScriptComponent::createComponentWrapper (ScriptContentComponent*, int)
{
    return nullptr;
}

void Content::ScriptComponent::followCurrentEngine()
{
    // asked inside a run of the engine or as it is built, so it stands meanwhile
    auto* c = getContent();
    auto* engine = c != nullptr ? c->getEngine() : nullptr;
    std::atomic_store (&engineKeepers, engine != nullptr ? engine->getValueKeepers() : nullptr);
}

Content::ScriptComponent::~ScriptComponent()
{
    leaveCallsThis();

    // The script lets go of components on its own thread: a hand-over of sub-components running
    // on the message thread reads this one's listeners, so it ends first.
    subComponentNotifier.paced.stop();
    leavePropertyTree();
    setLocalLookAndFeel ({});

    leaveLinks();

    if (const int slot = automationSlot.exchange (-1); slot >= 0)
        if (auto* model = getAutomationModel())
            model->removeSlotValueListener (slot, &automationListener);

    masterReference.clear();
    cableConnection.reset();

    // No unlink of the module connection: its links end with the member and take no lock, and
    // a control's last reference may go on an audio thread, where an unlink takes the gate's.

    valueCopies.forEachUnread ([this] (juce::var& v) {
        if (v.isArray() || v.isObject())
            releaseScriptValue (v, getEngineKeepers());
    });

    dropScriptMembers (*this, getEngineKeepers());
}

void Content::ScriptComponent::leaveCallsThis()
{
    const juce::ScopedLock sl (callsThis->lock);
    callsThis->component = nullptr;
}

std::function<juce::var()> Content::ScriptComponent::lookUpThisOfCalls() const
{
    return [record = callsThis] {
        const juce::ScopedLock sl (record->lock);
        auto* c = record->component;
        return c != nullptr && record->reached (*c) ? juce::var (const_cast<ScriptComponent*> (c)) : juce::var();
    };
}

double Content::ScriptComponent::getValueAsDouble() const
{
    const auto v = getValue();
    return v.isInt() || v.isInt64() || v.isDouble() || v.isBool() ? (double) v : 0.0;
}

float Content::ScriptComponent::getValueAsFloat() const
{
    return saturatingFloat (getValueAsDouble());
}

namespace
{
const juce::Identifier* const baseIds[] = { &ContentKeys::text, &ContentKeys::visible, &ContentKeys::enabled, &ContentKeys::locked,
                                            &ContentKeys::x, &ContentKeys::y, &ContentKeys::width, &ContentKeys::height,
                                            &ContentKeys::min, &ContentKeys::max, &ContentKeys::defaultValue, &ContentKeys::tooltip,
                                            &ContentKeys::bgColour, &ContentKeys::itemColour, &ContentKeys::itemColour2,
                                            &ContentKeys::textColour, &ContentKeys::macroControl, &ContentKeys::saveInPreset,
                                            &ContentKeys::isPluginParameter, &ContentKeys::pluginParameterName,
                                            &ContentKeys::isMetaParameter, &ContentKeys::linkedTo, &ContentKeys::automationID,
                                            &ContentKeys::useUndoManager, &ContentKeys::parentComponent, &ContentKeys::processorId,
                                            &ContentKeys::parameterId };
static_assert (std::size (baseIds) == Content::ScriptComponent::numBaseProperties);

int findBaseIndex (const juce::Identifier& id)
{
    for (int i = 0; i < (int) std::size (baseIds); ++i)
        if (*baseIds[i] == id)
            return i;

    return -1;
}
} // namespace

juce::Identifier Content::ScriptComponent::getIdFor (int index) const
{
    if (juce::isPositiveAndBelow (index, (int) numBaseProperties))
        return *baseIds[index];

    int next = numBaseProperties;

    for (const auto& p : defaults)
        if (findBaseIndex (p.name) < 0 && next++ == index)
            return p.name;

    return {};
}

juce::Array<juce::Identifier> Content::ScriptComponent::getIds() const
{
    juce::Array<juce::Identifier> ids;
    const auto numIds = getNumIds();
    ids.ensureStorageAllocated (numIds);

    for (int i = 0; i < juce::jmin (numIds, (int) numBaseProperties); ++i)
        ids.add (*baseIds[i]);

    for (const auto& p : defaults)
        if (ids.size() < numIds && findBaseIndex (p.name) < 0)
            ids.add (p.name);

    return ids;
}

int Content::ScriptComponent::getIndexFor (const juce::Identifier& id) const
{
    if (const int base = findBaseIndex (id); base >= 0)
        return defaults.contains (id) ? base : -1;

    int next = numBaseProperties;

    for (const auto& p : defaults)
    {
        if (findBaseIndex (p.name) >= 0)
            continue;

        if (p.name == id)
            return next;

        ++next;
    }

    return -1;
}

void Content::ScriptComponent::setDefaultProperty (const juce::Identifier& id, const juce::var& defaultValue)
{
    defaults.set (id, defaultValue);
}

template <typename ReadFunction>
auto Content::ScriptComponent::readStored (ReadFunction&& read) const
{
    // One pass: what is read is copied out, which allocates nothing.
    return storedCopies.read ([&read] (const StoredProperties& s) { return read (s, 1); });
}

juce::var Content::ScriptComponent::getScriptObjectProperty (const juce::Identifier& id) const
{
    juce::var v;
    readScriptObjectProperty (id, v);
    return v;
}

int Content::ScriptComponent::readScriptObjectProperty (const juce::Identifier& id, juce::var& into) const
{
    int tried = 0;
    auto stored = readStored ([&id, &tried] (const StoredProperties& side, int tries) -> std::optional<juce::var> {
        tried = tries;

        if (const auto* v = side.values.getVarPointer (id))
            return *v;

        return std::nullopt;
    });

    into = stored.has_value() ? *stored : defaults[id];
    return tried;
}

bool Content::ScriptComponent::hasStoredProperty (const juce::Identifier& id) const
{
    return readStored ([&id] (const StoredProperties& side, int) { return side.values.contains (id); });
}

void Content::ScriptComponent::takeIntoStoredCopy (const juce::Identifier& id)
{
    // Runs on the writing side, where the tree holds still; both copies take the value read once.
    // A value is swapped in place; an entry added or removed copies the set, under the writers'
    // lock but never on the audio thread. What the copies held goes after the lock.
    const auto* inTree = propertyTree.getPropertyPointer (id);
    const bool inTheTree = inTree != nullptr;
    const juce::var value (inTheTree ? *inTree : juce::var());
    std::array<juce::var, 2> replacedValues;
    std::array<juce::NamedValueSet, 2> replacedSets;

    {
        const juce::SpinLock::ScopedLockType writing (storedWriterLock);

        storedCopies.writeEach ([&] (StoredProperties& s, size_t i) {
            auto* stored = s.values.getVarPointer (id);

            if (stored != nullptr && inTheTree)
            {
                replacedValues[i] = value;
                std::swap (*stored, replacedValues[i]);
                return;
            }

            if (stored == nullptr && ! inTheTree)
                return;

            replacedSets[i] = s.values;

            if (inTheTree)
                replacedSets[i].set (id, value);
            else
                replacedSets[i].remove (id);

            std::swap (s.values, replacedSets[i]);
        });
    }

    propertyStored (id);
}

void Content::ScriptComponent::joinPropertyTree()
{
    auto* owner = content.get();

    if (owner == nullptr || relayJoined)
        return;

    // Joined once the component is whole: a writer on another thread calls the relay, which
    // reaches what the derived types made. What that writer wrote since the constructor read the
    // tree is taken now, in turn with it.
    const TreeWriteLock::Scope ordered (owner->treeWriteLock.get());
    juce::Array<juce::Identifier> ids;

    for (int i = 0; i < propertyTree.getNumProperties(); ++i)
        ids.add (propertyTree.getPropertyName (i));

    readStored ([&ids] (const StoredProperties& s, int) {
        for (const auto& v : s.values)
            ids.addIfNotAlreadyThere (v.name);

        return true;
    });

    for (const auto& id : ids)
    {
        const auto* inTree = propertyTree.getPropertyPointer (id);
        const bool same = readStored ([&id, inTree] (const StoredProperties& s, int) {
            const auto* stored = s.values.getVarPointer (id);
            return (stored == nullptr) == (inTree == nullptr) && (stored == nullptr || stored->equalsWithSameType (*inTree));
        });

        if (! same)
            takeIntoStoredCopy (id);
    }

    takeParentIntoStoredCopy();

    // Made where the tree is written, as the one listener the views are told through.
    propertyTree.addListener (&propertyRelay);
    relayJoined = true;
}

void Content::ScriptComponent::setScriptObjectProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType)
{
    auto* owner = content.get();
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

    // The tree belongs to the script and its views: an audio thread never touches it, every
    // other thread writes it under the script lock.
    if (isAudioOrExportThread (mc))
        return;

    std::optional<LockHelpers::SafeLock> scriptLock;

    if (mc != nullptr)
        scriptLock.emplace (*mc, LockHelpers::Type::ScriptLock);

    // A default is not stored, so the tree keeps only what differs; the bounds always stay.
    const bool isBounds = id == ContentKeys::x || id == ContentKeys::y || id == ContentKeys::width || id == ContentKeys::height;
    const auto* d = defaults.getVarPointer (id);
    const bool isDefault = removeDefaultValues && ! isBounds && d != nullptr && sameAsDefault (*d, newValue);

    {
        // The listeners' calls that may wait run after the lock is let go.
        const TreeWriteLock::Scope ordered (owner != nullptr ? owner->treeWriteLock.get() : nullptr);

        if (isDefault)
            propertyTree.removeProperty (id, nullptr);
        else
            propertyTree.setProperty (id, newValue, nullptr);

        // A component whose tree went on to the one made next still reads its own writes.
        if (! relayJoined)
            takeIntoStoredCopy (id);
    }

    if (id == ContentKeys::radioGroup)
    {
        radioGroup = saturatingInt (getScriptObjectProperty (ContentKeys::radioGroup));

        if (owner != nullptr)
            owner->radioGroupsChanged();
    }
}

void Content::ScriptComponent::setPropertiesFromJSON (const juce::var& object, bool recordChanges)
{
    auto* o = object.getDynamicObject();

    if (o == nullptr)
        return;

    auto apply = [&] (const juce::Identifier& id, const juce::var& v) {
        if (! hasProperty (id))
            return;

        if (recordChanges)
            recordPropertyChange (id);

        setScriptObjectPropertyWithChangeMessage (id, v);
    };

    // A module and an index named in one call link at once.
    connectAtOnce ([&] {
        for (const auto& id : priorityProperties)
            if (o->hasProperty (id))
                apply (id, o->getProperty (id));

        // In the order of the ids, whatever the object's: a default is limited by the range set with it.
        for (const auto& id : getIds())
            if (! priorityProperties.contains (id) && o->hasProperty (id))
                apply (id, o->getProperty (id));
    });
}

juce::ValueTree Content::ScriptComponent::findComponentTreeById (const juce::ValueTree& root, const juce::String& id, int depth)
{
    if (depth > ValueTreeReader::maxDepth)
        return {};

    for (auto child : root)
    {
        if (child.hasType (ContentKeys::Component) && child.getProperty (ContentKeys::id).toString() == id)
            return child;

        if (auto found = findComponentTreeById (child, id, depth + 1); found.isValid())
            return found;
    }

    return {};
}

bool Content::ScriptComponent::moveTreeToParent (const juce::String& parentName)
{
    auto* owner = content.get();

    if (owner == nullptr)
        return parentName.isEmpty();

    // The move writes two trees: in turn with the other writes of the controls' trees, its
    // locks taken in the same order.
    std::optional<LockHelpers::SafeLock> scriptLock;

    if (auto* mc = owner->getMainController())
        scriptLock.emplace (*mc, LockHelpers::Type::ScriptLock);

    const TreeWriteLock::Scope ordered (owner->treeWriteLock.get());
    auto root = owner->contentPropertyTree;

    if (! root.isValid() || ! propertyTree.isAChildOf (root))
        return parentName.isEmpty();

    auto target = root;
    auto parent = propertyTree.getParent();

    // A restored tree stands under its parent already; a search of the whole tree for every
    // component would grow with the square of their number.
    if (parentName.isNotEmpty() && parent.hasType (ContentKeys::Component) && parent.getProperty (ContentKeys::id).toString() == parentName)
        return true;

    if (parentName.isNotEmpty())
    {
        target = findComponentTreeById (root, parentName);

        if (! target.isValid())
            return false;

        // Nothing moves into itself or into its own children: a stored tree may ask for that.
        if (target == propertyTree || target.isAChildOf (propertyTree))
        {
            owner->reportScriptError (getName().toString() + ": the parent " + parentName + " lies inside it, so it stays where it is");

            // A restored tree already holds the refused name, and the views place widgets by it:
            // it names the parent the component kept.
            setScriptObjectProperty (ContentKeys::parentComponent, parent.hasType (ContentKeys::Component) ? parent.getProperty (ContentKeys::id).toString() : juce::String(),
                                     juce::dontSendNotification);
            return false;
        }
    }

    if (parent != target)
    {
        const juce::ValueTree keep (propertyTree);
        parent.removeChild (keep, nullptr);
        target.appendChild (keep, nullptr);
    }

    return true;
}

void Content::ScriptComponent::takeParentIntoStoredCopy()
{
    // On the writing side. A move takes the tree out before it puts it into its new parent: the
    // parent it had stays until then, so a reader never finds the component at the top level
    // in between.
    const auto parent = propertyTree.getParent();

    if (! parent.isValid())
        return;

    const juce::String id (parent.hasType (ContentKeys::Component) ? parent.getProperty (ContentKeys::id).toString() : juce::String());

    std::array<juce::String, 2> replaced { id, id };
    const juce::SpinLock::ScopedLockType writing (storedWriterLock);
    storedCopies.writeEach ([&replaced] (StoredProperties& s, size_t i) { std::swap (s.parentId, replaced[i]); });
}

Content::ScriptComponent* Content::ScriptComponent::getParentScriptComponent() const
{
    auto* owner = content.get();

    if (owner == nullptr)
        return nullptr;

    const auto parentId = readStored ([] (const StoredProperties& side, int) { return side.parentId; });
    return parentId.isEmpty() ? nullptr : owner->getComponentWithName (parentId);
}

bool Content::ScriptComponent::isShowing (bool checkParents) const
{
    if (! (bool) getScriptObjectProperty (ContentKeys::visible))
        return false;

    if (! checkParents)
        return true;

    int depth = 0;

    for (auto* p = getParentScriptComponent(); p != nullptr && ++depth <= ValueTreeReader::maxDepth; p = p->getParentScriptComponent())
        if (! p->isShowing (false))
            return false;

    return true;
}

void Content::ScriptComponent::setColour (int colourId, juce::uint32 argb)
{
    static const juce::Identifier* const ids[] = { &ContentKeys::bgColour, &ContentKeys::itemColour,
                                                   &ContentKeys::itemColour2, &ContentKeys::textColour };

    if (juce::isPositiveAndBelow (colourId, 4))
    {
        recordPropertyChange (*ids[colourId]);
        setScriptObjectProperty (*ids[colourId], (juce::int64) argb, juce::sendNotification);
    }
}

//==============================================================================
juce::ValueTree Content::ScriptComponent::exportAsValueTree() const
{
    juce::ValueTree v (ContentKeys::Control);
    v.setProperty (ContentKeys::type, getObjectName().toString(), nullptr);
    v.setProperty (ContentKeys::id, name.toString(), nullptr);

    const auto current = getValue();

    if (! current.isObject() && ! current.isArray())
    {
        v.setProperty (ContentKeys::value, current, nullptr);
        return v;
    }

    // A value the JSON writer would follow for ever is left out; the entry keeps the rest.
    if (const auto r = checkCloneable (current, "the value of " + name.toString()); r.failed())
    {
        if (auto* c = content.get())
            c->reportScriptError (r.getErrorMessage() + ": it is not kept");

        return v;
    }

    v.setProperty (ContentKeys::value, ContentKeys::jsonPrefix + juce::JSON::toString (current, true, 15), nullptr);
    return v;
}

void Content::ScriptComponent::restoreFromValueTree (const juce::ValueTree& v)
{
    if (v.hasProperty (ContentKeys::value))
        setValue (readStoredValue (v.getProperty (ContentKeys::value)));
}

juce::var Content::ScriptComponent::readStoredValue (const juce::var& stored) const
{
    auto read = stored;

    if (stored.isString())
    {
        const auto text = stored.toString();

        if (text.startsWith (ContentKeys::jsonPrefix))
        {
            if (juce::String error; parseCheckedJson (text.substring (ContentKeys::jsonPrefix.length()), read, error, JsonLimits::forData()) != JsonFailure::none)
            {
                if (auto* c = content.get())
                    c->reportScriptError (name.toString() + ": the stored value is not valid JSON (" + error + "), the value is kept");

                return getValue();
            }
        }
        else if (keepsTextValues())
        {
            return text;
        }
        else
        {
            read = finiteNumberFromWholeText (text).value_or (std::numeric_limits<double>::quiet_NaN());
        }
    }

    if (read.isObject() || read.isArray() || read.isVoid() || read.isString())
        return read;

    return limitToValueRange ((double) read);
}

double Content::ScriptComponent::limitToValueRange (double number) const
{
    const auto fallback = finiteOrZero ((double) getScriptObjectProperty (ContentKeys::defaultValue));
    const auto range = getRestoredValueRange();

    if (! range.has_value())
        return std::isfinite (number) ? number : fallback;

    return limitRestoredValue (number, *range, range->clipValue (fallback));
}

std::optional<juce::Range<double>> Content::ScriptComponent::getRestoredValueRange() const
{
    if (! isAutomatable())
        return {};

    return juce::Range<double>::between ((double) getScriptObjectProperty (ContentKeys::min),
                                         (double) getScriptObjectProperty (ContentKeys::max));
}

//==============================================================================
void Content::ScriptComponent::setControlCallback (const juce::var& function)
{
    auto* c = content.get();

    if (c == nullptr)
        return;

    auto holder = std::make_unique<WeakCallbackHolder> (c->getProcessor(), c->getEngine(), function, 2);

    if (holder->isEmpty())
    {
        // Only a value that means "none" removes the callback; a stray number or object keeps it.
        const bool meansNone = function.isVoid() || function.isUndefined() || (function.isString() && function.toString().isEmpty())
                               || ((function.isBool() || function.isInt() || function.isInt64() || function.isDouble()) && (double) function == 0.0);

        if (meansNone)
        {
            controlCallbackSet = false;
            controlCallback.reset();
        }

        return;
    }

    auto* callable = dynamic_cast<WeakCallbackHolder::CallableObject*> (function.getObject());

    // The callback is called with the component and its value.
    if (const int numParameters = callable->getNumDeclaredParameters(); numParameters >= 0 && numParameters != 2)
        return;

    holder->keepCountedReference();
    controlCallback = std::move (holder);
    controlCallbackSet = true;
}

juce::Result Content::ScriptComponent::runControlCallback (const juce::var& newValue)
{
    if (controlCallback == nullptr)
        return juce::Result::fail ("No valid function");

    const juce::var args[2] = { juce::var (this), newValue };
    return controlCallback->callSync (args, 2);
}

void Content::ScriptComponent::setConnection (Processor* p, int parameterIndex) { connection.setModuleAndParameter (p, parameterIndex); }
} // namespace norvo::ScriptingApi
