#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace brindle::pack
{
/** Finds the first syntax fault of an XML text and says where it is: "line N: what". The
    parser the trees are read with names a fault but not its place, so a source is scanned
    with this first. */
juce::Result checkXmlSyntax (const juce::String& text);

/** Reads a source file as UTF-8 text; a failure names the file. */
juce::Result readTextSource (const juce::File& file, const juce::File& sourceRoot, juce::String& text);

/** Reads an XML source file as a value tree. Every failure names the file, and a syntax fault
    its line: "resources/Preset.xml:12: closing tag </Nodes> does not match <Node>". */
juce::Result readXmlTree (const juce::File& file, const juce::File& sourceRoot, juce::ValueTree& tree);

/** The file's path as messages show it: relative to the source folder's parent. */
juce::String describeSource (const juce::File& file, const juce::File& sourceRoot);
} // namespace brindle::pack
