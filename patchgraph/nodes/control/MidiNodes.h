#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/nodes/control/ControlNodeIds.h"
#include "patchgraph/nodes/control/ControlParameters.h"

namespace patchgraph::control
{
/** Sends its stored value at every note-on, so that a value is applied again at each voice
    start. Only a polyphonic network with its voices enabled can use it. */
class voice_bang : public mothernode,
                   public pimpl::parameter_node_base<parameter::dynamic_base_holder>
{
public:
    static constexpr bool isNormalisedModulation = true;
    static juce::String getDescription() { return "sends out the current value when a voice is started (note-on is received)"; }

    voice_bang() : parameter_node_base (NodeIds::voice_bang) {}

    void prepare (const ProcessSpecs& specs);

    // Audio thread.
    void handleEvent (norvo::NorvoEvent& e);

    void setValue (double v);
    void createParameters (ParameterSpecList& list);

private:
    std::atomic<double> value { 0.0 };
};

/** Follows one MIDI controller (or pitch bend, aftertouch, note-on or note-off velocity, by
    the numbers 128 to 131) and sends its normalised value. Setters run on any thread. */
class midi_cc : public mothernode,
                public pimpl::parameter_node_base<parameter::dynamic_base_holder>
{
public:
    static constexpr bool isNormalisedModulation = true;
    static juce::String getDescription() { return "sends a MIDI cc value"; }

    midi_cc() : parameter_node_base (NodeIds::midi_cc) {}

    // Audio thread.
    void handleEvent (norvo::NorvoEvent& e);

    void setCCNumber (double v);
    // Kept for stored networks; event handling ignores it.
    void setEnableMPE (double v);
    void setDefaultValue (double v);
    void createParameters (ParameterSpecList& list);

    /** "CC 0" to "CC 131", with the named controllers. */
    static juce::StringArray getControllerNames();

    int getControllerNumber() const noexcept { return controllerNumber.load(); }
    bool isMpeEnabled() const noexcept { return mpe.load(); }
    double getDefaultValue() const noexcept { return defaultValue.load(); }

private:
    std::atomic<double> defaultValue { 1.0 };
    std::atomic<bool> mpe { false };
    std::atomic<int> controllerNumber { 1 };
    std::atomic<int> matchedType { (int) norvo::NorvoEvent::Type::Controller };
};

/** The mode object of the midi node: turns note events into a value from 0 to 1 by the text
    of its "Mode" property. The mode is set on the thread that changes the property; events
    come on the audio thread. */
class midi_logic
{
public:
    enum Mode
    {
        Gate,
        Velocity,
        NoteNumber,
        Frequency,
        Random
    };

    static juce::StringArray getModeNames() { return { "Gate", "Velocity", "NoteNumber", "Frequency", "Random" }; }

    void initialise (NodeBase* node);

    /** The value of the event in the current mode; false for an event the mode ignores. */
    bool getValue (const norvo::NorvoEvent& e, double& value) noexcept;

    int getModeIndex() const noexcept { return modeIndex.load(); }

private:
    // Any other text leaves the mode as it was.
    void setMode (const juce::Identifier& id, const juce::var& newValue);

    std::atomic<int> modeIndex { Gate };
    NodePropertyT<juce::String> mode { NetworkKeys::Mode, "Gate" };
    AtomicRandom random;
};

/** Sends the gate, velocity, note number, frequency (Hz / 20000) or a random value of the note
    events that reach it; an unchanged value is not sent again. It must sit where events
    arrive (a MIDI chain, or a polyphonic network) and reports its place when prepared. */
class midi : public pimpl::templated_mode
{
public:
    static constexpr bool isProcessingNorvoEvent = true;
    static constexpr bool isNormalisedModulation = true;
    static juce::String getDescription() { return "Create a modulation signal from MIDI input"; }

    midi();

    void initialise (NodeBase* node);
    void prepare (const ProcessSpecs& specs);

    // Drops a value not yet sent; the value itself stays.
    void reset() noexcept { pending.store (false); }

    // Audio thread.
    void handleEvent (norvo::NorvoEvent& e) noexcept;
    bool handleModulation (double& v) noexcept;

    midi_logic& getModeObject() noexcept { return logic; }

    /** Any thread: the last value computed, for a meter. */
    float getLastValue() const noexcept { return modValue.load(); }

private:
    midi_logic logic;
    juce::WeakReference<NodeBase> parentNode;
    std::atomic<bool> pending { false };
    std::atomic<float> modValue { 0.0f };
};
} // namespace patchgraph::control
