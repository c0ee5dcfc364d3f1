/*
 * Holds one sample of a file or monolith and serves its frames from memory where it can and from
 * disk where it must. Opening finds the length, to which the stored ranges are cut; then the
 * preload buffer is filled, and the loop, crossfade and release buffers are built from the same
 * ranges. Playback goes through fillSampleBuffer, which follows the loop, and fillInternal, which
 * picks the buffer or the disk. The main lock guards ranges and buffers, the file lock the
 * readers, and the decoder lock the reading itself. Setters that change a range rebuild what
 * depends on it.
 */
#include "engine/sampler/StreamingSamplerSound.h"

#include "base/SaturatingCast.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/AudioFileOpening.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/VexaMonolithInfo.h"

#include "codec/vexa/StreamDecoder.h"
#include "codec/vexa/VexaSubSectionReader.h"

#include <limits>

namespace norvo
{
namespace StreamingHelpers
{
juce::StringArray ReleaseStartOptions::getGainMatchingModeNames()
{
    return { "None", "Volume", "Offset", "undefined" };
}

// Compares the settings, so two separate objects with the same values are equal.
bool ReleaseStartOptions::operator== (const ReleaseStartOptions& other) const noexcept
{
    return releaseFadeTime == other.releaseFadeTime && fadeGamma == other.fadeGamma
           && useAscendingZeroCrossing == other.useAscendingZeroCrossing && gainMatchingMode == other.gainMatchingMode
           && peakSmoothing == other.peakSmoothing;
}

BasicMappingData getBasicMappingData (const juce::ValueTree& s)
{
    // Held to 0 to 127 before the cast, which would wrap otherwise: 300 becomes 127, not 44.
    auto get = [&] (const juce::Identifier& id) { return (juce::uint8) juce::jlimit (0, 127, saturatingInt (s[id])); };
    return { get (SampleKeys::LoKey), get (SampleKeys::HiKey), get (SampleKeys::LoVel), get (SampleKeys::HiVel), get (SampleKeys::Root) };
}
} // namespace StreamingHelpers

using Buffer = StreamingSamplerSound::Buffer;

namespace
{
// Decided by the name alone; openReaders still maps the file only after a normal reader has opened
// it.
bool hasMemoryMappedExtension (const juce::File& f)
{
    return f.hasFileExtension ("wav") || f.hasFileExtension ("aif") || f.hasFileExtension ("aiff");
}

// Keeps the exponent of the fade between 1/32 and 32. NaN passes through jlimit unchanged, which
// is why setCrossfadeGamma replaces it beforehand.
float clampGamma (float g) noexcept
{
    return juce::jlimit (0.03125f, 32.0f, g);
}
} // namespace

// Counts as missing until checkFileReference has looked for the file. While it does,
// setPreloadSize only drops the buffers, so the check has to come first.
StreamingSamplerSound::StreamingSamplerSound (const juce::File& file, StreamingSamplerSoundPool* ownerPool)
    : pool (ownerPool), loadedFile (file), useMemoryMapping (hasMemoryMappedExtension (file)), missing (true)
{
}

// A null info or an index the monolith does not know gives the index -1, which marks the sound as
// missing.
StreamingSamplerSound::StreamingSamplerSound (VexaMonolithInfo* info, int channelIndex, int sampleIndex)
    : monolithInfo (info), monolithIndex (info != nullptr && info->getSampleInfo (sampleIndex) != nullptr ? sampleIndex : -1),
      monolithChannel (channelIndex)
{
    if (info != nullptr)
        name = info->getFileName (sampleIndex, channelIndex);

    missing = monolithIndex == -1;
}

StreamingSamplerSound::~StreamingSamplerSound()
{
    if (! isMonolithic())
    {
        if (pool != nullptr)
            pool->soundClosed (*this);

        if (usageCount.load() == 0)
            closeReaders (true);
    }

    // Weak references to the sound read as null from here on.
    masterReference.clear();
}

bool StreamingSamplerSound::appliesToNote (int n)
{
    return n >= 0 && n <= midiNotes.getHighestBit() && midiNotes[n];
}

juce::String StreamingSamplerSound::getSampleStateAsText (bool isMissing, bool isPurged)
{
    if (isMissing && isPurged)
        return "Purged+Missing";

    return isMissing ? "Missing" : (isPurged ? "Purged" : "Normal");
}

juce::String StreamingSamplerSound::getFileName (bool getFullPath) const
{
    if (isMonolithic())
        return name;

    // A reference name separates folders by backslashes: "Drums\Kick.wav" has the short name
    // "Kick.wav". Without a backslash the whole name is returned.
    if (referenceName.isNotEmpty())
        return getFullPath ? referenceName : referenceName.fromLastOccurrenceOf ("\\", false, false);

    return getFullPath ? loadedFile.getFullPathName() : loadedFile.getFileName();
}

void StreamingSamplerSound::checkFileReference()
{
    missing = isMonolithic() ? monolithIndex == -1 : ! loadedFile.existsAsFile();
}

void StreamingSamplerSound::decreaseUsageCount() noexcept
{
    // A plain decrement could take an unmatched call below zero. The exchange reloads n when
    // another thread was faster, and the loop ends as soon as the count is 0.
    auto n = usageCount.load();

    while (n > 0 && ! usageCount.compare_exchange_weak (n, n - 1))
    {
    }
}

//==============================================================================
void StreamingSamplerSound::openFileHandles()
{
    // Tested without the lock first, so that reads from an open sound stay cheap, then again under
    // it, as another thread may have opened the files in between.
    if (fileHandlesOpen.load())
        return;

    {
        const juce::ScopedWriteLock sl (fileAccessLock);

        if (fileHandlesOpen.load())
            return;

        openReaders();
    }

    // Told after the write lock is released, so nothing the pool does in answer runs while this
    // sound's readers are locked.
    if (! isMonolithic() && pool != nullptr)
        pool->soundUsed (*this);
}

// The caller holds the write lock of the files. For a file sound each run counts one opening in
// the pool, even if no reader came of it, and needs one fileHandleClosed to match.
void StreamingSamplerSound::openReaders()
{
    memoryReader.reset();
    normalReader.reset();

    if (isMonolithic())
    {
        normalReader = monolithInfo->createSubSectionReader (monolithIndex, monolithChannel);
        stereo = normalReader != nullptr && normalReader->numChannels > 1;
        lengthInFile = normalReader != nullptr ? std::max<juce::int64> (0, normalReader->lengthInSamples) : 0;
    }
    else if (pool != nullptr)
    {
        // Taken before the header is read: a change while it is read shows at the next refresh.
        openedFileSize = loadedFile.getSize();
        openedFileTime = loadedFile.getLastModificationTime();

        auto& formats = pool->getFormatManager();
        auto opened = AudioFileOpening::open (formats, loadedFile);
        normalReader = std::move (opened.reader);
        openProblem = opened.problem;

        // The mapped reader parses the same header, so it is made only for a header that passed.
        if (normalReader != nullptr && useMemoryMapping)
        {
            if (auto* format = formats.findFormatForFileExtension (loadedFile.getFileExtension()))
            {
                memoryReader.reset (format->createMemoryMappedReader (loadedFile));

                // Only the frames from the sample's start to its end are mapped. Reads that leave
                // this range use the normal reader.
                if (memoryReader != nullptr)
                    memoryReader->mapSectionOfFile (getRangeToMap());
            }
        }

        lengthInFile = normalReader != nullptr ? normalReader->lengthInSamples : 0;
        stereo = normalReader != nullptr && normalReader->numChannels > 1;
        pool->fileHandleOpened();
    }

    // A rate that is already set stays; the file's is only the fallback.
    if (normalReader != nullptr && sampleRate.load() <= 0.0)
        sampleRate.store (normalReader->sampleRate);

    // Set even when no reader could be made, so a broken file is not opened again on each read.
    // The length of 0 tells setPreloadSize about the failure.
    fileHandlesOpen.store (true);
}

juce::Range<juce::int64> StreamingSamplerSound::getRangeToMap() const noexcept
{
    const auto start = sampleStart.load();
    return { (juce::int64) start, (juce::int64) juce::jmax (start, sampleEnd.load()) };
}

void StreamingSamplerSound::closeFileHandles (bool notifyPool)
{
    // Monoliths keep their reader, and a sound in use keeps its files: the call then does nothing.
    if (isMonolithic() || usageCount.load() > 0 || ! fileHandlesOpen.load())
        return;

    if (pool != nullptr)
        pool->soundClosed (*this);

    closeReaders (notifyPool);
}

void StreamingSamplerSound::closeReaders (bool notifyPool)
{
    const juce::ScopedWriteLock sl (fileAccessLock);

    // Tested again under the lock: of two threads that close at once, only one may report the
    // closing to the pool.
    if (! fileHandlesOpen.load())
        return;

    fileHandlesOpen.store (false);
    memoryReader.reset();
    normalReader.reset();

    if (notifyPool && pool != nullptr)
        pool->fileHandleClosed();
}

void StreamingSamplerSound::removeHolder()
{
    auto n = holders.load();

    while (n > 0 && ! holders.compare_exchange_weak (n, n - 1))
    {
    }

    // After a successful exchange n still holds the old count, so 1 means that the last holder has
    // just left. An unmatched call finds 0 and closes nothing.
    if (n == 1)
        closeFileHandles (true);
}

bool StreamingSamplerSound::keepsFilesAfterUse() const noexcept
{
    return isHeld() && pool != nullptr && pool->openSoundsFitTheLimit();
}

void StreamingSamplerSound::closeFileHandlesUnlessKept()
{
    // Called after a rebuild has read from disk. Without a holder the files close now; a held
    // sound leaves it to the pool to keep the number of idle open sounds in bounds.
    if (! isHeld())
        closeFileHandles (true);
    else if (pool != nullptr && ! isMonolithic())
        pool->limitIdleOpenSounds();
}

void StreamingSamplerSound::refreshFileHandles()
{
    if (isMonolithic() || pool == nullptr || ! fileHandlesOpen.load())
        return;

    {
        // The write lock keeps reads out while readers are replaced or the mapping moves, since a
        // read may be copying from the mapped memory.
        const juce::ScopedWriteLock sl (fileAccessLock);

        if (loadedFile.getSize() != openedFileSize || loadedFile.getLastModificationTime() != openedFileTime)
        {
            // The old readers are gone before the new ones count themselves in.
            memoryReader.reset();
            normalReader.reset();
            pool->fileHandleClosed();
            openReaders();
        }
        else if (memoryReader != nullptr && memoryReader->getMappedSection() != getRangeToMap())
        {
            // The file is the same but the sample's start or end has moved, so the mapping
            // follows.
            memoryReader->mapSectionOfFile (getRangeToMap());
        }
    }

    pool->soundUsed (*this);
}

void StreamingSamplerSound::readFromDisk (Buffer& destination, int destStart, int numFrames, int position,
                                          bool useMapping) const
{
    if (numFrames <= 0 || destStart < 0)
        return;

    // Cut to what fits behind destStart, so a request may be longer than the buffer.
    numFrames = juce::jmin (numFrames, destination.numSamples - destStart);

    if (numFrames <= 0)
        return;

    const_cast<StreamingSamplerSound*> (this)->openFileHandles();

    // Positions count in playing order, so a reversed sound counts back from the sample's end.
    // With an end of 1000, 100 frames from position 0 are the file's frames 900 to 999, and the
    // reversal at the end puts 999 first.
    const juce::int64 filePosition = reversed ? (juce::int64) sampleEnd - ((juce::int64) position + numFrames) : position;
    // Cleared first, so that a file that cannot be read leaves silence, not old data.
    destination.clear (destStart, numFrames);

    if (! destination.isFloatingPoint)
    {
        readFixedFromMonolith (destination, destStart, numFrames, filePosition);
    }
    else
    {
        auto& target = destination.getFloatBuffer();
        const juce::Range<juce::int64> range (filePosition, filePosition + numFrames);

        auto readOpenFile = [&] {
            const juce::ScopedReadLock sl (fileAccessLock);

            if (! fileHandlesOpen.load())
                return false;

            const juce::ScopedLock dl (getDecoderLock());

            // The mapping is used only if it holds the whole range; otherwise the normal reader
            // takes all of it.
            if (useMapping && memoryReader != nullptr && memoryReader->getMappedSection().contains (range))
                memoryReader->read (&target, destStart, numFrames, filePosition, true, true);
            else if (normalReader != nullptr)
                normalReader->read (&target, destStart, numFrames, filePosition, true, true);

            return true;
        };

        // The pool may have closed the files of an idle sound between the opening and the read.
        if (! readOpenFile())
        {
            const_cast<StreamingSamplerSound*> (this)->openFileHandles();
            readOpenFile();
        }
    }

    if (reversed)
        destination.reverse (destStart, numFrames);
}

juce::CriticalSection& StreamingSamplerSound::getDecoderLock() const noexcept
{
    // Sounds of one monolith share its decoder; a file sound's readers are its own.
    return monolithInfo != nullptr ? monolithInfo->getDecoderLock() : fileDecoderLock;
}

void StreamingSamplerSound::readFixedFromMonolith (Buffer& destination, int destStart, int numFrames,
                                                   juce::int64 filePosition) const
{
    // Frames before the start of the sample stay silent.
    const auto skip = (int) juce::jlimit<juce::int64> (0, numFrames, -filePosition);
    // A request for 100 frames from -30 skips 30 and goes on from frame 0 with at most 70, fewer
    // if the file ends sooner.
    filePosition += skip;
    const auto count = (int) std::min<juce::int64> (numFrames - skip, lengthInFile - filePosition);

    if (count <= 0)
        return;

    const juce::ScopedReadLock sl (fileAccessLock);
    auto* section = dynamic_cast<vexa::VexaSubSectionReader*> (normalReader.get());
    auto* decoder = section != nullptr ? section->getDecoder() : nullptr;

    if (decoder == nullptr || decoder->getInputStream() == nullptr)
        return;

    const auto start = destStart + skip;
    const bool fileIsStereo = decoder->header.getNumChannels() == 2;
    const bool toRight = fileIsStereo && destination.numChannels >= 2;
    // The view points into the destination, so the decoder writes there directly. A stereo file
    // read into one channel gets no right pointer.
    vexa::FixedOrFloatBuffer view (destination.getChannel (0).getData() + start,
                                   toRight ? destination.getChannel (1).getData() + start : nullptr, count);
    const auto framePosition = section->getSectionStart() + filePosition;

    {
        // Other sounds of the monolith move the same decoder, so the seek and the decode must
        // happen under one lock.
        const juce::ScopedLock dl (getDecoderLock());
        decoder->seek (framePosition);

        if (! decoder->decode (view, fileIsStereo, *decoder->getInputStream(), framePosition, count))
        {
            // A failed decode may have written part of the frames; they are silenced.
            destination.clear (start, count);
            return;
        }
    }

    // A mono file in a stereo buffer sounds on both sides.
    if (! fileIsStereo && destination.numChannels >= 2)
        std::copy_n (destination.getChannel (0).getData() + start, count, destination.getChannel (1).getData() + start);

    for (const auto& range : view.getNormalisationRanges())
    {
        // The view counts its ranges from 0, so they are moved by start to fit the destination.
        // For a mono file the left shift also serves the copied right channel.
        const auto rightShift = fileIsStereo ? range.rightShift : range.leftShift;

        if (range.leftShift != 0 || rightShift != 0)
            destination.addNormalisationRange (range.leftShift, rightShift, range.start + start, range.end + start);
    }
}

void StreamingSamplerSound::allocateBuffer (Buffer& b, int numFrames) const
{
    // Monoliths keep the codec's 16-bit data: their buffers take half the memory.
    b.isFloatingPoint = usesFloatData();
    b.setSize (getNumBufferChannels(), numFrames);
}

void StreamingSamplerSound::takeLengthFromFile()
{
    openFileHandles();
    // Example: a file of 48000 frames with a stored range of 49000 to 50000 gives an end and a
    // start of 48000 and a length of 0, never a negative one.
    const auto end = (int) std::min<juce::int64> (endIsTheFiles.load() ? (juce::int64) unknown : (juce::int64) sampleEnd.load(), lengthInFile.load());
    const auto start = juce::jlimit (0, juce::jmax (0, end), sampleStart.load());
    sampleEnd = end;
    sampleStart = start;
    sampleLength.store (juce::jmax (0, end - start));
    // A loop end that was never set on its own follows the sample's end; one that was set is only
    // cut to it.
    loopEnd = loopEndIsTheEnds.load() ? end : juce::jmin (loopEnd.load(), end);

    // Stored before the end was known, it may lie past it.
    releaseStart = juce::jlimit (0, juce::jmax (0, end), releaseStart.load());
}

//==============================================================================
void StreamingSamplerSound::setPreloadSize (int newSize, bool forceReload)
{
    // While loading is held back only the size is noted; no file is opened and no buffer made.
    if (delayPreloadInitialisation)
    {
        preloadSize = newSize;
        return;
    }

    // A size of -1 asks for the whole sample, so it has nothing to do when all of it is loaded
    // already.
    if (! forceReload && (newSize == preloadSize || (newSize == -1 && entireSampleLoaded.load())))
        return;

    const juce::ScopedLock sl (lock);

    if (missing || purged || newSize == 0)
    {
        entireSampleLoaded.store (false);
        preloadSize = 0;
        internalPreloadSize = 0;
        preloadBuffer = Buffer();
        return;
    }

    preloadSize = newSize;

    // Stored ranges may run past the file: they are cut to it.
    takeLengthFromFile();

    // Told by what the opening found, not by the readers: the pool may close an idle sound's
    // files on another thread right after they opened.
    if (! isMonolithic() && lengthInFile.load() <= 0)
    {
        // The sound is left empty but consistent before the error is thrown.
        entireSampleLoaded.store (false);
        internalPreloadSize = 0;
        preloadBuffer = Buffer();

        juce::String problem;

        {
            // openReaders writes the text under the write lock, perhaps on another thread, so it
            // is copied under the read lock.
            const juce::ScopedReadLock fl (fileAccessLock);
            problem = openProblem;
        }

        throw LoadingError { getFileName (true), problem.isNotEmpty() ? problem : juce::String ("File is corrupt") };
    }

    const auto length = sampleLength.load();
    int framesToHold = length;

    if (newSize == -1)
    {
        entireSampleLoaded.store (true);
    }
    else
    {
        // The start modulation may begin playback later, so that many more frames are held. With a
        // size of 8192 and a modulation of 1000, 9192 are wanted: a sample of 20000 holds 9192,
        // and one of 5000 is loaded entirely.
        const auto wanted = (juce::int64) newSize + sampleStartModulation;
        framesToHold = (int) std::min<juce::int64> (length, wanted);
        entireSampleLoaded.store (length < wanted);
    }

    // A short sample still gets a buffer of the full preload size; the frames past its end stay
    // silent.
    internalPreloadSize = juce::jmax (minimumPreloadSize, framesToHold, preloadSize.load());

    try
    {
        // Built apart and then moved in, so the member never holds a half-made buffer. Running out
        // of memory ends in an empty preload and a LoadingError.
        Buffer newBuffer;
        allocateBuffer (newBuffer, internalPreloadSize);
        preloadBuffer = std::move (newBuffer);
    }
    catch (const std::bad_alloc&)
    {
        preloadBuffer = Buffer();
        internalPreloadSize = 0;
        entireSampleLoaded.store (false);
        throw LoadingError { getFileName(), "Preload error (max memory exceeded)." };
    }

    preloadBuffer.clear();

    const auto start = domainStart();
    const auto lS = domainLoopStart();
    const auto lE = domainLoopEnd();
    const auto loopLength = lE - lS;

    // Reversed, the loop's mirror ends inside the buffer exactly as the forward loop does: both
    // cases unroll it.
    const bool unrollsLoop = loopEnabled && loopLength >= 1 && lS >= start && lE - start < internalPreloadSize
                             && (reversed || releaseStart == 0);

    if (unrollsLoop)
    {
        // The preload buffer holds the whole loop, so a separate loop buffer is not needed.
        smallLoopBuffer.reset();
        readFromDisk (preloadBuffer, 0, lE - start, start, false);

        // Example: for a start of 0, a loop from 100 to 300 and 1000 frames, 300 are read, then
        // the 200 loop frames are copied to 300, 500 and 700, and the first 100 of them to 900.
        for (int pos = lE - start; pos < internalPreloadSize; pos += loopLength)
            preloadBuffer.copyFrom (preloadBuffer, pos, lS - start, juce::jmin (loopLength, internalPreloadSize - pos));
    }
    else
    {
        readFromDisk (preloadBuffer, 0, juce::jmin (internalPreloadSize.load(), length), start, false);
    }

    // The order matters: the crossfade must exist before it is copied into the preload buffer,
    // which the fill above has just overwritten.
    rebuildCrossfadeBuffer();
    rebuildReleaseStartData();
    applyCrossfadeToBuffers();
}

void StreamingSamplerSound::rebuildLoopBuffers()
{
    if (delayPreloadInitialisation)
        return;

    const juce::ScopedLock sl (lock);

    if (sampleEnd == unknown && loopEnabled)
        takeLengthFromFile();

    // The start is fixed first and the end then held to at least that start, so the loop's length
    // is never negative.
    loopStart = juce::jmax (loopStart.load(), sampleStart.load());
    loopEnd = juce::jmax (juce::jmin (loopEnd.load(), sampleEnd.load()), loopStart.load());

    // The crossfade is no longer than the frames before the loop, nor than the loop: a longer one
    // would replace what plays before the loop starts, and each cycle would hear only its end and
    // jump at the seam.
    const auto available = juce::jmin (domainLoopStart() - domainStart(), domainLoopEnd() - domainLoopStart());
    const auto xf = juce::jlimit (0, juce::jmax (0, available), crossfadeLength.load());
    // Example: a sample from 200 with a loop from 1000 to 1500 has 800 frames before the loop and
    // 500 in it, so a crossfade of 600 is cut to 500 and covers the whole loop.
    crossfadeAreaStart = domainLoopEnd() - xf;
    crossfadeAreaEnd = domainLoopEnd();

    if (! loopEnabled)
    {
        // The preload buffer may still hold repeated loop cycles. With the loop off it has to be
        // read again, or the old cycles would play in place of what follows the loop.
        const bool wasUnrolled = smallLoopBuffer == nullptr && domainLoopEnd() - domainStart() < internalPreloadSize;
        smallLoopBuffer.reset();
        crossfadeBuffer.reset();

        if (wasUnrolled && preloadSize != 0)
            setPreloadSize (preloadSize, true);

        return;
    }

    const auto loopLength = domainLoopEnd() - domainLoopStart();

    // The loop ends inside the preload buffer, so it is rebuilt with the cycles in it.
    // setPreloadSize makes the crossfade itself and does not call back here.
    if (domainLoopEnd() - domainStart() <= preloadBuffer.numSamples && preloadSize != 0)
    {
        smallLoopBuffer.reset();
        setPreloadSize (preloadSize, true);
        return;
    }

    // A short loop past the preload gets its own buffer, from which fillSampleBuffer repeats it
    // without the disk.
    if (loopLength > 0 && loopLength < maxSmallLoopSize && ! missing)
    {
        auto b = std::make_unique<Buffer>();
        allocateBuffer (*b, loopLength);
        b->clear();
        readFromDisk (*b, 0, loopLength, domainLoopStart(), false);
        smallLoopBuffer = std::move (b);
        closeFileHandlesUnlessKept();
    }
    else
    {
        smallLoopBuffer.reset();
    }

    rebuildCrossfadeBuffer();
    applyCrossfadeToBuffers();
}

void StreamingSamplerSound::rebuildCrossfadeBuffer()
{
    const auto crossfadeArea = getCrossfadeArea();
    const auto b = crossfadeArea.getLength();

    // The fade needs as many frames before the loop as it is long; without them there is no
    // crossfade.
    if (! loopEnabled || b <= 0 || crossfadeArea.getStart() < 0 || domainLoopStart() - b < 0 || missing)
    {
        crossfadeBuffer.reset();
        return;
    }

    const auto gamma = clampGamma (crossfadeGamma);
    auto xf = std::make_unique<Buffer>();
    allocateBuffer (*xf, b);
    xf->clear();
    // For a loop from 1000 to 1500 and a fade of 100, frames 900 to 999 fade in over 1400 to 1499,
    // which fade out. The cycle thus ends on the material that leads into frame 1000, and the jump
    // back is continuous.
    readFromDisk (*xf, 0, b, domainLoopStart() - b, false);

    Buffer fadeOut;
    allocateBuffer (fadeOut, b);
    fadeOut.clear();
    readFromDisk (fadeOut, 0, b, domainLoopEnd() - b, false);

    for (int c = 0; c < xf->numChannels; ++c)
    {
        xf->applyGainRamp (c, 0, b, 0.0f, 1.0f, gamma);
        fadeOut.applyGainRamp (c, 0, b, 1.0f, 0.0f, gamma);
    }

    xf->addFrom (fadeOut, 0, b);
    crossfadeBuffer = std::move (xf);
    closeFileHandlesUnlessKept();
}

// Run this after rebuildCrossfadeBuffer, and after either target buffer was filled from disk, as
// both then hold the plain loop end.
void StreamingSamplerSound::applyCrossfadeToBuffers()
{
    if (crossfadeBuffer == nullptr)
        return;

    const auto b = crossfadeBuffer->numSamples;
    const auto loopLength = domainLoopEnd() - domainLoopStart();
    const auto first = crossfadeAreaStart.load() - domainStart();

    if (loopLength > 0 && preloadBuffer.numSamples > 0)
    {
        const bool unrolled = domainLoopEnd() - domainStart() < internalPreloadSize && (reversed || releaseStart == 0);

        // In an unrolled buffer the end of each cycle is replaced, one loop length apart.
        // Otherwise the area occurs once, and the loop stops after the first.
        for (int pos = first; pos < preloadBuffer.numSamples; pos += loopLength)
        {
            if (pos >= 0)
                preloadBuffer.copyFrom (*crossfadeBuffer, pos, 0, juce::jmin (b, preloadBuffer.numSamples - pos));

            if (! unrolled)
                break;
        }
    }

    // The small loop buffer is exactly one cycle, so the crossfade covers its last frames.
    if (smallLoopBuffer != nullptr && smallLoopBuffer->numSamples >= b)
        smallLoopBuffer->copyFrom (*crossfadeBuffer, smallLoopBuffer->numSamples - b, 0, b);
}

void StreamingSamplerSound::rebuildReleaseStartData()
{
    if (releaseStart <= 0 || missing || purged)
    {
        releaseStartPresent.store (false);
        releaseStartData.reset();
        return;
    }

    if (releaseStartOptions == nullptr)
        releaseStartOptions = new StreamingHelpers::ReleaseStartOptions();

    const auto fadeTime = juce::jmax (1, releaseStartOptions->releaseFadeTime);
    // At least 4096 frames longer than the fade, whatever the size of the preload.
    const auto length = juce::jmax (entireSampleLoaded.load() ? maxSmallLoopSize : preloadBuffer.numSamples, fadeTime + 4096);

    auto data = std::make_unique<ReleaseStartData>();
    allocateBuffer (data->buffer, length);
    data->buffer.clear();

    // Reversed, the release start is counted back from the end, as readFromDisk expects.
    const auto position = reversed ? sampleEnd - releaseStart : releaseStart.load();
    readFromDisk (data->buffer, 0, length, position, false);

    // The analysis works on floats, also for 16-bit data.
    juce::AudioBuffer<float> converted;

    if (! data->buffer.isFloatingPoint)
    {
        converted.setSize (data->buffer.numChannels, length);
        data->buffer.convertToFloat (converted.getArrayOfWritePointers(), converted.getNumChannels(), 0, length);
    }

    const auto& f = data->buffer.isFloatingPoint ? data->buffer.getFloatBuffer() : converted;
    const auto peakFrames = juce::jmin (fadeTime, length);

    if (releaseStartOptions->gainMatchingMode == StreamingHelpers::ReleaseStartOptions::Volume)
        data->releasePeak = f.getMagnitude (0, peakFrames);

    if (releaseStartOptions->useAscendingZeroCrossing)
    {
        float peak = 0.0f;
        const auto* l = f.getReadPointer (0);
        // For a mono buffer this is the left channel again, so both pointers are valid.
        const auto* r = f.getReadPointer (f.getNumChannels() - 1);

        for (int i = 1; i < length; ++i)
        {
            peak = juce::jmax (peak, std::abs (l[i]), std::abs (r[i]));

            // Crossings are looked for in the left channel, while each stores the peak of both
            // channels since the one before it.
            if (l[i - 1] < 0.0f && l[i] > 0.0f)
            {
                data->zeroCrossings.push_back ({ i, peak });
                peak = 0.0f;
            }
        }
    }

    // The fade-in comes after the analysis, which would otherwise measure a lowered peak.
    for (int c = 0; c < data->buffer.numChannels; ++c)
        data->buffer.applyGainRamp (c, 0, peakFrames, 0.0f, 1.0f, releaseStartOptions->fadeGamma);

    // The data is in place before the flag says so.
    releaseStartData = std::move (data);
    releaseStartPresent.store (true);
}

//==============================================================================
void StreamingSamplerSound::fillSampleBuffer (Buffer& destination, int numFrames, int position, int readMode,
                                              bool fromAudioThread) const
{
    numFrames = juce::jmin (numFrames, destination.numSamples);

    if (numFrames <= 0)
        return;

    // Audio threads never wait for a disk read that holds the lock.
    const juce::ScopedTryLock tl (lock);

    // The audio thread plays silence for this block instead of waiting, and the miss is counted.
    if (fromAudioThread && ! tl.isLocked())
    {
        destination.clear (0, numFrames);
        missedReads.fetch_add (1);
        return;
    }

    // For other threads this is where they wait. A thread whose try succeeded takes the lock a
    // second time, which a CriticalSection allows.
    const juce::ScopedLock sl (lock);

    if (usageCount.load() <= 0 && ! entireSampleLoaded.load())
        return;

    // In 64 bits: a note held in a loop for hours reaches positions whose sums pass the int range.
    const auto pos = (juce::int64) domainStart() + juce::jmax (0, position);
    const auto lS = domainLoopStart();
    const auto lE = domainLoopEnd();
    const auto loopLength = lE - lS;

    // The plain case: no loop, a read mode other than 0, which ignores the loop, or a block that
    // ends before the loop does.
    if (! loopEnabled || loopLength <= 0 || readMode != 0 || pos + numFrames <= lE)
    {
        auto n = numFrames;

        // Mode 1 stops at the sample's end; the rest of the block is cleared below.
        if (readMode == 1)
            n = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numFrames, (juce::int64) domainEnd() - pos);

        // Frames past the last int position lie past any sample.
        n = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, (juce::int64) std::numeric_limits<int>::max() - pos);
        destination.clear (n, numFrames - n);
        fillInternal (destination, 0, n, (int) pos, readMode, fromAudioThread);
        return;
    }

    int offset = 0;

    if (pos < lS)
    {
        offset = (int) (lS - pos);
        fillInternal (destination, 0, offset, (int) pos, readMode, fromAudioThread);
    }

    // Folds any position into one cycle: for a loop from 100 to 300, position 750 gives 650 % 200
    // = 50, which is frame 150. A block that starts before the loop enters it at 0.
    auto index = (int) ((juce::jmax ((juce::int64) lS, pos) - lS) % loopLength);

    while (offset < numFrames)
    {
        // Each piece ends at the loop's end or the block's, whichever comes first; further pieces
        // start at the loop's beginning.
        const auto n = juce::jmin (loopLength - index, numFrames - offset);

        if (smallLoopBuffer != nullptr)
            destination.copyFrom (*smallLoopBuffer, offset, index, n);
        else
            fillInternal (destination, offset, n, lS + index, readMode, fromAudioThread);

        offset += n;
        index = 0;
    }
}

void StreamingSamplerSound::fillInternal (Buffer& destination, int destStart, int numFrames, int pos, int readMode,
                                          bool fromAudioThread) const
{
    if (numFrames <= 0)
        return;

    const auto end = pos + numFrames;

    // The crossfade area comes from its own buffer, except in the release part.
    const auto crossfadeArea = getCrossfadeArea();

    if (crossfadeBuffer != nullptr && readMode == 0 && crossfadeArea.intersects ({ pos, end }))
    {
        const auto a = juce::jmax (pos, crossfadeArea.getStart());
        const auto b = juce::jmin (end, crossfadeArea.getEnd());
        // Split in three: the frames before the area, the crossfade, and the frames after it. The
        // first part passes mode 1, which skips the crossfade test; the last starts where the area
        // ends, so it cannot meet it again. Empty parts return at once.
        fillInternal (destination, destStart, a - pos, pos, 1, fromAudioThread);
        destination.copyFrom (*crossfadeBuffer, destStart + a - pos, a - crossfadeArea.getStart(), b - a);
        fillInternal (destination, destStart + b - pos, end - b, b, 0, fromAudioThread);
        return;
    }

    const auto preloadStart = domainStart();
    const auto preloadEnd = preloadStart + preloadBuffer.numSamples;
    const bool entire = entireSampleLoaded.load();

    if (pos >= preloadStart && end <= preloadEnd && (entire || end < preloadStart + internalPreloadSize))
    {
        destination.copyFrom (preloadBuffer, destStart, pos - preloadStart, numFrames);
        return;
    }

    // Only threads other than the audio thread may read from disk. A sample that is loaded
    // entirely has nothing more to fetch.
    if (! fromAudioThread && ! entire)
    {
        readFromDisk (destination, destStart, numFrames, pos, true);
        return;
    }

    // Never read outside the preload buffer: what it lacks stays silent.
    destination.clear (destStart, numFrames);

    if (pos >= preloadStart && pos < preloadEnd)
        destination.copyFrom (preloadBuffer, destStart, pos - preloadStart, juce::jmin (numFrames, preloadEnd - pos));
}

//==============================================================================
void StreamingSamplerSound::setSampleStart (int newStart)
{
    // With the loop on, a start at or past the loop's start is ignored.
    if (newStart == sampleStart || (loopEnabled && newStart >= loopStart))
        return;

    const juce::ScopedLock sl (lock);
    sampleStart = juce::jmax (0, newStart);

    // An unknown end means that the length was not yet taken from the file; the new start is then
    // only stored and applies at the first preload.
    if (sampleEnd != unknown)
    {
        sampleLength.store (juce::jmax (0, sampleEnd - sampleStart));
        setPreloadSize (preloadSize, true);
    }

    if (loopStart >= sampleStart && loopStart <= sampleStart + preloadBuffer.numSamples)
        rebuildLoopBuffers();
}

void StreamingSamplerSound::setSampleEnd (int newEnd)
{
    // With the loop on, the end may not move to or before the loop's end, unless that is itself
    // unknown.
    if (newEnd == sampleEnd || (loopEnabled && newEnd <= loopEnd && loopEnd != unknown))
        return;

    const juce::ScopedLock sl (lock);
    // An end that was set no longer follows the file's length, though it is still cut to it.
    endIsTheFiles = false;
    sampleEnd = juce::jmax (0, newEnd);

    if (fileHandlesOpen.load() || lengthInFile > 0)
        sampleEnd = (int) std::min<juce::int64> (sampleEnd, lengthInFile);

    sampleLength.store (juce::jmax (0, sampleEnd - sampleStart));
    setPreloadSize (preloadSize, true);

    if (loopEnabled)
        rebuildLoopBuffers();
}

void StreamingSamplerSound::setSampleStartModulation (int newValue)
{
    if (newValue == sampleStartModulation)
        return;

    const juce::ScopedLock sl (lock);
    // The modulation adds to the frames held, so the preload is filled again even though its size
    // is the same.
    sampleStartModulation = juce::jmax (0, newValue);

    if (sampleEnd != unknown)
        setPreloadSize (preloadSize, true);
}

void StreamingSamplerSound::setLoopEnabled (bool shouldLoop)
{
    if (shouldLoop == loopEnabled)
        return;

    const juce::ScopedLock sl (lock);
    loopEnabled = shouldLoop;

    if (shouldLoop)
    {
        if (loopStart < sampleStart)
            loopStart = sampleStart.load();
        else if (sampleEnd < loopEnd)
            loopEnd = sampleEnd.load();
    }

    rebuildLoopBuffers();
}

void StreamingSamplerSound::setLoopStart (int newStart)
{
    if (newStart == loopStart)
        return;

    const juce::ScopedLock sl (lock);
    // Held to the sample's start here; rebuildLoopBuffers then keeps the loop's end from lying
    // before it.
    loopStart = juce::jmax (newStart, sampleStart.load());
    rebuildLoopBuffers();
}

void StreamingSamplerSound::setLoopEnd (int newEnd)
{
    // Set, even to the value it has: it no longer follows the end.
    loopEndIsTheEnds = false;

    if (newEnd == loopEnd)
        return;

    const juce::ScopedLock sl (lock);
    loopEnd = juce::jmin (newEnd, sampleEnd.load());
    rebuildLoopBuffers();
}

void StreamingSamplerSound::setLoopCrossfade (int newLength)
{
    if (newLength == crossfadeLength)
        return;

    const juce::ScopedLock sl (lock);
    // Stored as asked for. rebuildLoopBuffers cuts only the area it works out, so a longer loop
    // later gets the full crossfade back.
    crossfadeLength = juce::jmax (0, newLength);
    rebuildLoopBuffers();
}

void StreamingSamplerSound::setReleaseStart (int newStart)
{
    if (newStart == releaseStart)
        return;

    const juce::ScopedLock sl (lock);
    // While the end is unknown it serves as the upper bound; takeLengthFromFile cuts the value to
    // the real end later.
    releaseStart = juce::jlimit (0, juce::jmax (0, sampleEnd.load()), newStart);

    if (sampleEnd != unknown)
    {
        sampleLength.store (juce::jmax (0, sampleEnd - sampleStart));
        setPreloadSize (preloadSize, true);
    }
}

void StreamingSamplerSound::setPurged (bool shouldBePurged)
{
    purged = shouldBePurged;

    // A purged sound never streams.
    if (purged)
        closeFileHandles (true);
}

void StreamingSamplerSound::setReversed (bool shouldBeReversed)
{
    if (shouldBeReversed == reversed)
        return;

    const juce::ScopedLock sl (lock);
    reversed = shouldBeReversed;
    // The frames are stored in playing order, so the preload is read again in the new direction
    // before the loop's buffers are made to match.
    setPreloadSize (preloadSize, true);
    rebuildLoopBuffers();
}

void StreamingSamplerSound::setCrossfadeGamma (float gamma)
{
    // A map's gamma is text: one that reads as no number fades as a linear one. As a power it
    // would fill the crossfade, and the preload buffer's copy of it, with NaN.
    if (std::isnan (gamma))
        gamma = 1.0f;

    if (gamma == crossfadeGamma)
        return;

    const juce::ScopedLock sl (lock);
    crossfadeGamma = gamma;

    // Without a crossfade, or while loading is held back, the value is only kept for the next
    // rebuild.
    if (crossfadeLength > 0 && ! delayPreloadInitialisation)
    {
        rebuildCrossfadeBuffer();
        applyCrossfadeToBuffers();
    }
}

void StreamingSamplerSound::setReleaseStartOptions (StreamingHelpers::ReleaseStartOptions::Ptr options)
{
    const juce::ScopedLock sl (lock);
    releaseStartOptions = options;

    // The fade and the analysis are baked into the release data, so new options mean building it
    // again.
    if (! delayPreloadInitialisation)
        rebuildReleaseStartData();
}

juce::int64 StreamingSamplerSound::getMemoryUsage() const
{
    // The buffers are rebuilt under the lock on the loading thread; the pool sums them elsewhere.
    const juce::ScopedLock sl (lock);
    const juce::int64 bytesPerSample = getPreloadBuffer().isFloatingPoint ? 4 : 2;
    // Counts one value per frame and channel: 8192 stereo frames are 16384 values, or 65536 bytes
    // as floats and 32768 as 16-bit data.
    auto frames = (juce::int64) getInternalPreloadSize() * getPreloadBuffer().numChannels;

    if (auto* xf = getCrossfadeBuffer())
        frames += (juce::int64) xf->numSamples * xf->numChannels;

    return frames * bytesPerSample;
}
} // namespace norvo
