#pragma once

#include "patchgraph/core/Error.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/nodes/NodeCreation.h"

namespace patchgraph::wrap
{
/** The polyphonic form of a node type that keeps one state for the whole signal: it keeps the
    type's parameters and data slot, so that a polyphonic network loads and edits it, but its
    prepare raises the polyphony error and it processes nothing. */
template <typename T>
struct illegal_poly : public data::base,
                      public polyphonic_base
{
    static constexpr bool isPolyphonic = true;
    static constexpr int numDisplayBuffers = nodes::numDisplayBuffersOf<T>();

    static juce::String getDescription() { return "(not available in a poly network)"; }

    illegal_poly() : polyphonic_base (DynamicsNodeIds::illegal_poly, false) {}

    void prepare (const ProcessSpecs&) { Error::raise (Error::IllegalPolyphony, 0, 0); }

    void setExternalData (const plexo::ExternalData& d, int index)
    {
        base::bindExternalData (d, index);

        if constexpr (requires (T & t) { t.setExternalData (d, index); })
            obj.setExternalData (d, index);
    }

    void createParameters (ParameterSpecList& list) { obj.createParameters (list); }

    T obj;
};
} // namespace patchgraph::wrap
