#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace patchgraph
{
/** The range of every parameter in the node graph: the dependency's range over doubles and an
    inverted flag, with which the parameter runs from end to start. */
struct ParameterRange
{
    ParameterRange() = default;
    ParameterRange (double start, double end, double interval = 0.0, double skew = 1.0);

    // Maps a 0..1 proportion into the range and back, inversion included.
    double convertFrom0to1 (double proportion) const;
    double convertTo0to1 (double value) const;
    double snapToLegalValue (double value) const;

    // 0..1, linear and not inverted: values pass unchanged.
    bool isIdentity() const noexcept;

    // Skew that puts the centre value at proportion 0.5; 1 when the centre is not strictly
    // inside the range, where the formula has no finite answer.
    static double skewForCentre (double start, double end, double centre);

    bool operator== (const ParameterRange& other) const noexcept;
    bool operator!= (const ParameterRange& other) const noexcept { return ! (*this == other); }

    juce::NormalisableRange<double> rng;
    bool inverted = false;
};

// The four sets of keys a range is stored under, each in the order minimum, maximum, step, skew.
enum class RangeKeySet
{
    NetworkKeys = 0,
    ScriptComponentKeys,
    MidiAutomationKeys,
    MidiAutomationFullKeys
};

// The keys of a set, with "Value" appended when asked for.
juce::Array<juce::Identifier> getRangePropertyIds (bool includeValue, RangeKeySet keySet);

// Reads a stored range. Missing keys give 0..1, step 0, skew 1; equal bounds are widened by 0.01.
// With the network keys swapped bounds mean inverted, the other sets keep an "Inverted" flag.
ParameterRange readRangeFromTree (const juce::ValueTree& tree, RangeKeySet keySet);

// Writes the range under the network keys, swapping the bounds of an inverted range.
void writeRangeToTree (juce::ValueTree tree, const ParameterRange& range, juce::UndoManager* undoManager);

// Whether the tree's network keys hold swapped bounds; the keys default as the reader's do.
bool checkRangeInversion (const juce::ValueTree& tree);

ParameterRange readRangeFromVar (const juce::var& object, RangeKeySet keySet);

// Writes the range into a JSON object, replacing anything that is not one.
void writeRangeToVar (juce::var& object, const ParameterRange& range, RangeKeySet keySet);

// The value moved down onto the range's steps, which count from its start: a start between two
// steps from 0 (0.5 to 10.5 in steps of 1) is itself a step.
double snapDownToStep (const juce::NormalisableRange<double>& range, double value);

// "[first - middle - last]", as offered when a range is copied.
juce::String toText (const ParameterRange& range);
} // namespace patchgraph
