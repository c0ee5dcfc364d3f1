/*
 * Provides the table, slider pack and waveform components of an interface script, which show and
 * edit a data object that may live elsewhere. withSource finds that object: through a linked
 * component first, then a linked holder, then the connected module, and last in the component
 * itself. refreshDataSource moves the listener to the result and tells the views, and script calls
 * work on the shown object inside a callback. Builders may delete modules on another thread, so
 * objects are held or counted while they are used. Derived constructors set their defaults first,
 * then start the lookup.
 */
#include "scripting/content/ScriptComplexDataComponents.h"

#include "base/SaturatingCast.h"
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/data/DataObjectsRead.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"
#include "engine/sampler/ModulatorSampler.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/ComplexDataReference.h"
#include "scripting/api/ScriptDataRead.h"
#include "scripting/api/ScriptFile.h"
#include "norvoscript/ScriptValueRelease.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/content/ComponentMethods.h"

#include <cmath>
#include <limits>
#include <optional>

namespace norvo::ScriptingApi
{
namespace
{
using namespace ComponentMethods;
using EventType = ComplexDataUIUpdaterBase::EventType;

plexo::ExternalData::DataType toHolderType (ComplexDataType t)
{
    // The cast goes through int, so both enumerations have to number the data types alike;
    // otherwise one type would be read as another.
    return (plexo::ExternalData::DataType) (int) t;
}

// Values a slider takes: denormals, infinities, NaN and numbers no float holds become 0 (a cast
// of one past float's range is undefined).
float sliderValue (double d)
{
    // Written as a negated comparison because NaN compares false with everything: !(NaN <= max) is
    // true and gives 0. A value of 1e300 ends here too, before the cast below.
    if (! (std::abs (d) <= (double) std::numeric_limits<float>::max()))
        return 0.0f;

    const auto f = (float) d;
    return std::isnormal (f) ? f : 0.0f;
}

// The values of a buffer or array, each as a float; anything else gives none.
bool readValues (const juce::var& v, juce::Array<float>& values)
{
    if (auto* b = VariantBuffer::getBuffer (v))
    {
        for (int i = 0; i < b->getSize(); ++i)
            values.add (b->loadSample (i));

        return true;
    }

    if (auto* list = v.getArray())
    {
        juce::Array<juce::var> ordered;

        for (const auto& element : SharedArrays::forWalk (*list, ordered))
            values.add (sliderValue ((double) element));

        return true;
    }

    return false;
}

// The slots of a script module hold at most this many objects per type, as its stored counts do.
constexpr int maxSlotIndex = ProcessorWithDynamicExternalData::maxObjectsPerType - 1;

// The shown pack makes a widget slider per value: more would take the interface down with them.
constexpr int maxSliderAmount = SliderPackData::maxNumSliders;

// Modules under the script module's sound generator, in tree order, that the predicate takes.
template <typename Predicate>
juce::StringArray moduleIdsBelowSynth (Processor* scriptModule, Predicate take)
{
    juce::StringArray ids;
    // The walk starts at the sound generator above the script module, so it also reaches modules
    // beside the script module. Without a generator the list stays empty.
    auto* root = scriptModule != nullptr ? findParentProcessor (scriptModule, true) : nullptr;

    if (root == nullptr)
        return ids;

    // Each is held while the predicate reads it: a builder may delete it on its thread.
    forEachHeldModule (root, [&] (Processor& p) {
        if (take (p))
            ids.add (p.getId());

        return false;
    });

    return ids;
}
} // namespace

//==============================================================================
Content::ComplexDataScriptComponent::ComplexDataScriptComponent (Content& owner, const juce::Identifier& componentName, int x, int y, ComplexDataType type)
    : ScriptComponent (owner, componentName, x, y),
      dataType (type),
      ownData (ComplexDataFactory::createForInstance (type, owner.getMainController()))
{
    // The component registers before it has looked up a source. currentData is still empty then,
    // so a replaced slot object matches nothing until initDataSourceFromTree has run.
    ComplexDataReference::addSlotFollower (owner.getMainController(), *this);
}

Content::ComplexDataScriptComponent::~ComplexDataScriptComponent()
{
    // Leaving the slot followers comes first, so that no replaced slot starts a refresh that would
    // add the listener again. The links go next. The listener leaves last while its module is
    // held, which keeps the shown object from being deleted between the check and the removal.
    ComplexDataReference::removeSlotFollower (*this);
    leaveDataLinks();
    const ModuleJobGate::ScopedJob module (listenedModule);
    stopListening (module);
}

bool Content::ComplexDataScriptComponent::shownDataMayBeGone (const ModuleJobGate::ScopedJob& listened) const
{
    // True when the listener sits on a module's object but the job found that module gone or
    // going. Own data and holders that are no module leave listensToModule false, so for them the
    // weak currentData alone decides.
    return listensToModule && listened.getModule() == nullptr;
}

void Content::ComplexDataScriptComponent::stopListening (const ModuleJobGate::ScopedJob& listened)
{
    // Held, the module keeps its object while the listener leaves; a module going elsewhere
    // takes its object, and the object's listeners, with it.
    if (shownDataMayBeGone (listened))
        return;

    if (auto* shown = currentData.get())
        shown->removeEventListener (this);
}

void Content::ComplexDataScriptComponent::initDataSourceFromTree()
{
    // The order matters: propertyStored ignores index writes until the property is known, and the
    // lookup needs the index and the connections in place. As the stored index is read here, the
    // constructors call this after setting their defaults.
    dataIndexProperty = &getDataIndexProperty();
    setConnectedDataIndex (saturatingInt (getScriptObjectProperty (*dataIndexProperty)));
    initConnectionsFromTree();
    refreshDataSource();
}

void Content::ComplexDataScriptComponent::registerDataMethods()
{
    addMethod (*this, "referToData", [] (ComplexDataScriptComponent& c, const Args& a) {
        c.referToData (arg (a, 0));
        return juce::var();
    });
    addMethod (*this, "registerAtParent", [] (ComplexDataScriptComponent& c, const Args& a) { return c.registerAtParent (saturatingInt (arg (a, 0))); });
}

JavascriptProcessor* Content::ComplexDataScriptComponent::getScriptModule() const
{
    auto* c = getContent();
    return c != nullptr ? dynamic_cast<JavascriptProcessor*> (c->getProcessor()) : nullptr;
}

// Hands f the object that is the source at this moment, with the module and index or the component
// it comes from, and runs it exactly once. f must cope with a null object, as a holder may have
// none at the index. With a component link the answer is wholly the other component's; an own
// module link or connection counts only without one. The object is sure to live for the length of
// the call only, so f has to count it to keep it longer.
template <typename F>
void Content::ComplexDataScriptComponent::withSource (F&& f) const
{
    // Links are refused when they would lead back here, so this walk ends.
    if (const auto other = getDataLink())
        return other->withSource (std::forward<F> (f));

    // Counted under the audio lock, as a script's linkTo swaps the holder's lists under it on
    // its thread: the object outlives a swap after the read, and f runs once the lock is left.
    const auto fromHolder = [&] (ProcessorWithExternalData& holder, Processor* module, int index) {
        ProcessorModelHost* host = module != nullptr ? module->getModelHost() : nullptr;

        if (auto* c = getContent(); host == nullptr && c != nullptr)
            host = c->getMainController();

        // The local data counts the object until f returns, so the raw pointer in Source stays
        // good inside f even if the holder lets go of it.
        const auto data = DataObjectsRead (&holder, host).holdObject (dataType, index);
        f (Source { data.get(), module, index, nullptr });
    };

    {
        // The link is copied out, so its spin lock is free again before the module is held and f
        // runs. A link whose module is gone is passed over, and the lookup goes on to the
        // connected module.
        const auto link = readModuleDataLink();
        const ModuleJobGate::ScopedJob linked (link.module);

        // A holder that is no module is not deleted by a builder.
        if (auto* holder = link.toModule && linked.getModule() == nullptr ? nullptr : link.data.get())
            return fromHolder (*holder, linked.getModule(), link.index);
    }

    // The module and the index come as one, as a call naming both set them.
    const auto connected = holdConnectedProcessor();

    if (auto* holder = connected.as<ProcessorWithExternalData>())
        return fromHolder (*holder, connected.get(), connected.getDataIndex());

    // Own data carries the index -1 and this component as owner; a set owner is how callers tell
    // it from a holder's data. Reached through a link, the owner is the linked component and not
    // the one that asked.
    f (Source { ownData.get(), nullptr, -1, this });
}

Content::ComplexDataScriptComponent::ModuleDataLink Content::ComplexDataScriptComponent::readModuleDataLink() const
{
    const juce::SpinLock::ScopedLockType sl (moduleLinkLock);
    return moduleDataLink;
}

void Content::ComplexDataScriptComponent::setModuleDataLink (ProcessorWithExternalData* holder, Processor* module, int index)
{
    // toModule records that a module was given, since an empty module reference alone cannot tell
    // a holder that is no module from a module that was deleted.
    ModuleDataLink next { holder, module, module != nullptr, index };

    // The old link's references end after the lock.
    const juce::SpinLock::ScopedLockType sl (moduleLinkLock);
    std::swap (moduleDataLink, next);
}

void Content::ComplexDataScriptComponent::propertyStored (const juce::Identifier& id)
{
    // Any write of the index, a plain one too, moves the link's index, as the link reads no other.
    if (dataIndexProperty == nullptr || id != *dataIndexProperty)
        return;

    const int index = saturatingInt (getScriptObjectProperty (id));
    setConnectedDataIndex (index);

    const juce::SpinLock::ScopedLockType sl (moduleLinkLock);
    moduleDataLink.index = index;
}

void Content::ComplexDataScriptComponent::connectionApplied() { refreshDataSource(); }

void Content::ComplexDataScriptComponent::refreshDataSource()
{
    // The old object's module stays held until the views heard of the switch, so they are
    // handed the old object whole or, its module gone or going, not at all.
    const ModuleJobGate::ScopedJob listened (listenedModule);
    const bool oldMayBeGone = shownDataMayBeGone (listened);
    stopListening (listened);

    // The new object is listened to while its module is held.
    withSource ([this, oldMayBeGone] (const Source& s) {
        // Another component's own data is counted in heldShownData, as that component may go while
        // its data is shown. A module's object is not counted there but guarded through
        // listenedModule, and this component's own data is held by ownData anyway.
        juce::WeakReference<ComplexDataUIBase> next (s.data);
        // Released after the write side: the last count may delete the old object here.
        ComplexDataUIBase::Ptr nextHeld (s.owner != nullptr && s.owner != this ? s.data : nullptr);

        {
            // These fields change together under the write side because holdShownData reads them
            // together under the read side. After the swaps next and nextHeld carry the old
            // object.
            const SpinReadWriteLock::WriteScope sl (currentDataLock);
            std::swap (currentData, next);
            std::swap (heldShownData, nextHeld);
            ModuleJobGate::whileNoJobLooksUp ([&] { listenedModule = s.module; });
            listensToModule = s.data != nullptr && s.module != nullptr;
            shownModuleLink.set (listensToModule ? s.module : nullptr);
        }

        // The listener is added once the write side is left and before the views are told, so an
        // edit a view starts at once is already heard.
        if (s.data != nullptr)
            s.data->addEventListener (this);

        sourceTracker.setSource (s.data, oldMayBeGone);
    });
}

void Content::ComplexDataScriptComponent::slotObjectReplaced (ComplexDataUIBase& replaced)
{
    // A component showing another's object reads it through that one, so it takes the new
    // object too, whichever hears first.
    if (currentData.get() == &replaced)
        refreshDataSource();
}

ComplexDataUIBase::Ptr Content::ComplexDataScriptComponent::holdShownData() const
{
    // The job ends after the read side: its end may delete the module here.
    std::optional<ModuleJobGate::ScopedJob> module;
    const SpinReadWriteLock::ReadScope sl (currentDataLock);
    module.emplace (listenedModule);

    // The counted return value is made while the read side and the job still stand, so the object
    // cannot vanish between the check and the count. Null means that nothing is shown or that the
    // module is gone or going.
    return shownDataMayBeGone (*module) ? nullptr : currentData.get();
}

// Follows the links from the target on, starting with the target itself, so linking a component to
// itself counts as a circle too. If A already shows B and B is asked to show A, the walk goes to
// A, then to B, and meets this. Each step is counted, so a component stays alive while its link is
// read.
bool Content::ComplexDataScriptComponent::wouldShowItself (const ComplexDataScriptComponent& target) const
{
    for (juce::ReferenceCountedObjectPtr<ComplexDataScriptComponent> c (const_cast<ComplexDataScriptComponent*> (&target)); c != nullptr; c = c->getDataLink())
        if (c == this)
            return true;

    return false;
}

juce::ReferenceCountedObjectPtr<Content::ComplexDataScriptComponent> Content::ComplexDataScriptComponent::getDataLink() const
{
    const juce::SpinLock::ScopedLockType sl (dataLinkLock);
    return linkedComponent;
}

// Takes this component out of the old target's followers and enters it at the new one; null only
// leaves. Two locks are taken, the shown component's first and the follower's second, as in
// leaveDataLinks; a reversed order could leave two threads waiting for each other. The target must
// not be this component, as one thread cannot take a juce::SpinLock twice; referToData checks for
// circles first.
void Content::ComplexDataScriptComponent::showDataOf (ComplexDataScriptComponent* target)
{
    if (const auto old = getDataLink())
    {
        auto& oldTarget = *old;
        const juce::SpinLock::ScopedLockType targetSide (oldTarget.dataLinkLock);
        oldTarget.dataFollowers.removeAllInstancesOf (this);

        const juce::SpinLock::ScopedLockType ownSide (dataLinkLock);

        // The link was read before these locks were taken, so it is compared again: another thread
        // may have set a new one meanwhile, which has to stay.
        if (linkedComponent == &oldTarget)
            linkedComponent = nullptr;
    }

    if (target == nullptr)
        return;

    const juce::SpinLock::ScopedLockType targetSide (target->dataLinkLock);
    target->dataFollowers.addIfNotAlreadyThere (this);

    const juce::SpinLock::ScopedLockType ownSide (dataLinkLock);
    linkedComponent = target;
}

void Content::ComplexDataScriptComponent::leaveDataLinks()
{
    showDataOf (nullptr);

    const juce::SpinLock::ScopedLockType sl (dataLinkLock);

    for (auto* follower : dataFollowers)
    {
        const juce::SpinLock::ScopedLockType followerSide (follower->dataLinkLock);

        if (follower->linkedComponent == this)
            follower->linkedComponent = nullptr;
    }

    dataFollowers.clear();
}

void Content::ComplexDataScriptComponent::leaveLinks()
{
    ScriptComponent::leaveLinks();
    leaveDataLinks();
}

// Accepts a data reference, another complex data component, or the whole number -1. Each replaces
// both kinds of link; -1 clears them, which leads back to the connected module or, without one, to
// the own data. A type mismatch or a circle is reported before anything changes, so the present
// link stays. Other values are ignored without a message.
void Content::ComplexDataScriptComponent::referToData (const juce::var& other)
{
    auto* owner = getContent();
    const auto report = [&] (const juce::String& text) {
        if (owner != nullptr)
            owner->reportScriptError (getName(), ": ", text);
    };

    if (auto* reference = ComplexDataReference::fromVar (other))
    {
        if (reference->getDataType() != dataType)
            return report ("Data Type mismatch");

        auto* scriptModule = getScriptModule();

        // The holder is read while the reference holds its module: a builder may delete it on
        // its thread meanwhile, and a module gone or going leaves nothing to show.
        reference->withDataHolder ([&] (ProcessorWithExternalData* holder, Processor* module) {
            // A script module keeps its data beside itself.
            if (module == nullptr && scriptModule != nullptr && holder == &scriptModule->getExternalData())
                module = dynamic_cast<Processor*> (scriptModule);

            // The component link has to go, as it would win over the module link in withSource.
            showDataOf (nullptr);
            setModuleDataLink (holder, module, reference->getIndex());
        });

        setScriptObjectPropertyWithChangeMessage (getDataIndexProperty(), reference->getIndex());
        refreshDataSource();
        return;
    }

    if (auto* c = dynamic_cast<ComplexDataScriptComponent*> (other.getObject()))
    {
        if (c->dataType != dataType)
            return report ("Data Type mismatch");

        // Checked before the link is made, as withSource follows the links by calling itself and
        // would not end in a circle.
        if (wouldShowItself (*c))
            return report ("referring to " + c->getName().toString() + " would make a circle of data links");

        showDataOf (c);
        setModuleDataLink (nullptr, nullptr, -1);
        refreshDataSource();
        return;
    }

    if ((other.isInt() || other.isInt64()) && (juce::int64) other == -1)
    {
        showDataOf (nullptr);
        setModuleDataLink (nullptr, nullptr, -1);
        refreshDataSource();
    }
}

// Puts the component's own data into a slot of the script module and links the component to that
// slot. Called with 2, it stores the data as object 2 of its type, sets the index property to 2
// and returns a reference to that slot, which another component can pass to referToData. An index
// below 0 or above maxSlotIndex, or a content without a script module, gives a void value and
// changes nothing.
juce::var Content::ComplexDataScriptComponent::registerAtParent (int slotIndex)
{
    auto* scriptModule = getScriptModule();

    if (scriptModule == nullptr || ! juce::isPositiveAndNotGreaterThan (slotIndex, maxSlotIndex))
        return {};

    auto& slots = scriptModule->getExternalData();
    auto* module = dynamic_cast<Processor*> (scriptModule);

    // The store moves what showed or heard the slot's earlier object to the own one, as a link does,
    // and changes the slots under the script lock, as a link does.
    {
        const ScriptDataMake store (&slots, module);
        slots.storeDataObject (dataType, slotIndex, ownData.get());
    }

    showDataOf (nullptr);
    setModuleDataLink (&slots, module, slotIndex);
    setScriptObjectProperty (getDataIndexProperty(), slotIndex, juce::sendNotification);
    refreshDataSource();

    auto* c = getContent();
    return ComplexDataReference::create (c != nullptr ? c->getOwner() : nullptr, dataType, slotIndex, &slots);
}

//==============================================================================
ComplexDataUIBase* Content::ComplexDataScriptComponent::getShownDataOfType (DataType t)
{
    // A raw pointer leaves this function, so the object is counted while its module is held and
    // entered in handedOut before this local count ends. Asking for another type than the
    // component's own gives null.
    ComplexDataUIBase::Ptr shown;

    // Counted while its module is held.
    if (toHolderType (dataType) == t)
        withSource ([&shown] (const Source& s) { shown = s.data; });

    if (shown == nullptr)
        return nullptr;

    const juce::ScopedLock sl (handedOutLock);
    handedOut.addIfNotAlreadyThere (shown.get());
    return shown.get();
}

int Content::ComplexDataScriptComponent::getNumDataObjects (DataType t) const
{
    return toHolderType (dataType) == t ? 1 : 0;
}

Table* Content::ComplexDataScriptComponent::getTable (int)
{
    return dynamic_cast<Table*> (getShownDataOfType (DataType::Table));
}

SliderPackData* Content::ComplexDataScriptComponent::getSliderPack (int)
{
    return dynamic_cast<SliderPackData*> (getShownDataOfType (DataType::SliderPack));
}

MultiChannelAudioBuffer* Content::ComplexDataScriptComponent::getAudioFile (int)
{
    return dynamic_cast<MultiChannelAudioBuffer*> (getShownDataOfType (DataType::AudioFile));
}

//==============================================================================
juce::String Content::ComplexDataScriptComponent::describe (const Source& s) const
{
    // Names a source for the error of a refused restore, for instance "the own data of Table1" or
    // "LFO1 at index 0". A holder that is no module is called "a module".
    if (s.owner != nullptr)
        return "the own data of " + s.owner->getName().toString();

    return (s.module != nullptr ? s.module->getId() : juce::String ("a module")) + " at index " + juce::String (s.index);
}

juce::ValueTree Content::ComplexDataScriptComponent::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();

    withSource ([&v] (const Source& s) {
        if (s.data == nullptr)
            return;

        // Besides the content the tree names where it came from: the owning component for own
        // data, otherwise the module id and the index. Own data shown through a link carries the
        // linked component's name. restoreFromValueTree compares these entries when they are
        // present.
        v.setProperty (ContentKeys::data, s.data->exportContentAsString(), nullptr);

        if (s.owner != nullptr)
        {
            v.setProperty (ContentKeys::dataSource, ContentKeys::ownDataSource, nullptr);
            v.setProperty (ContentKeys::dataSourceId, s.owner->getName().toString(), nullptr);
        }
        else
        {
            v.setProperty (ContentKeys::dataSource, ContentKeys::moduleDataSource, nullptr);
            v.setProperty (ContentKeys::dataSourceId, s.module != nullptr ? s.module->getId() : juce::String(), nullptr);
            v.setProperty (ContentKeys::dataIndex, s.index, nullptr);
        }
    });

    return v;
}

void Content::ComplexDataScriptComponent::restoreFromValueTree (const juce::ValueTree& v)
{
    ScriptComponent::restoreFromValueTree (v);

    // A tree that names no source restores into what is shown, held as the named one is: a
    // builder may delete its module on its thread meanwhile.
    if (! v.hasProperty (ContentKeys::dataSource))
    {
        withSource ([this, &v] (const Source& s) {
            if (s.data != nullptr)
                restoreData (*s.data, v);
        });

        return;
    }

    // The object of the source as it stands now, the one export named, restored while its module
    // is held.
    withSource ([this, &v] (const Source& s) {
        const auto kind = v.getProperty (ContentKeys::dataSource).toString();
        const auto sourceId = v.getProperty (ContentKeys::dataSourceId).toString();

        // Named data goes back only into the source it was exported from: the kind and the name
        // have to agree, and for a module the index as well. Data saved from "LFO1" at index 0 is
        // refused while "LFO1" at index 1 is shown, so it does not overwrite another object. A
        // missing index reads as -1.
        const bool matches = s.data != nullptr
                             && (s.owner != nullptr ? kind == ContentKeys::ownDataSource && sourceId == s.owner->getName().toString()
                                                    : kind == ContentKeys::moduleDataSource && s.module != nullptr && sourceId == s.module->getId()
                                                          && saturatingInt (v.getProperty (ContentKeys::dataIndex, -1)) == s.index);

        if (matches)
        {
            restoreData (*s.data, v);
            return;
        }

        if (auto* owner = getContent())
            owner->reportScriptError (getName().toString() + ": the stored data belongs to "
                                      + (kind == ContentKeys::ownDataSource ? "the own data of " + sourceId
                                                                            : sourceId + " at index " + v.getProperty (ContentKeys::dataIndex).toString())
                                      + ", but the component shows " + describe (s) + ": the data was not restored");
    });
}

void Content::ComplexDataScriptComponent::restoreData (ComplexDataUIBase& data, const juce::ValueTree& v)
{
    data.restoreContentFromString (v.getProperty (ContentKeys::data).toString());
}

juce::StringArray Content::ComplexDataScriptComponent::getOptionsFor (const juce::Identifier& id) const
{
    // Only the choice of modules is made here. It offers those with at least one object of this
    // component's type, so a table is not offered a module without tables.
    if (id != ContentKeys::processorId)
        return ScriptComponent::getOptionsFor (id);

    auto* c = getContent();
    const auto t = dataType;

    // Counted under the audio lock, as a script's linkTo swaps a module's lists under it on its
    // thread.
    return moduleIdsBelowSynth (c != nullptr ? c->getProcessor() : nullptr,
                                [t] (Processor& p) { return DataObjectsRead (p).getNumObjects (t) > 0; });
}

void Content::ComplexDataScriptComponent::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue)
{
    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue);

    // Within a call that names the module and the index, the source is looked up once, after it.
    if ((id == ContentKeys::processorId || id == getDataIndexProperty()) && ! connectionHeldBack())
        refreshDataSource();
}

void Content::ComplexDataScriptComponent::deactivateDefaultProperties()
{
    for (const auto* id : { &ContentKeys::macroControl, &ContentKeys::parameterId, &ContentKeys::linkedTo, &ContentKeys::isMetaParameter,
                            &ContentKeys::isPluginParameter, &ContentKeys::pluginParameterName, &ContentKeys::automationID })
        deactivatedProperties.addIfNotAlreadyThere (*id);
}

//==============================================================================
Content::ScriptTable::ScriptTable (Content& owner, const juce::Identifier& componentName, int x, int y)
    : ComplexDataScriptComponent (owner, componentName, x, y, ComplexDataType::Table)
{
    setDefaultProperty (ContentKeys::width, 100);
    setDefaultProperty (ContentKeys::height, 50);
    setDefaultProperty (ContentKeys::tableIndex, 0);
    setDefaultProperty (ContentKeys::customColours, 0);

    deactivateDefaultProperties();
    initDataSourceFromTree();

    addMethod (*this, "getTableValue", [] (ScriptTable& t, const Args& a) { return juce::var (t.getTableValue ((double) arg (a, 0))); });
    addMethod (*this, "connectToOtherTable", [] (ScriptTable& t, const Args& a) {
        // The module goes in before the index, so a listener told of the new index reads both new
        // values and not the new index with the old module.
        t.setScriptObjectProperty (ContentKeys::processorId, arg (a, 0).toString());
        t.setScriptObjectProperty (ContentKeys::tableIndex, saturatingInt (arg (a, 1)), juce::sendNotification);
        return juce::var();
    });
    // The views read the snap values and the popup function again when they hear of a property
    // change; "parameterId", which tables do not use, carries it.
    addMethod (*this, "setSnapValues", [] (ScriptTable& t, const Args& a) {
        replaceScriptValue (t.snapValues, arg (a, 0), t.getEngineKeepers());
        t.getPropertyTreeForUpdate().sendPropertyChangeMessage (ContentKeys::parameterId);
        return juce::var();
    });
    addMethod (*this, "setTablePopupFunction", [] (ScriptTable& t, const Args& a) {
        replaceScriptValue (t.popupFunction, arg (a, 0), t.getEngineKeepers());
        t.getPropertyTreeForUpdate().sendPropertyChangeMessage (ContentKeys::parameterId);
        return juce::var();
    });
    registerDataMethods();
}

void Content::ScriptTable::deactivateDefaultProperties()
{
    ComplexDataScriptComponent::deactivateDefaultProperties();

    for (const auto* id : { &ContentKeys::max, &ContentKeys::min, &ContentKeys::defaultValue, &ContentKeys::textColour })
        deactivatedProperties.addIfNotAlreadyThere (*id);
}

void Content::ScriptTable::resetValueToDefault()
{
    withShownDataAs<Table> ([] (Table& t) { t.reset(); });
}

Content::ScriptTable::~ScriptTable()
{
    dropScriptValue (snapValues, getEngineKeepers());
    dropScriptValue (popupFunction, getEngineKeepers());
}

void Content::ScriptTable::preRecompileCallback()
{
    // Only the popup function is let go before a recompile; the snap values stay until they are
    // replaced or the table is destroyed.
    dropScriptValue (popupFunction, getEngineKeepers());
    ComplexDataScriptComponent::preRecompileCallback();
}

double Content::ScriptTable::getTableValue (double input)
{
    return withShownData ([input] (ComplexDataUIBase* shown) {
        auto* table = dynamic_cast<SampleLookupTable*> (shown);

        if (table == nullptr)
            return 0.0;

        // Reading a value also moves the displayed position, so the views can mark the point asked
        // for. The event goes out asynchronously and before the read side is taken, so its
        // listeners do not run under this hold of the data lock.
        table->sendComplexDataEvent (EventType::DisplayPosition, input, juce::sendNotificationAsync);

        const SpinReadWriteLock::ReadScope sl (table->getDataLock());
        return (double) table->getInterpolatedValue (input);
    });
}

//==============================================================================
Content::ScriptSliderPack::~ScriptSliderPack()
{
    dropScriptValueList (widthArray, getEngineKeepers());
}

template <typename Replace>
void Content::ScriptSliderPack::replaceThenAnnounce (Replace&& replace)
{
    // Replaced inside the use, announced past it: a listener may take a job on the module, which
    // a builder's retire, waiting for the use, keeps it from.
    SliderPackData::Replacement replaced;
    withShownDataAs<SliderPackData> ([&] (SliderPackData& d) { replaced = replace (d); });
    replaced.announce();
}

Content::ScriptSliderPack::ScriptSliderPack (Content& owner, const juce::Identifier& componentName, int x, int y)
    : ComplexDataScriptComponent (owner, componentName, x, y, ComplexDataType::SliderPack)
{
    setDefaultProperty (ContentKeys::sliderAmount, 16);
    setDefaultProperty (ContentKeys::stepSize, 0.01);
    setDefaultProperty (ContentKeys::flashActive, true);
    setDefaultProperty (ContentKeys::showValueOverlay, true);
    setDefaultProperty (ContentKeys::SliderPackIndex, 0);
    setDefaultProperty (ContentKeys::mouseUpCallback, false);
    setDefaultProperty (ContentKeys::stepSequencerMode, false);
    setDefaultProperty (ContentKeys::width, 200);
    setDefaultProperty (ContentKeys::height, 100);
    setDefaultProperty (ContentKeys::defaultValue, 1.0);
    setDefaultProperty (ContentKeys::bgColour, (juce::int64) 0);
    setDefaultProperty (ContentKeys::itemColour, (juce::int64) 0x77FFFFFF);
    setDefaultProperty (ContentKeys::itemColour2, (juce::int64) 0x77FFFFFF);
    setDefaultProperty (ContentKeys::textColour, (juce::int64) 0x33FFFFFF);

    deactivateDefaultProperties();
    initDataSourceFromTree();

    addMethod (*this, "setSliderAtIndex", [] (ScriptSliderPack& s, const Args& a) {
        s.setSliderAtIndex (saturatingInt (arg (a, 0)), (double) arg (a, 1));
        return juce::var();
    });
    // A list replaces the pack, count and all, which allocates.
    addMethod (*this, "setValue", [] (ScriptSliderPack& s, const Args& a) {
        const auto& v = arg (a, 0);

        // A plain number may pass on the audio thread, as setValue then stores it and returns
        // before it touches the pack.
        if (v.isArray() || VariantBuffer::getBuffer (v) != nullptr)
            s.refuseOnAudioThread ("setValue");

        s.setValue (v);
        return juce::var();
    });
    addMethod (*this, "getSliderValueAt", [] (ScriptSliderPack& s, const Args& a) { return juce::var (s.getSliderValueAt (saturatingInt (arg (a, 0)))); });
    addMethod (*this, "setAllValues", [] (ScriptSliderPack& s, const Args& a) {
        s.setAllValues (arg (a, 0));
        return juce::var();
    });
    addMethod (*this, "setAllValuesWithUndo", [] (ScriptSliderPack& s, const Args& a) {
        s.setAllValuesWithUndo (arg (a, 0));
        return juce::var();
    });
    addMethod (*this, "getNumSliders", [] (ScriptSliderPack& s, const Args&) { return juce::var (s.getNumSliders()); });
    registerDataMethods();
    addMethod (*this, "setWidthArray", [] (ScriptSliderPack& s, const Args& a) {
        s.setWidthArray (arg (a, 0));
        return juce::var();
    });
    addMethod (*this, "getDataAsBuffer", [] (ScriptSliderPack& s, const Args&) { return s.getDataAsBuffer(); });
    addMethod (*this, "setAllValueChangeCausesCallback", [] (ScriptSliderPack& s, const Args& a) {
        s.allValueChangeCausesCallback = (bool) arg (a, 0);
        return juce::var();
    });
    addMethod (*this, "setUsePreallocatedLength", [] (ScriptSliderPack& s, const Args& a) {
        s.replaceThenAnnounce ([length = saturatingInt (arg (a, 0))] (SliderPackData& d) { return d.replaceForPreallocatedLength (length); });
        return juce::var();
    });
}

SliderPackData* Content::ScriptSliderPack::getSliderPackData() const
{
    return withShownData ([] (ComplexDataUIBase* shown) { return dynamic_cast<SliderPackData*> (shown); });
}

juce::var Content::ScriptSliderPack::getDataAsBuffer() const
{
    // Stays undefined when no pack is shown. Otherwise the var counts the buffer, so a script can
    // keep it after the use of the pack has ended.
    auto values = juce::var::undefined();
    withShownDataAs<SliderPackData> ([&values] (SliderPackData& d) { values = juce::var (d.getDataBuffer().get()); });
    return values;
}

double Content::ScriptSliderPack::getSliderValueAt (int index)
{
    return withShownData ([index] (ComplexDataUIBase* shown) {
        auto* d = dynamic_cast<SliderPackData*> (shown);

        if (d == nullptr)
            return 0.0;

        // Reading a value also moves the displayed index, so the widget can mark the slider the
        // script reads.
        d->setDisplayedIndex (index);
        return (double) d->getValue (index);
    });
}

int Content::ScriptSliderPack::getNumSliders() const
{
    return withShownData ([] (ComplexDataUIBase* shown) {
        auto* d = dynamic_cast<SliderPackData*> (shown);
        return d != nullptr ? d->getNumSliders() : 0;
    });
}

juce::StringArray Content::ScriptSliderPack::getOptionsFor (const juce::Identifier& id) const
{
    if (id == ContentKeys::stepSize)
        return { "0.01", "0.1", "1.0" };

    return ComplexDataScriptComponent::getOptionsFor (id);
}

void Content::ScriptSliderPack::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue)
{
    // Slider packs take no parameter.
    if (id == ContentKeys::parameterId)
        return;

    // The negated comparison sends NaN into the error branch along with counts past the limit; NaN
    // and large negative numbers then leave the pack and the property as they were. The second
    // call made with the limit itself passes this test, so the recursion is one level deep.
    if (id == ContentKeys::sliderAmount && ! (std::abs ((double) newValue) <= (double) maxSliderAmount))
    {
        const auto requested = (double) newValue;

        if (auto* owner = getContent())
            owner->reportScriptError (getName(), ": a slider pack holds 1 to ", maxSliderAmount, " sliders, not ", newValue.toString());

        // A count past the limit takes the limit; one that is no count at all changes nothing.
        if (requested > (double) maxSliderAmount)
            setScriptObjectPropertyWithChangeMessage (id, maxSliderAmount);

        return;
    }

    // Counted inside the use, worked on past it: a new count is announced to the pack's listeners
    // at once, and a builder's retire of the module waits for a use under way.
    SliderPackData::Ptr d;
    withShownDataAs<SliderPackData> ([&d] (SliderPackData& shown) { d = &shown; });

    if (d != nullptr)
    {
        // A minimum above the maximum lifts the maximum, and a maximum below the minimum is held
        // at the minimum, so the order of two writes counts. From 0..1, setting min to -10 and
        // then max to -5 gives -10..-5. Setting max to -5 first gives 0..0, and min -10 then gives
        // -10..0.
        const auto v = (double) newValue;

        // One part changed in the setting as it stands: the interface sets the range on its thread too.
        if (id == ContentKeys::sliderAmount)
            d->setNumSliders (saturatingInt (newValue));
        else if (id == ContentKeys::defaultValue)
            d->setDefaultValue (sliderValue (v));
        else if (id == ContentKeys::min)
            d->changeValueRange ([v] (SliderPackData::ValueRange& r) { r = { v, juce::jmax (r.maximum, v), r.stepSize }; });
        else if (id == ContentKeys::max)
            d->changeValueRange ([v] (SliderPackData::ValueRange& r) { r.maximum = juce::jmax (v, r.minimum); });
        else if (id == ContentKeys::stepSize)
            d->changeValueRange ([v] (SliderPackData::ValueRange& r) { r = { r.minimum, juce::jmax (r.maximum, r.minimum), v }; });
        else if (id == ContentKeys::flashActive)
            d->setFlashActive ((bool) newValue);
        else if (id == ContentKeys::showValueOverlay)
            d->setShowValueOverlay ((bool) newValue);
    }

    ComplexDataScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue);
}

juce::ValueTree Content::ScriptSliderPack::exportAsValueTree() const
{
    // The values travel as "data"; "value" keeps the last changed index.
    auto v = ComplexDataScriptComponent::exportAsValueTree();
    // The base class is named because getValue of this class returns the whole buffer, which would
    // put all values where the index belongs.
    v.setProperty (ContentKeys::value, ScriptComponent::getValue(), nullptr);
    return v;
}

juce::var Content::ScriptSliderPack::getValue() const
{
    return getDataAsBuffer();
}

void Content::ScriptSliderPack::setValue (const juce::var& newValue)
{
    // The value is stored first, whatever it is. A number ends here and only becomes the last
    // changed index; a list or buffer goes on to replace the contents of the pack.
    ScriptComponent::setValue (newValue);

    auto values = newValue;

    if (VariantBuffer::getBuffer (newValue) == nullptr)
    {
        auto* list = newValue.getArray();

        if (list == nullptr)
            return;

        // List elements pass through sliderValue on their way into a new buffer, so NaN or
        // infinity in a script array reaches the pack as 0. A buffer given by the script is handed
        // on as it is.
        VariantBuffer::Ptr buffer = new VariantBuffer (list->size());

        for (int i = 0; i < list->size(); ++i)
            buffer->setSample (i, sliderValue ((double) list->getUnchecked (i)));

        values = juce::var (buffer.get());
    }

    replaceThenAnnounce ([&values] (SliderPackData& d) { return d.replaceFromArrayOrBuffer (values); });
}

void Content::ScriptSliderPack::changed()
{
    // The widget's edits come on the message thread, where a builder may delete the module meanwhile.
    const HeldContent owner (*this);

    // onInit runs no control callback: the values are not restored yet.
    if (owner && owner->controlCallbacksEnabled)
        owner->controlCallback (this, ScriptComponent::getValue(), ValueSource::Script);
}

void Content::ScriptSliderPack::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data)
{
    if (t != EventType::ContentEdited)
        return;

    // An edit carries the index of the slider, which becomes the component's value and the
    // argument of the control callback: moving slider 3 calls it with 3. Display events were
    // dropped above, so showing a position does not call the script.
    ScriptComponent::setValue (saturatingInt (data));
    changed();
}

void Content::ScriptSliderPack::resetValueToDefault()
{
    // Passed as a double, so setAllValues takes it as one number for all sliders. sliderValue
    // first turns a default that no float holds into 0.
    setAllValues ((double) sliderValue ((double) getScriptObjectProperty (ContentKeys::defaultValue)));
}

void Content::ScriptSliderPack::setSliderAtIndex (int index, double newValue)
{
    bool written = false;

    withShownDataAs<SliderPackData> ([&] (SliderPackData& d) {
        // The pack is told not to notify, so a script's write does not come back as an edit and
        // run the control callback. With allValueChangeCausesCallback set, only the display
        // position is sent, which onComplexDataEvent ignores.
        d.setValue (index, sliderValue (newValue), juce::dontSendNotification, false);
        written = true;

        if (allValueChangeCausesCallback)
            d.sendComplexDataEvent (EventType::DisplayPosition, index, juce::sendNotificationAsync);
    });

    // The value keeps the last changed index.
    if (written)
        ScriptComponent::setValue (index);
}

void Content::ScriptSliderPack::setAllValues (const juce::var& newValue)
{
    // Read where they are, not copied: a realtime callback allocates nothing.
    const auto* buffer = VariantBuffer::getBuffer (newValue);
    const auto* list = newValue.getArray();
    // A single number goes to every slider, while a list or buffer fills from the first slider on
    // and stops at the shorter of the two: 3 values given to 16 sliders change sliders 0 to 2 and
    // leave the rest. A value of another kind writes nothing, though the event or the display
    // reset below still follows.
    const bool isNumber = newValue.isInt() || newValue.isInt64() || newValue.isDouble() || newValue.isBool();
    const int numGiven = buffer != nullptr ? buffer->getSize() : (list != nullptr ? list->size() : 0);

    const auto valueAt = [&] (int i) {
        if (buffer != nullptr)
            return buffer->loadSample (i);

        return sliderValue ((double) (list != nullptr ? list->getReference (i) : newValue));
    };

    withShownDataAs<SliderPackData> ([&] (SliderPackData& d) {
        if (buffer != nullptr || list != nullptr || isNumber)
        {
            // The count is read again for every write: the widget may change it meanwhile.
            for (int i = 0; i < d.getNumSliders() && (isNumber || i < numGiven); ++i)
                d.setValue (i, valueAt (i), juce::dontSendNotification, false);
        }

        // With the flag set, the edit goes out with the index -1. This component listens to the
        // shown pack, so onComplexDataEvent stores -1 and the control callback later gets it,
        // meaning no single slider.
        if (allValueChangeCausesCallback)
            d.sendComplexDataEvent (EventType::ContentEdited, -1, juce::sendNotificationAsync);
        else
            d.setDisplayedIndex (-1);
    });
}

void Content::ScriptSliderPack::setAllValuesWithUndo (const juce::var& newValue)
{
    juce::Array<float> values;
    const bool isNumber = ! readValues (newValue, values) && (newValue.isInt() || newValue.isInt64() || newValue.isDouble() || newValue.isBool());

    withShownDataAs<SliderPackData> ([&] (SliderPackData& d) {
        // The count is known only inside the use, so a number is spread over the sliders here: 0.5
        // on a pack of 4 becomes a list of four times 0.5.
        if (isNumber)
            values.insertMultiple (0, sliderValue ((double) newValue), d.getNumSliders());

        d.setFromFloatArray (values, juce::sendNotificationAsync, true);
    });
}

void Content::ScriptSliderPack::setWidthArray (const juce::var& edges)
{
    auto* list = edges.getArray();

    if (list == nullptr)
        return;

    // The new list is copied before the swap. After it, before carries the old values, which are
    // released once widthArray no longer refers to them. A value that is no array leaves the
    // widths in use as they are.
    auto before = *list;
    widthArray.swapWith (before);
    dropScriptValueList (before, getEngineKeepers());
    sendValueChangeMessage();
}

juce::Array<float> Content::ScriptSliderPack::getSliderEdges() const
{
    // Edges enclose the sliders on both sides, so 4 sliders need 5 of them. With another count,
    // for instance after the slider amount has changed, the result is empty and the stored widths
    // are not used.
    const int expected = getNumSliders() + 1;
    juce::Array<float> edges;

    if (widthArray.size() != expected)
        return edges;

    for (const auto& e : widthArray)
        edges.add (saturatingFloat ((double) e));

    return edges;
}

//==============================================================================
Content::ScriptAudioWaveform::ScriptAudioWaveform (Content& owner, const juce::Identifier& componentName, int x, int y)
    : ComplexDataScriptComponent (owner, componentName, x, y, ComplexDataType::AudioFile)
{
    setDefaultProperty (ContentKeys::itemColour3, (juce::int64) 0x22FFFFFF);
    setDefaultProperty (ContentKeys::opaque, true);
    setDefaultProperty (ContentKeys::showLines, false);
    setDefaultProperty (ContentKeys::showFileName, true);
    setDefaultProperty (ContentKeys::sampleIndex, 0);
    setDefaultProperty (ContentKeys::enableRange, true);
    setDefaultProperty (ContentKeys::loadWithLeftClick, false);
    setDefaultProperty (ContentKeys::width, 200);
    setDefaultProperty (ContentKeys::height, 100);
    setDefaultProperty (ContentKeys::itemColour, (juce::int64) 0xFF555555);
    setDefaultProperty (ContentKeys::itemColour2, (juce::int64) 0xA2181818);
    setDefaultProperty (ContentKeys::textColour, (juce::int64) 0xFFCCCCCC);

    deactivateDefaultProperties();
    initDataSourceFromTree();

    registerDataMethods();
    addMethod (*this, "getRangeStart", [] (ScriptAudioWaveform& w, const Args&) { return juce::var (w.getRange().getStart()); });
    addMethod (*this, "getRangeEnd", [] (ScriptAudioWaveform& w, const Args&) { return juce::var (w.getRange().getEnd()); });
    addMethod (*this, "setPlaybackPosition", [] (ScriptAudioWaveform& w, const Args& a) {
        w.setPlaybackPosition ((double) arg (a, 0));
        return juce::var();
    });
    addMethod (*this, "setDefaultFolder", [] (ScriptAudioWaveform& w, const Args& a) {
        w.setDefaultFolder (arg (a, 0));
        return juce::var();
    });
}

MultiChannelAudioBuffer* Content::ScriptAudioWaveform::getBuffer() const
{
    return withShownData ([] (ComplexDataUIBase* shown) { return dynamic_cast<MultiChannelAudioBuffer*> (shown); });
}

juce::Range<int> Content::ScriptAudioWaveform::getRange() const
{
    juce::Range<int> range;
    withShownDataAs<MultiChannelAudioBuffer> ([&range] (MultiChannelAudioBuffer& b) { range = rangeOf (b); });
    return range;
}

juce::Range<int> Content::ScriptAudioWaveform::rangeOf (MultiChannelAudioBuffer& b)
{
    // The range is copied out under the read side, so its start and end belong together and the
    // caller holds no lock while using them.
    const SpinReadWriteLock::ReadScope sl (b.getDataLock());
    return b.getCurrentRange();
}

void Content::ScriptAudioWaveform::deactivateDefaultProperties()
{
    ComplexDataScriptComponent::deactivateDefaultProperties();

    for (const auto* id : { &ContentKeys::text, &ContentKeys::min, &ContentKeys::max, &ContentKeys::defaultValue })
        deactivatedProperties.addIfNotAlreadyThere (*id);
}

void Content::ScriptAudioWaveform::resetValueToDefault()
{
    // Counted inside the use, emptied past it: the buffer announces its new content at once, and
    // a listener may take a job on the module, which a builder's retire, waiting for the use,
    // keeps it from.
    ComplexDataUIBase::Ptr held;
    withShownDataAs<MultiChannelAudioBuffer> ([&held] (MultiChannelAudioBuffer& b) { held = &b; });

    if (auto* b = dynamic_cast<MultiChannelAudioBuffer*> (held.get()))
        b->restoreContentFromString ({});
}

juce::StringArray Content::ScriptAudioWaveform::getOptionsFor (const juce::Identifier& id) const
{
    auto options = ComplexDataScriptComponent::getOptionsFor (id);

    if (id == ContentKeys::processorId)
    {
        auto* c = getContent();
        options.addArray (moduleIdsBelowSynth (c != nullptr ? c->getProcessor() : nullptr,
                                               [] (Processor& p) { return dynamic_cast<ModulatorSampler*> (&p) != nullptr; }));
    }

    return options;
}

juce::ValueTree Content::ScriptAudioWaveform::exportAsValueTree() const
{
    auto v = ComplexDataScriptComponent::exportAsValueTree();
    std::optional<juce::Range<int>> range;
    withShownDataAs<MultiChannelAudioBuffer> ([&range] (MultiChannelAudioBuffer& b) { range = rangeOf (b); });

    if (range.has_value())
    {
        v.setProperty (ContentKeys::rangeStart, range->getStart(), nullptr);
        v.setProperty (ContentKeys::rangeEnd, range->getEnd(), nullptr);
    }

    return v;
}

void Content::ScriptAudioWaveform::restoreData (ComplexDataUIBase& data, const juce::ValueTree& v)
{
    auto* buffer = dynamic_cast<MultiChannelAudioBuffer*> (&data);

    if (buffer == nullptr)
        return;

    // The file name is read only when there is no data entry, so a tree with both uses the data.
    const auto& fileKey = ! v.hasProperty (ContentKeys::data) && v.hasProperty (ContentKeys::fileName) ? ContentKeys::fileName : ContentKeys::data;
    buffer->restoreContentFromString (v.getProperty (fileKey).toString());

    juce::Range<int> range;

    if (v.hasProperty (ContentKeys::rangeStart) || v.hasProperty (ContentKeys::rangeEnd))
    {
        const int start = saturatingInt (v.getProperty (ContentKeys::rangeStart, 0));
        // An end before the start is raised to it: 500 and 100 become the empty range 500 to 500.
        // If only one of the two is stored, the other counts as 0.
        range = { start, juce::jmax (start, saturatingInt (v.getProperty (ContentKeys::rangeEnd, 0))) };
    }
    else
    {
        // A tree from before ranges were stored keeps the whole file.
        const SpinReadWriteLock::ReadScope sl (buffer->getDataLock());
        range = buffer->getTotalRange();
    }

    // Set after the content, as the total range is that of the restored file, and after the read
    // side above has been left.
    buffer->setRange (range);
}

void Content::ScriptAudioWaveform::setDefaultFolder (const juce::var& folder)
{
    if (getBuffer() == nullptr)
        return;

    auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (folder.getObject());

    if (f == nullptr)
    {
        if (auto* owner = getContent())
            owner->reportScriptError ("newDefaultFolder must be a File object");

        return;
    }

    // The shown object is looked up again, because the check at the top kept no hold on it. A
    // buffer without a provider ignores the folder.
    withShownDataAs<MultiChannelAudioBuffer> ([&f] (MultiChannelAudioBuffer& b) {
        if (auto provider = b.getProvider())
            provider->setRootDirectory (f->getFile());
    });
}

void Content::ScriptAudioWaveform::setPlaybackPosition (double normalisedPosition)
{
    withShownDataAs<MultiChannelAudioBuffer> ([normalisedPosition] (MultiChannelAudioBuffer& b) {
        // The position is counted in samples from the start of the range, not of the file: 0.5
        // with a range of 1000 to 5000 sends 2000. nearbyint gives a whole number but keeps it a
        // double.
        const auto position = std::nearbyint (normalisedPosition * (double) rangeOf (b).getLength());
        b.sendComplexDataEvent (EventType::DisplayPosition, position, juce::sendNotificationAsync);
    });
}

//==============================================================================
void Content::registerComplexDataComponentTypes()
{
    // Each creator returns a new component that nothing owns yet, so the caller has to take it
    // over. A component type needs its creator set here before the content can make it from its
    // type id.
    setComponentCreator (ComponentTypeIds::ScriptTable, [] (Content& c, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptTable (c, n, x, y); });
    setComponentCreator (ComponentTypeIds::ScriptSliderPack, [] (Content& c, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptSliderPack (c, n, x, y); });
    setComponentCreator (ComponentTypeIds::ScriptAudioWaveform, [] (Content& c, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptAudioWaveform (c, n, x, y); });
}
} // namespace norvo::ScriptingApi
