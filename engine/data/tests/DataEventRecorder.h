#pragma once

#include "engine/core/updates/ComplexDataUIUpdaterBase.h"
#include "engine/core/updates/PooledUIUpdater.h"
#include "tests/support/MessageLoop.h"

#include <utility>
#include <vector>

namespace norvo::test
{
/** Records every complex-data event it receives, in order. */
struct DataEventRecorder : public ComplexDataUIUpdaterBase::EventListener
{
    using EventType = ComplexDataUIUpdaterBase::EventType;

    void onComplexDataEvent (EventType t, juce::var data) override { events.emplace_back (t, data); }

    int count (EventType t) const
    {
        int n = 0;

        for (const auto& e : events)
            n += e.first == t ? 1 : 0;

        return n;
    }

    // Ticks the pooled timer until something arrived (or the time is up).
    bool waitForEvents (size_t numEvents = 1)
    {
        return brindle::test::runMessageLoopUntil ([&] { return events.size() >= numEvents; }, 1000);
    }

    std::vector<std::pair<EventType, juce::var>> events;
};
} // namespace norvo::test
