/*
 * Turns one record and a display range into the angles, alphas and label texts an editor draws.
 * Values become positions 0..1, then angles, so all rings share one scale. Nothing is stored
 * between calls, so a caller computes a new model whenever the record or range changes.
 */
#include "patchgraph/nodes/control/PmaEditorModel.h"

#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/Parameter.h"

#include <cmath>

namespace patchgraph::control
{
double PmaEditorModel::positionOf (const ParameterRange& range, double x)
{
    const auto& r = range.rng;
    const auto length = r.end - r.start;

    if (length == 0.0 || std::isnan (x) || std::isnan (length))
        return 0.0;

    auto p = juce::jlimit (0.0, 1.0, (x - r.start) / length);

    if (r.skew != 1.0)
        p = std::pow (p, r.skew);

    // Infinite operands can still give NaN here, and the limit above lets NaN through.
    return std::isnan (p) ? 0.0 : p;
}

float PmaEditorModel::angleOf (double position)
{
    return juce::jlimit (startAngle, endAngle, startAngle + 5.0f * (float) position);
}

double PmaEditorModel::circleOffsetY (int height)
{
    return (double) (-0.5f * (float) height + 2.0f);
}

PmaEditorModel PmaEditorModel::compute (const multilogic::pma_base& record, bool limitsOutput, const ParameterRange& displayRange)
{
    const double v = record.value, m = record.multiply, a = record.add;
    const auto o = limitsOutput ? multilogic::pma::combine (v, m, a) : multilogic::pma_unscaled::combine (v, m, a);

    const auto p0 = positionOf (displayRange, v), p1 = positionOf (displayRange, v * m), p2 = positionOf (displayRange, o);

    PmaEditorModel model;
    model.valueAngle = angleOf (p0);
    model.scaledAngle = angleOf (p1);
    model.outputAngle = angleOf (p2);
    // Ordered by size, so a negative offset still gives an ascending arc: positions 0.5 and 0.3
    // give -1.0 to 0.0.
    model.addFrom = angleOf (juce::jmin (p1, p2));
    model.addTo = angleOf (juce::jmax (p1, p2));
    model.addDotAlpha = a == 0.0 ? unusedDotAlpha : usedDotAlpha;
    model.multiplyDotAlpha = m == 1.0 ? unusedDotAlpha : usedDotAlpha;

    const auto& r = displayRange.rng;
    // An interval of 0.01 gives two decimals; coarse or zero intervals keep one.
    const auto decimals = r.interval > 0.0 ? juce::jmax (1, -juce::roundToInt (std::log10 (r.interval))) : 1;
    // Inverse of the skew in positionOf, so this value sits at position 0.5: range 0..1 with skew
    // 0.5 gives 0.25.
    const auto middle = r.end != r.start ? r.start + (r.end - r.start) * std::pow (0.5, 1.0 / r.skew) : r.start;

    model.startLabel = juce::String (r.start, decimals);
    model.middleLabel = juce::String (middle, decimals);
    model.endLabel = juce::String (r.end, decimals);
    return model;
}

ParameterRange PmaEditorModel::findDisplayRange (const NodeBase* node)
{
    // A null node gets the same fallback as one without the parameter.
    if (node != nullptr)
        if (auto* p = node->getParameterFromName ("Value"))
            return readRangeFromTree (p->getTreeWithValue(), RangeKeySet::NetworkKeys);

    return ParameterRange (0.0, 1.0);
}
} // namespace patchgraph::control
