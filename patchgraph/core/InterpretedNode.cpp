#include "patchgraph/core/InterpretedNode.h"

#include "base/SaturatingCast.h"
#include "patchgraph/core/ConnectionBase.h"
#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

WrapperNode::WrapperNode (DspNetwork* network, juce::ValueTree data) : NodeBase (network, data)
{
}

void WrapperNode::createParametersFromSpecs (const ParameterSpecList& specs)
{
    auto* um = getUndoManager();
    auto parameterTree = v_data.getOrCreateChildWithName (Keys::Parameters, um);

    if (parameterTree.getNumChildren() > 0 && ! specs.isEmpty())
    {
        const auto listOf = [] (const juce::StringArray& ids) {
            juce::String s;

            for (const auto& id : ids)
                s << "`" << id << "`, ";

            return s;
        };

        juce::StringArray stored, expected;

        for (const auto& c : parameterTree)
            stored.add (c[Keys::ID].toString());

        for (const auto& spec : specs)
            expected.add (spec.getId());

        for (int i = 0; i < expected.size(); ++i)
        {
            if (stored[i] != expected[i])
            {
                auto* network = getRootNetwork();

                if (network == nullptr)
                    break;

                const auto message = "Error when loading " + getId() + ": Wrong parameter list in XML data:  \n> " + listOf (stored)
                                     + "  \nExpected parameter list:  \n> " + listOf (expected);

                network->getErrorHandler().addError (this, Error { Error::InitialisationError, 0, 0 }, message);
            }
        }
    }

    recordOverlongIds (specs);
    addParametersFromSpecs (specs);
}

void WrapperNode::recordOverlongIds (const ParameterSpecList& specs)
{
    // Such an id was not stored, so nothing can match it by name: say which one it was.
    if (auto* network = getRootNetwork())
        for (const auto& spec : specs)
            if (spec.hasOverlongId())
                network->getErrorHandler().addError (this, Error { Error::InitialisationError, 0, 0 }, spec.getIdErrorMessage());
}

juce::var WrapperNode::connectTo (Parameter* target, const juce::var& sourceInfo)
{
    auto* network = getRootNetwork();

    if (target == nullptr || network == nullptr)
        return {};

    // Past the int range the nearest end and no number -1: neither names an output.
    const auto output = v_data.getChildWithName (Keys::SwitchTargets).getChild (norvo::saturatingInt (sourceInfo, -1));
    auto* targetNode = target->getParentNode();
    const auto c = getOrCreateConnectionTree (output.getChildWithName (Keys::Connections), targetNode != nullptr ? targetNode->getId() : juce::String(),
                                              target->getId(), network->getUndoManager());
    return juce::var (new ConnectionBase (network, c));
}

juce::Rectangle<int> WrapperNode::getExtraComponentBounds() const
{
    if (cachedSize.x < 0)
    {
        cachedSize = {};
        auto* network = getRootNetwork();
        auto* mc = network != nullptr ? network->getMainController() : nullptr;

        if (std::unique_ptr<juce::Component> c { createExtraComponent (mc != nullptr ? mc->getGlobalUIUpdater() : nullptr) })
            cachedSize = { c->getWidth(), c->getHeight() + 10 };
    }

    return { 0, 0, cachedSize.x, cachedSize.y };
}

juce::Component* WrapperNode::createExtraComponent (norvo::PooledUIUpdater* updater) const
{
    if (! extraComponentFunction)
        return nullptr;

    return extraComponentFunction (static_cast<char*> (getWrappedObject()) + uiOffset, updater);
}

juce::Rectangle<int> WrapperNode::getBoundsInCanvas (juce::Point<int> topLeft) const
{
    return addHelpAndErrorArea (*this, getParameterGridBounds (*this, topLeft));
}

//==============================================================================
ModulationSourceNode::ModulationSourceNode (DspNetwork* network, juce::ValueTree data)
    : WrapperNode (network, data),
      ConnectionSourceManager (network, data.getOrCreateChildWithName (Keys::ModulationTargets, network != nullptr ? network->getUndoManager() : nullptr))
{
}

ModulationSourceNode::~ModulationSourceNode() = default;

void ModulationSourceNode::prepare (ProcessSpecs specs)
{
    WrapperNode::prepare (specs);
    prepared = true;
    rebuildModulationConnections();
}

juce::var ModulationSourceNode::connectTo (Parameter* target, const juce::var& sourceInfo)
{
    if (v_data.getChildWithName (Keys::SwitchTargets).isValid())
        return WrapperNode::connectTo (target, sourceInfo);

    return addTarget (target);
}

juce::ValueTree ModulationSourceNode::getModulationTargetTree()
{
    return v_data.getOrCreateChildWithName (Keys::ModulationTargets, getUndoManager());
}

void ModulationSourceNode::rebuildModulationConnections()
{
    auto* holder = getOutputHolder();

    if (! prepared || holder == nullptr)
        return;

    const auto targets = getModulationTargetTree();
    auto chain = parameter::buildTargetChain (this, targets, isNormalisedModulation());
    auto* network = getRootNetwork();
    auto* firstTarget = network != nullptr ? network->getNodeWithId (targets.getChild (0)[Keys::NodeId].toString()) : nullptr;
    holder->setParameter (firstTarget, chain);
}
} // namespace patchgraph
