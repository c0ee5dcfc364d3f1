/*
 * Turns four range parameters into a clamped linear mapping and hands it from the writing threads
 * to processing without locks. A setter goes through store, which calls derive and publishes the
 * result in one of eight slots; getMapping copies the newest slot out. process and processFrame
 * each take one such copy for all their samples, so a change takes effect between calls.
 */
#include "patchgraph/nodes/math/MapNode.h"

#include "patchgraph/nodes/math/OpNode.h"

namespace patchgraph::math
{
map::map()
{
    parameters[1] = 1.0f;
    parameters[3] = 1.0f;
    // Publishes the first mapping, so it must follow the two end values above, which derive reads.
    store (0, 0.0);
}

map::Mapping map::derive (float inputStart, float inputEnd, float outputStart, float outputEnd) noexcept
{
    Mapping m;
    const auto d = inputEnd - inputStart;
    m.inputStart = inputStart;
    m.outputStart = outputStart;
    const auto scale = (outputEnd - outputStart) * (1.0f / d);
    // Equal input ends give a scale of 0, so a finite sample becomes outputStart. With input 1 to
    // 0 and output 0 to 1, d and scale are -1 and the limits -1 and 0: 0.25 becomes -0.75, then
    // 0.75.
    m.scale = inputEnd != inputStart && std::isfinite (scale) ? scale : 0.0f;
    m.low = d < 0.0f ? d : 0.0f;
    m.high = d < 0.0f ? 0.0f : d;
    return m;
}

void map::store (int index, double v)
{
    parameters[(size_t) index] = limitOperand (v);

    // The ticket is drawn after the field is stored: the newest ticket has seen every field
    // stored before it.
    const auto ticket = nextTicket.fetch_add (1, std::memory_order_acq_rel);
    auto& slot = slots[ticket % numSlots];
    const auto m = derive (parameters[0], parameters[1], parameters[2], parameters[3]);

    // Every field store is a release: a block that reads any new field also sees the cleared
    // ticket, so no fence is needed.
    slot.ticket = 0;
    slot.values[0] = m.inputStart;
    slot.values[1] = m.low;
    slot.values[2] = m.high;
    slot.values[3] = m.scale;
    slot.values[4] = m.outputStart;
    slot.ticket = ticket;

    auto newest = newestTicket.load (std::memory_order_acquire);

    // Only raises the number: a writer with ticket 5 leaves a published 6 alone, and a failed
    // exchange reloads newest for the next test.
    while (newest < ticket && ! newestTicket.compare_exchange_weak (newest, ticket, std::memory_order_acq_rel))
    {
    }
}

// Writes lastMapping, a plain member, so two threads must not call this at once.
map::Mapping map::getMapping()
{
    const auto ticket = newestTicket.load (std::memory_order_acquire);
    auto& slot = slots[ticket % numSlots];

    if (slot.ticket.get() != ticket)
        return lastMapping;

    Mapping m { slot.values[0], slot.values[1], slot.values[2], slot.values[3], slot.values[4] };

    if (slot.ticket.get() == ticket)
        lastMapping = m;

    return lastMapping;
}

void map::process (BlockData& d)
{
    const auto m = getMapping();
    transformBlock (d, [&m] (float x) { return m.apply (x); });
}

void map::processFrame (FrameData& frame)
{
    const auto m = getMapping();
    transformFrame (frame, [&m] (float x) { return m.apply (x); });
}

void map::createParameters (ParameterSpecList& list)
{
    const auto add = [&list] (int index, const char* id, float defaultValue, auto setter) {
        ParameterSpec p (id, ParameterRange (0.0, 1.0));
        p.index = index;
        p.defaultValue = defaultValue;
        setter (p);
        list.add (p);
    };

    add (0, "InputStart", 0.0f, [this] (ParameterSpec& p) { p.setCallback<map, &map::setInputStart> (*this); });
    add (1, "InputEnd", 1.0f, [this] (ParameterSpec& p) { p.setCallback<map, &map::setInputEnd> (*this); });
    add (2, "OutputStart", 0.0f, [this] (ParameterSpec& p) { p.setCallback<map, &map::setOutputStart> (*this); });
    add (3, "OutputEnd", 1.0f, [this] (ParameterSpec& p) { p.setCallback<map, &map::setOutputEnd> (*this); });
}
} // namespace patchgraph::math
