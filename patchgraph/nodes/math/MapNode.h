#pragma once

#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/nodes/PolyState.h"
#include "patchgraph/nodes/math/MathNodeIds.h"

#include <array>
#include <cstdint>

namespace patchgraph::math
{
/** Maps every sample from an input range to an output range: subtracts the input start, limits
    to the stretch between 0 and the input range's signed length (so a reversed input range maps
    in reverse), scales and adds the output start.

    Writes come from any thread, the audio thread too, and never wait: each one stores its
    field, derives the three processing values from all four fields and publishes them into a
    slot of its own under a ticket; the newest ticket wins. A block copies the newest slot once
    and checks its ticket afterwards, so it sees the values of one write; a slot that is being
    refilled meanwhile makes the block keep the values it used before. Audio thread: a few
    atomic loads, no allocation, no lock.
*/
class map : public mothernode
{
public:
    static juce::String getDescription() { return "A math operator that maps a signal from one range to another"; }

    /** What processing reads, derived from the four parameters. */
    struct Mapping
    {
        float inputStart = 0.0f, low = 0.0f, high = 1.0f, scale = 1.0f, outputStart = 0.0f;

        float apply (float x) const noexcept
        {
            auto t = x - inputStart;
            t = t < low ? low : (high < t ? high : t);
            return t * scale + outputStart;
        }
    };

    map();

    void setInputStart (double v) { store (0, v); }
    void setInputEnd (double v) { store (1, v); }
    void setOutputStart (double v) { store (2, v); }
    void setOutputEnd (double v) { store (3, v); }

    void createParameters (ParameterSpecList& list);

    // Audio thread.
    void process (BlockData& d);
    void processFrame (FrameData& frame);

    /** The mapping a block would use now. */
    Mapping getMapping();

    static Mapping derive (float inputStart, float inputEnd, float outputStart, float outputEnd) noexcept;

private:
    static constexpr int numSlots = 8;

    struct Slot
    {
        RecordField<std::uint64_t> ticket;
        std::array<RecordField<float>, 5> values;
    };

    void store (int index, double v);

    std::array<RecordField<float>, 4> parameters;
    std::array<Slot, numSlots> slots;
    std::atomic<std::uint64_t> nextTicket { 1 }, newestTicket { 0 };
    Mapping lastMapping;
};
} // namespace patchgraph::math
