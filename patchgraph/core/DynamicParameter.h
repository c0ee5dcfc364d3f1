#pragma once

#include "patchgraph/core/ParameterRange.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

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

    /** Stores the value as last value and calls the function when object and function are set.
        Runs on whatever thread sends; allocates nothing. */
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
} // namespace patchgraph::parameter
