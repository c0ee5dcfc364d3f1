#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/nodes/control/ControlNodeIds.h"
#include "patchgraph/nodes/control/ControlParameters.h"

#include <atomic>

namespace patchgraph::conversion_logic
{
/** The conversions of the converter, picked by the text of its "Mode" property. The mode and
    the sample rate are written by the threads that change the property and prepare; any
    thread converts. */
struct dynamic
{
    enum Mode
    {
        Ms2Freq = 0,
        Freq2Ms,
        Freq2Samples,
        Ms2Samples,
        Samples2Ms,
        Ms2BPM,
        Pitch2St,
        St2Pitch,
        Pitch2Cent,
        Cent2Pitch,
        Midi2Freq,
        Freq2Norm,
        Gain2dB,
        db2Gain,
        numModes
    };

    static const juce::StringArray& getModeNames();

    /** x converted by the mode at the sample rate; x itself for an unknown mode. A note of
        Midi2Freq is limited to 0 to 127 (NaN is note 0), so its result is always finite. */
    static double convert (int mode, double x, double sampleRate) noexcept;

    double getValue (double x) const noexcept { return convert (modeIndex.load(), x, sampleRate.load()); }

    NodePropertyT<juce::String> mode { NetworkKeys::Mode, "Ms2Freq" };
    std::atomic<int> modeIndex { Ms2Freq };
    std::atomic<double> sampleRate { 0.0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (dynamic)
};
} // namespace patchgraph::conversion_logic

namespace patchgraph::control
{
/** "converter": sends its input converted from one unit into another, both unnormalised. A
    result that is not finite (the pitch of 0 or of a negative factor) is not sent; a prepare
    sends the last input again at the new rate. */
class converter : public mothernode,
                  public pimpl::templated_mode,
                  public pimpl::no_mod_normalisation,
                  public pimpl::parameter_node_base<parameter::dynamic_base_holder>
{
public:
    static constexpr bool isNormalisedModulation = false;
    static juce::String getDescription() { return "converts a control value"; }

    converter();

    void initialise (NodeBase* node);
    void prepare (const ProcessSpecs& specs);
    void createParameters (ParameterSpecList& list);

    void setValue (double x);

    conversion_logic::dynamic& getLogic() noexcept { return logic; }

private:
    conversion_logic::dynamic logic;
    std::atomic<bool> hasValue { false };
    std::atomic<double> lastInput { 0.0 };
};

/** "input_toggle": forwards "Value1" while "Input" is below 0.5, else "Value2" (NaN selects
    "Value2"); the inactive candidate is only stored. Values pass unnormalised. */
class input_toggle : public mothernode,
                     public pimpl::parameter_node_base<parameter::dynamic_base_holder>,
                     public pimpl::no_mod_normalisation
{
public:
    static constexpr bool isNormalisedModulation = false;
    static juce::String getDescription() { return "Switch between two input values as modulation signal"; }

    input_toggle();

    void createParameters (ParameterSpecList& list);

    void setInput (double x);
    void setValue1 (double x);
    void setValue2 (double x);

    bool isUsingValue1() const noexcept { return useValue1.load(); }

private:
    std::atomic<bool> useValue1 { false };
    std::atomic<double> value1 { 0.0 }, value2 { 0.0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (input_toggle)
};

/** "random": every value set on "Value" sends a new random value in [0, 1). Threads that set
    it at once each draw their own value. */
class random : public mothernode,
               public pimpl::parameter_node_base<parameter::dynamic_base_holder>
{
public:
    static constexpr bool isNormalisedModulation = true;
    static juce::String getDescription() { return "creates a random value"; }

    random();

    void createParameters (ParameterSpecList& list);
    void setValue (double);

private:
    AtomicRandom generator;
};

/** The nodes that send "Value" on as it is; the type says whether their input arrives
    unnormalised and whether their output counts as normalised. The locked forms also serve as
    the drag handle of a locked container around them. */
template <const juce::Identifier& Id, bool unnormalisedInput, bool normalisedOutput>
class forwarder : public mothernode,
                  public pimpl::parameter_node_base<parameter::dynamic_base_holder>
{
public:
    static constexpr bool isNormalisedModulation = normalisedOutput;
    static juce::String getDescription();

    forwarder() : pimpl::parameter_node_base<parameter::dynamic_base_holder> (Id)
    {
        if constexpr (unnormalisedInput)
            pimpl::registerUnnormalisedModulation (Id, { "Value" });
    }

    void createParameters (ParameterSpecList& list)
    {
        list.add (makeControlParameter<forwarder, &forwarder::setValue> (*this, 0, "Value", 0.0, 1.0, 0.0, 0.0));
    }

    void setValue (double x) { getParameter().send (x); }
};

using unscaler = forwarder<NodeIds::unscaler, true, false>;
using normaliser = forwarder<NodeIds::normaliser, false, true>;
using locked_mod = forwarder<NodeIds::locked_mod, false, true>;
using locked_mod_unscaled = forwarder<NodeIds::locked_mod_unscaled, true, false>;

template <>
juce::String unscaler::getDescription();
template <>
juce::String normaliser::getDescription();
template <>
juce::String locked_mod::getDescription();
template <>
juce::String locked_mod_unscaled::getDescription();
} // namespace patchgraph::control
