#pragma once

#include "scripting/api/modulation/ScriptModulationMatrix_TargetBase.h"

namespace norvo
{
class GlobalModulator;
class Modulator;
} // namespace norvo

namespace norvo::ScriptingObjects
{
/** A target that modulates one modulation chain of a module (a sound generator's gain or pitch
    chain, a filter's frequency chain) through slots: global modulators of each kind that the
    target finds or adds in the chain by id. A connection is a slot connected to a source; the
    module tree holds it, with the slot's intensity, bipolar flag and inversion.

    On a filter's frequency chain every slot is a pair with an Add modulator in the bipolar
    frequency chain, and the connection's value mode picks which of the two is active.

    All operations run on the thread that calls the matrix; the pop-up's value function on the
    thread the component's value arrives on.
*/
class ScriptModulationMatrix::ModulatorTargetData : public TargetDataBase
{
public:
    explicit ModulatorTargetData (ScriptModulationMatrix& matrix);
    ~ModulatorTargetData() override;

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

    /** The chain's modulation mode; 4 on a filter's frequency chain; 5 without a chain. */
    int getMode() const noexcept { return mode; }

    static constexpr int filterMode = 4;
    static constexpr int noChainMode = 5;

private:
    enum Kind
    {
        VoiceStartKind = 0,
        TimeVariantKind,
        EnvelopeKind,
        numKinds
    };

    // The slot modulators, each held while it is read: a builder may delete one on its own.
    struct Slot
    {
        LinkedModule modulator;
        LinkedModule addModulator;
        int valueMode = Scale;
    };

    using SlotFunction = std::function<bool (GlobalModulator& slot, bool isAddModulator)>;

    /** Visits the live slots of the source's kind (every kind without a source), in mode 4 the
        active member of each pair, each held while f runs; stops at the first call that answers
        true. */
    bool forEach (const Modulator* source, const SlotFunction& f) const;

    /** The matrix's source of the id, held while the result lives. */
    LinkedModule::Use findSource (const juce::String& sourceId) const;

    /** The target's chain at the index, read from the held target. */
    Processor* getChain (Processor& heldTarget) const;
    juce::String getConnectionString (const juce::String& sourceId) const;
    float getUIIntensity (const GlobalModulator& g, bool isAddModulator) const;

    /** Links the slot modulator of the id under the held target module, or a new one of the
        type in the target's chain of that index, given that id. */
    void linkOrCreate (LinkedModule& slot, Processor& target, int chainIndex, const juce::Identifier& type, const juce::String& id) const;

    static Modulator* getSourceOf (const GlobalModulator& g);
    static juce::String getModeNameOf (const GlobalModulator& g);

    LinkedModule uiModulator;
    int mode = noChainMode;
    std::array<juce::OwnedArray<Slot>, numKinds> slots;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulatorTargetData)
};
} // namespace norvo::ScriptingObjects
