#include "engine/core/modulation/TimeModulation.h"

#include <cmath>

namespace norvo
{

TimeModulation::TimeModulation (Mode m) : Modulation (m)
{
}

TimeModulation::~TimeModulation() = default;

void TimeModulation::prepareTimeModulation (double sampleRate, int blockSize)
{
    timeSampleRate = sampleRate;
    setIntensityRampLength ((int) std::floor (0.05 * sampleRate));

    // A module set up before it renders starts at its intensity instead of ramping to it.
    resetIntensityRamp();

    if (blockSize > ownBufferSize)
    {
        const bool pointedAtOwn = outputBuffer == ownBuffer.get();
        ownBuffer.allocate ((size_t) blockSize, true);
        ownBufferSize = blockSize;

        if (pointedAtOwn)
            outputBuffer = ownBuffer.get();
    }
}

} // namespace norvo
