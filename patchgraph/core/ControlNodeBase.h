#pragma once

#include "patchgraph/core/DynamicParameter.h"
#include "patchgraph/core/ProcessData.h"

#include <initializer_list>

namespace patchgraph
{
/** The common base of control node objects, so that editors and the creation code can hold any
    of them through one type. */
class mothernode
{
public:
    virtual ~mothernode() = default;
};
} // namespace patchgraph

namespace patchgraph::control::pimpl
{
/** Owns the output object H of a control node that sends whenever it wants, from whatever
    thread computes the value; the cable wrapper connects it. Building one lists the node id as
    a control node. */
template <typename H>
class parameter_node_base
{
public:
    explicit parameter_node_base (const juce::Identifier& nodeId);
    virtual ~parameter_node_base() = default;

    H& getParameter() noexcept { return *output; }
    const H& getParameter() const noexcept { return *output; }

private:
    // Reference counted: a connection being rebuilt may still hold it while the node goes.
    juce::ReferenceCountedObjectPtr<H> output { new H() };
};

/** Part of a node type whose behaviour is picked by the text of its "Mode" property: lists the
    id under the mode-template trait and names the family its modes come from. */
class templated_mode
{
public:
    templated_mode (const juce::Identifier& nodeId, const juce::String& modeNamespace);
    virtual ~templated_mode() = default;
};

/** Part of a node type that sends values in its targets' own units: lists the id as such and
    enters each of the type's unscaled parameters once into its list, however many nodes of the
    type are built. */
class no_mod_normalisation
{
public:
    no_mod_normalisation (const juce::Identifier& nodeId, std::initializer_list<const char*> unscaledParameterIds);
    virtual ~no_mod_normalisation() = default;
};

/** Registers the node id under the control-node trait; any thread. */
void registerControlNode (const juce::Identifier& nodeId);

/** What no_mod_normalisation registers, for a type that decides it in its own construction. */
void registerUnnormalisedModulation (const juce::Identifier& nodeId, std::initializer_list<const char*> unscaledParameterIds);

template <typename H>
parameter_node_base<H>::parameter_node_base (const juce::Identifier& nodeId)
{
    registerControlNode (nodeId);
}
} // namespace patchgraph::control::pimpl
