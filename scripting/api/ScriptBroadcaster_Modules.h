#pragma once

#include "engine/core/processors/Processor.h"
#include "engine/core/updates/ComplexDataUIUpdaterBase.h"
#include "engine/data/ComplexDataFactory.h"
#include "engine/sampler/SampleMap.h"
#include "scripting/api/ScriptBroadcaster_Items.h"

namespace norvo
{
class CurveEq;
class ModulatorSampler;
} // namespace norvo

namespace norvo::ScriptingObjects
{
/** Sends (module id, parameter id, value) when a followed attribute, the bypass state or the
    modulation intensity of one of its modules changes. Attribute and bypass changes arrive on
    the message thread through the high-priority dispatch queue; each one is queued on its own. */
class SB::ModuleParameterListener : public SB::ListenerBase
{
public:
    /** The parameters followed on each module: attribute indexes and at most one special name. */
    struct Selection
    {
        juce::Array<juce::uint16> indexes;
        juce::Identifier special;
        bool useIndexes = false;
    };

    ModuleParameterListener (const juce::var& metadata);
    ~ModuleParameterListener() override;

    void addModule (ScriptBroadcaster& b, Processor& module, const Selection& selection);

    juce::Identifier getItemType() const override { return "ModuleParameter"; }
    void registerSpecialBodyItems (juce::Array<BodyKind>& kinds) const override { kinds.add (BodyKind::moduleParameters); }
    juce::Array<juce::var> createChildArray() const override;
    int getNumInitialStates() const override;
    juce::Array<juce::var> getInitialState (int index) const override;
    juce::Result sendStatesTo (TargetBase& target) override;

private:
    struct ProcessorListener;
    juce::OwnedArray<ProcessorListener> processorListeners;
};

/** Sends (module id, routing matrix object) when the channel routing of one of its modules
    changes; the change arrives on the message thread and is queued on its own. */
class SB::RoutingMatrixListener : public SB::ListenerBase
{
public:
    explicit RoutingMatrixListener (const juce::var& metadata);
    ~RoutingMatrixListener() override;

    void addModule (ScriptBroadcaster& b, Processor& module);

    juce::Identifier getItemType() const override { return "RoutingMatrix"; }
    juce::Array<juce::var> createChildArray() const override;
    int getNumInitialStates() const override { return matrixListeners.size(); }
    juce::Array<juce::var> getInitialState (int index) const override;
    juce::Result sendStatesTo (TargetBase& target) override;

private:
    struct MatrixListener;
    juce::OwnedArray<MatrixListener> matrixListeners;
};

/** A source that follows a state of the instance; a new target receives the current state. */
class SB::EngineStateSource : public SB::ListenerBase
{
public:
    EngineStateSource (ScriptBroadcaster& b, const juce::var& metadata);

    juce::Array<juce::var> createChildArray() const override { return getCurrentState(); }
    juce::Result sendStatesTo (TargetBase& target) override;

protected:
    virtual juce::Array<juce::var> getCurrentState() const = 0;

    /** Hands the state to the broadcaster; on the audio thread too when it is one value. */
    void send (const juce::var& state, bool isSync);

    MainController* const mc;

private:
    juce::WeakReference<ScriptBroadcaster> broadcaster;
};

/** Sends (sample rate, block size) when the instance is prepared; merged, so the newest wins. */
class SB::ProcessingSpecSource : public SB::EngineStateSource
{
public:
    ProcessingSpecSource (ScriptBroadcaster& b, const juce::var& metadata);
    ~ProcessingSpecSource() override;

    /** Registers with the instance, which hands over its current sample rate and block size at once. */
    void attach();

    juce::Identifier getItemType() const override { return "ProcessingSpecs"; }
    void registerSpecialBodyItems (juce::Array<BodyKind>& kinds) const override { kinds.add (BodyKind::processingSpec); }

private:
    juce::Array<juce::var> getCurrentState() const override;

    mutable juce::SpinLock specLock;
    juce::Array<juce::var> lastSpec;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessingSpecSource)
};

/** Sends (isNonRealtime) synchronously on the thread that applies a switch between realtime and
    offline processing (the audio thread or the offline renderer's). */
class SB::NonRealtimeSource : public SB::EngineStateSource
{
public:
    NonRealtimeSource (ScriptBroadcaster& b, const juce::var& metadata);
    ~NonRealtimeSource() override;

    /** Registers with the instance, which hands over its current mode at once. */
    void attach();

    juce::Identifier getItemType() const override { return "NonRealtimeChangeEvent"; }

private:
    juce::Array<juce::var> getCurrentState() const override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NonRealtimeSource)
};

/** Sends (module id, slot index, value) for each watched complex data object: its content as
    Base64 text, or the display position for a display source. */
class SB::ComplexDataListener : public SB::ListenerBase
{
public:
    ComplexDataListener (const juce::var& metadata, const juce::String& dataTypeAndEvent);
    ~ComplexDataListener() override;

    void addItem (ScriptBroadcaster& b, ComplexDataUIBase& data, const juce::String& moduleId, int index, bool isDisplay);

    juce::Identifier getItemType() const override { return itemType; }
    void registerSpecialBodyItems (juce::Array<BodyKind>& kinds) const override { kinds.add (BodyKind::complexDataEditor); }
    juce::Array<juce::var> createChildArray() const override;
    int getNumInitialStates() const override;
    juce::Array<juce::var> getInitialState (int index) const override;
    juce::Result sendStatesTo (TargetBase& target) override;

private:
    struct Item;
    juce::OwnedArray<Item> items;
    const juce::Identifier itemType;
};

/** Sends (event type, value) for the wanted band and analyser events of its EQs. No state. */
class SB::EqListener : public SB::ListenerBase
{
public:
    explicit EqListener (const juce::var& metadata);
    ~EqListener() override;

    /** The event types an EQ reports, in the order the error lists them. */
    static const juce::StringArray& getSupportedTypes();

    void addEq (ScriptBroadcaster& b, CurveEq& eq, const juce::StringArray& eventTypes);

    juce::Identifier getItemType() const override { return "EqListener"; }
    juce::Array<juce::var> createChildArray() const override { return {}; }
    juce::Result sendStatesTo (TargetBase&) override { return juce::Result::ok(); }

private:
    struct InternalListener;
    juce::OwnedArray<InternalListener> items;
};

/** Sends (event, sampler id, data) for loaded sample maps, added or removed samples and changed
    sample properties of its samplers. */
class SB::SamplemapListener : public SB::ListenerBase
{
public:
    /** The events a sampler is followed for: map changes, sample counts, property indexes. */
    struct Events
    {
        bool mapChanged = false;
        bool samplesAddedOrRemoved = false;
        juce::Array<int> propertyIndexes;
    };

    explicit SamplemapListener (const juce::var& metadata);
    ~SamplemapListener() override;

    void addSampler (ScriptBroadcaster& b, ModulatorSampler& sampler, const Events& events);

    juce::Identifier getItemType() const override { return "SampleMap"; }
    juce::Array<juce::var> createChildArray() const override;
    int getNumInitialStates() const override;
    juce::Array<juce::var> getInitialState (int index) const override;
    juce::Result sendStatesTo (TargetBase& target) override;

private:
    struct Item;
    juce::ReferenceCountedArray<Item> items;
};
} // namespace norvo::ScriptingObjects
