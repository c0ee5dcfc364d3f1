#include "patchgraph/core/InterpretedNode.h"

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

    for (const auto& spec : specs)
    {
        auto pTree = parameterTree.getChildWithProperty (Keys::ID, spec.getId());

        if (! pTree.isValid())
        {
            pTree = spec.createValueTree();
            parameterTree.addChild (pTree, -1, um);
        }

        Parameter::Ptr p (new Parameter (this, pTree));
        p->setTargetCallback (new parameter::dynamic_base (spec.callbackObject, spec.callbackFunction));
        p->setValueNames (spec.valueNames);
        addParameter (p.get());
    }
}

void WrapperNode::recordOverlongIds (const ParameterSpecList& specs)
{
    // Such an id was not stored, so nothing can match it by name: say which one it was.
    if (auto* network = getRootNetwork())
        for (const auto& spec : specs)
            if (spec.hasOverlongId())
                network->getErrorHandler().addError (this, Error { Error::InitialisationError, 0, 0 }, spec.getIdErrorMessage());
}

juce::Rectangle<int> WrapperNode::getExtraComponentBounds() const
{
    if (cachedSize.x < 0)
    {
        cachedSize = {};

        if (extraComponentFunction)
        {
            auto* network = getRootNetwork();
            auto* mc = network != nullptr ? network->getMainController() : nullptr;
            auto* object = static_cast<char*> (getWrappedObject()) + uiOffset;

            if (std::unique_ptr<juce::Component> c { extraComponentFunction (object, mc != nullptr ? mc->getGlobalUIUpdater() : nullptr) })
                cachedSize = { c->getWidth(), c->getHeight() + 10 };
        }
    }

    return { 0, 0, cachedSize.x, cachedSize.y };
}

//==============================================================================
InterpretedNode::InterpretedNode (DspNetwork* network, juce::ValueTree data) : WrapperNode (network, data)
{
}

InterpretedNode::~InterpretedNode()
{
    parameters.clear();
}

void InterpretedNode::initialiseObject()
{
    obj.initialise (this);
}

void* InterpretedNode::getWrappedObject() const
{
    return obj.getObjectPtr();
}

void InterpretedNode::refreshParameters()
{
    createParametersFromSpecs (obj.parameters);
}

void InterpretedNode::process (BlockData& data)
{
    if (isBypassed())
        return;

    const DspNetwork::ProfilingScope profiling (*this, data.numSamples);
    obj.process (data);
}

void InterpretedNode::prepare (ProcessSpecs specs)
{
    auto* network = getRootNetwork();

    if (network != nullptr)
        network->getErrorHandler().removeError (this, Error::AnyError);

    // Clearing the errors must not hide a parameter the node can never have.
    recordOverlongIds (obj.parameters);

    try
    {
        if (obj.prepareFunction != nullptr)
        {
            obj.prepare (specs);
            obj.reset();
        }
    }
    catch (const Error& e)
    {
        if (network != nullptr)
            network->getErrorHandler().addError (this, e);
    }

    NodeBase::prepare (specs);
}

void InterpretedNode::processFrame (FrameData& data)
{
    if (data.size() == 1)
        processFrameMono (data.begin());
    else if (data.size() == 2)
        processFrameStereo (data.begin());
}

void InterpretedNode::processFrameMono (float* frame)
{
    if (! isBypassed())
        obj.processMonoFrame (frame);
}

void InterpretedNode::processFrameStereo (float* frame)
{
    if (! isBypassed())
        obj.processStereoFrame (frame);
}

void InterpretedNode::connectToRuntimeTargets (bool shouldAdd)
{
    auto* network = getRootNetwork();

    if (auto* mc = network != nullptr ? network->getMainController() : nullptr)
        mc->connectToRuntimeTargets (obj.getRuntimeTargetNode(), shouldAdd);
}

bool InterpretedNode::isProcessingNorvoEvent() const
{
    return obj.isProcessingNorvoEvent;
}

void InterpretedNode::processEvent (norvo::NorvoEvent& e)
{
    obj.handleEvent (e);
}

void InterpretedNode::reset()
{
    if (! isBypassed())
        obj.reset();
}

juce::String InterpretedNode::getDescriptionText() const
{
    return obj.description;
}

ParameterSpecList InterpretedNode::getParameterSpecs() const
{
    return obj.parameters;
}

bool InterpretedNode::isPolyphonic() const
{
    return obj.isPolyphonic;
}
} // namespace patchgraph
