#pragma once

#include "patchgraph/nodes/control/ControlNodeIds.h"
#include "patchgraph/nodes/control/MultiParameter.h"

#include <vector>

// The policies of the multi-input combiner nodes: one record per voice slot, an input write, the
// query that yields a due value and, for two of them, a time hook or a reset. Every field is a
// RecordField, so a setter thread and the audio thread never see a torn value; the query clears
// the due mark before it reads the fields, so a write that lands meanwhile is sent next time.
namespace patchgraph::control::multilogic
{
/** Passes the last "Value" on once no new one has come for "DelayTimeSamples" processed samples. */
struct delay_cable
{
    static const juce::Identifier& getId() { return CombinerIds::delay_cable; }
    static juce::String getDescription() { return "Delays the message by a given amount"; }
    static constexpr bool isNormalised = false;
    static constexpr int numInputs = 2;
    static std::vector<CombinerInput> getInputs();
    static void registerUnnormalisedInputs();

    void write (int index, double v) noexcept;
    void advance (int numSamples) noexcept;
    bool getChangedValue (double& v) noexcept;

    RecordField<double> value, delaySamples, elapsed;
    RecordField<bool> counting, due;
};

/** Passes a value on only when it differs from the one before (NaN always differs). */
struct change
{
    static const juce::Identifier& getId() { return CombinerIds::change; }
    static juce::String getDescription() { return "Filters out repetitions of the same value"; }
    static constexpr bool isNormalised = false;
    static constexpr int numInputs = 1;
    static std::vector<CombinerInput> getInputs();
    static void registerUnnormalisedInputs();

    void write (int index, double v) noexcept;
    bool getChangedValue (double& v) noexcept;

    RecordField<double> value;
    RecordField<bool> changed;
};

/** Sends the stored "Value" whenever "Bang" is written above 0.5. */
struct bang
{
    static const juce::Identifier& getId() { return CombinerIds::bang; }
    static juce::String getDescription() { return "send the value when the bang input changes"; }
    static constexpr bool isNormalised = false;
    static constexpr int numInputs = 2;
    static std::vector<CombinerInput> getInputs();
    static void registerUnnormalisedInputs();

    void write (int index, double v) noexcept;
    bool getChangedValue (double& v) noexcept;

    RecordField<double> value;
    RecordField<bool> bangPending;
};

/** AND, OR or XOR of two binary inputs that remember whether they were ever written. */
struct logic_op
{
    enum State
    {
        Unset = 0,
        False,
        True
    };

    enum Operator
    {
        And = 0,
        Or,
        Xor
    };

    static const juce::Identifier& getId() { return CombinerIds::logic_op; }
    static juce::String getDescription() { return "Combines the (binary) input signals using a logic operator"; }
    static constexpr bool isNormalised = true;
    static constexpr int numInputs = 3;
    static std::vector<CombinerInput> getInputs();

    void write (int index, double v) noexcept;
    bool getChangedValue (double& v) noexcept;
    void reset() noexcept;

    /** 1 or 0 for the inputs and operator as they stand; an unset input is not true. */
    double getResult() const noexcept;

    RecordField<int> left { Unset }, right { Unset }, op { And };
    RecordField<bool> changed;
};

/** Maps a 0..1 "Value" into Minimum..Maximum with skew, step and polarity. */
struct minmax
{
    static const juce::Identifier& getId() { return CombinerIds::minmax; }
    static juce::String getDescription() { return "Scales the input value to a modifyable range"; }
    static constexpr bool isNormalised = false;
    static constexpr int numInputs = 6;
    static std::vector<CombinerInput> getInputs();
    static void registerUnnormalisedInputs();

    void write (int index, double v) noexcept;
    bool getChangedValue (double& v) noexcept;

    /** The output for the record's fields as they stand. */
    double getMappedValue() const noexcept;

    RecordField<double> value, start { 0.0 }, end { 1.0 }, interval { 0.0 }, skew { 1.0 };
    RecordField<bool> inverted, identity, changed;
};

/** value × multiply + add, the record of both scale-and-offset nodes. */
struct pma_base
{
    static constexpr int numInputs = 3;

    void write (int index, double v) noexcept;

    RecordField<double> value { 0.0 }, multiply { 1.0 }, add { 0.0 };
    RecordField<bool> changed;
};

/** The scale-and-offset node whose output is limited to 0..1 and normalised. */
struct pma : public pma_base
{
    static const juce::Identifier& getId() { return CombinerIds::pma; }
    static juce::String getDescription() { return "Scales and offsets a modulation signal"; }
    static constexpr bool isNormalised = true;
    static std::vector<CombinerInput> getInputs();

    static double combine (double value, double multiply, double add) noexcept;
    bool getChangedValue (double& v) noexcept;
};

/** The scale-and-offset node in its targets' own units: nothing limited, "Value" and "Add"
    unnormalised. */
struct pma_unscaled : public pma_base
{
    static const juce::Identifier& getId() { return CombinerIds::pma_unscaled; }
    static juce::String getDescription() { return "multiplies and adds an offset to an unscaled modulation signal"; }
    static constexpr bool isNormalised = false;
    static std::vector<CombinerInput> getInputs();
    static void registerUnnormalisedInputs();

    static double combine (double value, double multiply, double add) noexcept { return value * multiply + add; }
    bool getChangedValue (double& v) noexcept;
};

/** (1 − intensity) + intensity × value, the gain modulators' intensity. */
struct intensity
{
    static const juce::Identifier& getId() { return CombinerIds::intensity; }
    static const juce::Identifier& getTraitKey() { return CombinerIds::intensityTraitKey; }
    static juce::String getDescription() { return "applies the NORVO modulation intensity to the value"; }
    static constexpr bool isNormalised = true;
    static constexpr int numInputs = 2;
    static std::vector<CombinerInput> getInputs();

    void write (int index, double v) noexcept;
    bool getChangedValue (double& v) noexcept;

    RecordField<double> intensityValue { 1.0 }, value { 1.0 };
    RecordField<bool> changed;
};

/** The linear blend of "Value1" and "Value2" at "Alpha", not clamped. */
struct blend
{
    static const juce::Identifier& getId() { return CombinerIds::blend; }
    static juce::String getDescription() { return "Blends the two input values based on the Alpha parameter."; }
    static constexpr bool isNormalised = false;
    static constexpr int numInputs = 3;
    static std::vector<CombinerInput> getInputs();

    void write (int index, double v) noexcept;
    bool getChangedValue (double& v) noexcept;

    RecordField<double> alpha, value1, value2;
    RecordField<bool> changed;
};

/** A modulation value around 0.5: the distance of "Value" from 0.5, bent by "Gamma", times
    "Scale". */
struct bipolar
{
    static const juce::Identifier& getId() { return CombinerIds::bipolar; }
    static juce::String getDescription() { return "Creates a bipolar mod signal from a 0...1 range"; }
    static constexpr bool isNormalised = true;
    static constexpr int numInputs = 3;
    static std::vector<CombinerInput> getInputs();

    void write (int index, double v) noexcept;
    bool getChangedValue (double& v) noexcept;

    static double compute (double value, double scale, double gamma) noexcept;

    RecordField<double> value { 0.5 }, scale { 0.0 }, gamma { 1.0 };
    RecordField<bool> changed;
};
} // namespace patchgraph::control::multilogic
