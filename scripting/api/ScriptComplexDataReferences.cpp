#include "scripting/api/ScriptComplexDataReferences.h"

#include "base/SaturatingCast.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/ReplacedSlotTeller.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"
#include "engine/data/VariantBuffer.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/ObjectCallback.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptDataRead.h"
#include "scripting/api/ScriptModuleHandles.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace norvo::ScriptingObjects
{
namespace
{
using A = const juce::var*;
using EventType = ComplexDataUIUpdaterBase::EventType;

template <class T>
T& self (ApiClass& c)
{
    return static_cast<T&> (c);
}

Processor* contentProcessorOf (ProcessorWithScriptingContent* owner) { return owner != nullptr ? owner->getContentProcessor() : nullptr; }

ProcessorWithExternalData* holderOrScriptModule (ProcessorWithScriptingContent* owner, ProcessorWithExternalData* holder)
{
    if (holder != nullptr || owner == nullptr)
        return holder;

    auto* jp = owner->getJavascriptProcessor();
    return jp != nullptr ? &jp->getExternalData() : nullptr;
}

// The module a holder is, or the script module that keeps it beside itself.
Processor* moduleOfHolder (ProcessorWithScriptingContent* owner, ProcessorWithExternalData* holder)
{
    if (auto* m = dynamic_cast<Processor*> (holder))
        return m;

    auto* jp = owner != nullptr ? owner->getJavascriptProcessor() : nullptr;
    return jp != nullptr && holder == &jp->getExternalData() ? dynamic_cast<Processor*> (jp) : nullptr;
}

// A script's number as a float: one past float's range is the infinity of its sign, which the
// data then cleans as it cleans any infinity; a plain cast of it is undefined.
float asFloat (const juce::var& v)
{
    const auto d = (double) v;
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    return d > largest ? std::numeric_limits<float>::infinity() : d < -largest ? -std::numeric_limits<float>::infinity()
                                                                               : (float) d;
}

float clampedUnit (const juce::var& v) { return juce::jlimit (0.0f, 1.0f, asFloat (v)); }

// A count, or -1 for none: NaN and numbers past the int range name no count, as one below 1 does,
// rather than the largest int to allocate.
int countOf (const juce::var& v)
{
    const auto n = saturatingInt64 (v, -1);
    return juce::isPositiveAndNotGreaterThan (n, (juce::int64) std::numeric_limits<int>::max()) ? (int) n : -1;
}

// Every reference alive, in any instance: a link through one finds the others of its slot. The
// lock guards the list and what each reference listens to.
struct LiveReferences
{
    std::mutex lock;
    juce::Array<ScriptComplexDataReferenceBase*> all;
};

LiveReferences& liveReferences()
{
    static LiveReferences references;
    return references;
}

// The object a holder's slot holds; past the holder's count none is made (the audio thread
// reads it).
ComplexDataUIBase* slotObject (ProcessorWithExternalData& h, ComplexDataType t, int index)
{
    return juce::isPositiveAndBelow (index, h.getNumDataObjects (t)) ? h.getDataObject (t, index) : nullptr;
}
} // namespace

//==============================================================================
ScriptComplexDataReferenceBase::ScriptComplexDataReferenceBase (ProcessorWithScriptingContent* owner, ComplexDataType t, int i,
                                                                ProcessorWithExternalData* h)
    : ConstScriptingObject (contentProcessorOf (owner), 0), type (t), index (i), holder (holderOrScriptModule (owner, h)),
      slotHolder (holder.get())
{
    auto* module = moduleOfHolder (owner, holder.get());
    holderIsModule = module != nullptr;
    holderModule.set (module);

    // Counted in a read that a link on another thread waits for (a holder that makes its data when
    // asked makes it here); listed inside it, so a link's move of the slot's references finds it.
    auto* source = holder.get();
    auto* instanceModule = module != nullptr ? module : getOwningProcessor();
    const ScriptDataMake make (source, instanceModule);
    const std::optional<ScriptDataRead> read = source != nullptr ? std::optional<ScriptDataRead> (std::in_place, source, instanceModule) : std::nullopt;
    auto& references = liveReferences();
    const std::lock_guard<std::mutex> sl (references.lock);
    references.all.add (this);

    if (source != nullptr)
        listenTo (source->getDataObject (type, index));
}

ScriptComplexDataReferenceBase::~ScriptComplexDataReferenceBase()
{
    // The data goes with its module: held, the module keeps it while the listener leaves. A
    // module going elsewhere takes its data, and the data's listeners, with it.
    const LinkedModule::Use module (holderModule, onAudioThread());
    const auto dataIsWhole = ! holderIsModule || module.get() != nullptr;
    ComplexDataUIBase* d = nullptr;

    // Unlisted, no link moves it any more, so the removal, which may wait for a delivery, goes
    // on outside the lock.
    {
        auto& references = liveReferences();
        const std::lock_guard<std::mutex> sl (references.lock);
        references.all.removeFirstMatchingValue (this);
        d = dataIsWhole ? listened.get() : nullptr;
    }

    if (d != nullptr)
        d->removeEventListener (this);
}

bool ScriptComplexDataReferenceBase::onAudioThread() const { return isAudioThreadOf (getOwningProcessor()); }

ProcessorWithExternalData* ScriptComplexDataReferenceBase::getHolder (const LinkedModule::Use& heldModule) const
{
    return ! holderIsModule || heldModule.get() != nullptr ? holder.get() : nullptr;
}

ProcessorWithExternalData* ScriptComplexDataReferenceBase::getDataHolder() const
{
    const LinkedModule::Use module (holderModule, onAudioThread());
    return getHolder (module);
}

void ScriptComplexDataReferenceBase::withDataHolder (const HolderFunction& f) const
{
    const LinkedModule::Use module (holderModule, false);
    f (getHolder (module), module.get());
}

ComplexDataUIBase* ScriptComplexDataReferenceBase::peekData() const
{
    return withHeldData ([] (ComplexDataUIBase* d) { return d; });
}

ComplexDataUIBase* ScriptComplexDataReferenceBase::readSlot (ProcessorWithExternalData& h) const
{
    return slotObject (h, type, index);
}

ComplexDataUIBase::Ptr ScriptComplexDataReferenceBase::holdSlot (ProcessorWithExternalData& h, Processor* module) const
{
    return ScriptDataRead (&h, module != nullptr ? module : getOwningProcessor()).holdObject (type, index);
}

void ScriptComplexDataReferenceBase::listenTo (ComplexDataUIBase* newData)
{
    auto* old = listened.get();

    if (old == newData)
        return;

    if (old != nullptr)
        old->removeEventListener (this);

    listened = newData;

    if (newData != nullptr)
        newData->addEventListener (this);
}

void ScriptComplexDataReferenceBase::addSharedFunction (const char* name)
{
    using R = ScriptComplexDataReferenceBase;
    const juce::String n (name);

    if (n == "getCurrentlyDisplayedIndex")
        addFunction (name, 0, [] (ApiClass& c, A) -> juce::var { return self<R> (c).getCurrentlyDisplayedIndex(); });
    else if (n == "setDisplayCallback")
        addFunction (name, 1, [] (ApiClass& c, A a) -> juce::var { self<R> (c).setCallback (a[0], true); return {}; });
    else if (n == "setContentCallback")
        addFunction (name, 1, [] (ApiClass& c, A a) -> juce::var { self<R> (c).setCallback (a[0], false); return {}; });
    else if (n == "linkTo")
        addFunction (name, 1, [] (ApiClass& c, A a) -> juce::var { self<R> (c).linkTo (a[0]); return {}; });
}

double ScriptComplexDataReferenceBase::getCurrentlyDisplayedIndex() const
{
    return withDataAs<ComplexDataUIBase> (0.0, [] (ComplexDataUIBase& d) { return (double) d.getLastDisplayValue(); });
}

void ScriptComplexDataReferenceBase::setCallback (const juce::var& function, bool forDisplay)
{
    // A registration: it makes the holder and lets go of the one before it.
    ApiHelpers::refuseOnAudioThread (*this, forDisplay ? "setDisplayCallback" : "setContentCallback");
    auto* jp = dynamic_cast<JavascriptProcessor*> (getOwningProcessor());
    WeakCallbackHolder callback (getOwningProcessor(), jp != nullptr ? jp->getScriptEngine() : nullptr, function, 1);

    if (callback.isEmpty())
        return;

    callback.keepCountedReference();
    giveCountedThis (callback, *this, jp != nullptr ? jp->getScriptEngine() : nullptr);
    callback.registerAsSource (this, "onComplexDataEvent");
    (forDisplay ? displayCallback : contentCallback).set (std::make_shared<WeakCallbackHolder> (std::move (callback)));
}

void ScriptComplexDataReferenceBase::onComplexDataEvent (EventType t, juce::var value)
{
    // the holder queues the call for the scripting thread
    if (const auto callback = (t == EventType::DisplayPosition ? displayCallback : contentCallback).get())
        callback->callWithSingleArgument (value);
}

void ScriptComplexDataReferenceBase::linkTo (const juce::var& other)
{
    ApiHelpers::refuseOnAudioThread (*this, "linkTo");
    auto* o = dynamic_cast<ScriptComplexDataReferenceBase*> (other.getObject());

    if (o == nullptr || o->type != type)
        return;

    // Both modules stay whole for the link though a builder deletes one meanwhile.
    const LinkedModule::Use ownModule (holderModule, false);
    const LinkedModule::Use otherModule (o->holderModule, false);
    auto* ownHolder = getHolder (ownModule);
    auto* otherHolder = o->getHolder (otherModule);

    // The replaced data lives on here until its listeners left, and goes after the lock; reads
    // count what they read. It is the slot's, read under the script lock that links take.
    ComplexDataUIBase::Ptr replaced;

    // Links swap the lists under the script lock. The other's slot is counted in a read of its
    // own: a holder of another instance changes under that instance's locks, not this one's.
    auto* mc = getOwningProcessor() != nullptr ? getOwningProcessor()->getMainController() : nullptr;
    const std::optional<LockHelpers::SafeLock> scriptLock = mc != nullptr ? std::optional<LockHelpers::SafeLock> (std::in_place, *mc, LockHelpers::Type::ScriptLock) : std::nullopt;

    if (ownHolder == nullptr || otherHolder == nullptr || o->holdSlot (*otherHolder, otherModule.get()) == nullptr)
        return;

    replaced = holdSlot (*ownHolder, ownModule.get());
    ownHolder->linkTo (type, *otherHolder, o->index, index);
    followReplacedSlot (*ownHolder, mc, type, index, replaced.get());
}

void ScriptComplexDataReferenceBase::followReplacedSlot (ProcessorWithExternalData& h, MainController* mc, ComplexDataType t,
                                                         int index, ComplexDataUIBase* replaced)
{
    auto* now = slotObject (h, t, index);

    {
        auto& references = liveReferences();
        const std::lock_guard<std::mutex> sl (references.lock);

        // A reference whose holder went keeps its address, which a new holder may have taken.
        for (auto* r : references.all)
            if (r->slotHolder == &h && r->type == t && r->index == index && r->holder.get() == &h)
                r->listenTo (now);
    }

    if (replaced != nullptr && replaced != now)
        ComplexDataReference::tellSlotFollowers (mc, *replaced);
}

void ScriptComplexDataReferenceBase::installFactory()
{
    // A store or an exchange of a holder's objects, on whichever thread, moves the slot's
    // followers under the script lock, as a link does.
    ReplacedSlotTeller::install ([] (ProcessorWithExternalData& h, MainController* mc, ComplexDataType t, int index, ComplexDataUIBase& replaced) {
        const std::optional<LockHelpers::SafeLock> scriptLock = mc != nullptr ? std::optional<LockHelpers::SafeLock> (std::in_place, *mc, LockHelpers::Type::ScriptLock) : std::nullopt;
        followReplacedSlot (h, mc, t, index, &replaced);
    });

    ComplexDataReference::setFactory ([] (ProcessorWithScriptingContent* owner, ComplexDataType t, int i, ProcessorWithExternalData* h) -> juce::var {
        switch (t)
        {
            case ComplexDataType::Table:
                return new ScriptTableData (owner, i, h);
            case ComplexDataType::SliderPack:
                return new ScriptSliderPackData (owner, i, h);
            case ComplexDataType::AudioFile:
                return new ScriptAudioFile (owner, i, h);
            case ComplexDataType::DisplayBuffer:
                return new ScriptRingBuffer (owner, i, h);
            case ComplexDataType::Filter:
            case ComplexDataType::numDataTypes:
                break;
        }

        return {};
    });
}

namespace
{
// Runs f with the reference's data of type D; the fallback once it is gone.
template <class D, class R, class F>
R withData (const ScriptComplexDataReferenceBase& r, R fallback, F&& f)
{
    return r.withDataAs<D> (std::move (fallback), std::forward<F> (f));
}

template <class D, class F>
void withData (const ScriptComplexDataReferenceBase& r, F&& f)
{
    withData<D> (r, 0, [&] (D& d) {
        f (d);
        return 0;
    });
}

// An edit of a table's points builds its point list and its curve anew, and a point set tells
// the listeners at once: from a realtime callback it is the script's error.
ScriptTableData& editing (ApiClass& c, const char* call)
{
    return ApiHelpers::registering<ScriptTableData> (c, call);
}
} // namespace

//==============================================================================
ScriptTableData::ScriptTableData (ProcessorWithScriptingContent* owner, int i, ProcessorWithExternalData* h)
    : ScriptComplexDataReferenceBase (owner, ComplexDataType::Table, i, h)
{
    using S = ScriptTableData;

    addFunction ("reset", 0, [] (ApiClass& c, A) -> juce::var { withData<Table> (editing (c, "reset"), [] (Table& t) { t.reset(); }); return {}; });
    addFunction ("addTablePoint", 2, [] (ApiClass& c, A a) -> juce::var {
        withData<Table> (editing (c, "addTablePoint"), [a] (Table& t) { t.addTablePoint (asFloat (a[0]), asFloat (a[1])); });
        return {};
    });
    addFunction ("setTablePoint", 4, [] (ApiClass& c, A a) -> juce::var {
        withData<Table> (editing (c, "setTablePoint"), [a] (Table& t) { t.setTablePoint (saturatingInt (a[0], -1), asFloat (a[1]), asFloat (a[2]), asFloat (a[3])); });
        return {};
    });
    addFunction ("getTableValueNormalised", 1, [] (ApiClass& c, A a) -> juce::var { return self<S> (c).getTableValueNormalised ((double) a[0]); });
    addSharedFunction ("getCurrentlyDisplayedIndex");
    addSharedFunction ("setDisplayCallback");
    addSharedFunction ("setContentCallback");
    addFunction ("setTablePointsFromArray", 1, [] (ApiClass& c, A a) -> juce::var { editing (c, "setTablePointsFromArray").setTablePointsFromArray (a[0]); return {}; });
    addFunction ("getTablePointsAsArray", 0, [] (ApiClass& c, A) -> juce::var {
        // The answer is a list made anew.
        ApiHelpers::refuseOnAudioThread (self<S> (c), "getTablePointsAsArray");
        return self<S> (c).getTablePointsAsArray();
    });
    addSharedFunction ("linkTo");
}

double ScriptTableData::getTableValueNormalised (double position) const
{
    return withData<SampleLookupTable> (*this, 0.0, [position] (SampleLookupTable& t) {
        const auto p = std::isfinite (position) ? juce::jmax (0.0, position) : 0.0;
        t.sendComplexDataEvent (EventType::DisplayPosition, p, juce::sendNotificationAsync);

        const SpinReadWriteLock::ReadScope sl (t.getDataLock());
        return (double) t.getInterpolatedValue (p);
    });
}

void ScriptTableData::setTablePointsFromArray (const juce::var& points)
{
    auto* list = points.getArray();

    if (list == nullptr)
        return;

    withData<Table> (*this, [list] (Table& table) {
        juce::Array<Table::GraphPoint> newPoints;

        for (const auto& p : *list)
            if (p.isArray())
                newPoints.add ({ clampedUnit (p[0]), clampedUnit (p[1]), clampedUnit (p[2]) });

        if (newPoints.size() < 2)
            return;

        newPoints.getReference (0).x = 0.0f;
        newPoints.getReference (newPoints.size() - 1).x = 1.0f;
        table.setGraphPoints (newPoints, newPoints.size(), true);
    });
}

juce::var ScriptTableData::getTablePointsAsArray() const
{
    return withData<Table> (*this, juce::var::undefined(), [] (Table& t) {
        juce::Array<juce::var> result;

        for (const auto& p : t.getGraphPoints())
            result.add (juce::Array<juce::var> { p.x, p.y, p.curve });

        return juce::var (result);
    });
}

//==============================================================================
ScriptSliderPackData::ScriptSliderPackData (ProcessorWithScriptingContent* owner, int i, ProcessorWithExternalData* h)
    : ScriptComplexDataReferenceBase (owner, ComplexDataType::SliderPack, i, h),
      sliderCount (getOwningProcessor() != nullptr ? getOwningProcessor()->getMainController() : nullptr,
                   [this] (int n) { withData<SliderPackData> (*this, [n] (SliderPackData& p) { p.setNumSliders (n); }); })
{
    using S = ScriptSliderPackData;
    using P = SliderPackData;

    addFunction ("setValue", 2, [] (ApiClass& c, A a) -> juce::var {
        withData<P> (self<S> (c), [a] (P& p) { p.setValue (saturatingInt (a[0], -1), asFloat (a[1]), juce::sendNotificationAsync, false); });
        return {};
    });
    addFunction ("setNumSliders", 1, [] (ApiClass& c, A a) -> juce::var { self<S> (c).setNumSliders (countOf (a[0])); return {}; });
    addFunction ("getValue", 1, [] (ApiClass& c, A a) -> juce::var { return self<S> (c).getAssignedValue (saturatingInt (a[0], -1)); });
    addFunction ("getNumSliders", 0, [] (ApiClass& c, A) -> juce::var { return self<S> (c).getNumSliders(); });
    addFunction ("setRange", 3, [] (ApiClass& c, A a) -> juce::var {
        // A new range is published in a copy made under a lock, which then waits for the readers.
        ApiHelpers::refuseOnAudioThread (self<S> (c), "setRange");
        withData<P> (self<S> (c), [a] (P& p) { p.setRange ((double) a[0], juce::jmax ((double) a[0], (double) a[1]), (double) a[2]); });
        return {};
    });
    addSharedFunction ("getCurrentlyDisplayedIndex");
    addSharedFunction ("setDisplayCallback");
    addSharedFunction ("setContentCallback");
    addFunction ("setUsePreallocatedLength", 1, [] (ApiClass& c, A a) -> juce::var {
        // It makes the storage, or the pack's own buffer when it ends.
        ApiHelpers::refuseOnAudioThread (self<S> (c), "setUsePreallocatedLength");
        withData<P> (self<S> (c), [a] (P& p) { p.setUsePreallocatedLength (countOf (a[0])); });
        return {};
    });
    addSharedFunction ("linkTo");
    addFunction ("setAllValuesWithUndo", 1, [] (ApiClass& c, A a) -> juce::var { self<S> (c).setAllValues (a[0], true); return {}; });
    addFunction ("setAllValues", 1, [] (ApiClass& c, A a) -> juce::var { self<S> (c).setAllValues (a[0], false); return {}; });
    addFunction ("setValueWithUndo", 2, [] (ApiClass& c, A a) -> juce::var {
        withData<P> (self<S> (c), [a] (P& p) { p.setValue (saturatingInt (a[0], -1), asFloat (a[1]), juce::sendNotificationAsync, true); });
        return {};
    });
    addFunction ("getDataAsBuffer", 0, [] (ApiClass& c, A) -> juce::var {
        return withData<P> (self<S> (c), juce::var::undefined(), [] (P& p) { return juce::var (p.getDataBuffer().get()); });
    });
    addFunction ("setAssignIsUndoable", 1, [] (ApiClass& c, A a) -> juce::var { self<S> (c).assignIsUndoable = (bool) a[0]; return {}; });
    addFunction ("toBase64", 0, [] (ApiClass& c, A) -> juce::var {
        // The answer is a text made anew.
        ApiHelpers::refuseOnAudioThread (self<S> (c), "toBase64");
        return withData<P> (self<S> (c), juce::String(), [] (P& p) { return p.toBase64(); });
    });
    addFunction ("fromBase64", 1, [] (ApiClass& c, A a) -> juce::var {
        using R = P::StorageRestore;
        auto& s = self<S> (c);
        const auto text = a[0].toString();
        auto r = R::restored;

        // Without storage the values come in a new buffer, which the listeners take at once: on an
        // audio thread only the storage is restored, looked for by the restore itself, as the
        // message thread may end preallocation at any moment, and the listeners hear of it at the
        // next UI tick, as their lock is no place for the audio thread to wait.
        if (isAudioThreadOf (s.getOwningProcessor()))
            r = withData<P> (s, R::restored, [&text] (P& p) { return p.fromBase64IntoStorage (text, juce::sendNotificationAsync); });
        else if (! withData<P> (s, true, [&text] (P& p) { return p.fromBase64 (text, juce::sendNotificationSync); }))
            r = R::undecodable;

        if (r == R::noStorage)
            ApiHelpers::refuseOnAudioThread (s, "fromBase64");

        if (r == R::undecodable)
            throw juce::String ("fromBase64: the text is no slider pack data");

        return {};
    });
}

void ScriptSliderPackData::setNumSliders (int numSliders)
{
    if (numSliders <= 0 || numSliders > SliderPackData::maxNumSliders)
        return;

    // The storage is looked for by the resize itself, as the message thread may end preallocation
    // at any moment; a count taken there overtakes one noted before.
    const auto inStorage = isAudioThreadOf (getOwningProcessor()) && withData<SliderPackData> (*this, false, [numSliders] (SliderPackData& p) {
                               return p.setNumSlidersWithinStorage (numSliders, juce::sendNotificationAsync);
                           });

    if (inStorage)
        sliderCount.dropPendingCount();
    else
        sliderCount.setNumSliders (numSliders);
}

int ScriptSliderPackData::getNumSliders() const
{
    const auto pending = sliderCount.getPendingCount();
    return withData<SliderPackData> (*this, 0, [pending] (SliderPackData& p) { return pending > 0 ? pending : p.getNumSliders(); });
}

void ScriptSliderPackData::assign (int i, const juce::var& newValue)
{
    withData<SliderPackData> (*this, [&] (SliderPackData& p) { p.setValue (i, asFloat (newValue), juce::sendNotificationAsync, assignIsUndoable); });
}

juce::var ScriptSliderPackData::getAssignedValue (int i) const
{
    return withData<SliderPackData> (*this, 0.0, [i] (SliderPackData& p) { return (double) p.getValue (i); });
}

void ScriptSliderPackData::setAllValues (const juce::var& given, bool useUndo)
{
    // taken before the data's lock: a copy in the order of the values that hold the array waits
    // for the message thread
    const auto values = SharedArrays::forWalk (given);
    withData<SliderPackData> (*this, [&values, useUndo] (SliderPackData& pack) {
        // Without a step to record (none is recorded on an audio thread), a buffer, an array or a
        // number is written in place: an audio-thread callback allocates nothing.
        if (! useUndo || ! ScopedUndo::recordsHere (pack.getUndoManager()))
        {
            if (auto* b = VariantBuffer::getBuffer (values))
                return pack.setFromEach (SliderPackData::BufferValues (*b), b->getSize(), juce::sendNotificationAsync);

            if (auto* a = values.getArray())
                return pack.setFromEach (SliderPackData::ArrayValues (*a), a->size(), juce::sendNotificationAsync);

            return pack.setAllValuesTo (asFloat (values), juce::sendNotificationAsync);
        }

        juce::Array<float> newValues;

        if (auto* b = VariantBuffer::getBuffer (values))
        {
            newValues.resize (b->getSize());
            b->copySamplesTo (newValues.getRawDataPointer(), 0, b->getSize());
        }
        else if (auto* a = values.getArray())
            for (const auto& v : *a)
                newValues.add (asFloat (v));
        else
            newValues.insertMultiple (0, asFloat (values), pack.getNumSliders());

        pack.setFromFloatArray (newValues, juce::sendNotificationAsync, useUndo);
    });
}

//==============================================================================
ScriptAudioFile::ScriptAudioFile (ProcessorWithScriptingContent* owner, int i, ProcessorWithExternalData* h)
    : ScriptComplexDataReferenceBase (owner, ComplexDataType::AudioFile, i, h)
{
    using S = ScriptAudioFile;
    using B = MultiChannelAudioBuffer;

    addFunction ("setRange", 2, [] (ApiClass& c, A a) -> juce::var {
        // Its listeners rebuild what they made of the range (a convolution's response) at once.
        ApiHelpers::refuseOnAudioThread (self<S> (c), "setRange");
        self<S> (c).setRange (saturatingInt (a[0]), saturatingInt (a[1]));
        return {};
    });
    addFunction ("loadFile", 1, [] (ApiClass& c, A a) -> juce::var {
        ApiHelpers::refuseOnAudioThread (self<S> (c), "loadFile");
        withData<B> (self<S> (c), [a] (B& b) { b.restoreContentFromString (a[0].toString()); });
        return {};
    });
    addFunction ("getContent", 0, [] (ApiClass& c, A) -> juce::var {
        // The answer is a list of channel buffers made anew.
        ApiHelpers::refuseOnAudioThread (self<S> (c), "getContent");
        return self<S> (c).getContent();
    });
    addFunction ("update", 0, [] (ApiClass& c, A) -> juce::var {
        withData<B> (self<S> (c), [] (B& b) { b.sendComplexDataEvent (EventType::ContentEdited, -1, juce::sendNotificationAsync); });
        return {};
    });
    addFunction ("getNumSamples", 0, [] (ApiClass& c, A) -> juce::var { return withData<B> (self<S> (c), 0, [] (B& b) { return b.getBuffer().getNumSamples(); }); });
    addFunction ("getSampleRate", 0, [] (ApiClass& c, A) -> juce::var { return withData<B> (self<S> (c), 0.0, [] (B& b) { return b.getSampleRate(); }); });
    addFunction ("getCurrentlyLoadedFile", 0, [] (ApiClass& c, A) -> juce::var {
        // The answer is a text made anew.
        ApiHelpers::refuseOnAudioThread (self<S> (c), "getCurrentlyLoadedFile");
        return withData<B> (self<S> (c), juce::String(), [] (B& b) { return b.exportContentAsString(); });
    });
    addSharedFunction ("getCurrentlyDisplayedIndex");
    addSharedFunction ("setDisplayCallback");
    addSharedFunction ("setContentCallback");
    addSharedFunction ("linkTo");
}

void ScriptAudioFile::setRange (int start, int end)
{
    withData<MultiChannelAudioBuffer> (*this, [start, end] (MultiChannelAudioBuffer& b) {
        const auto first = juce::jmax (0, start);
        const auto last = juce::jmin (end, b.getTotalRange().getEnd());

        if (b.getDataBuffer().getNumChannels() == 0 || last == first)
        {
            b.restoreContentFromString ({});
            return;
        }

        b.setRange ({ first, juce::jmax (first, last) });
    });
}

namespace
{
// One channel of the samples an audio file plays, which it keeps: the script may keep it past
// another load of the slot or past its module. Writes land in the played samples, as a script
// that edits them and then calls update() expects.
class KeptAudioChannel : public VariantBuffer
{
public:
    KeptAudioChannel (std::shared_ptr<const juce::AudioSampleBuffer> s, int channel)
        : VariantBuffer (const_cast<float*> (s->getReadPointer (channel)), s->getNumSamples()), samples (std::move (s))
    {
    }

private:
    std::shared_ptr<const juce::AudioSampleBuffer> samples;
};
} // namespace

juce::var ScriptAudioFile::getContent() const
{
    juce::Array<juce::var> channels;

    withData<MultiChannelAudioBuffer> (*this, [&channels] (MultiChannelAudioBuffer& b) {
        // The samples are shared, not copied, so this takes no copy on the audio thread either.
        std::shared_ptr<const juce::AudioSampleBuffer> played;
        b.readPlayedContent ([&played] (const MultiChannelAudioBuffer::PlayedContent& c) { played = c.buffer; });

        for (int c = 0; played != nullptr && c < played->getNumChannels(); ++c)
            channels.add (new KeptAudioChannel (played, c));
    });

    return channels;
}

//==============================================================================
ScriptRingBuffer::ScriptRingBuffer (ProcessorWithScriptingContent* owner, int i, ProcessorWithExternalData* h)
    : ScriptComplexDataReferenceBase (owner, ComplexDataType::DisplayBuffer, i, h)
{
    using S = ScriptRingBuffer;
    using R = SimpleRingBuffer;

    addFunction ("getReadBuffer", 0, [] (ApiClass& c, A) -> juce::var {
        // The view comes from the channel list, copied under the lock the message thread's tick holds.
        ApiHelpers::refuseOnAudioThread (self<S> (c), "getReadBuffer");
        return self<S> (c).getReadBuffer();
    });
    addFunction ("createPath", 3, [] (ApiClass& c, A a) -> juce::var {
        // The path is made anew and read under the lock the message thread's tick holds.
        ApiHelpers::refuseOnAudioThread (self<S> (c), "createPath");
        const auto& maker = pathMaker();
        return maker != nullptr ? maker (self<S> (c), a) : juce::var();
    });
    addFunction ("getResizedBuffer", 2, [] (ApiClass& c, A a) -> juce::var { return self<S> (c).getResizedBuffer (countOf (a[0])); });
    addFunction ("setRingBufferProperties", 1, [] (ApiClass& c, A a) -> juce::var {
        // A size makes the ring and its read buffer anew and tells the listeners at once.
        ApiHelpers::refuseOnAudioThread (self<S> (c), "setRingBufferProperties");

        // the dialog's values, which another thread writes, are read in a copy taken in their order
        const auto given = forWholeWalk (a[0]);
        auto* o = given.getDynamicObject();

        withData<R> (self<S> (c), [o] (R& r) {
            auto* properties = r.getPropertyObject().get();

            // A property is a number, a flag, a text or a list of those: an object kept here
            // would keep the script's values alive, and one that holds itself would never go.
            auto isPlain = [] (const juce::var& v) { return ! v.isObject() && ! v.isArray() && ! v.isMethod(); };

            if (o != nullptr && properties != nullptr)
                for (const auto& p : o->getProperties())
                    if (const auto* list = p.value.getArray(); list != nullptr ? std::all_of (list->begin(), list->end(), isPlain) : isPlain (p.value))
                        properties->setProperty (p.name, p.value);
        });

        return {};
    });
    addFunction ("copyReadBuffer", 1, [] (ApiClass& c, A a) -> juce::var { self<S> (c).copyReadBuffer (a[0]); return {}; });
    addFunction ("setActive", 1, [] (ApiClass& c, A a) -> juce::var { withData<R> (self<S> (c), [a] (R& r) { r.setActive ((bool) a[0]); }); return {}; });
}

ScriptRingBuffer::PathMaker& ScriptRingBuffer::pathMaker()
{
    static PathMaker maker;
    return maker;
}

void ScriptRingBuffer::setPathMaker (PathMaker maker)
{
    pathMaker() = std::move (maker);
}

juce::Path ScriptRingBuffer::createPath (juce::Rectangle<float> area, juce::Rectangle<float> sourceRange, double startValue) const
{
    return withData<SimpleRingBuffer> (*this, juce::Path(), [&] (SimpleRingBuffer& r) {
        const auto properties = r.getPropertyObject();

        if (properties == nullptr)
            return juce::Path();

        const juce::ScopedLock sl (r.getReadBufferLock());
        const auto& source = r.getReadBuffer();
        const auto length = source.getNumChannels() > 0 ? source.getNumSamples() : 0;
        // The first sample comes as a float: one past the int range is past the end.
        const auto start = juce::jmax (0, saturatingCast<int> (sourceRange.getWidth()));
        const auto low = juce::jmax (-1.0f, sourceRange.getX());
        const auto high = juce::jmax (low, juce::jmin (1.0f, sourceRange.getY()));

        return properties->createPath ({ start, juce::jmax (start, length) }, { low, high }, area, startValue);
    });
}

juce::var ScriptRingBuffer::getReadBuffer() const
{
    return withData<SimpleRingBuffer> (*this, juce::var (new VariantBuffer (0)), [] (SimpleRingBuffer& r) {
        const auto channels = r.getReadChannelBuffers();
        return channels.isEmpty() ? juce::var (new VariantBuffer (0)) : channels.getFirst();
    });
}

juce::var ScriptRingBuffer::getResizedBuffer (int numValues) const
{
    // Another size makes a buffer of its own; the ring's size hands out the view as getReadBuffer.
    ApiHelpers::refuseOnAudioThread (*this, "getResizedBuffer");

    if (numValues <= 0)
        return new VariantBuffer (0);

    return withData<SimpleRingBuffer> (*this, juce::var (new VariantBuffer (0)), [numValues] (SimpleRingBuffer& r) -> juce::var {
        const juce::ScopedLock sl (r.getReadBufferLock());
        const auto& source = r.getReadBuffer();
        const auto size = source.getNumChannels() > 0 ? source.getNumSamples() : 0;

        if (numValues == size)
            return r.getReadChannelBuffers().getFirst();

        auto* result = new VariantBuffer (numValues);
        const juce::var resultVar (result);

        if (size == 0)
            return resultVar;

        const auto* samples = source.getReadPointer (0);
        const auto step = (float) size / (float) numValues;
        const auto width = (int) std::round (step);
        auto position = 0.0f;

        for (int i = 0; i < numValues; ++i, position += step)
        {
            const auto start = juce::jmin (size - 1, (int) position);
            auto value = samples[start];

            if (step >= 2.0f)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (samples + start, juce::jmin (width, size - start));
                value = range.getStart() + (range.getEnd() - range.getStart()) * 0.5f;
            }

            result->setSample (i, value);
        }

        return resultVar;
    });
}

void ScriptRingBuffer::copyReadBuffer (const juce::var& given) const
{
    const auto target = SharedArrays::forWalk (given);
    withData<SimpleRingBuffer> (*this, [&target, realtime = isAudioThreadOf (getOwningProcessor())] (SimpleRingBuffer& r) {
        // A realtime callback never waits for the tick that rewrites the read buffer: while it
        // does, the given buffers keep what they held.
        const juce::ScopedTryLock tried (r.getReadBufferLock(), realtime);
        std::optional<juce::ScopedLock> waited;

        if (! realtime)
            waited.emplace (r.getReadBufferLock());
        else if (! tried.isLocked())
            return;

        const auto& source = r.getReadBuffer();

        auto copyChannel = [&source] (const juce::var& v, int channel) {
            auto* b = VariantBuffer::getBuffer (v);

            if (b != nullptr)
                b->checkWritable();

            if (b != nullptr && channel < source.getNumChannels() && b->getSize() == source.getNumSamples() && source.getNumSamples() > 0)
                b->changeSamples (0, source.getNumSamples(), [from = source.getReadPointer (channel)] (int offset, float* samples, int n) {
                    juce::FloatVectorOperations::copy (samples, from + offset, n);
                });
        };

        if (auto* list = target.getArray())
        {
            if (list->size() == r.getNumChannels())
                for (int c = 0; c < list->size(); ++c)
                    copyChannel (list->getReference (c), c);

            return;
        }

        copyChannel (target, 0);
    });
}
} // namespace norvo::ScriptingObjects
