/*
 * Runs lookups, releases, re-reads and decodes of the resource pools on several threads and checks
 * that entries stay whole and shared. Worker threads add to atomic counters, which the main thread
 * checks after joining them. Sound files are written so that length or level tells which content a
 * buffer holds, and a wrong or mixed read can be seen from the buffer alone. A test format that
 * stops in the middle of a decode fixes the order of events where timing would otherwise decide
 * it.
 */
#include "engine/core/util/FileReplacing.h"
#include "engine/resources/tests/PoolTestSupport.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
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

TEST_F (PoolConcurrencyTest, LookupsAndReleasesFromManyThreads)
{
    constexpr int numFiles = 4, numThreads = 6, numRounds = 150;
    juce::Array<Ref> refs;

    for (int i = 0; i < numFiles; ++i)
    {
        const auto f = handler.getSubDirectory (FileHandlerBase::Samples).getChildFile ("f" + juce::String (i) + ".wav");
        // File i has 64 + i samples, so a buffer's length tells which file it came from.
        brindle::test::writeWav (f, 64 + i);
        refs.add (Ref (host, f.getFullPathName(), FileHandlerBase::AudioFiles));
    }

    auto& pool = pools().getAudioSampleBufferPool();
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&, t] {
            std::vector<AudioSampleBufferPool::ManagedEntryPtr> held;

            for (int round = 0; round < numRounds; ++round)
            {
                const auto& ref = refs[(round + t) % numFiles];
                // With four files, file and mode share a remainder: thread 2 in round 5 gets 7 % 4
                // = 3, so file 3 with mode 3 and an expected length of 67.
                const auto mode = (PoolHelpers::LookupMode) ((round + t) % 4);
                auto entry = pool.loadFromReference (ref, mode);

                if (! entry || entry.getData()->getNumSamples() != 64 + (round + t) % numFiles)
                    ++failures;

                held.push_back (entry);

                if (round % 3 == 0)
                    held.front().clearStrongReference();

                // At most five handles are carried over, so releases happen all through the run
                // and not just at its end.
                if (held.size() > 5)
                    held.erase (held.begin());

                if (round % 50 == 0 && t == 0)
                    pool.clearData();

                // The results are dropped: these calls are here to read the list while other
                // threads change it.
                pool.getNumLoadedFiles();
                pool.getTextDataForId (0);
            }
        });
    }

    for (auto& th : threads)
        th.join();

    EXPECT_EQ (failures.load(), 0);

    // Every handle is gone: what the pool still lists is what it keeps, each file once and alive.
    const int numListed = pool.getNumLoadedFiles();
    // An upper bound, since which entries the pool still keeps depends on the last clear and the
    // lookups after it.
    EXPECT_LE (numListed, numFiles);
    juce::StringArray listed;

    for (int i = 0; i < numListed; ++i)
    {
        const auto ref = pool.getReference (i);
        EXPECT_TRUE (ref.isValid()) << i;
        EXPECT_FALSE (listed.contains (ref.reference)) << ref.reference;
        EXPECT_EQ (pool.getTextDataForId (i)[2], "1") << ref.reference;
        listed.add (ref.reference);
    }
}

// A file rewritten in one step to one of two contents, each a constant level over its own length,
// so a torn read shows as a wrong length or a wrong sample.
struct TwoContents
{
    struct Content
    {
        int numSamples;
        float level;
    };

    // Length and level both differ, so a buffer of one length with samples of the other level
    // matches neither.
    static constexpr Content contents[] = { { 600, 0.25f }, { 900, -0.5f } };

    static bool write (const juce::File& file, int which)
    {
        const auto c = contents[which];
        return FileReplacing::replaceWithFile (file, [c] (const juce::File& temporary) {
            juce::AudioBuffer<float> buffer (1, c.numSamples);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), c.level, c.numSamples);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (temporary), 44100.0, 1, 16, {}, 0));
            // Leaving this function destroys the writer, which completes the WAV header and closes
            // the stream it owns. The temporary file is therefore whole before the replacing step
            // goes on.
            return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, c.numSamples);
        });
    }

    // Which content the buffer holds whole, or -1 for anything else.
    static int whole (const juce::AudioBuffer<float>& b)
    {
        for (int which = 0; which < 2; ++which)
        {
            const auto c = contents[which];

            if (b.getNumChannels() != 1 || b.getNumSamples() != c.numSamples)
                continue;

            const auto* s = b.getReadPointer (0);

            // Storing in 16 bits shifts a level by far less than the 0.001 allowed here, while the
            // two levels are 0.75 apart.
            if (std::all_of (s, s + c.numSamples, [&] (float v) { return std::abs (v - c.level) < 1.0e-3f; }))
                return which;
        }

        return -1;
    }
};

TEST_F (PoolConcurrencyTest, ReReadsLeaveWhatEveryReaderHoldsWholeAndReachFreshLookUps)
{
    const auto file = handler.getSubDirectory (FileHandlerBase::Samples).getChildFile ("rewritten.wav");
    ASSERT_TRUE (TwoContents::write (file, 0));
    const Ref ref (host, file.getFullPathName(), FileHandlerBase::AudioFiles);
    auto& pool = pools().getAudioSampleBufferPool();
    auto kept = pool.loadFromReference (ref, PoolHelpers::FindOrLoadStrong);
    ASSERT_EQ (TwoContents::whole (*kept.getData()), 0);

    constexpr int numRereads = 200, numReaders = 3;
    std::atomic<bool> done { false };
    // Failed writes and failed re-reads on the main thread are counted as torn as well.
    std::atomic<int> torn { 0 }, changedUnderHolder { 0 };
    std::vector<std::thread> readers;

    for (int t = 0; t < numReaders; ++t)
    {
        readers.emplace_back ([&] {
            // Each reader keeps a few handles across re-reads: what one holds must not change.
            std::vector<std::pair<AudioSampleBufferPool::ManagedEntryPtr, int>> held;

            while (! done.load())
            {
                auto e = pool.loadFromReference (ref, PoolHelpers::FindOrLoadWeak);

                if (! e)
                    continue;

                const auto which = TwoContents::whole (*e.getData());

                if (which < 0)
                    ++torn;

                held.emplace_back (std::move (e), which);

                if (held.size() > 4)
                    held.erase (held.begin());

                // An entry that was torn at the first look is already counted and is left out.
                for (const auto& [h, seen] : held)
                    if (seen >= 0 && TwoContents::whole (*h.getData()) != seen)
                        ++changedUnderHolder;
            }
        });
    }

    int last = 0;

    for (int i = 1; i <= numRereads; ++i)
    {
        // The first content on disk is 0, so writing 1, 0, 1 and so on changes the file each time.
        // Round 200 writes 0.
        last = i % 2;

        if (! TwoContents::write (file, last))
            ++torn;
        const auto mode = i % 3 == 0 ? PoolHelpers::ReloadWeak : PoolHelpers::ReloadStrong;
        const auto reread = pool.loadFromReference (ref, mode);

        // A reader's own re-read of an earlier write may be shared with this one: either is whole.
        if (! reread || TwoContents::whole (*reread.getData()) < 0)
            ++torn;
    }

    done = true;

    for (auto& r : readers)
        r.join();

    EXPECT_EQ (torn.load(), 0) << "a read was not one whole file";
    EXPECT_EQ (changedUnderHolder.load(), 0) << "a held entry changed under its holder";
    EXPECT_EQ (TwoContents::whole (*kept.getData()), 0) << "the first handle keeps the first read";

    const auto fresh = pool.loadFromReference (ref, PoolHelpers::FindOrLoadWeak);
    ASSERT_TRUE (fresh);
    EXPECT_EQ (TwoContents::whole (*fresh.getData()), last);
    // The handle kept from the start still holds the first read, yet the file is listed once.
    EXPECT_EQ (pool.getNumLoadedFiles(), 1);
}

// A format that recognises files starting with "LATCH" and holds the decode until released.
class LatchFormat : public juce::AudioFormat
{
public:
    LatchFormat() : juce::AudioFormat ("Latch", ".latch") {}

    juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
    {
        char magic[5] = {};

        // Anything else is turned away at once, so only the slow file waits in this format.
        if (stream->read (magic, 5) != 5 || juce::String (magic, 5) != "LATCH")
            return nullptr;

        std::unique_lock<std::mutex> sl (lock);
        ++numDecodes;
        changed.notify_all();
        // Waiting gives up the lock, so waitForDecodes and release can take it meanwhile. The flag
        // stays set, so a decode that starts after the release does not wait.
        changed.wait (sl, [this] { return released; });
        // No reader results even then; the test relies on the pool giving an entry for such a file
        // all the same.
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    void waitForDecodes (int n)
    {
        std::unique_lock<std::mutex> sl (lock);
        // The count is tested before sleeping, so a decode that began before this call is not
        // missed.
        changed.wait (sl, [&] { return numDecodes >= n; });
    }

    void release()
    {
        const std::lock_guard<std::mutex> sl (lock);
        released = true;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    int numDecodes = 0;
    bool released = false;
};

TEST_F (PoolConcurrencyTest, ADecodeHoldsUpNoOtherLookupAndIsSharedByItsOwnRequests)
{
    auto& pool = pools().getAudioSampleBufferPool();
    // The format manager owns a registered format, so the raw pointer is good only as long as that
    // manager lives.
    auto* latch = new LatchFormat();
    pool.getAudioFormatManager().registerFormat (latch, false);

    const auto folder = handler.getSubDirectory (FileHandlerBase::Samples);
    const auto slowFile = folder.getChildFile ("slow.latch");
    slowFile.replaceWithText ("LATCH and then nothing a reader knows");
    const auto otherFile = folder.getChildFile ("other.wav");
    brindle::test::writeWav (otherFile, 32);
    const Ref slow (host, slowFile.getFullPathName(), FileHandlerBase::AudioFiles);
    const Ref other (host, otherFile.getFullPathName(), FileHandlerBase::AudioFiles);

    auto held = pool.loadFromReference (other, PoolHelpers::FindOrLoadWeak);
    ASSERT_TRUE (held);

    auto first = std::async (std::launch::async, [&] { return pool.loadFromReference (slow, PoolHelpers::FindOrLoadWeak); });
    // The decode has to be under way before the second request and the other lookups start.
    latch->waitForDecodes (1);
    // Should this request come only after the release, it still finds the entry, since the first
    // future holds its result.
    auto second = std::async (std::launch::async, [&] { return pool.loadFromReference (slow, PoolHelpers::FindOrLoadWeak); });

    // Look-ups and releases of another entry go ahead while the decode is held.
    auto others = std::async (std::launch::async, [&] {
        auto e = pool.loadFromReference (other, PoolHelpers::FindOrLoadWeak);
        const bool found = e.get() == held.get();
        e = {};
        held = {};
        // Both handles to the weakly loaded file are gone by now, and the slow file is not listed
        // while it is being decoded.
        return found && pool.getNumLoadedFiles() == 0;
    });

    const bool othersDone = others.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    // Released before any check can return: the futures wait for their tasks when destroyed and
    // would hang on a decode that is still held.
    latch->release();
    ASSERT_TRUE (othersDone) << "a look-up of another entry waited for the decode";
    EXPECT_TRUE (others.get());

    const auto a = first.get();
    const auto b = second.get();
    ASSERT_TRUE (a);
    EXPECT_EQ (a.get(), b.get());
    EXPECT_EQ (latch->numDecodes, 1);
    EXPECT_EQ (pool.getNumLoadedFiles(), 1);
}

TEST_F (PoolConcurrencyTest, TwoInstancesShareTheCacheSafely)
{
    const auto file = handler.getSubDirectory (FileHandlerBase::Images).getChildFile ("a.png");
    {
        juce::Image image (juce::Image::RGB, 8, 8, true);
        // The inner block ends the stream, so the image is complete on disk before a pool reads
        // it.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    brindle::test::TestResourceHost otherHost;
    const auto otherRoot = root.getSiblingFile ("concurrency-other");
    auto other = std::make_unique<brindle::test::TestFileHandler> (otherHost, otherRoot);
    const Ref ref (host, file.getFullPathName(), FileHandlerBase::Images);

    std::atomic<int> distinct { 0 };
    std::atomic<ImagePool::Entry*> first { nullptr };

    auto worker = [&] (ImagePool& pool) {
        for (int i = 0; i < 200; ++i)
        {
            auto e = pool.loadFromReference (ref, PoolHelpers::FindOrLoadWeak);
            ImagePool::Entry* expected = nullptr;

            // The first lookup swaps null for its entry. Later ones fail to swap, get the stored
            // pointer in expected and count only if it is a different one.
            if (! first.compare_exchange_strong (expected, e.get()) && expected != e.get())
                ++distinct;
        }
    };

    std::thread a (worker, std::ref (pools().getImagePool()));
    std::thread b (worker, std::ref (other->getPoolCollection()->getImagePool()));
    a.join();
    b.join();

    EXPECT_EQ (distinct.load(), 0);
    // The count is static and so covers both instances: one file, one entry, though each pool
    // looked it up 200 times.
    EXPECT_EQ (ImagePool::getNumCachedEntries(), 1);
    // The second instance goes first, then its folder, which lies beside the fixture's root and
    // not inside it.
    other.reset();
    otherRoot.deleteRecursively();
}

} // namespace
