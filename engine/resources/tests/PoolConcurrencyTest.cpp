#include "engine/resources/tests/PoolTestSupport.h"

#include <thread>

namespace
{
using namespace norvo;
using Ref = PoolHelpers::Reference;
using brindle::test::PoolFixture;

// Lookups and releases race on one pool and, through the image cache, across two instances.
// Run it under the ThreadSanitizer build to see the locking hold.
class PoolConcurrencyTest : public PoolFixture
{
};

TEST_F(PoolConcurrencyTest, LookupsAndReleasesFromManyThreads)
{
    constexpr int numFiles = 4, numThreads = 6, numRounds = 150;
    juce::Array<Ref> refs;

    for (int i = 0; i < numFiles; ++i)
    {
        const auto f = handler.getSubDirectory(FileHandlerBase::Samples).getChildFile("f" + juce::String(i) + ".wav");
        brindle::test::writeWav(f, 64 + i);
        refs.add(Ref(host, f.getFullPathName(), FileHandlerBase::AudioFiles));
    }

    auto& pool = pools().getAudioSampleBufferPool();
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back([&, t] {
            std::vector<AudioSampleBufferPool::ManagedEntryPtr> held;

            for (int round = 0; round < numRounds; ++round)
            {
                const auto& ref = refs[(round + t) % numFiles];
                const auto mode = (PoolHelpers::LookupMode) ((round + t) % 4);
                auto entry = pool.loadFromReference(ref, mode);

                if (!entry || entry.getData()->getNumSamples() != 64 + (round + t) % numFiles)
                    ++failures;

                held.push_back(entry);

                if (round % 3 == 0)
                    held.front().clearStrongReference();

                if (held.size() > 5)
                    held.erase(held.begin());

                if (round % 50 == 0 && t == 0)
                    pool.clearData();

                pool.getNumLoadedFiles();
                pool.getTextDataForId(0);
            }
        });
    }

    for (auto& th : threads)
        th.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(pool.getNumLoadedFiles(), numFiles * numThreads * numRounds);
}

TEST_F(PoolConcurrencyTest, TwoInstancesShareTheCacheSafely)
{
    const auto file = handler.getSubDirectory(FileHandlerBase::Images).getChildFile("a.png");
    {
        juce::Image image(juce::Image::RGB, 8, 8, true);
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(image, out);
    }

    brindle::test::TestResourceHost otherHost;
    const auto otherRoot = root.getSiblingFile("concurrency-other");
    auto other = std::make_unique<brindle::test::TestFileHandler>(otherHost, otherRoot);
    const Ref ref(host, file.getFullPathName(), FileHandlerBase::Images);

    std::atomic<int> distinct { 0 };
    std::atomic<ImagePool::Entry*> first { nullptr };

    auto worker = [&](ImagePool& pool) {
        for (int i = 0; i < 200; ++i)
        {
            auto e = pool.loadFromReference(ref, PoolHelpers::FindOrLoadWeak);
            ImagePool::Entry* expected = nullptr;

            if (!first.compare_exchange_strong(expected, e.get()) && expected != e.get())
                ++distinct;
        }
    };

    std::thread a(worker, std::ref(pools().getImagePool()));
    std::thread b(worker, std::ref(other->getPoolCollection()->getImagePool()));
    a.join();
    b.join();

    EXPECT_EQ(distinct.load(), 0);
    EXPECT_EQ(ImagePool::getNumCachedEntries(), 1);
    other.reset();
    otherRoot.deleteRecursively();
}

} // namespace
