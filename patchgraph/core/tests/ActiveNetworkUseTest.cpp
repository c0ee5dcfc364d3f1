#include "patchgraph/core/ActiveNetworkUse.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/DeadlockWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace patchgraph::test
{
// A thread reads a holder's networks and, inside that read, walks them or uses the active one
// again (a script's look-up, an owner's attribute), while another thread writes the holder's lock
// again and again. A second read would wait for a writer that waits for the first; the inner call
// finds the read its thread holds instead, so neither waits for the other, and each inner call
// finds the network.
TEST_F (NetworkTest, ACallInsideAReadItsThreadHoldsGoesThroughWhileAWriterWaits)
{
    struct Case
    {
        const char* name;
        bool outerWaits; // a script's or the message thread's read; else the audio thread's try
        std::function<DspNetwork*()> inner;
    };

    const auto walked = [this]() -> DspNetwork* {
        DspNetwork* found = nullptr;
        forEachListedNetwork (holder, [&found] (DspNetwork& n) {
            if (n.getId() == "net")
                found = &n;
        });
        return found;
    };

    const auto used = [this] (bool mayWait) {
        return [this, mayWait]() -> DspNetwork* {
            const ActiveNetworkUse use (holder, mayWait);
            return use.get();
        };
    };

    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));

    for (const auto& c : { Case { "a walk inside a waiting read", true, walked }, Case { "a use inside a waiting read", true, used (true) },
                           Case { "a walk inside the audio thread's try", false, walked },
                           Case { "a tried use inside the audio thread's try", false, used (false) } })
    {
        SCOPED_TRACE (c.name);
        brindle::test::DeadlockWatchdog watchdog (c.name, std::chrono::seconds (30));
        std::atomic<bool> done { false };
        juce::StringArray wrong;

        std::thread reader ([&] {
            for (int calls = 0; calls < 100000;)
            {
                const ActiveNetworkUse outer (holder, c.outerWaits);

                if (! outer.hasAccess())
                    continue;

                if (auto* found = c.inner(); found != n)
                    wrong.add ("call " + juce::String (calls) + " found " + (found != nullptr ? found->getId() : juce::String ("none")));

                ++calls;
            }

            done = true;
        });

        std::thread writer ([&] {
            while (! done.load())
                holder.setActiveNetwork (n);
        });

        reader.join();
        writer.join();
        watchdog.disarm();

        EXPECT_TRUE (wrong.isEmpty()) << wrong.joinIntoString ("\n");
        EXPECT_EQ (holder.getActiveNetwork(), n);
    }
}
} // namespace patchgraph::test
