#pragma once

#include "engine/core/modulation/Modulation.h"

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{

/** How the modulation bases store intensity and the bipolar flag in a module tree. */
struct ModulationState
{
    /** "Intensity", then "Bipolar" when the mode is not gain. */
    static void writeIntensityAndBipolar (juce::ValueTree& v, const Modulation& m);

    /** "Intensity" (default 1) and, outside gain mode, "Bipolar" (missing: on unless the mode
        is the gain-like one).
    */
    static void readIntensityAndBipolar (const juce::ValueTree& v, Modulation& m);
};

} // namespace norvo
