#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace norvo::valuetree
{
// Calls f on the tree, then on each parent up to the root, until f returns true. Returns whether
// it stopped early; false for an invalid tree.
bool forEachParent (juce::ValueTree tree, const std::function<bool (juce::ValueTree&)>& f);

// The nearest ancestor (not the tree itself) of that type, or an invalid tree.
juce::ValueTree findParentWithType (const juce::ValueTree& tree, const juce::Identifier& type);

// The tree as a JSON object: its properties, and its children either as "ChildId" and a
// "Children" list (when all have one type) or as properties named by their types. An object
// holds one property per type, so of mixed children an earlier one of a repeated type cannot be
// kept: `result`, when given, fails naming every child lost that way.
juce::var valueTreeToJSON (const juce::ValueTree& tree, juce::Result* result = nullptr);

// The reverse. With `unwrap`, the object's property named `type` is converted instead. A value
// that is not an object gives an empty tree of that type.
juce::ValueTree jsonToValueTree (juce::var object, const juce::Identifier& type, bool unwrap);
} // namespace norvo::valuetree
