#pragma once

#include "patchgraph/core/ParameterRange.h"
#include "engine/core/threading/SpinReadWriteLock.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace patchgraph
{
class NodeBase;
}

namespace patchgraph::parameter
{
/** The target of a parameter: a plain function called with an object and a value. Connected
    outputs and the parameter itself send through it, from any thread.
*/
class dynamic_base : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<dynamic_base>;
    using Function = void (*) (void* object, double value);

    dynamic_base (void* targetObject = nullptr, Function targetFunction = nullptr);
    ~dynamic_base() override;

    /** Stores the value as last value and calls the function when object and function are set;
        a non-finite value is refused and changes nothing. Runs on whatever thread sends;
        allocates nothing. */
    virtual void send (double value);

    virtual double getLastValue() const { return lastValue.load(); }
    virtual ParameterRange getTargetRange() const { return range; }

    /** Reads the range from a tree with the network keys and recomputes the identity flag. */
    virtual void readRangeFrom (const juce::ValueTree& tree);

    /** True for 0 to 1 with skew 1, not inverted (the step is not looked at). */
    bool isIdentity() const noexcept { return identity; }

protected:
    void* object = nullptr;
    Function function = nullptr;
    ParameterRange range;
    bool identity = true;
    std::atomic<double> lastValue { 0.0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (dynamic_base)
};

/** The fixed target of a control output: forwards to a target that can be replaced while
    values are sent. Sending and reading the target's value or range take the read side of its
    lock, replacing the write side; the replacing thread itself sends without waiting. */
class dynamic_base_holder : public dynamic_base
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<dynamic_base_holder>;

    void send (double value) override;
    double getLastValue() const override;
    ParameterRange getTargetRange() const override;

    /** Ignored while forwarding: the held target keeps the range it was built with. */
    void readRangeFrom (const juce::ValueTree& tree) override;

    /** Replaces the held target (a forwarding holder is looked through), then sends the
        output's current value to the new target at once. Not on the audio thread. */
    virtual void setParameter (NodeBase* node, dynamic_base::Ptr newTarget);

    dynamic_base* getTarget() const noexcept { return target.get(); }
    bool isForwarding() const noexcept { return forwarding; }

private:
    mutable norvo::SpinReadWriteLock targetLock;
    dynamic_base::Ptr target;
    const bool forwarding = true;
};
} // namespace patchgraph::parameter
