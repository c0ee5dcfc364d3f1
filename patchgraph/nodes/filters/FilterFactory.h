#pragma once

#include "patchgraph/core/NodeFactory.h"

namespace patchgraph::filters
{
/** The "filters" namespace: nine filter kinds, each in a polyphonic and a monophonic form, and
    the convolution reverb in one form. */
class Factory : public NodeFactory
{
public:
    explicit Factory (DspNetwork* network);

    juce::Identifier getId() const override;

    /** Makes every network built from now on get this namespace. */
    static void install();
};
} // namespace patchgraph::filters
