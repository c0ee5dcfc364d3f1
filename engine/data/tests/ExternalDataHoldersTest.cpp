#include "engine/core/controller/LockHelpers.h"
#include "engine/core/processors/ControlledObject.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/data/SimpleRingBuffer.h"
#include "tests/support/DeadlockWatchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace norvo
{
TEST (ExternalDataHolders, StaticHoldersCreateTheirObjectsByTypeAndIndex)
{
    ControlledObject owner (nullptr);
    ProcessorWithStaticExternalData holder (owner, 1, 2, 0, 1);

    EXPECT_EQ (holder.getNumDataObjects (ComplexDataType::Table), 1);
    EXPECT_EQ (holder.getNumDataObjects (ComplexDataType::SliderPack), 2);
    EXPECT_EQ (holder.getNumDataObjects (ComplexDataType::Filter), 0);
    EXPECT_NE (holder.getTable (0), nullptr);
    EXPECT_NE (holder.getSliderPack (1), nullptr);
    EXPECT_NE (holder.getDisplayBuffer (0), nullptr);
    EXPECT_EQ (holder.getTable (1), nullptr);
    EXPECT_EQ (holder.getSliderPack (-1), nullptr);
}

TEST (ExternalDataHolders, DynamicHoldersCreateOnDemandAndStoreAtTheAskedIndex)
{
    ControlledObject owner (nullptr);
    ProcessorWithDynamicExternalData holder (owner);

    EXPECT_NE (holder.getTable (0), nullptr);
    EXPECT_EQ (holder.getNumDataObjects (ComplexDataType::Table), 1);

    // Registered past the end, the object is found at its index afterwards.
    SliderPackData::Ptr pack = new SliderPackData();
    holder.registerExternalObject (ComplexDataType::SliderPack, 3, pack.get());
    holder.registerExternalObject (ComplexDataType::SliderPack, -1, new SliderPackData());
    EXPECT_EQ (holder.getSliderPack (3), pack.get());
    EXPECT_EQ (holder.getNumDataObjects (ComplexDataType::SliderPack), 4);

    juce::ValueTree v ("Processor");
    holder.saveComplexDataTypeAmounts (v);
    EXPECT_EQ ((int) v.getProperty ("NumTables"), 1);
    EXPECT_EQ ((int) v.getProperty ("NumSliderPacks"), 4);
    EXPECT_FALSE (v.hasProperty ("NumAudioFiles"));

    ProcessorWithDynamicExternalData restored (owner);
    restored.restoreComplexDataTypes (v);
    EXPECT_EQ (restored.getNumDataObjects (ComplexDataType::SliderPack), 4);
}

// A holder that moves its table from one lender to the other and back is listed by the one it
// borrows from now, once, and by no other.
TEST (ExternalDataHolders, ALenderListsOnlyItsCurrentBorrowers)
{
    ControlledObject owner (nullptr);
    ProcessorWithStaticExternalData a (owner, 1, 0, 0, 0), b (owner, 1, 0, 0, 0), c (owner, 1, 0, 0, 0);
    using Borrowers = juce::Array<ProcessorWithExternalData*>;

    for (int i = 0; i < 4; ++i)
        b.linkTo (ComplexDataType::Table, i % 2 == 0 ? a : c, 0, 0);

    EXPECT_EQ (b.getTable (0), c.getTable (0));
    EXPECT_EQ (c.getBorrowers (ComplexDataType::Table, 0), Borrowers { &b });
    EXPECT_EQ (a.getBorrowers (ComplexDataType::Table, 0), Borrowers {});

    b.linkTo (ComplexDataType::Table, c, 0, 0);
    EXPECT_EQ (c.getBorrowers (ComplexDataType::Table, 0), Borrowers { &b });
}

namespace
{
// Keeps a pointer to its own table and slider pack, as modulators do, and notes what it finds
// when a link makes it take another.
struct CachingHolder : public ProcessorWithStaticExternalData
{
    CachingHolder (ControlledObject& o, const MainController& c) : ProcessorWithStaticExternalData (o, 1, 1, 0, 0), mc (c)
    {
        for (auto t : { ComplexDataType::Table, ComplexDataType::SliderPack })
            cached[(size_t) t] = getDataObject (t, 0);
    }

    void linkedDataChanged (ComplexDataType t, int) override
    {
        replacedWasAlive = cached[(size_t) t] != nullptr;
        tookItUnderTheAudioLock = LockHelpers::isLockedBySameThread (mc, LockHelpers::Type::AudioLock);
        cached[(size_t) t] = getDataObject (t, 0);
    }

    const MainController& mc;
    std::array<juce::WeakReference<ComplexDataUIBase>, 2> cached;
    bool replacedWasAlive = false, tookItUnderTheAudioLock = false;
};
} // namespace

// A block that read the old pointer just before the link still finds its object: the module
// takes the new one while no block renders, and the replaced one goes only after that.
TEST (ExternalDataHolders, ALinkedModuleTakesTheNewObjectBeforeItsOldOneGoes)
{
    test::TestController mc;
    ControlledObject owner (&mc);

    for (auto t : { ComplexDataType::Table, ComplexDataType::SliderPack })
    {
        SCOPED_TRACE ((int) t);
        CachingHolder lender (owner, mc), borrower (owner, mc);
        borrower.linkTo (t, lender, 0, 0);

        EXPECT_TRUE (borrower.replacedWasAlive);
        EXPECT_TRUE (borrower.tookItUnderTheAudioLock);
        EXPECT_EQ (borrower.cached[(size_t) t].get(), lender.getDataObject (t, 0));
    }
}

// Two holders in instances of their own, each read on its instance's audio thread inside that
// instance's audio lock, as a block reads it. An exchange waits for both blocks, so each block
// after it finds the other's objects; two exchanges the other way round at once both end.
TEST (ExternalDataHolders, AnExchangeAcrossInstancesWaitsForBothBlocksAndEachFindsTheOthersObjects)
{
    test::TestController firstInstance, secondInstance;
    ControlledObject firstOwner (&firstInstance), secondOwner (&secondInstance);
    ProcessorWithDynamicExternalData a (firstOwner), b (secondOwner);
    const ComplexDataUIBase::Ptr tableOfA = a.getTable (0), tableOfB = b.getTable (0);
    const brindle::test::DeadlockWatchdog watchdog ("the exchanges beside two audio threads", std::chrono::seconds (120));

    std::atomic<int> exchanges { 0 };
    std::atomic<bool> stop { false };

    struct Renderer
    {
        MainController& mc;
        ProcessorWithDynamicExternalData& holder;
        std::atomic<int> seenAfter { -1 };
        std::atomic<ComplexDataUIBase*> seen { nullptr };
    };

    Renderer renderers[] = { { firstInstance, a }, { secondInstance, b } };
    std::vector<std::thread> threads;

    for (auto& r : renderers)
        threads.emplace_back ([&r, &exchanges, &stop] {
            r.mc.getKillStateHandler().registerAudioThread();

            while (! stop.load())
            {
                const auto after = exchanges.load();
                const juce::ScopedLock sl (r.mc.getLock());
                r.seen.store (r.holder.getNumDataObjects (ComplexDataType::Table) > 0 ? r.holder.getDataObject (ComplexDataType::Table, 0) : nullptr);
                r.seenAfter.store (after);
            }
        });

    const auto blocksFind = [&] (ComplexDataUIBase* inA, ComplexDataUIBase* inB) {
        const auto done = exchanges.load();

        for (auto& r : renderers)
            while (r.seenAfter.load() < done)
                std::this_thread::yield();

        return renderers[0].seen.load() == inA && renderers[1].seen.load() == inB;
    };

    int wrong = 0;

    for (int round = 0; round < 100; ++round)
    {
        a.swapDataObjects (b);
        exchanges.fetch_add (1);
        const bool swapped = round % 2 == 0;
        wrong += blocksFind (swapped ? tableOfB.get() : tableOfA.get(), swapped ? tableOfA.get() : tableOfB.get()) ? 0 : 1;

        std::thread otherWay ([&] { b.swapDataObjects (a); });
        a.swapDataObjects (b);
        otherWay.join();
        exchanges.fetch_add (2);
        wrong += blocksFind (swapped ? tableOfB.get() : tableOfA.get(), swapped ? tableOfA.get() : tableOfB.get()) ? 0 : 1;
    }

    stop.store (true);

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (wrong, 0);
    EXPECT_EQ (a.getTable (0), tableOfA.get());
    EXPECT_EQ (b.getTable (0), tableOfB.get());
}

namespace
{
using Borrowers = juce::Array<ProcessorWithExternalData*>;

Borrowers sorted (Borrowers b)
{
    std::sort (b.begin(), b.end());
    return b;
}

// Three holders of one table each, every one in an instance of its own, so a link takes only its
// own instance's audio lock and two links on two threads truly meet.
struct ThreeHolders
{
    test::TestController instances[3];
    ControlledObject owners[3] = { ControlledObject (&instances[0]), ControlledObject (&instances[1]),
                                   ControlledObject (&instances[2]) };
    ProcessorWithStaticExternalData a { owners[0], 1, 0, 0, 0 }, b { owners[1], 1, 0, 0, 0 }, c { owners[2], 1, 0, 0, 0 };
    const ComplexDataUIBase::Ptr tableOfA = a.getTable (0), tableOfC = c.getTable (0);
};

void link (ProcessorWithExternalData& borrower, ProcessorWithExternalData& lender)
{
    borrower.linkTo (ComplexDataType::Table, lender, 0, 0);
}
} // namespace

// Each case makes its links over and over on two threads at once; afterwards both holders hold
// what one order of those links leaves, their objects and their records of who borrows from whom
// alike. Two links the opposite way round at once both end.
TEST (ExternalDataHolders, TwoLinksMadeAtOnceOnTwoThreadsLeaveTheHoldersAsOneOrderOfThemWould)
{
    struct Case
    {
        const char* name;
        std::function<void (ThreeHolders&)> first, second, check;
    };

    const Case cases[] = {
        { "one borrower, two lenders", [] (ThreeHolders& h) { link (h.b, h.a); }, [] (ThreeHolders& h) { link (h.b, h.c); },
          [] (ThreeHolders& h) {
              const bool fromA = h.b.getTable (0) == h.tableOfA.get();
              EXPECT_TRUE (fromA || h.b.getTable (0) == h.tableOfC.get());
              EXPECT_EQ (h.a.getBorrowers (ComplexDataType::Table, 0), fromA ? Borrowers { &h.b } : Borrowers {});
              EXPECT_EQ (h.c.getBorrowers (ComplexDataType::Table, 0), fromA ? Borrowers {} : Borrowers { &h.b });
              EXPECT_TRUE (h.b.isLinked (ComplexDataType::Table, 0));
          } },
        { "two borrowers, one lender", [] (ThreeHolders& h) { link (h.b, h.a); }, [] (ThreeHolders& h) { link (h.c, h.a); },
          [] (ThreeHolders& h) {
              EXPECT_EQ (h.b.getTable (0), h.tableOfA.get());
              EXPECT_EQ (h.c.getTable (0), h.tableOfA.get());
              EXPECT_EQ (sorted (h.a.getBorrowers (ComplexDataType::Table, 0)), sorted ({ &h.b, &h.c }));
          } },
        { "a borrower while its lender links", [] (ThreeHolders& h) { link (h.b, h.a); },
          [] (ThreeHolders& h) { link (h.a, h.c); },
          [] (ThreeHolders& h) {
              EXPECT_EQ (h.a.getTable (0), h.tableOfC.get());
              EXPECT_TRUE (h.b.getTable (0) == h.tableOfA.get() || h.b.getTable (0) == h.tableOfC.get());
              EXPECT_EQ (h.a.getBorrowers (ComplexDataType::Table, 0), Borrowers { &h.b });
              EXPECT_EQ (h.c.getBorrowers (ComplexDataType::Table, 0), Borrowers { &h.a });
          } },
        { "two holders linking to each other", [] (ThreeHolders& h) { link (h.a, h.b); },
          [] (ThreeHolders& h) { link (h.b, h.a); },
          [] (ThreeHolders& h) {
              EXPECT_NE (h.a.getTable (0), nullptr);
              EXPECT_EQ (h.a.getTable (0), h.b.getTable (0));
              EXPECT_EQ (h.a.getBorrowers (ComplexDataType::Table, 0), Borrowers { &h.b });
              EXPECT_EQ (h.b.getBorrowers (ComplexDataType::Table, 0), Borrowers { &h.a });
          } },
    };

    const brindle::test::DeadlockWatchdog watchdog ("two links at once", std::chrono::seconds (120));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ThreeHolders h;
        std::atomic<int> ready { 0 };

        const auto linkOften = [&h, &ready] (const std::function<void (ThreeHolders&)>& makeLink) {
            ready.fetch_add (1);

            while (ready.load() < 2)
                std::this_thread::yield();

            for (int i = 0; i < 300; ++i)
                makeLink (h);
        };

        std::thread other (linkOften, std::cref (c.second));
        linkOften (c.first);
        other.join();

        c.check (h);
    }
}

// An exchange with itself leaves the holder as it was, with or without an instance's audio lock.
TEST (ExternalDataHolders, AnExchangeWithItselfEndsAndKeepsTheObjects)
{
    test::TestController instance;
    ControlledObject inInstance (&instance), alone (nullptr);
    const brindle::test::DeadlockWatchdog watchdog ("an exchange with itself", std::chrono::seconds (60));

    for (auto* owner : { &inInstance, &alone })
    {
        SCOPED_TRACE (owner == &alone ? "no instance" : "in an instance");
        ProcessorWithDynamicExternalData holder (*owner);
        const ComplexDataUIBase::Ptr table = holder.getTable (0), pack = holder.getSliderPack (1);

        holder.swapDataObjects (holder);

        EXPECT_EQ (holder.getTable (0), table.get());
        EXPECT_EQ (holder.getSliderPack (1), pack.get());
        EXPECT_EQ (holder.getNumDataObjects (ComplexDataType::SliderPack), 2);
    }
}

TEST (TableReads, InterpolateBetweenEntriesAndStayInsideTheLookup)
{
    SampleLookupTable t;
    const auto* v = t.getReadPointer();

    struct Case
    {
        double input;
        float expected;
    };

    const Case cases[] = { { 0.0, v[0] },
                           { 0.5, v[256] },
                           { 1.0, v[511] },
                           { 2.0, v[511] },
                           { -3.0, v[0] },
                           { std::numeric_limits<double>::quiet_NaN(), v[511] },
                           { 10.5 / 512.0, 0.5f * (v[10] + v[11]) } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (t.getInterpolatedValue (c.input), c.expected) << c.input;

    t.setIndexScale (0.5);
    EXPECT_FLOAT_EQ (t.getInterpolatedValue (1.0), v[256]);
}
} // namespace norvo
