#pragma once

#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "scripting/api/modulation/ScriptModulationMatrix_TargetBase.h"

#include <limits>
#include <memory>

namespace norvo::ScriptingObjects
{
/** One connection of a parameter target: a cable target on the global cable of one source. It
    keeps the source's last value and the connection's intensity, inversion and value mode, all
    of which the audio thread reads while the scripting thread may change them. */
class ScriptModulationMatrix::ParameterTargetCable : public patchgraph::routing::GlobalRoutingManager::CableTargetBase,
                                                     public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterTargetCable>;

    ParameterTargetCable (ParameterTargetData& target, const juce::String& source);

    /** Detaches from the cable it was attached to, which waits until the cable sends no more. */
    ~ParameterTargetCable() override;

    /** The attached cable sends its current value at once, on this thread. */
    void attachTo (GlobalCableSlot* cable);

    /** Audio thread (and the attaching thread): a new value runs the target's update. */
    void sendValue (double v) override;

    juce::String getDisplayId() const override { return "Modulation Matrix Parameter Target"; }

    bool isAttachedTo (const GlobalCableSlot* c) const noexcept { return c != nullptr && cable.get() == c; }

    /** The connection's own mode, or the target's for Default and Undefined. */
    int getEffectiveMode (int targetMode) const noexcept;

    const juce::String sourceId;
    std::atomic<double> value { 1.0 };
    std::atomic<double> intensity { 1.0 };
    std::atomic<bool> inverted { false };
    std::atomic<int> valueMode { Default };

private:
    juce::WeakReference<ParameterTargetData> parent;
    GlobalCableSlot::Ptr cable;
};

/** A target that moves one attribute of a module around the value of its component: each
    connection's source value, scaled by the connection's intensity and combined by its mode, is
    added to the component's normalised value, and the result is written back into the attribute
    through the component's range.

    The connection list is published as an immutable copy that the audio thread walks without
    lock or allocation; connect() and clear() build a new copy, swap it in and free the old one
    once no update reads it. A target without module or valid parameter writes nothing.
*/
class ScriptModulationMatrix::ParameterTargetData : public TargetDataBase
{
public:
    explicit ParameterTargetData (ScriptModulationMatrix& matrix);
    ~ParameterTargetData() override;

    void init (const juce::var& description) override;
    float getModValue() const override;
    MacroControlledObject::ModulationPopupData::Ptr getModulationData() override;

    bool canConnect (const juce::String& sourceId) const override;
    bool connect (const juce::String& sourceId, bool add) override;
    bool updateIntensity (const juce::String& sourceId, float value) override;
    juce::var getIntensitySliderData (juce::String sourceId) const override;
    juce::var getValueModeData (const juce::String& sourceId) const override;
    bool updateValueMode (const juce::String& sourceId, ValueMode mode) override;
    void clear() override;
    bool queryFunction (int sourceIndex, bool askConnected) const override;
    bool checkActiveConnections (const juce::String& sourceId) override;
    void updateConnectionData (const juce::var& data) override;
    juce::var getConnectionData() const override;

    /** Combines the connections with the component value and writes the attribute when the
        result changed. Any thread, the audio thread too: no allocation, no lock; only callers off
        the audio thread ask for the component's repaint (the timer shows the rest). */
    void applyModulation (bool repaint);

    /** The component's value (on its own scale), as the pop-up's value function sets it. */
    void setComponentValue (double v);

private:
    struct ConnectionList
    {
        juce::Array<ParameterTargetCable*> cables;
    };

    /** The first connection on the cable of the source, or null. Writer side. */
    ParameterTargetCable* findConnection (const juce::String& sourceId) const;

    /** Swaps in a copy of the connections and frees the old copy once no reader holds it. */
    void publish();
    bool hasValidParameter (const Processor* p) const;

    /** A module with the parameter and a component to take the base value from. */
    bool canWrite() const;

    int mode = Scale;
    juce::Array<juce::var> connections;
    // Nothing written yet: the first result is always written, whatever the attribute holds.
    std::atomic<float> lastOutput { std::numeric_limits<float>::quiet_NaN() };

    juce::CriticalSection writeLock;
    std::unique_ptr<ConnectionList> ownedList;
    std::atomic<ConnectionList*> publishedList { nullptr };
    mutable std::atomic<int> activeReaders { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterTargetData)
};
} // namespace norvo::ScriptingObjects
