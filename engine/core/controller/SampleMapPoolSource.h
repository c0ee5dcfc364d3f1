#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
// The pools are the resource layer's; the controller only hands the sample-map pool on.
template <typename DataType>
class SharedPoolBase;
using SampleMapPool = SharedPoolBase<juce::ValueTree>;

/** A file handler whose sample maps the controller hands out: the project's, or an expansion's. */
class SampleMapPoolSource
{
public:
    virtual ~SampleMapPoolSource() = default;

    // Null while the handler has no pools yet.
    virtual SampleMapPool* getSampleMapPoolOfHandler() const = 0;
};
} // namespace norvo
