#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
/** Conversions between script values (objects and arrays) and value trees, the form presets,
    pools and files store. Objects become trees whose plain members are properties and whose
    object members are child trees; an array becomes a list tree with one element tree per
    element, each of the list's own type, a plain element in its property "value". Reading back
    turns number-shaped texts into numbers, since stored trees hold every property as text.
    Plain functions without state: any thread. A member or element that holds an object or
    array being converted around it (a script object that holds itself) is left out, and so is
    what lies deeper than maxValueTreeConversionDepth (a hostile stored tree), so that neither
    runs the stack over. */

/** The tree of a value under the root type: an object fills it, an array makes it the list
    tree, anything else leaves it empty. */
juce::ValueTree valueTreeFromVar (const juce::var& value, const juce::Identifier& rootType);

/** Appends the list tree of the array, of the given type, as the parent's last child. */
void valueTreeFromVarArray (juce::ValueTree& parent, const juce::Identifier& type, const juce::var& array);

/** Adds the members of an object to the tree; anything but an object adds nothing. */
void valueTreeFromVarObject (juce::ValueTree& tree, const juce::var& object);

/** Fills target from the tree. A list-shaped tree (children and no properties, its only child
    of its own type or all children of one type) replaces target with an array; any other tree
    sets its properties, then its children, as members of target's object. A target without
    an object is left alone by a tree that is no list. */
void valueTreeToVar (juce::var& target, const juce::ValueTree& tree);

/** A number for a number-shaped text (an optional "-", digits, at most one dot): an int, an
    int64 past 32 bits, a double with the dot. Anything else, and an integer past 64 bits,
    comes back unchanged. */
juce::var varFromNumericText (const juce::var& value);

/** How deep the conversions go. */
constexpr int maxValueTreeConversionDepth = 256;
} // namespace norvo
