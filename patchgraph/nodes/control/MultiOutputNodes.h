#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/DynamicList.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/nodes/control/ControlNodeIds.h"

#include <atomic>

namespace patchgraph::faders
{
/** The fade curves of the cross-fader, picked by the text of its "Mode" property. The mode is
    written on the thread that changes the property and read by any thread that fades. */
struct dynamic
{
    enum Mode
    {
        Switch = 0,
        Linear,
        Overlap,
        Squared,
        RMS,
        Cosine,
        CosineHalf,
        Harmonics,
        Threshold,
        numModes
    };

    static const juce::StringArray& getModeNames();

    /** The value of output index of numOutputs for the input x; 0 for an unknown mode. In
        "Overlap" the first output is on until the last step of the input and output k >= 1
        comes in over the step [(k - 1) / N, k / N] and stays on: clamp (N - N x) and
        clamp (N x - (k - 1)). */
    static double getFadeValue (int mode, int index, int numOutputs, double x) noexcept;

    /** Binds "Mode" to the node and follows it. */
    void initialise (NodeBase* node);

    int getModeIndex() const noexcept { return modeIndex.load(); }

    NodePropertyT<juce::String> mode { NetworkKeys::Mode, "Linear" };
    std::atomic<int> modeIndex { Linear };
};
} // namespace patchgraph::faders

namespace patchgraph::control
{
/** "xfader": turns one input between 0 and 1 into one fade value per output of its list, by
    the curve its "Mode" names. A new node gets two outputs; a stored one keeps the outputs its
    tree holds. At most nine outputs are driven. The input is set from any thread; a value
    that is not finite is ignored. */
class xfader : public mothernode,
               public pimpl::parameter_node_base<parameter::dynamic_list>,
               public pimpl::templated_mode
{
public:
    static constexpr bool isNormalisedModulation = true;
    static constexpr int maxDrivenOutputs = 9;
    static juce::String getDescription() { return "Apply a crossfade to multiple outputs"; }

    xfader();

    void initialise (NodeBase* node);
    void prepare (const ProcessSpecs&) { getParameter().reportProblems(); }
    void createParameters (ParameterSpecList& list);

    void setValue (double x);

    float getLastInput() const noexcept { return lastInput.load(); }
    const faders::dynamic& getFader() const noexcept { return fader; }

    /** The editor's flag: set by every new input, cleared by whoever shows it. */
    std::atomic<int> changed { 0 };

private:
    std::atomic<float> lastInput { 0.0f };
    faders::dynamic fader;

    JUCE_DECLARE_WEAK_REFERENCEABLE (xfader)
};

/** "xy": forwards "X" to output 0 and "Y" to output 1; the node always has exactly these two
    outputs, whatever its tree held. Any thread sets the values. */
class xy : public mothernode,
           public pimpl::parameter_node_base<parameter::dynamic_list>
{
public:
    static constexpr bool isNormalisedModulation = true;
    static juce::String getDescription() { return {}; }

    xy();

    void initialise (NodeBase* node);
    void prepare (const ProcessSpecs&) { getParameter().reportProblems(); }
    void createParameters (ParameterSpecList& list);

    void setX (double v) { getParameter().send<0> (v); }
    void setY (double v) { getParameter().send<1> (v); }

    JUCE_DECLARE_WEAK_REFERENCEABLE (xy)
};
} // namespace patchgraph::control
