#pragma once

#include "engine/data/FilterDataObject.h"

namespace norvo
{
// A module that shows its current filter curve; the filter graphs poll it.
class FilterEffect
{
public:
    virtual ~FilterEffect() = default;

    // Message thread: the curve as one normalised biquad.
    virtual FilterDataObject::CoefficientData getDisplayCoefficients() = 0;
};
} // namespace norvo
