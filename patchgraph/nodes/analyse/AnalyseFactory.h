#pragma once

#include "patchgraph/core/NodeFactory.h"

namespace patchgraph::analyse
{
/** The "analyse" namespace: the FFT, oscilloscope and goniometer analysers and the specs node. */
class Factory : public NodeFactory
{
public:
    explicit Factory (DspNetwork* network);

    juce::Identifier getId() const override;

    /** Makes every network built from now on get this namespace. */
    static void install();
};
} // namespace patchgraph::analyse
