#pragma once

#include "engine/core/controller/RuntimeTargets.h"

namespace norvo
{
/** The controller's neural networks as it sees them; the script layer's network factory
    implements it and owns the registered networks. */
class NeuralNetworkHolder
{
public:
    /** A registered network: counted, and a runtime-target source. */
    class Network : public juce::ReferenceCountedObject,
                    public runtime_target::source_base
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Network>;

        runtime_target::RuntimeTarget getRuntimeTargetType() const override
        {
            return runtime_target::RuntimeTarget::NeuralNetwork;
        }
    };

    virtual ~NeuralNetworkHolder() = default;

    // The ids of every registered network, in registration order.
    virtual juce::StringArray getNetworkIds() const = 0;

    // The network registered under the id, created and appended when there is none.
    virtual Network::Ptr getOrCreate (const juce::String& id) = 0;
};
} // namespace norvo
