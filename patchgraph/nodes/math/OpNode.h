#pragma once

#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/nodes/PolyState.h"
#include "patchgraph/nodes/TraitKey.h"
#include "patchgraph/nodes/math/Operations.h"

namespace patchgraph::math
{
/** The vector layer of the math nodes: one per-sample function run in place over every channel
    of a block, in plain loops the compiler vectorises. The frame calls run the same function,
    so block and frame results are bit-identical. Audio thread: no allocation, no lock. */
template <typename F>
void transformBlock (BlockData& d, F&& f) noexcept
{
    for (int c = 0; c < d.numChannels; ++c)
    {
        auto* s = d.getChannel (c);

        for (int i = 0; i < d.numSamples; ++i)
            s[i] = f (s[i]);
    }
}

template <typename F>
void transformFrame (FrameData& frame, F&& f) noexcept
{
    for (auto& s : frame)
        s = f (s);
}

/** The part of every operator node that knows its operation; lists the type as polyphonic. */
template <typename Op>
class OpNodeBase : public mothernode,
                   public polyphonic_base
{
public:
    OpNodeBase() : polyphonic_base (nodes::traitKeyOf<Op>(), false) {}
};

/** An operator node: the operation Op applied in place to every sample with the current "Value"
    of the voice being processed (slot 0 outside voices). A write outside voice rendering
    reaches every slot, one inside a voice that voice's slot; an index past the slots is ignored.
    Writes come from any thread and store one atomic float; processing reads it once per call.
    Audio thread: no allocation, no lock. */
template <typename Op, int NumVoices>
class OpNode : public OpNodeBase<Op>
{
public:
    static constexpr bool isPolyphonic = NumVoices > 1;
    static juce::String getDescription() { return Op::getDescription(); }

    void prepare (const ProcessSpecs& specs) { values.prepare (specs); }

    void process (BlockData& d)
    {
        if (auto* v = values.current())
        {
            const auto p = scalarFor (v->get());
            transformBlock (d, [p] (float x) { return Op::apply (x, p); });
        }
    }

    void processFrame (FrameData& frame)
    {
        if (auto* v = values.current())
        {
            const auto p = scalarFor (v->get());
            transformFrame (frame, [p] (float x) { return Op::apply (x, p); });
        }
    }

    void setValue (double v)
    {
        const auto f = limitOperand (v);
        values.forEachInScope ([f] (RecordField<float>& slot) { slot = f; });
    }

    void createParameters (ParameterSpecList& list)
    {
        ParameterSpec p ("Value", ParameterRange (0.0, 1.0));
        p.index = 0;
        p.defaultValue = Op::defaultValue;
        p.setCallback<OpNode, &OpNode::setValue> (*this);
        list.add (p);
    }

    PolyState<RecordField<float>, NumVoices>& getValues() noexcept { return values; }

private:
    static float scalarFor (float v) noexcept
    {
        if constexpr (requires { Op::prepare (v); })
            return Op::prepare (v);
        else
            return v;
    }

    PolyState<RecordField<float>, NumVoices> values;
};
} // namespace patchgraph::math
