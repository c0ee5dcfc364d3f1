#include "engine/data/DataIdentifiers.h"
#include "engine/data/MultiChannelAudioBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norvo
{
using SampleReference = MultiChannelAudioBuffer::SampleReference;

namespace
{
// The test's provider: absolute paths as they are, others below the root folder.
struct PathProvider : public MultiChannelAudioBuffer::DataProvider
{
    PathProvider() { formats.registerBasicFormats(); }

    juce::File resolveFile (const juce::String& reference) override
    {
        if (reference.isEmpty())
            return {};

        return juce::File::isAbsolutePath (reference) ? juce::File (reference) : getRootDirectory().getChildFile (reference);
    }

    SampleReference::Ptr loadReference (const juce::String& reference) override
    {
        const auto f = resolveFile (reference);
        return f.existsAsFile() ? loadAbsoluteFile (formats, f, reference) : nullptr;
    }

    juce::AudioFormatManager formats;
};

struct BufferListener : public MultiChannelAudioBuffer::Listener
{
    void bufferWasLoaded() override { ++numLoaded; }
    void bufferWasModified() override {}
    int numLoaded = 0;
};

// Writes a test file in code: channel c holds (c + 1) * i / numSamples.
juce::File writeWav (const juce::File& f, int numChannels, int numSamples, double sampleRate)
{
    juce::AudioSampleBuffer b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, (float) (c + 1) * (float) i / (float) numSamples * 0.5f);

    f.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (
        wav.createWriterFor (f.createOutputStream().release(), sampleRate, (unsigned int) numChannels, 24, {}, 0));
    w->writeFromAudioSampleBuffer (b, 0, numSamples);
    return f;
}

// Hands out prepared references by text.
struct FixedProvider : public MultiChannelAudioBuffer::DataProvider
{
    SampleReference::Ptr loadReference (const juce::String& ref) override
    {
        for (auto* s : references)
            if (s->reference == ref)
                return s;

        return nullptr;
    }

    juce::File resolveFile (const juce::String&) override { return {}; }

    void add (const juce::String& ref, int numSamples, juce::Range<int> loop = {})
    {
        auto* s = new SampleReference (true, ref);
        s->buffer.setSize (1, numSamples);

        for (int i = 0; i < numSamples; ++i)
            s->buffer.setSample (0, i, (float) i);

        s->loopRange = loop;
        s->sampleRate = 44100.0;
        references.add (s);
    }

    juce::ReferenceCountedArray<SampleReference> references;
};

struct CountingXYZ : public MultiChannelAudioBuffer::XYZProviderBase
{
    explicit CountingXYZ (juce::Identifier i, bool shouldThrow = false) : id (i), throws (shouldThrow) {}

    juce::Identifier getId() const override { return id; }
    MultiChannelAudioBuffer::DataProvider::Ptr getDataProvider() override { return nullptr; }

    bool parse (const juce::String& ref, juce::Array<MultiChannelAudioBuffer::XYZItem>& items) override
    {
        if (throws)
            throw juce::String ("no such sample map");

        EXPECT_TRUE (ref.startsWith (getWildcard()));
        items.add ({ { 60, 61 }, { 0, 128 }, 60.0, 0, new SampleReference (true, "a") });
        items.add ({ { 61, 62 }, { 0, 128 }, 61.0, 0, new SampleReference (true, "b") });
        return true;
    }

    juce::Identifier id;
    bool throws;
};

MultiChannelAudioBuffer::Ptr makeFileBuffer (const juce::File& root)
{
    MultiChannelAudioBuffer::Ptr b = new MultiChannelAudioBuffer();
    auto* provider = new PathProvider();
    provider->setRootDirectory (root);
    b->setProvider (provider);
    return b;
}

struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("brindle-audiobuffer-" + juce::String::toHexString (juce::Random().nextInt()));
};
} // namespace

TEST (MultiChannelAudioBuffer, LoadsAWavFileByPath)
{
    TempFolder tmp;
    const auto wav = writeWav (tmp.folder.getChildFile ("two.wav"), 2, 1000, 48000.0);

    auto b = makeFileBuffer (tmp.folder);
    BufferListener l;
    b->addEventListener (&l);

    EXPECT_TRUE (b->restoreContentFromString ("two.wav"));
    EXPECT_EQ (l.numLoaded, 1);
    EXPECT_EQ (b->exportContentAsString(), "two.wav");
    EXPECT_EQ (b->getSampleRate(), 48000.0);
    EXPECT_EQ (b->getCurrentRange(), juce::Range<int> (0, 1000));
    ASSERT_EQ (b->getBuffer().getNumChannels(), 2);
    EXPECT_NEAR (b->getBuffer().getSample (1, 500), 0.5f, 1e-4f);
    EXPECT_TRUE (b->getLastLoadResult().wasOk());

    // The same text again loads nothing.
    EXPECT_FALSE (b->restoreContentFromString ("two.wav"));
    EXPECT_EQ (l.numLoaded, 1);

    // An absolute path works without a root.
    MultiChannelAudioBuffer::Ptr absolute = new MultiChannelAudioBuffer();
    absolute->setProvider (new PathProvider());
    EXPECT_TRUE (absolute->restoreContentFromString (wav.getFullPathName()));
    EXPECT_EQ (absolute->getBuffer().getNumSamples(), 1000);

    // The empty text empties the buffer: no file is no failure.
    EXPECT_TRUE (b->restoreContentFromString ({}));
    EXPECT_EQ (l.numLoaded, 2);
    EXPECT_EQ (b->getBuffer().getNumSamples(), 0);
    EXPECT_TRUE (b->getLastLoadResult().wasOk());
    b->removeEventListener (&l);
}

// A file that cannot be read is reported; the slot keeps the audio it held and the reference it
// was asked for, so a stored state still names the file.
TEST (MultiChannelAudioBuffer, UnreadableFileIsReportedAndKeepsItsReferenceAndTheAudioItHeld)
{
    TempFolder tmp;
    tmp.folder.getChildFile ("noise.wav").replaceWithText ("this is not audio at all");
    writeWav (tmp.folder.getChildFile ("good.wav"), 1, 300, 44100.0);

    // The same file with a data chunk that claims twice the frames it holds: the reader would
    // hand out silence for the rest, and a buffer for all that the header claims.
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (tmp.folder.getChildFile ("good.wav").loadFileAsData (bytes));
        auto* b = static_cast<char*> (bytes.getData());
        size_t data = 12;

        while (data + 8 <= bytes.getSize() && std::memcmp (b + data, "data", 4) != 0)
            data += 8 + juce::ByteOrder::littleEndianInt (b + data + 4);

        ASSERT_LT (data + 8, bytes.getSize());
        const auto claimed = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (600 * 3));
        std::memcpy (b + data + 4, &claimed, 4);
        ASSERT_TRUE (tmp.folder.getChildFile ("long.wav").replaceWithData (bytes.getData(), bytes.getSize()));
    }

    auto b = makeFileBuffer (tmp.folder);
    BufferListener l;
    b->addEventListener (&l);
    ASSERT_TRUE (b->restoreContentFromString ("good.wav"));

    const struct
    {
        const char* ref;
        const char* message;
    } cases[] = {
        { "noise.wav", "noise.wav can't be loaded: not an audio file in a known format" },
        { "long.wav", "long.wav can't be loaded: its header claims 600 samples, the file holds 300" },
        { "missing.wav", nullptr },
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (b->restoreContentFromString (c.ref)) << c.ref;
        EXPECT_EQ (b->exportContentAsString(), c.ref);
        EXPECT_TRUE (b->getLastLoadResult().failed()) << c.ref;

        if (c.message != nullptr)
        {
            EXPECT_EQ (b->getLastLoadResult().getErrorMessage(), c.message);
        }

        EXPECT_EQ (b->getBuffer().getNumSamples(), 300) << c.ref;
        EXPECT_EQ (l.numLoaded, 1) << "nothing was replaced";
    }

    // Without a provider nothing loads.
    MultiChannelAudioBuffer::Ptr bare = new MultiChannelAudioBuffer();
    EXPECT_FALSE (bare->restoreContentFromString ("noise.wav"));
    b->removeEventListener (&l);
}

TEST (MultiChannelAudioBuffer, RangesAreLimitedToTheData)
{
    MultiChannelAudioBuffer::Ptr b = new MultiChannelAudioBuffer();
    auto* provider = new FixedProvider();
    provider->add ("hundred", 100);
    provider->add ("looped", 300, { 200, 150 });
    provider->add ("short", 100, { 200, 150 });
    b->setProvider (provider);
    b->restoreContentFromString ("hundred");

    BufferListener l;
    b->addEventListener (&l);

    struct Case
    {
        juce::Range<int> requested, expected;
    };

    for (auto c : { Case { { -10, 5 }, { 0, 5 } }, Case { { 50, 20 }, { 50, 50 } }, Case { { 30, 500 }, { 30, 100 } } })
    {
        b->setRange (c.requested);
        EXPECT_EQ (b->getCurrentRange(), c.expected);
        EXPECT_EQ (b->getBuffer().getNumSamples(), c.expected.getLength());

        if (! c.expected.isEmpty())
            EXPECT_EQ (b->getBuffer().getSample (0, 0), (float) c.expected.getStart());
        else
            EXPECT_EQ (b->getBuffer().getNumChannels(), 0);
    }

    EXPECT_EQ (l.numLoaded, 3);
    b->setRange ({ 30, 100 });
    EXPECT_EQ (l.numLoaded, 3);

    b->setRange ({ 10, 90 });
    b->setLoopRange ({ 0, 1000 });
    EXPECT_EQ (b->getLoopRange(), juce::Range<int> (10, 90));

    b->restoreContentFromString ("looped");
    EXPECT_EQ (b->getLoopRange(), juce::Range<int> (200, 200));
    b->restoreContentFromString ("short");
    EXPECT_EQ (b->getLoopRange(), juce::Range<int> (100, 100));
    b->removeEventListener (&l);
}

TEST (MultiChannelAudioBuffer, UndoableLoadRestoresThePreviousReference)
{
    juce::UndoManager um;
    MultiChannelAudioBuffer::Ptr b = new MultiChannelAudioBuffer();
    auto* provider = new FixedProvider();
    provider->add ("first", 10);
    provider->add ("second", 20);
    b->setProvider (provider);
    b->setUndoManager (&um);
    b->restoreContentFromString ("first");

    b->setUseUndoableLoad (true);
    um.beginNewTransaction();
    EXPECT_TRUE (b->restoreContentFromString ("second"));
    EXPECT_EQ (b->getBuffer().getNumSamples(), 20);

    um.undo();
    EXPECT_EQ (b->exportContentAsString(), "first");
    EXPECT_EQ (b->getBuffer().getNumSamples(), 10);
    EXPECT_TRUE (b->isUsingUndoableLoad());
}

TEST (MultiChannelAudioBuffer, XYZProvidersByReference)
{
    MultiChannelAudioBuffer::Ptr b = new MultiChannelAudioBuffer();
    const juce::Identifier mapped ("TestMapped"), failing ("TestFailing");
    MultiChannelAudioBuffer::XYZProviderRegistry::Ptr registry = new MultiChannelAudioBuffer::XYZProviderRegistry();
    registry->registerProvider (mapped, [mapped] { return new CountingXYZ (mapped); });
    registry->registerProvider (mapped, [failing] { return new CountingXYZ (failing); });
    registry->registerProvider (failing, [failing] { return new CountingXYZ (failing, true); });
    b->setXYZProviderRegistry (registry);

    BufferListener l;
    b->addEventListener (&l);

    EXPECT_TRUE (b->restoreContentFromString ("{XYZ::TestMapped}my map"));
    ASSERT_TRUE (b->isXYZ());
    EXPECT_EQ (b->getXYZProvider()->getId(), mapped);
    EXPECT_EQ (b->getXYZItems().size(), 2);
    EXPECT_EQ (l.numLoaded, 1);

    // The empty text empties the items but keeps the provider.
    EXPECT_TRUE (b->restoreContentFromString ({}));
    EXPECT_TRUE (b->isXYZ());
    EXPECT_TRUE (b->getXYZItems().isEmpty());

    // A provider's error is caught: no event, a failed result.
    EXPECT_FALSE (b->restoreContentFromString ("{XYZ::TestFailing}broken"));
    EXPECT_EQ (l.numLoaded, 2);
    EXPECT_EQ (b->getLastLoadResult().getErrorMessage(), "no such sample map");

    EXPECT_FALSE (b->restoreContentFromString ("{XYZ::Single Sample}name"));
    EXPECT_FALSE (b->isXYZ());

    b->setDisabledXYZProviders ({ mapped, failing });
    EXPECT_FALSE (b->getAvailableXYZProviders().contains (mapped));
    EXPECT_FALSE (b->restoreContentFromString ("{XYZ::TestMapped}again"));
    EXPECT_FALSE (b->isXYZ());

    // The providers belong to one registry: another instance's buffers see none of them, and
    // once the instance cleared its registry its buffers make none.
    MultiChannelAudioBuffer::Ptr other = new MultiChannelAudioBuffer();
    other->setXYZProviderRegistry (new MultiChannelAudioBuffer::XYZProviderRegistry());
    EXPECT_FALSE (other->restoreContentFromString ("{XYZ::TestMapped}my map"));
    EXPECT_TRUE (other->getAvailableXYZProviders().isEmpty());

    b->setDisabledXYZProviders ({});
    EXPECT_TRUE (b->getAvailableXYZProviders().contains (mapped));
    registry->clear();
    EXPECT_FALSE (b->restoreContentFromString ("{XYZ::TestMapped}after"));
    EXPECT_TRUE (b->getAvailableXYZProviders().isEmpty());
    b->removeEventListener (&l);
}

// Another thread (a node set up on the script's thread, the audio-file display on the message
// thread, an instance attaching the buffer) sets the buffer's provider, its undoable-load choice,
// its disabled XYZ providers and its registry again and again while this thread loads and lists
// the providers: each read sees one whole setting, and once the other thread is done, its last one.
TEST (MultiChannelAudioBuffer, SettingsSetOnAnotherThreadWhileItLoadsAreReadWhole)
{
    const juce::Identifier mapped ("TestMapped"), other ("TestOther");
    MultiChannelAudioBuffer::XYZProviderRegistry::Ptr registries[2] = { new MultiChannelAudioBuffer::XYZProviderRegistry(),
                                                                        new MultiChannelAudioBuffer::XYZProviderRegistry() };

    for (auto& r : registries)
    {
        r->registerProvider (mapped, [mapped] { return new CountingXYZ (mapped); });
        r->registerProvider (other, [other] { return new CountingXYZ (other); });
    }

    juce::ReferenceCountedObjectPtr<FixedProvider> providers[2] = { new FixedProvider(), new FixedProvider() };

    for (auto& p : providers)
    {
        p->add ("first", 10);
        p->add ("second", 20);
    }

    MultiChannelAudioBuffer::Ptr b = new MultiChannelAudioBuffer();
    b->setXYZProviderRegistry (registries[0]);

    // Setting i: the provider, the undoable load and the disabled provider of i's lowest bit.
    const juce::Array<juce::Identifier> disabled[2] = { { other }, { mapped } };
    std::atomic<bool> enough { false };
    std::atomic<int> numSet { 0 };

    std::thread setter ([&] {
        for (int i = 0; ! enough.load(); ++i)
        {
            b->setProvider (providers[i & 1]);
            b->setUseUndoableLoad ((i & 1) != 0);
            b->setDisabledXYZProviders (disabled[i & 1]);
            b->setXYZProviderRegistry (registries[i & 1]);
            numSet = i + 1;
        }
    });

    for (int i = 0; i < 2000000 && numSet.load() == 0; ++i)
        std::this_thread::yield();

    constexpr int numRounds = 2000;
    int numMixed = 0, numFailed = 0;

    for (int n = 0; n < numRounds; ++n)
    {
        const auto available = b->getAvailableXYZProviders();
        numMixed += available.size() == 1 ? 0 : 1;
        b->isUsingUndoableLoad();
        numFailed += b->restoreContentFromString (n % 2 == 0 ? "first" : "second") ? 0 : 1;
    }

    enough = true;
    setter.join();
    EXPECT_EQ (numMixed, 0) << "lists of two settings in " << numRounds;
    EXPECT_EQ (numFailed, 0);

    const int last = numSet.load() - 1;
    ASSERT_GE (last, 0);
    EXPECT_EQ (b->getProvider().get(), providers[last & 1].get());
    EXPECT_EQ (b->isUsingUndoableLoad(), (last & 1) != 0);
    EXPECT_EQ (b->getXYZProviderRegistry().get(), registries[last & 1].get());
    EXPECT_EQ (b->getAvailableXYZProviders(), juce::Array<juce::Identifier> ({ disabled[1 - (last & 1)][0] }));
}

// A script sets the range on its thread while the editor loads files and sets the loop on the
// message thread: the range always lies within the audio it belongs to, and the range data is
// that part of it.
TEST (MultiChannelAudioBuffer, ARangeSetWhileAnotherThreadLoadsBelongsToTheAudioItEndsWith)
{
    juce::ReferenceCountedObjectPtr<FixedProvider> provider = new FixedProvider();
    provider->add ("short", 10);
    provider->add ("long", 20);

    // Whether the content is whole as a reader under the data lock finds it.
    const auto isWhole = [] (MultiChannelAudioBuffer& b) {
        const SpinReadWriteLock::ReadScope sl (b.getDataLock());
        const auto range = b.getCurrentRange();
        const auto& data = b.getDataBuffer();
        bool whole = range.getEnd() <= data.getNumSamples() && b.getBuffer().getNumSamples() == range.getLength();

        for (int i = 0; whole && i < range.getLength(); ++i)
            whole = b.getBuffer().getSample (0, i) == data.getSample (0, range.getStart() + i);

        return whole;
    };

    for (const bool scriptRuns : { false, true })
    {
        SCOPED_TRACE (scriptRuns ? "range set from another thread" : "control");
        MultiChannelAudioBuffer::Ptr b = new MultiChannelAudioBuffer();
        b->setProvider (provider);
        b->restoreContentFromString ("long");

        std::atomic<bool> done { false };
        std::thread script ([&] {
            for (int i = 0; scriptRuns && ! done.load(); ++i)
                b->setRange (i % 2 == 0 ? juce::Range<int> (1, 15) : juce::Range<int> (2, 8));
        });

        int numBroken = 0;

        for (int n = 0; n < 4000; ++n)
        {
            b->restoreContentFromString (n % 2 == 0 ? "short" : "long");
            numBroken += isWhole (*b) ? 0 : 1;
            b->setLoopRange ({ 0, 30 });
            numBroken += isWhole (*b) ? 0 : 1;
        }

        done = true;
        script.join();
        EXPECT_EQ (numBroken, 0);
        EXPECT_TRUE (isWhole (*b));

        // What the script sets last stands against what was loaded last.
        b->setRange ({ 2, 8 });
        b->setLoopRange ({ 0, 30 });
        EXPECT_TRUE (isWhole (*b));
        EXPECT_EQ (b->getCurrentRange(), juce::Range<int> (2, 8));
        // The loop is limited to the range it is set in.
        EXPECT_EQ (b->getLoopRange(), juce::Range<int> (2, 8));
    }
}

// A recorder hands its recording over through a provider of its own while a user's drop loads a
// file through the undo manager on another thread: each load takes its own choices, never the
// other's, and the buffer keeps its own settings.
TEST (MultiChannelAudioBuffer, TwoLoadsOnTwoThreadsEachTakeTheirOwnChoices)
{
    using Choices = MultiChannelAudioBuffer::LoadChoices;
    juce::ReferenceCountedObjectPtr<FixedProvider> own = new FixedProvider(), recording = new FixedProvider();
    own->add ("dropped 0", 10);
    own->add ("dropped 1", 20);
    recording->add ("recorded 0", 30);
    recording->add ("recorded 1", 40);

    juce::UndoManager um;
    MultiChannelAudioBuffer::Ptr b = new MultiChannelAudioBuffer();
    b->setProvider (own);
    b->setUndoManager (&um);

    struct Loader
    {
        const char* name;
        Choices choices;
        bool emptiesFirst; // as the recorder does, so that the same reference loads again
        int numFailed = 0;
    };

    Loader loaders[2] = { { "recorded ", { recording, Choices::Undo::never }, true },
                          { "dropped ", { nullptr, Choices::Undo::always }, false } };
    constexpr int numRounds = 10000;
    std::atomic<int> numStarted { 0 };

    const auto run = [&] (Loader& l) {
        ++numStarted;

        while (numStarted.load() < 2)
            std::this_thread::yield();

        for (int i = 0; i < numRounds; ++i)
        {
            if (l.emptiesFirst)
                b->loadWith ({}, l.choices);

            l.numFailed += b->loadWith (l.name + juce::String (i % 2), l.choices) ? 0 : 1;
        }
    };

    std::thread recorder ([&] { run (loaders[0]); });
    run (loaders[1]);
    recorder.join();

    for (const auto& l : loaders)
        EXPECT_EQ (l.numFailed, 0) << l.name << "loads found through the other's provider";

    EXPECT_EQ (um.getNumActionsInCurrentTransaction(), numRounds) << "only the drops go through the undo manager";
    EXPECT_EQ (b->getProvider().get(), own.get());
    EXPECT_FALSE (b->isUsingUndoableLoad());

    // The buffer's own settings load as before.
    EXPECT_TRUE (b->restoreContentFromString ("dropped 0") || b->exportContentAsString() == "dropped 0");
    EXPECT_EQ (b->getBuffer().getNumSamples(), 10);
    EXPECT_EQ (um.getNumActionsInCurrentTransaction(), numRounds);
}

TEST (MultiChannelAudioBuffer, PoolFindsItsSamples)
{
    MultiChannelAudioBuffer::XYZPool::Ptr pool = new MultiChannelAudioBuffer::XYZPool();
    pool->addToPool (new SampleReference (true, "/samples/a.wav"));

    EXPECT_TRUE (pool->loadReference ("/samples/a.wav")->r.wasOk());
    const auto missing = pool->loadReference ("b.wav");
    EXPECT_EQ (missing->r.getErrorMessage(), "b.wav not found");
    EXPECT_EQ (pool->resolveFile ("/samples/a.wav").getFullPathName(), "/samples/a.wav");
    EXPECT_EQ (pool->resolveFile ("relative.wav"), juce::File());
}
} // namespace norvo
