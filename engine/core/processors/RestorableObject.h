#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{

/** Everything that saves itself as a tree and restores itself from one. */
class RestorableObject
{
public:
    virtual ~RestorableObject() = default;

    virtual juce::ValueTree exportAsValueTree() const = 0;
    virtual void restoreFromValueTree (const juce::ValueTree& v) = 0;
};

} // namespace norvo
