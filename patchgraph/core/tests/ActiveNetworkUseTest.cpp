#include "patchgraph/core/ActiveNetworkUse.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "engine/core/controller/LockHelpers.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/HeldElsewhere.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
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

// Each writer of a holder's lock runs to its end while a script's thread holds the script lock:
// none waits for that lock, so none waits for it while it holds the write side, where a script's
// thread reading the networks under the script lock would wait for the writer in turn.
TEST_F (NetworkTest, TheHoldersAndNetworksWritersEndWhileAScriptsThreadHoldsTheScriptLock)
{
    struct Case
    {
        const char* name;
        std::function<void (DspNetwork&)> write;
    };

    const Case cases[] = {
        { "adding a network", [this] (DspNetwork&) { holder.addNetwork (new DspNetwork (&holder, makeNetworkTree ("added", makeChain ("added", {})), false)); } },
        { "looking a network up or making it", [this] (DspNetwork&) { holder.getOrCreate ("made"); } },
        { "making a network active", [this] (DspNetwork& n) { holder.setActiveNetwork (&n); } },
        { "a write for a walk of the active network", [this] (DspNetwork&) { const ActiveNetworkWrite w (holder); } },
        { "the preparation", [] (DspNetwork& n) { n.prepareToPlay (48000.0, 256.0); } },
        { "the reset", [] (DspNetwork& n) { n.reset(); } },
        { "clearing the networks", [this] (DspNetwork&) { holder.clearAllNetworks(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));
        const DspNetwork::Ptr held (n);

        brindle::test::HeldElsewhere script ([this] (const brindle::test::HeldElsewhere::Hold& hold) {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            hold();
        });

        std::promise<void> ended;
        std::thread writer ([&] {
            c.write (*n);
            ended.set_value();
        });

        const auto endedWhileHeld = ended.get_future().wait_for (std::chrono::seconds (20)) == std::future_status::ready;
        script.release();
        writer.join();

        EXPECT_TRUE (endedWhileHeld) << "the writer waited for the script lock";
        holder.clearAllNetworks();
    }
}
} // namespace patchgraph::test
