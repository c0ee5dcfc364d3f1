#pragma once

#include "patchgraph/nodes/NodeCreation.h"

namespace patchgraph::jdsp
{
/** The "jdsp" namespace: processors of the dependency's DSP module as nodes (chorus,
    Linkwitz-Riley filter, three delays, compressor, panner). The chorus and the compressor
    keep one state for the whole signal and refuse polyphonic networks; the Linkwitz-Riley
    filter has one form for both. */
class Factory : public nodes::LibraryFactory
{
public:
    explicit Factory (DspNetwork* network);

    juce::Identifier getId() const override;
};
} // namespace patchgraph::jdsp
