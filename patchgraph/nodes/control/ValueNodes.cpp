/*
 * Turns incoming control values into outgoing ones by converting, selecting, randomising or
 * forwarding them. A parameter callback works out its result and hands it to getParameter().send
 * within the same call. State that must outlast a call sits in atomics: the converter's mode, rate
 * and last input, and the toggle's choice and two candidates. The converter gets its mode through
 * the callback that initialise installs and its rate through prepare, and both feed the stateless
 * convert function.
 */
#include "patchgraph/nodes/control/ValueNodes.h"

#include <cmath>
#include <limits>

namespace patchgraph::conversion_logic
{
// The order must match the Mode enum, because a name's position here becomes the mode index:
// "Ms2Samples" stands at position 3, the value of Ms2Samples. A name added to one list belongs at
// the same place in the other.
const juce::StringArray& dynamic::getModeNames()
{
    static const juce::StringArray names { "Ms2Freq", "Freq2Ms", "Freq2Samples", "Ms2Samples", "Samples2Ms", "Ms2BPM", "Pitch2St",
                                           "St2Pitch", "Pitch2Cent", "Cent2Pitch", "Midi2Freq", "Freq2Norm", "Gain2dB", "db2Gain" };
    return names;
}

double dynamic::convert (int mode, double x, double r) noexcept
{
    switch (mode)
    {
        case Ms2Freq:
            // 10 ms gives 1 / 0.01 = 100 Hz; the zero test avoids a division by zero.
            return x == 0.0 ? 0.0 : 1.0 / (x * 0.001);
        case Freq2Ms:
            return x == 0.0 ? 0.0 : (1.0 / x) * 1000.0;
        case Freq2Samples:
            // Zero, negative and NaN frequencies all fail this comparison and give 0.
            return x > (double) 0.001f ? r / x : 0.0;
        case Ms2Samples:
            return (x * 0.001) * r;
        case Samples2Ms:
            // The rate is 0 until the first prepare, so the guard gives 0 instead of dividing by
            // it.
            return r == 0.0 ? 0.0 : (x / r) * 1000.0;
        case Ms2BPM:
            // 500 ms gives 120. Below 1 ms the result stays at 60000, the value reached at exactly
            // 1 ms, so there is no jump at the limit.
            return x < 1.0 ? 60000.0 : 60.0 / (x * 0.001);
        case Pitch2St:
            // A ratio of 2 gives 12 semitones. Zero gives minus infinity and a negative ratio NaN;
            // converter::setValue holds both back.
            return std::log2 (x) * 12.0;
        case St2Pitch:
            return std::pow (2.0, x / 12.0);
        case Pitch2Cent:
            return std::log2 (x) * 1200.0;
        case Cent2Pitch:
            return std::pow (2.0, x / 1200.0);
        case Midi2Freq:
        {
            // Notes outside the keyboard are followed; a NaN counts as note 0 and a note no int
            // holds as the int's nearest bound.
            const auto note = (double) std::round ((float) (x * 127.0));
            const auto n = std::isnan (note) ? 0.0 : juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), note);
            // An input of 0.5 is 63.5, rounded to note 64, which gives about 329.6 Hz; note 69
            // gives 440.
            return std::pow (2.0, (n - 69.0) / 12.0) * 440.0;
        }
        case Freq2Norm:
            // 20000 Hz maps to 1; higher frequencies go above 1, as nothing is clamped here.
            return x * 0.00005;
        case Gain2dB:
            return x > 0.0 ? juce::jmax (std::log10 (x) * 20.0, -100.0) : -100.0;
        case db2Gain:
            // The -100 dB floor of Gain2dB maps back to exactly 0, so a gain of 0 survives the
            // round trip.
            return x > -100.0 ? std::pow (10.0, x * 0.05) : 0.0;
        default:
            // Reached by -1 too, the index stored for a mode text that is not in the name list.
            return x;
    }
}
} // namespace patchgraph::conversion_logic

namespace patchgraph::control
{
converter::converter()
    : pimpl::templated_mode (NodeIds::converter, ModeNamespaces::conversion_logic),
      pimpl::no_mod_normalisation (NodeIds::converter, { "Value" }),
      pimpl::parameter_node_base<parameter::dynamic_base_holder> (NodeIds::converter)
{
}

void converter::initialise (NodeBase* node)
{
    logic.mode.initialise (node);
    logic.mode.setAdditionalCallback ([this] (const juce::Identifier&, const juce::var& v) {
        logic.modeIndex.store (conversion_logic::dynamic::getModeNames().indexOf (v.toString()));
    });
}

void converter::prepare (const ProcessSpecs& specs)
{
    // The rate must be stored before setValue runs, since the conversion reads it from there. The
    // flag keeps a converter that has had no input from sending a result for the initial 0.
    logic.sampleRate.store (specs.sampleRate);

    if (hasValue.load())
        setValue (lastInput.load());
}

void converter::createParameters (ParameterSpecList& list)
{
    list.add (makeControlParameter<converter, &converter::setValue> (*this, 0, "Value", 0.0, 1.0, 0.0, 0.0));
}

void converter::setValue (double x)
{
    // The input is stored before the flag, so a prepare on another thread that sees the flag finds
    // a real input.
    lastInput.store (x);
    hasValue.store (true);

    if (const auto y = logic.getValue (x); std::isfinite (y))
        getParameter().send (y);
}

//==============================================================================
input_toggle::input_toggle()
    : pimpl::parameter_node_base<parameter::dynamic_base_holder> (NodeIds::input_toggle),
      pimpl::no_mod_normalisation (NodeIds::input_toggle, { "Value1", "Value2" })
{
}

void input_toggle::createParameters (ParameterSpecList& list)
{
    list.add (makeControlParameter<input_toggle, &input_toggle::setInput> (*this, 0, "Input", 0.0, 1.0, 1.0, 0.0));
    list.add (makeControlParameter<input_toggle, &input_toggle::setValue1> (*this, 1, "Value1", 0.0, 1.0, 0.0, 0.0));
    list.add (makeControlParameter<input_toggle, &input_toggle::setValue2> (*this, 2, "Value2", 0.0, 1.0, 0.0, 0.0));
}

void input_toggle::setInput (double x)
{
    const auto first = x < 0.5;
    useValue1.store (first);
    // Switching sends the stored candidate at once: with Value1 at 0.2 and Value2 at 0.8, an Input
    // of 1 sends 0.8 without waiting for a new value.
    getParameter().send (first ? value1.load() : value2.load());
}

void input_toggle::setValue1 (double x)
{
    // Stored even while Value2 is selected, so that setInput can send it later.
    value1.store (x);

    if (useValue1.load())
        getParameter().send (x);
}

void input_toggle::setValue2 (double x)
{
    value2.store (x);

    if (! useValue1.load())
        getParameter().send (x);
}

//==============================================================================
random::random() : pimpl::parameter_node_base<parameter::dynamic_base_holder> (NodeIds::random) {}

void random::createParameters (ParameterSpecList& list)
{
    list.add (makeControlParameter<random, &random::setValue> (*this, 0, "Value", 0.0, 1.0, 0.0, 0.0));
}

// The argument only triggers the draw, so setting the same value again still sends a new number.
void random::setValue (double)
{
    getParameter().send (generator.nextDouble());
}

//==============================================================================
template <>
juce::String unscaler::getDescription()
{
    return "forwards the raw parameter value";
}

// The primary template declares getDescription without a body, so each alias needs a
// specialisation of its own.
template <>
juce::String normaliser::getDescription()
{
    return "normalises the input value";
}

template <>
juce::String locked_mod::getDescription()
{
    return "Adds a scaled modulation dragger to its immediate locked node container parent";
}

template <>
juce::String locked_mod_unscaled::getDescription()
{
    return "Adds a unscaled modulation dragger to its immediate locked node container parent";
}
} // namespace patchgraph::control
