#pragma once

#include "patchgraph/core/DynamicParameter.h"

namespace patchgraph
{
class NodeBase;

/** What a container that fades its own bypass implements: only such a node takes a bypass
    connection, so that switching it from a control output never clicks. */
class SoftBypassTarget
{
public:
    virtual ~SoftBypassTarget() = default;
};
} // namespace patchgraph

namespace patchgraph::parameter
{
/** Fans one value out to several targets. The scaled form normalises the value with the
    chain's own range (the source range) and maps it into each target's range, as it was when
    the chain was built (a range edit builds a new chain); targets that take raw values get it
    unchanged. Audio thread: no allocation, no lock, no tree.
*/
template <bool scaled>
class dynamic_chain : public dynamic_base
{
public:
    void send (double value) override;

    /** Not on the audio thread: the lists grow. */
    void addTarget (dynamic_base::Ptr target, bool unscaled, const ParameterRange& targetRange);

    int getNumTargets() const noexcept { return targets.size(); }
    dynamic_base* getTarget (int index) const noexcept { return targets[index].get(); }
    bool isUnscaled (int index) const noexcept { return unscaledFlags[index]; }

private:
    juce::ReferenceCountedArray<dynamic_base> targets;
    juce::Array<bool> unscaledFlags;
    juce::Array<ParameterRange> targetRanges;
};

/** True when the node trait registry lists the parameter as one that takes the raw value of
    its source (the node type is the factory path after its first "."). */
bool isUnscaledTarget (const juce::ValueTree& parameterTree);
// The same from the node's factory path and the parameter's id.
bool isUnscaledTarget (const juce::String& factoryPath, const juce::String& parameterId);

/** Builds the target object of a control output from its connections tree: null when it is
    empty or any connection cannot be resolved, the target itself for one connection that
    needs no conversion, else a chain. The source range is read from the connections tree's
    parent. A bypass connection to a node that fades no bypass records error 17 for it. */
dynamic_base::Ptr buildTargetChain (NodeBase* sourceNode, const juce::ValueTree& connectionsTree, bool scaled);

/** Equal inverted flags and equal numbers, or numbers that all lie within 0.001. */
bool rangesAreEqual (const ParameterRange& a, const ParameterRange& b);
} // namespace patchgraph::parameter
