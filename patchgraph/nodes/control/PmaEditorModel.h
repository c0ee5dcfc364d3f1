#pragma once

#include "patchgraph/core/ParameterRange.h"
#include "patchgraph/nodes/control/MultiLogic.h"

namespace patchgraph
{
class NodeBase;
}

namespace patchgraph::control
{
/** What the scale-and-offset editor shows for one record, worked out without a component: the
    end angles of its rings (radians clockwise from straight up, −2.5 .. 2.5), the alphas of its
    two dots and the texts of its three range labels. The editor component of the interface
    draws these; the numbers are kept here so they are the node layer's and tested with it.
    Message thread. */
struct PmaEditorModel
{
    static constexpr float startAngle = -2.5f, endAngle = 2.5f;
    static constexpr juce::uint8 unusedDotAlpha = 41, usedDotAlpha = 204;

    /** The rings and labels of a record; limitsOutput for "pma", which limits to 0..1. */
    static PmaEditorModel compute (const multilogic::pma_base& record, bool limitsOutput, const ParameterRange& displayRange);

    /** The range of the node's "Value" parameter as stored in its tree; 0..1 without one. */
    static ParameterRange findDisplayRange (const NodeBase* node);

    /** x as a position 0..1 in the range (skew applied); 0 where the range has no length or x
        is not a number. */
    static double positionOf (const ParameterRange& range, double x);

    /** The angle of a position, limited to the rings' span. */
    static float angleOf (double position);

    /** How far the modulation cables start above the component's bottom edge. */
    static double circleOffsetY (int height);

    float valueAngle = startAngle;                  // inner ring, thin: the input value
    float scaledAngle = startAngle;                 // inner ring: value × multiply
    float outputAngle = startAngle;                 // middle ring: the output
    float addFrom = startAngle, addTo = startAngle; // outer ring: what "Add" contributes
    juce::uint8 addDotAlpha = unusedDotAlpha, multiplyDotAlpha = unusedDotAlpha;
    juce::String startLabel, middleLabel, endLabel;
};
} // namespace patchgraph::control
