#pragma once

#include "engine/core/controller/CustomAutomationCableConnection.h"
#include "engine/core/controller/CustomAutomationModel.h"
#include "engine/core/dispatch/library/CustomAutomationSourceManager.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/threading/PublishedList.h"

#include <atomic>
#include <functional>

namespace norvo
{
/** A custom automation slot: a named value with a range between what sets it (interface, host,
    MIDI learn, macros, scripts) and what it drives (module attributes, other slots, cables). */
class CustomAutomationData : public juce::ReferenceCountedObject,
                             public dispatch::SourceOwner,
                             public CustomAutomationCableOwner
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<CustomAutomationData>;
    /** A target of the slot. */
    class ConnectionBase : public CustomAutomationConnectionBase
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ConnectionBase>;

        virtual bool hasTarget() const = 0;
        virtual void forwardValue (dispatch::DispatchType n, float v) = 0;
        virtual juce::String getDescription() const = 0;
        virtual float readTargetValue() const = 0;
    };

    using ConnectionFilter = std::function<bool (const ConnectionBase&)>;

    /** Sets a module attribute. */
    class ProcessorConnection : public ConnectionBase
    {
    public:
        ProcessorConnection (Processor* p, int attributeIndex) : processor (p), attribute (attributeIndex) {}

        bool hasTarget() const override { return processor.get() != nullptr && attribute != -1; }
        void forwardValue (dispatch::DispatchType n, float v) override;
        juce::String getDescription() const override;
        float readTargetValue() const override;

    private:
        juce::WeakReference<Processor> processor;
        const int attribute;
    };

    /** Passes the value on to another slot, which clamps and snaps it into its own range. */
    class MetaConnection : public ConnectionBase
    {
    public:
        explicit MetaConnection (CustomAutomationData::Ptr other) : target (std::move (other)) {}

        bool hasTarget() const override { return target != nullptr; }
        void forwardValue (dispatch::DispatchType n, float v) override;
        juce::String getDescription() const override;
        float readTargetValue() const override;

    private:
        const CustomAutomationData::Ptr target;
    };

    /** Drives a global cable and takes the cable's values (see addCableConnection). */
    class CableConnection : public ConnectionBase
    {
    public:
        explicit CableConnection (CustomAutomationCableConnection::Ptr c) : cable (std::move (c)) {}

        bool hasTarget() const override { return cable->getCable() != nullptr; }
        void forwardValue (dispatch::DispatchType, float v) override { cable->forwardValue (v); }
        juce::String getDescription() const override { return cable->getDescription(); }
        float readTargetValue() const override { return cable->readCableValue(); }

    private:
        const CustomAutomationCableConnection::Ptr cable;
    };

    CustomAutomationData (dispatch::library::CustomAutomationSourceManager& manager, int index,
                          const juce::String& id, juce::NormalisableRange<float> range);
    ~CustomAutomationData() override;

    /** While the slot is built: the connections keep this order. */
    void addConnection (ConnectionBase::Ptr c);

    /** A cable whose values set this slot from then on, and which this slot's values drive. */
    void addCableConnection (CustomAutomationCableConnection::Ptr c);

    /** Takes the value of the last processor connection, if there is one. */
    void initialiseFromConnections();

    /** Clamps and snaps the value, passes it to the accepted connections unless n is
        dontSendNotification, and sends it to the listeners with n. Any thread, the audio thread
        included: no lock, no allocation. */
    void setValue (float v, dispatch::DispatchType n, const ConnectionFilter& filter = {});

    /** The host's own value, or one the host must not hear (a learned controller's), set and
        passed on as setValue does; until the next change isLastValueKeptFromHost() says so, for
        the slot's host parameter that must not send it. Any thread, the audio thread included. */
    void setValueKeptFromHost (float v, dispatch::DispatchType n);
    bool isLastValueKeptFromHost() const noexcept { return lastValueKeptFromHost.load(); }

    /** Takes the current value of one connection's target (clamped into the list) as the last
        value without calling any connection, and tells the listeners asynchronously. */
    void updateFromConnectionValue (int connectionIndex);

    void setValueFromCable (float value) override;

    /** Listeners hear every value the slot takes, on the thread that set it. Not on an audio
        thread. */
    void addValueListener (CustomAutomationModel::ValueListener* l) { valueListeners.add (l); }
    void removeValueListener (CustomAutomationModel::ValueListener* l) { valueListeners.remove (l); }

    float getLastValue() const noexcept { return lastValue.load(); }
    int getIndex() const noexcept { return index; }
    const juce::String& getId() const noexcept { return id; }
    const juce::NormalisableRange<float>& getRange() const noexcept { return range; }

    /** The value at a proportion (0 to 1) of the range, and the proportion of a value. Worked in
        double: a range wider than a float holds still maps its ends. Any thread. */
    float valueAt (float proportion) const noexcept;
    float proportionOf (float value) const noexcept;
    int getNumConnections() const noexcept { return connections.size(); }
    ConnectionBase* getConnection (int i) const noexcept { return connections[i].get(); }
    dispatch::SingleValueSource<float>& getValueSource() noexcept { return source; }

    bool allowMidiAutomation = true;
    bool allowHostAutomation = true;

private:
    float clampAndSnap (float v) const noexcept;
    void apply (float v, dispatch::DispatchType n, const ConnectionFilter& filter, bool keptFromHost);
    void storeAndPublish (float v);

    const int index;
    const juce::String id;
    const juce::NormalisableRange<float> range;
    std::atomic<float> lastValue { 0.0f };
    std::atomic<bool> lastValueKeptFromHost { false };
    dispatch::SingleValueSource<float> source;
    juce::ReferenceCountedArray<ConnectionBase> connections;
    PublishedList<CustomAutomationModel::ValueListener> valueListeners;

    JUCE_DECLARE_NON_COPYABLE (CustomAutomationData)
};
} // namespace norvo
