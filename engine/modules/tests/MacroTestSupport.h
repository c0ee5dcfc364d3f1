#pragma once

#include "engine/modules/synths/MacroControlBroadcaster.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvo::test
{
// Records the connection changes a macro broadcaster announces.
struct RecordingConnectionListener : public MacroControlBroadcaster::MacroConnectionListener
{
    struct Change
    {
        int macroIndex;
        Processor* module;
        int parameterIndex;
        bool wasAdded;
    };

    void macroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) override
    {
        changes.push_back ({ macroIndex, p, parameterIndex, wasAdded });
    }

    std::vector<Change> changes;
};

// Asynchronous messages run in posting order: once a later marker ran, every earlier one did.
inline void flushMessages()
{
    ASSERT_TRUE (brindle::test::deliverPostedMessages());
}
} // namespace norvo::test
