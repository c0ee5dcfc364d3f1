#pragma once

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"
#include "engine/modules/control/Learnable.h"
#include "engine/modules/synths/MacroControlBroadcaster.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace norvo
{
/** The base of everything that stands for one module attribute (or one custom automation slot)
    and can sit behind a macro: it follows the attribute, knows the macro slot the attribute is
    connected to, sets the attribute with or without undo, and writes into its slot when the
    connection lets it. The on-screen controls derive from it and show the slot in their badge
    through macroIndexChanged(); the macro modulator derives from it without a component.
    Message thread, except where a connection message arrives on the thread that connected.
*/
class MacroControlledObject : public MacroControlBroadcaster::MacroConnectionListener,
                              public Learnable
{
public:
    /** Sets an attribute and takes it back; it does nothing once the module is gone, and never
        fails, so the history keeps its other steps. */
    class UndoableControlEvent : public juce::UndoableAction
    {
    public:
        UndoableControlEvent (Processor* p, int parameterIndex, float newValue, float oldValue);

        /** A step whose new value its maker may still move (the last notch of a wheel run). */
        UndoableControlEvent (Processor* p, int parameterIndex, std::shared_ptr<const float> newValue, float oldValue);

        /** The step's write without the step, where no history records it (an audio thread):
            allocates nothing. */
        static void applyWithoutStep (Processor& p, int parameterIndex, float value);

        bool perform() override { return apply (*newValue); }
        bool undo() override { return apply (oldValue); }
        int getSizeInUnits() override { return 10; }

    private:
        bool apply (float value);

        juce::WeakReference<Processor> processor;
        const int parameterIndex;
        const std::shared_ptr<const float> newValue;
        const float oldValue;
    };

    /** What a modulation-matrix target offers the control's pop-up: the matrix's sources and
        what to do with them. The widget calls the functions that are set; the target makes the
        data and keeps its functions bound to itself by weak reference. Message thread; the value
        function runs where the control's value takes effect, which is never an audio thread. */
    struct ModulationPopupData : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<ModulationPopupData>;

        juce::String targetId;
        juce::StringArray sourceIds;
        std::function<bool (int sourceIndex, bool askConnected)> queryFunction;
        std::function<void (int sourceIndex, bool add)> toggleFunction;
        std::function<void (double value)> valueFunction;
        std::function<void (const juce::String&)> editFunction;
    };

    MacroControlledObject() = default;
    ~MacroControlledObject() override;

    /** Binds the object to the module's attribute (none for -1) and listens to the master
        chain's macro connections. May be called again to rebind. */
    virtual void setup (Processor* p, int attributeIndex, const juce::String& name);

    void macroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) override;

    /** Marks the object as driven by the slot; the same slot again changes nothing. */
    virtual void addToMacroController (int newMacroIndex);
    virtual void removeFromMacroController();

    /** Refreshes the object from its attribute. */
    virtual void updateValue (juce::NotificationType n) = 0;
    virtual RangeMapping::Range getRange() const = 0;
    virtual ValueToTextConverter getValueToTextConverter() const = 0;

    /** Through the controller's undo manager when useUndoManager is set, else straight into the
        attribute; either way the change is announced later on the message thread. */
    void setAttributeWithUndo (float newValue, bool useCustomOldValue = false, float customOldValue = -1.0f);

    /** A wheel notch's change from the old value. A notch that comes within wheelRunGapMs of
        this control's previous one (by the events' own times) joins that notch's undo step while
        the step is still the newest, so a run of notches is one step, as a drag is. */
    void setAttributeFromWheel (float newValue, float oldValue, juce::Time notchTime);

    static constexpr int wheelRunGapMs = 500;

    /** Whether the slot that drives the attribute keeps the control from writing into it: false
        without a module or a slot, the connection's read-only flag, true when the slot has no
        connection for this object. */
    bool isReadOnly() const;

    /** Writes the control's value (0 to 127) into the slot that drives its attribute, when the
        connection is not read-only; returns whether it did. */
    bool writeToMacro (float macroValue);

    /** While the master chain has a slot in learn mode: moves the attribute into that slot alone
        (taken from every other slot) and returns true; otherwise false. */
    bool checkLearnMode();

    /** The bound module, read inside the module gate: for comparing and for showing that one is
        bound; null once it is gone or being deleted. To use it, hold it. */
    Processor* getProcessor() const;

    /** The bound module looked up as a job on it: while the job lives, the module found stays
        whole though a script's builder deletes it on its thread. */
    ModuleJobGate::ScopedJob holdProcessor() const { return ModuleJobGate::ScopedJob (processor); }
    int getParameterIndex() const noexcept { return parameterIndex; }
    int getMacroIndex() const noexcept { return macroIndex; }
    const juce::String& getParameterName() const noexcept { return parameterName; }

    /** The master chain's macro slots, or null. */
    MacroControlBroadcaster* getMacroBroadcaster() const;

    /** What a modulation-matrix target offers this control, handed over by the control's wrapper;
        null when the control is no target. */
    void setModulationPopupData (ModulationPopupData::Ptr data) { modulationPopupData = std::move (data); }
    ModulationPopupData* getModulationPopupData() const noexcept { return modulationPopupData.get(); }

    juce::String customAutomationId;
    bool useUndoManager = true;
    bool enabled = true;

protected:
    /** The badge hook: the slot the object is now driven by, -1 for none. */
    virtual void macroIndexChanged (int) {}

private:
    ModulationPopupData::Ptr modulationPopupData;

    struct AttributeFollower : public Processor::AttributeListener
    {
        AttributeFollower (MacroControlledObject& o, dispatch::RootObject& root) : Processor::AttributeListener (root), owner (o) {}
        void onAttributeChange (Processor* p, juce::uint16 attributeIndex) override;
        MacroControlledObject& owner;
    };

    // The object's own index in the slots: its custom automation slot's, or its attribute's.
    int getOwnIndex() const;

    // The step of the last wheel run, known by its unique name, and the value it redoes to.
    struct WheelRun
    {
        juce::String stepName;
        std::shared_ptr<float> value;
        juce::Time lastNotch;
    } wheelRun;

    std::unique_ptr<AttributeFollower> attributeListener;
    juce::WeakReference<Processor> processor;
    int parameterIndex = -1;
    int macroIndex = -1;
    juce::String parameterName;

    JUCE_DECLARE_NON_COPYABLE (MacroControlledObject)
};
} // namespace norvo
