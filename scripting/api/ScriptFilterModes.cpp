/*
 * Gives scripts the filter mode numbers as named constants, each name's position in one table
 * being its value.
 */
#include "scripting/api/ScriptFilterModes.h"

namespace norvo::ScriptingObjects
{
namespace
{
// In the order of the filter effects' mode numbers.
const char* const modeNames[] = { "LowPass", "HighPass", "LowShelf", "HighShelf", "Peak",
                                  "ResoLow", "StateVariableLP", "StateVariableHP", "MoogLP", "OnePoleLowPass",
                                  "OnePoleHighPass", "StateVariablePeak", "StateVariableNotch", "StateVariableBandPass", "Allpass",
                                  "LadderFourPoleLP", "LadderFourPoleHP", "RingMod" };

constexpr int numModes = (int) std::size (modeNames);
} // namespace

ScriptingEffect::FilterModeObject::FilterModeObject (Processor* owner) : ConstScriptingObject (owner, numModes)
{
    // The index is the constant's value, so LowPass is 0 and Peak is 4; a name inserted mid-table
    // would renumber those after it.
    for (int i = 0; i < numModes; ++i)
        addConstant (modeNames[i], i);
}

ScriptingEffect::FilterModeObject::~FilterModeObject() = default;
} // namespace norvo::ScriptingObjects
