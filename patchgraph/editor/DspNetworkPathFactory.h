#pragma once

#include "ui/toolkit/lookandfeel/PathFactory.h"

namespace patchgraph
{
/** The icon ids of the network editor's toolbar commands. It draws no shapes yet: every path
    it gives is empty. Cheap to build where it is needed. */
class DspNetworkPathFactory : public norvo::PathFactory
{
public:
    juce::String getId() const override { return "Patchgraph Toolbar"; }
    juce::Path createPath (const juce::String&) override { return {}; }
    juce::Array<Description> getPathDescriptions() const override;
};
} // namespace patchgraph
