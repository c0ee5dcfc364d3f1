/*
 * Drives nodes that turn control inputs into values for several outputs. xfader passes its input
 * and each output's index through getFadeValue(), whose curve follows the Mode text, and sends the
 * result to that slot of its list; xy has no curve and sends each input straight to its own
 * output. In both, initialise() binds the list to the node before it sets a number of outputs.
 */
#include "patchgraph/nodes/control/MultiOutputNodes.h"

#include "patchgraph/core/NodeBase.h"
#include "patchgraph/nodes/control/ControlParameters.h"

#include <cmath>

namespace patchgraph::faders
{
namespace
{
double clamp01 (double v) noexcept
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

constexpr double pi = 3.141592653589793;
constexpr double halfPi = 1.5707963267948966;
} // namespace

const juce::StringArray& dynamic::getModeNames()
{
    // The order must match the Mode enum, because a name's position here becomes the mode index.
    static const juce::StringArray names { "Switch", "Linear", "Overlap", "Squared", "RMS", "Cosine", "Cosine Half", "Harmonics", "Threshold" };
    return names;
}

double dynamic::getFadeValue (int mode, int index, int numOutputs, double x) noexcept
{
    const auto n = (double) numOutputs;
    const auto i = (double) index;
    // A triangle around each output's position: with 3 outputs and x = 0.25 the position is 0.5,
    // so outputs 0 and 1 get 0.5 and output 2 gets 0. A lone output would stay at 1 for every x,
    // hence its own falling ramp.
    const auto linear = numOutputs == 1 ? 1.0 - x : clamp01 (1.0 - std::abs (i - x * (n - 1.0)));

    switch (mode)
    {
        case Switch:
        {
            // Truncated toward zero in double, so a huge input cannot overflow the cast.
            const auto k = std::trunc (n * x);
            const auto selected = k >= n - 1.0 ? numOutputs - 1 : (k < 0.0 ? -1 : (int) k);
            return index == selected ? 1.0 : 0.0;
        }
        case Linear:
            return linear;
        case Overlap:
            return index == 0 ? clamp01 (n - n * x) : clamp01 (n * x - (i - 1.0));
        case Squared:
            return linear * linear;
        case RMS:
            // The squares of two neighbouring outputs add up to 1 here: halfway between them, each
            // is about 0.707.
            return std::sqrt (linear);
        case Cosine:
            return (std::sin (pi * linear - halfPi) + 1.0) * 0.5;
        case CosineHalf:
            return std::sin (linear * halfPi);
        case Harmonics:
            return x * (i + 1.0);
        case Threshold:
            return x >= i / n ? 1.0 : 0.0;
        default:
            return 0.0;
    }
}

void dynamic::initialise (NodeBase* node)
{
    mode.initialise (node);
    // Unknown text gives -1, for which getFadeValue() returns 0 on every output.
    mode.setAdditionalCallback ([this] (const juce::Identifier&, const juce::var& v) { modeIndex.store (getModeNames().indexOf (v.toString())); });
}
} // namespace patchgraph::faders

namespace patchgraph::control
{
xfader::xfader() : pimpl::parameter_node_base<parameter::dynamic_list> (NodeIds::xfader), pimpl::templated_mode (NodeIds::xfader, ModeNamespaces::faders)
{
}

void xfader::initialise (NodeBase* node)
{
    auto& list = getParameter();
    list.initialise (node);
    fader.initialise (node);

    if (node != nullptr && list.getSwitchTargetsTree().getNumChildren() == 0)
        list.setFixedNumOutputs (2);
}

void xfader::createParameters (ParameterSpecList& list)
{
    list.add (makeControlParameter<xfader, &xfader::setValue> (*this, 0, "Value", 0.0, 1.0, 0.0, 0.0));
}

// Any thread. The count and the mode are read per output: an output that went meanwhile is
// skipped by the list.
void xfader::setValue (double x)
{
    // A NaN would reach the cast to int in the Switch curve, which is undefined.
    if (! std::isfinite (x))
        return;

    // The flag follows the input as a float, while the loop below sends even an unchanged value.
    if (lastInput.exchange ((float) x) != (float) x)
        changed.store (1);

    auto& list = getParameter();

    for (int i = 0; i < maxDrivenOutputs && i < list.getNumOutputs(); ++i)
        list.sendTo (i, faders::dynamic::getFadeValue (fader.getModeIndex(), i, list.getNumOutputs(), x));
}

//==============================================================================
xy::xy() : pimpl::parameter_node_base<parameter::dynamic_list> (NodeIds::xy) {}

void xy::initialise (NodeBase* node)
{
    getParameter().initialise (node);
    getParameter().setFixedNumOutputs (2);
}

void xy::createParameters (ParameterSpecList& list)
{
    list.add (makeControlParameter<xy, &xy::setX> (*this, 0, "X", 0.0, 1.0, 0.0, 0.0));
    list.add (makeControlParameter<xy, &xy::setY> (*this, 1, "Y", -1.0, 1.0, 0.0, 0.0));
}
} // namespace patchgraph::control
