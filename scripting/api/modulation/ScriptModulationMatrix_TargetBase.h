#pragma once

#include "engine/core/updates/PooledUIUpdater.h"
#include "engine/modules/control/MacroControlledObject.h"
#include "scripting/api/LinkedModule.h"
#include "scripting/api/modulation/MatrixTargetComponent.h"
#include "scripting/api/modulation/ScriptModulationMatrix.h"

#include <atomic>

namespace norvo::ScriptingObjects
{
/** What every target of a modulation matrix shares: its id, the module it modulates, the
    interface component that edits it with that component's range, the pooled timer that shows
    the modulation on the component, and the pop-up data that offers the matrix's sources there.

    A target without module, component or parameter stays in the matrix but writes nothing and
    hands out no pop-up data. init() runs on the thread that runs onInit, the timer and the
    pop-up functions on the message thread.
*/
class ScriptModulationMatrix::TargetDataBase : public PooledUIUpdater::SimpleTimer
{
public:
    explicit TargetDataBase (ScriptModulationMatrix& matrix);
    ~TargetDataBase() override;

    void timerCallback() override;

    /** The display value on the component's normalised scale. */
    virtual float getModValue() const = 0;

    /** Reads "ID", "Target" and "Component" and takes over the component's range; the kinds
        read their own keys after it. */
    virtual void init (const juce::var& description);

    /** The matrix's sources with query and toggle functions bound to this target. */
    virtual MacroControlledObject::ModulationPopupData::Ptr getModulationData();

    virtual bool canConnect (const juce::String& sourceId) const = 0;
    virtual bool connect (const juce::String& sourceId, bool add) = 0;
    virtual bool updateIntensity (const juce::String& sourceId, float value) = 0;
    virtual juce::var getIntensitySliderData (juce::String sourceId) const = 0;
    virtual juce::var getValueModeData (const juce::String& sourceId) const = 0;
    virtual bool updateValueMode (const juce::String& sourceId, ValueMode mode) = 0;
    virtual void clear() = 0;
    virtual bool queryFunction (int sourceIndex, bool askConnected) const = 0;
    virtual bool checkActiveConnections (const juce::String& sourceId) = 0;
    virtual void updateConnectionData (const juce::var& data) = 0;
    virtual juce::var getConnectionData() const = 0;

    const juce::String& getTargetId() const noexcept { return targetId; }
    const juce::String& getComponentId() const noexcept { return componentId; }
    const juce::var& getComponent() const noexcept { return component; }

    /** The target module for one read, whole while the result lives (see LinkedModule). */
    LinkedModule::Use holdTarget() const { return LinkedModule::Use (targetModule, onAudioThread()); }
    const juce::NormalisableRange<double>& getRange() const noexcept { return range; }

    /** x on the range's 0..1 scale: the skew, else the step (when useInterval), else linear;
        not clamped. 0 for an empty or broken range and for values that are no numbers. */
    double normalise (double x, bool useInterval = true) const noexcept;

    /** The intensity of connection data: "Intensity", or its "Value" when it is an object, as a
        float; zero, subnormal, infinite and NaN values give 0. */
    static float readIntensity (const juce::var& data);

protected:
    MatrixTargetComponent* getTargetComponent() const noexcept { return targetComponent; }

    /** Asks the component to repaint, when there is one. Not for the audio thread. */
    void repaintComponent();

    /** Replaces the component's pop-up data with this target's, when there is a component; the
        target takes it back when it goes, unless another target replaced it. */
    void handPopupDataToComponent();

    ScriptModulationMatrix* getMatrix() const noexcept { return parent.get(); }

    /** True on the matrix's audio or export thread, where reads of modules take no job. */
    bool onAudioThread() const;

    LinkedModule targetModule;
    int index = -1;
    juce::String targetId;
    juce::WeakReference<ScriptModulationMatrix> parent;
    juce::String componentId;
    juce::var component;
    // The interface of the object in component, looked up once: the audio thread asks for it.
    MatrixTargetComponent* targetComponent = nullptr;
    MacroControlledObject::ModulationPopupData::Ptr handedData;
    float lastValue = 0.0f;
    std::atomic<float> componentValue { 0.0f };
    juce::NormalisableRange<double> range;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TargetDataBase)
};
} // namespace norvo::ScriptingObjects
