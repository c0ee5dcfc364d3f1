#pragma once

#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/nodes/control/ControlNodeIds.h"
#include "patchgraph/nodes/control/ControlParameters.h"
#include "patchgraph/nodes/control/Smoothers.h"

namespace patchgraph::control
{
/** What the smoothing nodes share, so that an editor reaches the smoother of any of them. */
class smoothed_parameter_base : public mothernode
{
public:
    /** Message thread: the node's smoother. */
    virtual smoothers::base* getSmootherObject() noexcept = 0;
};

/** Smooths the value that arrives at "Value" with the policy its "Mode" names and sends every
    step that changes the output, one step per processing call. The scaled form sends a value
    its connections map into their targets' ranges; the unscaled one (Scaled false) passes
    values through in the targets' units, both into "Value" and out to the targets. Setters
    run on any thread (see the smoothers). */
template <int NV, bool Scaled>
class smoothed_parameter_pimpl : public pimpl::templated_mode,
                                 public polyphonic_base,
                                 public smoothed_parameter_base
{
public:
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr bool isNormalisedModulation = Scaled;
    static const juce::Identifier& getId() { return Scaled ? NodeIds::smoothed_parameter : NodeIds::smoothed_parameter_unscaled; }
    static juce::String getDescription() { return "Smoothes an incoming modulation signal"; }

    smoothed_parameter_pimpl() : templated_mode (getId(), ModeNamespaces::smoother), polyphonic_base (getId(), false)
    {
        NodeTraitRegistry::addNodeIdToTrait (getId().toString(), NetworkKeys::TemplateArgumentIsPolyphonic);

        if constexpr (! Scaled)
            pimpl::registerUnnormalisedModulation (getId(), { "Value" });
    }

    void initialise (NodeBase* node) { smoother.initialise (node); }
    void prepare (const ProcessSpecs& specs) { smoother.prepare (specs); }

    // Sends the last output again, changed or not.
    void reset() noexcept
    {
        smoother.reset();
        modValue.store (smoother.getLastValue(), std::memory_order_relaxed);
        changed.store (true, std::memory_order_release);
    }

    // Audio thread: the audio is left alone; the call sets the pace.
    void process (BlockData&) noexcept { step(); }
    void processFrame (FrameData&) noexcept { step(); }

    bool handleModulation (double& v) noexcept
    {
        if (! changed.exchange (false, std::memory_order_acquire))
            return false;

        v = (double) modValue.load (std::memory_order_relaxed);
        return true;
    }

    void setValue (double v)
    {
        if (std::isfinite (v))
            smoother.set (v);
    }

    void setSmoothingTime (double ms)
    {
        if (std::isfinite (ms))
            smoother.setSmoothingTime (juce::jmax (0.0, ms));
    }

    // Switching on (again) resets, so the output jumps to the target instead of ramping on.
    void setEnabled (double v)
    {
        const bool on = v > 0.5;
        smoother.setEnabled (on);

        if (on)
            smoother.reset();
    }

    void createParameters (ParameterSpecList& list)
    {
        using Self = smoothed_parameter_pimpl;
        list.add (makeControlParameter<Self, &Self::setValue> (*this, 0, "Value", 0.0, 1.0, 0.0, 0.0));
        list.add (makeControlParameter<Self, &Self::setSmoothingTime> (*this, 1, "SmoothingTime", 0.1, 1000.0, 0.1, 100.0));
        list.add (makeControlParameter<Self, &Self::setEnabled> (*this, 2, "Enabled", 0.0, 1.0, 1.0, 1.0));
    }

    smoothers::dynamic<NV>* getSmootherObject() noexcept override { return &smoother; }

private:
    void step() noexcept
    {
        const auto v = smoother.advance();

        if (v != modValue.load (std::memory_order_relaxed))
        {
            modValue.store (v, std::memory_order_relaxed);
            changed.store (true, std::memory_order_release);
        }
    }

    smoothers::dynamic<NV> smoother;
    std::atomic<float> modValue { 0.0f };
    std::atomic<bool> changed { false };
};

template <int NV>
using smoothed_parameter = smoothed_parameter_pimpl<NV, true>;

template <int NV>
using smoothed_parameter_unscaled = smoothed_parameter_pimpl<NV, false>;

/** Sends 0 and then 1 each time "Value" is set, whatever the value, so that a gate-like target
    sees a falling and a rising edge. Any thread; counts its impulses for an editor's flash. */
class resetter : public mothernode,
                 public pimpl::parameter_node_base<parameter::dynamic_base_holder>
{
public:
    static constexpr bool isNormalisedModulation = true;
    static juce::String getDescription() { return "Sends an inverted impulse (0,1) to reset gate-like parameters"; }

    resetter() : parameter_node_base (NodeIds::resetter) {}

    void setValue (double)
    {
        fireCounter.fetch_add (1, std::memory_order_relaxed);
        getParameter().send (0.0);
        getParameter().send (1.0);
    }

    void createParameters (ParameterSpecList& list) { list.add (makeControlParameter<resetter, &resetter::setValue> (*this, 0, "Value", 0.0, 1.0, 0.0, 0.0)); }

    int getFireCounter() const noexcept { return fireCounter.load (std::memory_order_relaxed); }

private:
    std::atomic<int> fireCounter { 0 };
};
} // namespace patchgraph::control
