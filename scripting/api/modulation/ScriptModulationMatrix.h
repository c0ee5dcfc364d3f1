#pragma once

#include "engine/core/controller/CustomStateManager.h"
#include "engine/core/controller/GlobalRoutingSlots.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "norvoscript/SharedCallbackSlot.h"
#include "scripting/api/LinkedModule.h"

#include <array>

namespace norvo
{
class GlobalModulatorContainer;
class MainController;
class Modulator;
} // namespace norvo

namespace norvo::ScriptingObjects
{
/** "ScriptModulationMatrix": routes the modulators of one global modulator container (the
    sources, each published on the global cable of its id) to the targets a script declares:
    module parameters driven through cables and modulation chains filled with global modulators.
    It tells the script of every change of a connection, stores the connections in user presets
    and as Base64 text, and can put each change on the main undo manager.

    The methods run on the thread that runs the script or, for the pop-up functions, the message
    thread; the matrix takes no lock of its own. Source values reach parameter targets on the
    audio thread through the cables.
*/
class ScriptModulationMatrix : public ConstScriptingObject,
                               public UserPresetStateManager
{
public:
    enum ConnectionEvent
    {
        AddConnection = 0,
        DeleteConnection,
        UpdateConnection,
        IntensityChange,
        ValueModeChange,
        RebuildConnections
    };

    /** How a connection combines with its target. */
    enum ValueMode
    {
        Default = 0,
        Scale,
        Unipolar,
        Bipolar,
        Undefined
    };

    /** The first four names compared exactly; anything else is Undefined. */
    static ValueMode getValueModeFromString (const juce::String& name);

    /** The names of 0 to 4; empty for other values. */
    static juce::String getValueModeName (int mode);

    /** "Add" to "Rebuild"; empty for other values. */
    static juce::String getConnectionEventName (int event);

    class TargetDataBase;
    class ParameterTargetData;
    class ParameterTargetCable;
    class ModulatorTargetData;

    /** The sources are the modulators of the container's gain chain when it is one; otherwise
        the matrix has none. */
    ScriptModulationMatrix (Processor* owner, const juce::String& containerId);
    ~ScriptModulationMatrix() override;

    juce::Identifier getObjectName() const override { return "ScriptModulationMatrix"; }

    //==============================================================================
    void addModulatorTarget (const juce::var& description);
    void addParameterTarget (const juce::var& description);
    void setNumModulationSlots (const juce::var& counts);

    /** The undoable connect: through the undo manager when one is set. */
    bool connect (const juce::String& sourceId, const juce::String& targetId, bool add);

    /** The display value of the first target of the component (or component id); 1 for none. */
    double getModValue (const juce::var& componentOrId) const;

    /** Every connection of the targets of the component id, all of them for the empty id. */
    juce::var getConnectionData (const juce::String& componentId) const;

    /** A text that holds no state keeps the connections and is reported. */
    void fromBase64 (const juce::String& text);
    juce::String toBase64() const;

    void setConnectionCallback (const juce::var& f);
    void setEditCallback (const juce::var& f);

    /** An object or an array of connection objects; one undo step for all. */
    void updateConnectionData (const juce::var& data);

    /** The ids of the sources whose modulators still exist, in chain order. */
    juce::var getSourceList() const;
    juce::var getTargetList() const;
    juce::var getIntensitySliderData (const juce::String& sourceId, const juce::String& targetId) const;
    bool updateIntensity (const juce::String& sourceId, const juce::String& targetId, double value);
    juce::var getValueModeData (const juce::String& sourceId, const juce::String& targetId) const;
    bool updateValueMode (const juce::String& sourceId, const juce::String& targetId, const juce::String& modeName);
    juce::String getTargetId (const juce::String& componentId) const;
    juce::String getComponentId (const juce::String& targetId) const;
    bool canConnect (const juce::String& sourceId, const juce::String& targetId) const;
    void clearAllConnections() { resetUserPresetState(); }
    void setUseUndoManager (bool shouldUse);

    //==============================================================================
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    juce::Identifier getUserPresetStateId() const override;
    void resetUserPresetState() override;

    //==============================================================================
    // What the targets use.

    /** Queued for the connection callback, each event delivered; nothing while restoring. */
    void sendConnectionChange (const juce::String& sourceId, const juce::String& targetId, ConnectionEvent e);

    int getNumSources() const noexcept { return sources.size(); }

    /** Sources whose modulator has gone have the empty id, and no lookup finds them. */
    juce::String getSourceId (int index) const;
    int getSourceIndex (const juce::String& sourceId) const;

    /** The modulator of the source, held while the result lives: null when it is gone, going
        or no source has the index. */
    LinkedModule::Use holdSource (int index) const;
    GlobalCableSlot* getSourceCable (int index) const;

    juce::String getContainerId() const;

    /** True on the instance's audio or export thread, where the matrix's reads of modules take
        no job. */
    bool isOnAudioThread() const;

    /** The default slot counts of modulator targets by kind (voice-start, time-variant, envelope). */
    int getNumSlots (int kind) const { return juce::isPositiveAndBelow (kind, 3) ? numSlots[(size_t) kind] : 0; }

    bool hasEditCallback() const { return editCallback.getCallable() != nullptr; }
    void callEditCallback (const juce::String& text);

    /** The component of that id in the owning script's interface; void without one. */
    juce::var findComponent (const juce::String& componentId) const;

    MainController* getMainController() const;

private:
    struct SourceData;
    class MatrixUndoAction;

    enum class UndoType
    {
        Clear = 0,
        Add,
        Remove,
        Intensity,
        ValueMode,
        ConnectionData
    };

    void addTarget (std::unique_ptr<TargetDataBase> target, const juce::var& description);
    bool perform (UndoType type, const juce::var& oldValue, const juce::var& newValue, const juce::String& sourceId,
                  const juce::String& targetId);

    bool connectDirect (const juce::String& sourceId, const juce::String& targetId, bool add);
    bool setIntensityDirect (const juce::String& sourceId, const juce::String& targetId, float value);
    bool setValueModeDirect (const juce::String& sourceId, const juce::String& targetId, const juce::String& modeName);
    void clearDirect();
    void applyConnectionData (const juce::var& list);
    void restoreFromBase64 (const juce::String& text);

    void refreshConnectionState();

    /** Calls f on the targets of the id in order until it answers true; answers whether it did. */
    template <typename F>
    bool forEachTarget (const juce::String& targetId, F&& f) const;

    TargetDataBase* getFirstTarget (const juce::String& targetId) const;

    juce::UndoManager* undoManager = nullptr;
    bool restoring = false;

    LambdaBroadcaster<juce::String, juce::String, ConnectionEvent> connectionBroadcaster;
    // Set on the script's thread, called from the message thread (the connection messages, the
    // popup's edit).
    SharedCallbackSlot connectionCallback;
    SharedCallbackSlot editCallback;

    juce::OwnedArray<TargetDataBase> targets;
    juce::OwnedArray<SourceData> sources;
    std::array<int, 3> numSlots {};
    LinkedModule container;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptModulationMatrix)
};
} // namespace norvo::ScriptingObjects
