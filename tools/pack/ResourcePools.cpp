/*
 * Writes the four resource pools to memory and reads them back. Images and impulse responses are
 * first staged in a StagedPool as a reference, a description and a callback; the pool's data
 * provider then asks the pool for these while it writes. No item is encoded for the pool before
 * that, so the callbacks must own what they need. Checking restores each block into an empty pool
 * and decodes its items.
 */
#include "tools/pack/ResourcePools.h"

#include "engine/resources/PoolBase.h"
#include "tools/pack/XmlSourceReader.h"

#include <functional>

namespace brindle::pack
{
namespace
{
using namespace norvo;
using Compressor = PoolBase::DataProvider::Compressor;

// The packing tool has no instance: nothing resolves against a project folder.
class PackingHost : public ResourceHost
{
public:
    FileHandlerBase* getProjectFileHandler() override { return nullptr; }
};

/** A pool whose items are handed to it ready-made, under the references the product will look
    them up by, so that the pool writer stores them exactly as an exported pool. */
class StagedPool : public PoolBase
{
public:
    using Writer = std::function<void (const Compressor&, juce::OutputStream&)>;

    StagedPool (ResourceHost& resourceHost, FileHandlerBase::SubDirectoryType poolType)
        : PoolBase (resourceHost, nullptr, poolType)
    {
    }
    // Detaches in this destructor, while items and the overrides of this class still exist,
    // instead of leaving it to the base class.
    ~StagedPool() override { detachAnchor(); }

    // Ties the reference to this pool and its file type. The writer is stored and runs only when
    // the pool is written, after the caller's locals may be gone. A reference added twice is
    // stored twice, but find() returns the first.
    void add (const juce::String& reference, juce::var additionalData, Writer writer)
    {
        items.push_back ({ PoolHelpers::Reference::makeEmbedded (reference, this, getFileType()),
                           std::move (additionalData), std::move (writer) });
    }

    int getNumLoadedFiles() const override { return (int) items.size(); }
    // The index is not checked: it must lie between 0 and getNumLoadedFiles() - 1.
    PoolHelpers::Reference getReference (int index) const override { return items[(size_t) index].ref; }
    void clearData() override {}

    // An unknown reference gives a void var.
    juce::var getAdditionalData (const PoolHelpers::Reference& ref) const override
    {
        const auto* item = find (ref);
        return item != nullptr ? item->additionalData : juce::var();
    }

    juce::StringArray getTextDataForId (int index) const override { return { items[(size_t) index].ref.reference }; }

    // Called back during writeTo(). A reference that was not staged writes nothing.
    void writeItemToOutput (juce::OutputStream& output, const PoolHelpers::Reference& ref) override
    {
        if (const auto* item = find (ref))
            item->write (getDataProvider().getCompressor(), output);
    }

    // Replaces the block's contents with the whole pool. A MemoryOutputStream may grow its block
    // beyond the bytes written and trims it when flushed or destroyed; the stream is handed to
    // writePool(), and nothing here deletes it.
    juce::Result writeTo (juce::MemoryBlock& block)
    {
        block.reset();
        return getDataProvider().writePool (new juce::MemoryOutputStream (block, false));
    }

private:
    struct Item
    {
        PoolHelpers::Reference ref;
        juce::var additionalData;
        Writer write;
    };

    // Searches linearly. The pointer leads into the vector, so the next add() may invalidate it.
    const Item* find (const PoolHelpers::Reference& ref) const
    {
        for (const auto& item : items)
            if (item.ref == ref)
                return &item;

        return nullptr;
    }

    std::vector<Item> items;
};

// Decodes each image and stages it, appending its reference to the list. Stops at the first file
// that cannot be used, leaving the earlier ones staged.
juce::Result stageImages (const ContentSources& sources, StagedPool& pool, juce::StringArray& references)
{
    for (const auto& file : sources.images)
    {
        juce::FileInputStream input (file);
        juce::String error;
        // A file that does not open becomes a null image and fails the same test as one that does
        // not decode; error is then empty and the message ends without a reason.
        const auto image = input.openedOk() ? PoolHelpers::decodeImage (input, error) : juce::Image();

        if (! image.isValid())
            return juce::Result::fail (describeSource (file, sources.folder) + ": not a readable image" + (error.isNotEmpty() ? ": " + error : juce::String()));

        juce::var description;
        PoolHelpers::describeImage (image, description);
        const auto reference = ContentSources::getImageReference (file);
        // Captures by value, as the loop's variables are gone when the pool is written. A
        // juce::Image is a reference-counted handle, so this shares the pixels. The file goes
        // along because writeImage() takes it too.
        pool.add (reference, description,
                  [image, file] (const Compressor& c, juce::OutputStream& out) { c.writeImage (out, image, file); });
        references.add (reference);
    }

    return juce::Result::ok();
}

juce::Result stageAudioFiles (const juce::Array<ImpulseResponse>& impulses, StagedPool& pool,
                              juce::StringArray& references)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& ir : impulses)
    {
        // Through a WAV file and the pools' own reader, so the item carries the description a
        // pool gives an audio file it loaded.
        juce::MemoryBlock wav;
        {
            // The inner scope matters: destroying the writer completes the WAV header and deletes
            // the stream, which trims the block. Only then can the bytes be read below.
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                new juce::MemoryOutputStream (wav, false), impulseResponseSampleRate,
                (unsigned int) ir.buffer.getNumChannels(), 32, {}, 0));

            if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (ir.buffer, 0, ir.buffer.getNumSamples()))
                return juce::Result::fail (ir.reference + ": the impulse response cannot be encoded");
        }

        juce::AudioBuffer<float> buffer;
        juce::var description;
        // Returns an empty string on success, otherwise the problem.
        if (const auto problem = PoolHelpers::loadAudioFileWithMetadata (formats, new juce::MemoryInputStream (wav, false), buffer, description);
            problem.isNotEmpty())
            return juce::Result::fail (ir.reference + ": the impulse response does not read back: " + problem);

        // A reader could succeed and still deliver fewer samples; the cabinet, for one, must come
        // back with 1,024.
        if (buffer.getNumSamples() != ir.buffer.getNumSamples())
            return juce::Result::fail (ir.reference + ": the impulse response does not read back");

        // The item holds the samples that were read back, captured as the lambda's own copy
        // because buffer ends with this iteration.
        pool.add (ir.reference, description,
                  [buffer] (const Compressor& c, juce::OutputStream& out) { c.writeAudioFile (out, buffer, {}); });
        references.add (ir.reference);
    }

    return juce::Result::ok();
}
} // namespace

juce::Result writePoolFiles (const ContentSources& sources, const juce::Array<ImpulseResponse>& impulses,
                             PoolFiles& files)
{
    // The pools take the host by reference; being declared first, it is destroyed after them.
    PackingHost host;
    StagedPool images (host, FileHandlerBase::Images), audio (host, FileHandlerBase::AudioFiles),
        sampleMaps (host, FileHandlerBase::SampleMaps), midi (host, FileHandlerBase::MidiFiles);

    // The staging functions append to references, so an earlier call's entries have to go first.
    files = {};

    // Images are staged before impulse responses, and files.references lists them in that order.
    if (auto r = stageImages (sources, images, files.references); r.failed())
        return r;

    if (auto r = stageAudioFiles (impulses, audio, files.references); r.failed())
        return r;

    const std::pair<StagedPool*, juce::MemoryBlock*> targets[] = { { &images, &files.images },
                                                                   { &audio, &files.audioFiles },
                                                                   { &sampleMaps, &files.sampleMaps },
                                                                   { &midi, &files.midiFiles } };

    // The sample-map and MIDI pools hold no items but are written all the same, so their blocks
    // receive what the writer makes of an empty pool.
    for (auto [pool, block] : targets)
        if (auto r = pool->writeTo (*block); r.failed())
            return juce::Result::fail (pool->getSubDirectoryName().toString() + " pool: " + r.getErrorMessage());

    return juce::Result::ok();
}

juce::Result checkPoolFiles (const PoolFiles& files, const juce::Array<ImpulseResponse>& impulses)
{
    PackingHost host;
    // Ties each block to the pool type it must be restored as and to the name used in messages.
    const std::tuple<FileHandlerBase::SubDirectoryType, const juce::MemoryBlock*, const char*> pools[] = {
        { FileHandlerBase::Images, &files.images, "The image pool" },
        { FileHandlerBase::AudioFiles, &files.audioFiles, "The audio-file pool" },
        { FileHandlerBase::SampleMaps, &files.sampleMaps, "The sample-map pool" },
        { FileHandlerBase::MidiFiles, &files.midiFiles, "The MIDI-file pool" },
    };

    for (const auto& [type, block, name] : pools)
    {
        // This pool has no staged items, so what is found below can come only from the block.
        StagedPool pool (host, type);
        auto& provider = pool.getDataProvider();

        // The stream reads the block in place without copying it, so files must stay unchanged
        // while the pool is in use.
        if (auto r = provider.restorePool (new juce::MemoryInputStream (*block, false)); r.failed())
            return juce::Result::fail (juce::String (name) + " does not read back: " + r.getErrorMessage());

        for (const auto& item : provider.collectEmbeddedReferences())
        {
            // The copy name = name is needed because C++17 does not let a lambda capture a
            // structured binding implicitly.
            const auto fail = [&, name = name] (const juce::String& what) { return juce::Result::fail (juce::String (name) + ": " + item.reference + " " + what); };

            std::unique_ptr<juce::InputStream> chunk (provider.createInputStream (item.reference));

            if (chunk == nullptr)
                return fail ("has no data");

            if (type == FileHandlerBase::Images)
            {
                juce::Image image;
                // release() hands the stream over to the reader, so chunk is null afterwards.
                provider.getCompressor().readImage (chunk.release(), image);

                if (! image.isValid())
                    return fail ("does not decode");
            }
            else if (type == FileHandlerBase::AudioFiles)
            {
                juce::AudioBuffer<float> buffer;
                provider.getCompressor().readAudioFile (chunk.release(), buffer);
                // Finds the source by reference. The end test comes first below, so ir is not
                // dereferenced when nothing matches. Only dimensions are compared, such as 2
                // channels of 8,192 samples for the room; sample values are not.
                const auto* ir = std::find_if (impulses.begin(), impulses.end(),
                                               [&] (auto& i) { return i.reference == item.reference; });

                if (ir == impulses.end() || buffer.getNumChannels() != ir->buffer.getNumChannels() || buffer.getNumSamples() != ir->buffer.getNumSamples())
                    return fail ("does not decode to its impulse response");
            }
            else
            {
                // writePoolFiles() stages nothing in the other two pools, so a single item there
                // is an error.
                return fail ("is an item this product does not pool");
            }
        }
    }

    return juce::Result::ok();
}
} // namespace brindle::pack
