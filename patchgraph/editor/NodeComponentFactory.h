#pragma once

#include "ui/toolkit/lookandfeel/PathFactory.h"

namespace patchgraph
{
/** The icons of node headers, node editors and the node list: the named icons of the header
    buttons, container kinds and list entries, a shared shape for node names starting with
    "fix" and one for names containing "frame", and the editors' "lock" and "comment". Names
    are compared after sanitising; unknown names give an empty path. Message thread. */
class NodeComponentFactory : public norvo::PathFactory
{
public:
    juce::String getId() const override { return "Patchgraph"; }
    juce::Path createPath (const juce::String& name) override;
    juce::Array<Description> getPathDescriptions() const override;

    /** The named icons, in the order they are offered. */
    static const juce::StringArray& getIconNames();
};
} // namespace patchgraph
