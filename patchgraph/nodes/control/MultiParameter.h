#pragma once

#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/nodes/PolyState.h"
#include "patchgraph/nodes/TraitKey.h"

#include <vector>

namespace patchgraph::control
{
/** One input of a combiner policy as its parameter describes it. */
struct CombinerInput
{
    const char* id;
    double min, max, defaultValue, skew, step;
    juce::StringArray valueNames;
};
} // namespace patchgraph::control

namespace patchgraph::control::pimpl
{
/** What the editors of a combiner see of its node: a copy of the first voice's record, read on
    the message thread without a lock (every field of a record is atomic). The weak reference
    tells an editor that its node object is gone. */
template <typename X
> class combined_parameter_base
{
public:
    virtual ~combined_parameter_base() = default;

    virtual X
    getEditorSnapshot() const = 0;

    /** Always 0..1; the editors draw against it when the node has no "Value" range of its own. */
    juce::NormalisableRange<double> range { 0.0, 1.0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (combined_parameter_base)
};

} // namespace patchgraph::control::pimpl

namespace patchgraph::control
{
/** The frame of the multi-input combiner nodes: NumVoices records of the policy X (one per voice
    slot), an input write routed to the records the calling thread addresses, and after every
    write and every processing call one send step that asks the current record for a due value
    and sends it through the node's output. The polyphonic form sends only inside voice
    rendering; outside it a write reaches all records and each voice sends at its next
    processing call. A handler index past the records is ignored.

    Writes come from any thread (message, scripting, audio); processing from the audio thread.
    Neither allocates nor locks on the records; the send takes only the output holder's lock.
*/
template <int NumVoices, typename ParameterType, typename X
> class multi_parameter : public mothernode,
    public polyphonic_base,
    public pimpl::combined_parameter_base<X>,
    public pimpl::parameter_node_base<ParameterType>
{
public:
    static constexpr bool isPolyphonic = NumVoices > 1;
    static constexpr bool isNormalisedModulation = X
    ::isNormalised;
    static juce::String getDescription()
    {
        return X
        ::getDescription();
    }

    multi_parameter()
        : polyphonic_base (nodes::traitKeyOf<X>(), false), pimpl::parameter_node_base<ParameterType> (nodes::traitKeyOf<X>())
    {
        // Once per node, not per record: the type's list holds each input name once.
        if constexpr (requires { X::registerUnnormalisedInputs(); })
            X
        ::registerUnnormalisedInputs();
    }

    void prepare (const ProcessSpecs& specs) { state.prepare (specs); }

    void reset()
    {
        if constexpr (requires (X & x) { x.reset(); })
            state.forEachInScope ([] (X& x) { x.reset(); });
    }

    // Audio thread: the time hook and the send step; the audio passes untouched.
    void process (BlockData& d) { advance (d.numSamples); }
    void processFrame (FrameData&) { advance (1); }

    template <int Index>
    void setInput (double v)
    {
        state.forEachInScope ([v] (X& x) { x.write (Index, v); });
        sendDueValue();
    }

    void createParameters (ParameterSpecList& list) { addInputs (list, std::make_integer_sequence<int, X::numInputs>()); }

    X
    getEditorSnapshot() const override { return state.getFirst(); }

    PolyState < X
    , NumVoices > &getState() noexcept { return state; }

private:
    template <int... Index>
    void addInputs (ParameterSpecList& list, std::integer_sequence<int, Index...>)
    {
        const auto inputs = X
        ::getInputs();
        static_assert (sizeof...(Index) > 0);
        (addInput<Index> (list, inputs[(size_t) Index]), ...);
    }

    template <int Index>
    void addInput (ParameterSpecList& list, const CombinerInput& in)
    {
        ParameterSpec p (in.id, ParameterRange (in.min, in.max, in.step, in.skew));
        p.index = Index;
        p.setValueNames (in.valueNames);
        p.defaultValue = (float) in.defaultValue;
        p.setCallback<multi_parameter, &multi_parameter::template setInput<Index>> (*this);
        list.add (p);
    }

    void advance (int numSamples)
    {
        if constexpr (requires (X & x) { x.advance (numSamples); })
        {
            if (auto* r = state.current())
                r->advance (numSamples);
        }

        sendDueValue();
    }

    void sendDueValue()
    {
        if (auto* r = state.currentInVoice())
        {
            double v = 0.0;

            if (r->getChangedValue (v))
                this->getParameter().send (v);
        }
    }

    PolyState < X
    , NumVoices > state;
};
} // namespace patchgraph::control
