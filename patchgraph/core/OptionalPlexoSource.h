#pragma once

#include <juce_core/juce_core.h>

namespace patchgraph
{
class NodeBase;

/** A node part that could run a source written in the expression language. The system has no
    compiler for that language, so a source is never held and the part answers with its fixed
    behaviour; the interface stays so that the node's stored "Mode" text keeps its meaning. */
class OptionalPlexoSource
{
public:
    virtual ~OptionalPlexoSource() = default;

    /** Message thread: binds the part's properties to the node that wraps it. */
    virtual void initialise (NodeBase* node) = 0;

    /** The source text, empty while nothing can compile one. */
    virtual juce::String getSourceCode() const { return {}; }

    /** The id of the node family the source belongs to. */
    virtual juce::String getSourceId() const = 0;
};
} // namespace patchgraph
