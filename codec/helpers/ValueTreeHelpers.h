#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace norvo
{

/** A tree from memory-block Base64 text ("<byte count>.<characters>") holding GZIP-compressed
    binary tree data; an invalid tree when the text or the data is not one. */
juce::ValueTree valueTreeFromBase64 (const juce::String& base64Text);

/** The text valueTreeFromBase64 reads back: the tree's binary form as a zlib stream at
    compression level 9, in memory-block Base64. Any thread. */
juce::String valueTreeToBase64 (const juce::ValueTree& tree);

} // namespace norvo

namespace valuetree
{

/** Visits the tree and then its children depth first, until the function returns false;
    returns false exactly when it did. */
bool forEachWhileTrue (const juce::ValueTree& tree, const std::function<bool (juce::ValueTree&)>& function);

} // namespace valuetree
