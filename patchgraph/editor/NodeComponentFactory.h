#pragma once

#include "ui/toolkit/lookandfeel/PathFactory.h"

namespace patchgraph
{
/** The icons of node headers and node editors: "workspace", "delete", "goto", "local",
    "drag" and "lock" ("goto" and "drag" share one outline). Unknown names give an empty
    path. */
class NodeComponentFactory : public norvo::PathFactory
{
public:
    juce::Path createPath (const juce::String& name) override;
};
} // namespace patchgraph
