/*
 * Reads and writes the pool file: a 64-bit size, a compressed metadata tree of that size, then the
 * encoded entries back to back. The tree records for an entry its id, its hash code and its chunk
 * range, counted from the end of the metadata block. Restoring loads just the tree and keeps the
 * stream open, and chunks are then read on demand by id. Writing runs the other way, gathering the
 * chunks in memory before the first byte goes out. The provider's lock guards the metadata and the
 * position of the shared stream, while the Compressor methods turn entries into bytes and back.
 */
#include "engine/resources/PoolBase.h"

#include "base/SaturatingCast.h"

#include "codec/zstd/DictionaryProviders.h"
#include "codec/zstd/ZCompressor.h"
#include "engine/resources/PoolHelpers.h"
#include "engine/resources/PoolKeys.h"
#include "engine/resources/SharedFileReference.h"

namespace norvo
{
namespace
{
using MetadataCompressor = zstd::ZCompressor<zstd::NoDictionaryProvider<void>>;

// Objects become child trees, arrays child trees with one child per element, the rest properties.
void addVarToTree (juce::ValueTree& tree, const juce::var& v)
{
    // A value without an object, such as void, adds nothing. For an object with a = 1 and b = { c
    // = 2 }, the tree gets the property a and a child of type b that carries the property c.
    auto* obj = v.getDynamicObject();

    if (obj == nullptr)
        return;

    for (const auto& p : obj->getProperties())
    {
        if (p.value.isObject())
        {
            juce::ValueTree child (p.name);
            addVarToTree (child, p.value);
            tree.appendChild (child, nullptr);
        }
        else if (auto* a = p.value.getArray())
        {
            juce::ValueTree child (p.name);

            for (const auto& element : *a)
            {
                juce::ValueTree elementTree (PoolKeys::Item);
                addVarToTree (elementTree, element);
                child.appendChild (elementTree, nullptr);
            }

            tree.appendChild (child, nullptr);
        }
        else
        {
            tree.setProperty (p.name, p.value, nullptr);
        }
    }
}

juce::var treeToVar (const juce::ValueTree& tree)
{
    // Nothing owns the object until the var at the end takes the first reference to it.
    auto* obj = new juce::DynamicObject();

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto id = tree.getPropertyName (i);
        obj->setProperty (id, tree.getProperty (id));
    }

    for (const auto& child : tree)
        obj->setProperty (child.getType(), treeToVar (child));

    return juce::var (obj);
}
} // namespace

PoolBase::DataProvider::DataProvider (PoolBase& owner) : pool (owner), compressor (std::make_unique<Compressor>()) {}

// Takes no lock itself, so the caller must hold it. The offset of -1 and the null stream make
// createInputStream give null until a restore succeeds.
void PoolBase::DataProvider::resetMetadata()
{
    metadata = {};
    dataOffset = -1;
    input.reset();
    hashCodes.clearQuick();
    streamLength = 0;
}

juce::Result PoolBase::DataProvider::restorePool (juce::InputStream* newInput)
{
    std::unique_ptr<juce::InputStream> owned (newInput);
    // Runs before the provider's lock is taken, so the pool is never called here with that lock
    // held. The old entries go even if the new file turns out to be unreadable.
    pool.clearData();

    const juce::ScopedLock sl (lock);
    resetMetadata();

    if (owned == nullptr)
        return juce::Result::fail ("No pool file to restore");

    // A negative total means the stream does not know its length. The checks against it are then
    // skipped, and the short read further down catches a cut file.
    const auto total = owned->getTotalLength();

    if (total >= 0 && total - owned->getPosition() < 8)
        return juce::Result::fail ("The pool file is truncated: it is too short for its size field");

    const auto metadataSize = owned->readInt64();

    // A zero size marks a pool without a file; the provider is left empty.
    if (metadataSize == 0)
        return juce::Result::ok();

    // Checked before anything is allocated for the block. In a file of 100 bytes read from its
    // start, 92 remain after the size field, so a claim of 93 is refused.
    if (metadataSize < 0 || (total >= 0 && metadataSize > total - owned->getPosition()))
        return juce::Result::fail ("The pool file is truncated: its metadata block claims " + juce::String (metadataSize)
                                   + " bytes");

    juce::MemoryBlock block;

    if (owned->readIntoMemoryBlock (block, (ssize_t) metadataSize) != (size_t) metadataSize)
        return juce::Result::fail ("The pool file is truncated inside its metadata block");

    juce::ValueTree tree;
    MetadataCompressor decompressor;
    const auto result = decompressor.expand (block, tree);

    if (result.failed())
        return juce::Result::fail ("The pool metadata cannot be expanded: " + result.getErrorMessage());

    if (! tree.hasType (PoolKeys::PoolData))
        return juce::Result::fail ("The pool metadata holds no pool data");

    // Assigned only once the tree has passed the checks above, so a failed restore leaves the
    // provider as empty as resetMetadata made it.
    metadata = tree;

    for (const auto& item : metadata)
        hashCodes.add (saturatingInt64 (item.getProperty (PoolKeys::HashCode)));

    // The stream now stands just behind the metadata, which is where chunk positions count from.
    // With a block of 100 bytes at the start of a file that is 8 + 100 = 108.
    dataOffset = owned->getPosition();
    streamLength = total;
    input = std::move (owned);
    return juce::Result::ok();
}

juce::InputStream* PoolBase::DataProvider::createInputStream (const juce::String& referenceString)
{
    const juce::ScopedLock sl (lock);

    if (! metadata.isValid() || input == nullptr)
        return nullptr;

    const auto item = metadata.getChildWithProperty (PoolKeys::ID, referenceString);

    // Compares as text once more, so an id matches only if it reads exactly like the request,
    // whatever type the stored var has.
    if (! item.isValid() || item.getProperty (PoolKeys::ID).toString() != referenceString)
        return nullptr;

    const auto start = saturatingInt64 (item.getProperty (PoolKeys::ChunkStart));
    const auto end = saturatingInt64 (item.getProperty (PoolKeys::ChunkEnd));

    // Compared against what follows the metadata, so a stored start near the top of the range
    // cannot overflow the sum.
    if (start < 0 || end < start || dataOffset < 0 || start >= streamLength - dataOffset)
        return nullptr;

    if (! input->setPosition (start + dataOffset))
        return nullptr;

    juce::MemoryBlock chunk;
    // An end beyond the stream is cut to what is there. With a data offset of 108, a length of 200
    // and a chunk from 50 to 120, the read takes min (70, 42) = 42 bytes.
    input->readIntoMemoryBlock (chunk, (ssize_t) juce::jmin (end - start, streamLength - start - dataOffset));
    // The caller owns this copy and can read it after the lock is released, without disturbing the
    // position of the shared stream.
    return new juce::MemoryInputStream (std::move (chunk));
}

juce::Result PoolBase::DataProvider::writePool (juce::OutputStream* output, double* progress)
{
    std::unique_ptr<juce::OutputStream> owned (output);

    if (owned == nullptr)
        return juce::Result::fail ("No stream to write the pool to");

    // Gives false on a thread that JUCE did not start, and on the message thread, so a write from
    // there cannot be aborted this way.
    auto exitRequested = [] {
        auto* t = juce::Thread::getCurrentThread();
        return t != nullptr && t->threadShouldExit();
    };

    juce::MemoryOutputStream data;
    juce::ValueTree tree (PoolKeys::PoolData);

    {
        // Held over the whole loop so that an index keeps meaning the same entry. The mutex is
        // recursive, so pool methods that lock it again on this thread do not deadlock.
        const std::lock_guard<std::recursive_mutex> poolLock (pool.getPoolLock());
        const auto numEntries = pool.getNumLoadedFiles();

        for (int i = 0; i < numEntries; ++i)
        {
            // Four entries report 0, 0.25, 0.5 and 0.75. The value 1.0 is set only after the
            // stream has taken the data. An empty pool never gets to the division.
            if (progress != nullptr)
                *progress = (double) i / (double) numEntries;

            if (exitRequested())
                return juce::Result::fail ("Aborted");

            const auto ref = pool.getReference (i);

            // An element whose entry is gone has nothing to store.
            if (ref.mode == PoolHelpers::Reference::Invalid)
                continue;

            juce::ValueTree item (PoolKeys::Item);
            addVarToTree (item, pool.getAdditionalData (ref));
            // Set after the additional data, so the entry's own id and hash code replace
            // properties of the same name that came with it.
            item.setProperty (PoolKeys::ID, ref.reference, nullptr);
            item.setProperty (PoolKeys::HashCode, ref.hashCode, nullptr);

            juce::MemoryOutputStream chunk;
            pool.writeItemToOutput (chunk, ref);

            // The encoders have no result to return and signal a failure by writing nothing, as
            // writeValueTree and writeAudioFile do.
            if (chunk.getDataSize() == 0)
                return juce::Result::fail (ref.reference + " could not be encoded for the pool file");

            // Positions count from the first chunk, not from the start of the file, because the
            // size of the compressed metadata is not known yet. Chunks of 1000 and 400 bytes get
            // the ranges 0 to 1000 and 1000 to 1400.
            item.setProperty (PoolKeys::ChunkStart, (juce::int64) data.getPosition(), nullptr);
            data.write (chunk.getData(), chunk.getDataSize());
            item.setProperty (PoolKeys::ChunkEnd, (juce::int64) data.getPosition(), nullptr);
            tree.appendChild (item, nullptr);
        }
    }

    if (exitRequested())
        return juce::Result::fail ("Aborted");

    // The tree can be compressed only now, since the chunk ranges are part of it.
    juce::MemoryBlock block;
    MetadataCompressor metadataCompressor;

    if (auto r = metadataCompressor.compress (tree, block); r.failed())
        return r;

    {
        const juce::ScopedLock sl (lock);
        metadata = tree;
    }

    // Only a file stream can report a write status and be cut back. For other streams the results
    // of the write calls decide alone.
    auto* fileStream = dynamic_cast<juce::FileOutputStream*> (owned.get());
    // The stream need not begin at zero: one handed over at position 500 is cut back to 500 after
    // a failure, which keeps what was there before.
    const auto start = owned->getPosition();

    bool ok = owned->writeInt64 ((juce::int64) block.getSize());
    ok = ok && owned->write (block.getData(), block.getSize());
    ok = ok && owned->write (data.getData(), data.getDataSize());
    // A file stream buffers its writes, so an error may show up only on flushing. The status has
    // to be read after this.
    owned->flush();

    if (fileStream != nullptr)
        ok = ok && fileStream->getStatus().wasOk();

    if (! ok)
    {
        auto message = juce::String ("The pool file could not be written");

        if (fileStream != nullptr)
        {
            message << ": " << fileStream->getStatus().getErrorMessage();

            // Leave no half-written pool file behind.
            if (fileStream->setPosition (start))
                fileStream->truncate();
        }

        return juce::Result::fail (message);
    }

    if (progress != nullptr)
        *progress = 1.0;

    return juce::Result::ok();
}

juce::var PoolBase::DataProvider::createAdditionalData (const juce::String& referenceString) const
{
    const juce::ScopedLock sl (lock);
    const auto item = metadata.getChildWithProperty (PoolKeys::ID, referenceString);

    if (! item.isValid())
        return {};

    auto v = treeToVar (item);
    // treeToVar always gives an object, so the pointer is not null. The chunk range stays among
    // the properties; if the object is fed back through writePool, the new range overwrites it.
    v.getDynamicObject()->removeProperty (PoolKeys::ID);
    v.getDynamicObject()->removeProperty (PoolKeys::HashCode);
    return v;
}

bool PoolBase::DataProvider::containsHash (juce::int64 hash) const
{
    const juce::ScopedLock sl (lock);
    return hashCodes.contains (hash);
}

juce::Array<juce::int64> PoolBase::DataProvider::getEmbeddedHashCodes() const
{
    const juce::ScopedLock sl (lock);
    return hashCodes;
}

juce::ValueTree PoolBase::DataProvider::getMetadata() const
{
    const juce::ScopedLock sl (lock);
    // A ValueTree is a handle to shared data, so the lock covers just the copying of the handle.
    // Changes made by a caller would reach the lookups here without it.
    return metadata;
}

juce::int64 PoolBase::DataProvider::getStreamLength() const
{
    const juce::ScopedLock sl (lock);
    return streamLength;
}

juce::int64 PoolBase::DataProvider::getDataOffset() const
{
    const juce::ScopedLock sl (lock);
    return dataOffset;
}

juce::Array<PoolHelpers::Reference> PoolBase::DataProvider::collectEmbeddedReferences() const
{
    const juce::ScopedLock sl (lock);
    juce::Array<PoolHelpers::Reference> refs;

    // Needs the metadata alone and reads no chunk. Without metadata there are no children, and the
    // array comes back empty.
    for (const auto& item : metadata)
        refs.add (PoolHelpers::Reference::makeEmbedded (item.getProperty (PoolKeys::ID).toString(), &pool,
                                                        pool.getFileType()));

    return refs;
}

// Compressor

void PoolBase::DataProvider::Compressor::writeValueTree (juce::OutputStream& output, const juce::ValueTree& tree,
                                                         const juce::File&) const
{
    zstd::ZCompressor<SampleMapDictionaryProvider> comp;
    juce::MemoryBlock block;

    // On failure nothing is written, which writePool reports as an entry that could not be
    // encoded.
    if (comp.compress (tree, block).wasOk())
        output.write (block.getData(), block.getSize());
}

void PoolBase::DataProvider::Compressor::writeImage (juce::OutputStream& output, const juce::Image& image,
                                                     const juce::File& source) const
{
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);

    // Decoding the source proves that it exists and is an image. A missing file has size 0, which
    // would otherwise count as smaller than the PNG and leave the chunk empty.
    const bool sourceIsImage = [&source] {
        juce::FileInputStream in (source);
        juce::String error;
        return in.openedOk() && PoolHelpers::decodeImage (in, error).isValid();
    }();

    // Keeps the original bytes when they are strictly smaller: a 40000 byte source is copied in
    // place of a 90000 byte PNG, while equal sizes give the PNG.
    if (sourceIsImage && source.getSize() < (juce::int64) png.getDataSize())
    {
        juce::FileInputStream in (source);
        output.writeFromInputStream (in, -1);
    }
    else
    {
        output.write (png.getData(), png.getDataSize());
    }
}

void PoolBase::DataProvider::Compressor::writeAudioFile (juce::OutputStream& output,
                                                         const juce::AudioBuffer<float>& buffer,
                                                         const juce::File&) const
{
    juce::MemoryBlock block;
    juce::FlacAudioFormat flac;

    {
        // The inner scope matters: destroying the writer finishes the FLAC stream and flushes it
        // into the block, which must happen before the block is written out.
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (
            new juce::MemoryOutputStream (block, false), 44100.0, (unsigned int) buffer.getNumChannels(), 24, {}, 9));

        if (writer == nullptr)
            return;

        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    output.write (block.getData(), block.getSize());
}

void PoolBase::DataProvider::Compressor::writeMidiFile (juce::OutputStream& output, const MidiFileReference& file,
                                                        const juce::File&) const
{
    file.getData().writeTo (output, 1);
}

void PoolBase::DataProvider::Compressor::writeString (juce::OutputStream& output, const AdditionalDataReference& text,
                                                      const juce::File&) const
{
    // Writes a terminating zero as well, so an empty text still yields one byte and is not taken
    // for a failed encoding by writePool.
    output.writeString (text.getData());
}

void PoolBase::DataProvider::Compressor::readValueTree (juce::InputStream* input, juce::ValueTree& tree) const
{
    std::unique_ptr<juce::InputStream> owned (input);

    if (owned == nullptr)
        return;

    juce::MemoryBlock block;
    owned->readIntoMemoryBlock (block);
    // The compressed bytes are already in the block, so the stream can go before the expansion
    // starts.
    owned.reset();

    // The dictionary provider must be the same as in writeValueTree, or the block cannot be
    // expanded.
    zstd::SharedZCompressor<SampleMapDictionaryProvider>::getInstance().call (
        [&] (auto& comp) { return comp.expand (block, tree); });
}

void PoolBase::DataProvider::Compressor::readImage (juce::InputStream* input, juce::Image& image) const
{
    std::unique_ptr<juce::InputStream> owned (input);

    if (owned == nullptr)
        return;

    juce::String error;
    // The error text is dropped, so a caller has to check the image itself to notice a failed
    // decode.
    image = PoolHelpers::decodeImage (*owned, error);
}

void PoolBase::DataProvider::Compressor::readAudioFile (juce::InputStream* input,
                                                        juce::AudioBuffer<float>& buffer) const
{
    juce::AudioFormatManager flac;
    // FLAC is the one format writeAudioFile produces, so no other is registered. The manager takes
    // ownership of the format.
    flac.registerFormat (new juce::FlacAudioFormat(), true);

    // A chunk cut short is refused as a cut file is, before its claimed length is allocated.
    juce::var unused;
    PoolHelpers::loadAudioFileWithMetadata (flac, input, buffer, unused);
}

void PoolBase::DataProvider::Compressor::readMidiFile (juce::InputStream* input, MidiFileReference& file) const
{
    std::unique_ptr<juce::InputStream> owned (input);

    // A chunk that does not read leaves the file empty; the pool lists it without events.
    if (owned != nullptr)
        PoolHelpers::readMidiFile (*owned, file.getData());
}

void PoolBase::DataProvider::Compressor::readString (juce::InputStream* input, AdditionalDataReference& text) const
{
    std::unique_ptr<juce::InputStream> owned (input);

    // A null stream leaves the text as it was.
    if (owned != nullptr)
        text.getData() = owned->readEntireStreamAsString();
}

} // namespace norvo
