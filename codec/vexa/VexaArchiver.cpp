/*
 * Unpacks a multi-part archive: it writes the header and additional files as they are, and turns
 * each monolith from FLAC into the vexa format. Extraction::run walks through the parts as a
 * sequence of flags, where check demands a certain flag and nextFlag stores the one that decides
 * what comes next. Each step must use up exactly its own bytes, since nothing searches for the
 * next flag. A monolith is joined across the parts in a temporary file, decoded from there and
 * written to its target. A failed step ends the extraction, while entries refused for their path
 * are passed over and reported at the end.
 */
#include "codec/vexa/VexaArchiver.h"

#include "codec/vexa/NorvoLosslessAudioFormat.h"
#include "codec/vexa/NorvoLosslessAudioFormatWriter.h"
#include "base/AudioFileOpening.h"
#include "base/AudioFileTruncation.h"
#include "base/ContainedPath.h"
#include "base/TextValidation.h"

namespace vexa
{

namespace
{
// Frames decoded per pass, which is also the length of decodeBuffer.
constexpr int chunkSize = 262144;
constexpr int fileBufferSize = 16384;
const juce::String readError { "Read error" };

// Joined as text: the framework's sibling look-up reads a name starting with "~" as a home folder.
juce::File partFileFor (const juce::File& firstPart, int index)
{
    // The extension is replaced, so "Samples.vpk1" with index 2 gives "Samples.vpk2" in the same
    // folder.
    return juce::File (firstPart.getParentDirectory().getFullPathName() + "/" + firstPart.getFileNameWithoutExtension() + ".vpk"
                       + juce::String (index));
}
} // namespace

// The state of one extraction: the open part, its index and the reusable decode buffer.
class VexaArchiver::Extraction
{
public:
    // Keeps references to the archiver and the request, so both must outlive the extraction.
    Extraction (VexaArchiver& ownerToUse, const ExtractionRequest& requestToUse)
        : owner (ownerToUse), request (requestToUse), listener (ownerToUse.listener)
    {
    }

    bool run();

private:
    void status (const juce::String& text) const
    {
        if (listener != nullptr)
            listener->reportStatus (text);
    }
    void detail (const juce::String& text) const
    {
        if (listener != nullptr)
            listener->reportDetail (text);
    }
    // The result is always false, so that callers can report and leave in one statement or append
    // the call after "||".
    bool error (const juce::String& text) const
    {
        if (listener != nullptr)
            listener->reportError (text);

        return false;
    }

    bool shouldExit() const { return owner.thread.threadShouldExit(); }
    // Takes four bytes even when they do not match and leaves owner.currentFlag alone.
    bool check (int flag) { return checkFlag (listener, part.get(), flag); }
    // Needs an open part. The loops in run, writeMonolith and skipMonolith go by the value stored
    // here.
    int nextFlag() { return owner.currentFlag = owner.readFlag (*part); }

    bool readLength (juce::int64& length);
    bool readText (juce::String& text);
    bool readLengthBlock (int closingFlag, juce::int64& length);
    bool copyBytes (juce::int64 length, juce::OutputStream& output);
    bool skipBytes (juce::int64 length);
    bool writeEntryFile (const juce::File& target, juce::int64 length);
    bool openPart (int index);
    // False is no failure of the archive: the path is noted for the final report, and the caller
    // has to pass over the entry's bytes to stay in step.
    bool resolveInTarget (const juce::String& path, juce::File& file)
    {
        if (norvo::ContainedPath::resolve (request.targetDirectory, path, file).failed())
        {
            outsideEntries.add (path);
            return false;
        }

        if (isPartOfArchive (file))
        {
            archiveEntries.add (path);
            return false;
        }

        return true;
    }
    bool isPartOfArchive (const juce::File& file) const;
    bool reportSkippedEntries() const;
    void setProgress (std::atomic<double>* value, double newValue) const
    {
        if (value != nullptr)
            value->store (newValue);
    }

    bool readMonolith();
    bool writeMonolith (const juce::File& target, const juce::String& name);
    bool skipMonolith();
    bool decodeToVexa (const juce::File& flacFile, const juce::File& target, const juce::String& name);

    VexaArchiver& owner;
    const ExtractionRequest& request;
    Listener* listener;
    // The part being read. openPart replaces it in the middle of a monolith, so no reference to it
    // may be kept across a split.
    std::unique_ptr<juce::FileInputStream> part;
    int partIndex = 1;
    int numParts = 1;
    // Paths that resolveInTarget refused, kept until reportSkippedEntries.
    juce::StringArray outsideEntries, archiveEntries;
    juce::AudioBuffer<float> decodeBuffer;
};

VexaArchiver::VexaArchiver (Listener* listenerToUse, juce::Thread& threadToPoll)
    : listener (listenerToUse), thread (threadToPoll)
{
}

juce::String VexaArchiver::getFlagName (int flag)
{
    // Indexed by the flag's value, so the order must follow the flags' numbers. There are 13
    // names: 12 gives "EndOfArchive", while 13 or a negative value gives "Undefined".
    static const char* const names[] = { "BeginMetadata", "EndMetadata", "BeginName", "EndName", "BeginTime",
                                         "EndTime", "BeginMonolithLength", "EndMonolithLength", "BeginMonolith",
                                         "EndMonolith", "SplitMonolith", "ResumeMonolith", "EndOfArchive" };

    return juce::isPositiveAndBelow (flag, static_cast<int> (std::size (names))) ? names[flag] : "Undefined";
}

int VexaArchiver::readFlag (juce::InputStream& input)
{
    const auto flag = input.readInt();

    if (listener != nullptr)
        listener->reportDetail ("    R " + getFlagName (flag));

    return flag;
}

// The detail line names the expected flag and is sent before the read, so it appears for a
// mismatch too.
bool VexaArchiver::checkFlag (Listener* listener, juce::InputStream* input, int expectedFlag)
{
    if (listener != nullptr)
        listener->reportDetail ("    R " + getFlagName (expectedFlag));

    return input != nullptr && input->readInt() == expectedFlag;
}

juce::Array<juce::File> VexaArchiver::getPartFiles (const juce::File& firstPart)
{
    // Only ".vpk" and a number: a "Samples.txt" beside "Samples.vpk1" is no part of it.
    juce::Array<juce::File> parts;

    if (! firstPart.existsAsFile())
        return parts;

    parts.add (firstPart);

    // Counts up until a number is missing: with parts 1, 2 and 4 present, the list ends at 2.
    for (int index = 2;; ++index)
    {
        const auto part = partFileFor (firstPart, index);

        if (! part.existsAsFile())
            return parts;

        parts.add (part);
    }
}

// Builds the name without looking whether the file exists; openPart finds that out.
juce::File VexaArchiver::getPartFile (const juce::File& firstPart, int index) const
{
    const auto file = partFileFor (firstPart, index);

    if (listener != nullptr)
        listener->reportDetail ("New Part " + file.getFileName());

    return file;
}

bool VexaArchiver::extractSampleData (const ExtractionRequest& request)
{
    return Extraction (*this, request).run();
}

// A length must fit into what is left of the current part. A monolith that spans parts therefore
// has a length of its own for each piece.
bool VexaArchiver::Extraction::readLength (juce::int64& length)
{
    length = part->readInt64();
    return length >= 0 && length <= part->getNumBytesRemaining();
}

bool VexaArchiver::readText (juce::InputStream& input, juce::String& text)
{
    // The bytes as a stream's readString takes them, but only well-formed UTF-8 becomes a
    // string: its iterators trust the lead bytes and walk past the end of a malformed one.
    juce::MemoryOutputStream bytes;

    // A zero byte or the stream's end closes the text. The zero is consumed but not kept, so the
    // next read starts behind it.
    for (char c; ! input.isExhausted() && (c = input.readByte()) != 0;)
        bytes.writeByte (c);

    if (! norvo::isValidUtf8 (bytes.getData(), bytes.getDataSize()))
        return false;

    text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getDataSize()));
    return true;
}

bool VexaArchiver::Extraction::readText (juce::String& text)
{
    return VexaArchiver::readText (*part, text) || error (readError + juce::String (": a text in the archive is not UTF-8"));
}

// Leaves the part at the first data byte. The closing flag is BeginMonolith where a monolith
// starts and ResumeMonolith where it goes on in a later part.
bool VexaArchiver::Extraction::readLengthBlock (int closingFlag, juce::int64& length)
{
    return check (BeginMonolithLength) && readLength (length) && check (EndMonolithLength) && check (closingFlag);
}

bool VexaArchiver::Extraction::copyBytes (juce::int64 length, juce::OutputStream& output)
{
    // A short count covers both an early end of the part and a failed write.
    return output.writeFromInputStream (*part, length) == length;
}

bool VexaArchiver::Extraction::skipBytes (juce::int64 length)
{
    const auto target = part->getPosition() + length;
    return part->setPosition (target) && part->getPosition() == target;
}

bool VexaArchiver::Extraction::writeEntryFile (const juce::File& target, juce::int64 length)
{
    if (! target.getParentDirectory().createDirectory())
        return error ("File write error for " + target.getFullPathName());

    juce::FileOutputStream output (target, fileBufferSize);

    // A FileOutputStream opens an existing file at its end, so without the rewind and the
    // truncation the entry would be appended to the old content.
    if (! output.openedOk() || ! output.setPosition (0) || output.truncate().failed())
        return error ("File write error for " + target.getFullPathName());

    if (! copyBytes (length, output))
        return error (readError);

    // Buffered bytes may fail only when they reach the disk, so the status is read after the
    // flush.
    output.flush();
    return output.getStatus().wasOk() || error ("File write error for " + target.getFullPathName());
}

bool VexaArchiver::Extraction::openPart (int index)
{
    // Closes the old part first, so only one is open at a time. Part 1 is the requested file
    // itself, whatever its name; later parts get their names from it.
    part.reset();
    partIndex = index;
    const auto file = index == 1 ? request.sourceFile : owner.getPartFile (request.sourceFile, index);

    // A pipe would wait for a writer for ever; what is no plain file reads as a missing part.
    part = std::make_unique<juce::FileInputStream> (norvo::ContainedPath::isRegularFile (file) ? file : juce::File());
    return part->openedOk();
}

bool VexaArchiver::Extraction::run()
{
    const auto& target = request.targetDirectory;

    // Only a status message: the steps that write files create their folders themselves and report
    // an error when that fails.
    if (! target.isDirectory() && target.createDirectory().failed())
        status ("Can't create target directory");

    // At least 1, as readMonolith divides the total progress by it.
    numParts = juce::jmax (1, getPartFiles (request.sourceFile).size());
    openPart (1);

    if (! check (BeginMetadata))
        return error (readError);

    juce::String metadata;

    if (! readText (metadata))
        return false;

    if (! check (EndMetadata))
        return error (readError);

    detail (metadata);
    nextFlag();

    // The header block is optional, unlike the metadata before it. After each block nextFlag
    // fetches the flag that the following test needs.
    if (owner.currentFlag == BeginHeader)
    {
        detail ("    Read Header file");
        juce::int64 length = 0;

        if (! readLength (length))
            return error (readError);

        detail (juce::String (length) + " bytes");

        juce::File header;

        if (! resolveInTarget ("header.dat", header))
        {
            // A refused entry's bytes still have to be passed over, or the check for its closing
            // flag would read file data.
            if (! skipBytes (length))
                return error (readError);
        }
        else if (! writeEntryFile (header, length))
        {
            return false;
        }

        if (! check (EndHeader))
            return error (readError);

        nextFlag();
    }

    while (owner.currentFlag == BeginAdditionalFile)
    {
        detail ("    Read Additional file");
        juce::int64 length = 0;

        if (! readLength (length))
            return error (readError);

        detail (juce::String (length) + " bytes");
        juce::String path;
        juce::File file;

        // The path stands between the length and the data, so it must be read before the entry can
        // be either written or skipped.
        if (! readText (path))
            return false;

        // Checked before anything is touched: a path may climb out of the target folder.
        if (! resolveInTarget (path, file))
        {
            if (! skipBytes (length))
                return error (readError);
        }
        else if (! writeEntryFile (file, length))
        {
            return false;
        }

        if (! check (EndAdditionalFile))
            return error (readError);

        nextFlag();
    }

    bool ok = true;

    while (ok && owner.currentFlag == BeginName)
        ok = readMonolith();

    // Skipped entries make the result false, but only after everything else has been extracted.
    return ok && reportSkippedEntries();
}

// A part, read now or later, of the archive: an entry must never replace it while it is read.
bool VexaArchiver::Extraction::isPartOfArchive (const juce::File& file) const
{
    const auto& first = request.sourceFile;
    // Compares the folders by their real paths, so a link to the archive's folder counts as that
    // folder. Where no real path is found, the path as written is used.
    const auto folderOf = [] (const juce::File& f) {
        const auto real = norvo::ContainedPath::realPath (f.getParentDirectory());
        return real.isNotEmpty() ? real : f.getParentDirectory().getFullPathName();
    };

    if (folderOf (file) != folderOf (first))
        return false;

    const auto name = file.getFileName();
    const auto prefix = first.getFileNameWithoutExtension() + ".vpk";

    // For "Samples.vpk1" any "Samples.vpk" followed by digits alone is refused, even
    // "Samples.vpk12" when no such part exists. "Samples.vpk1a" passes.
    return name == first.getFileName()
           || (name.startsWith (prefix) && name.length() > prefix.length()
               && name.substring (prefix.length()).containsOnly ("0123456789"));
}

// True when nothing was skipped; otherwise both reasons go out as a single error.
bool VexaArchiver::Extraction::reportSkippedEntries() const
{
    juce::StringArray reasons;

    if (! outsideEntries.isEmpty())
        reasons.add ("Skipped entries that lead outside the target folder: " + outsideEntries.joinIntoString (", "));

    if (! archiveEntries.isEmpty())
        reasons.add ("Skipped entries that would replace a part of the archive: " + archiveEntries.joinIntoString (", "));

    return reasons.isEmpty() || error (reasons.joinIntoString ("; "));
}

// Starts after BeginName, which the caller's nextFlag has taken, and reads name, time and data in
// this fixed order. On success the flag after the monolith is in owner.currentFlag.
bool VexaArchiver::Extraction::readMonolith()
{
    juce::String name;

    if (! readText (name))
        return false;

    if (! check (EndName))
        return error (readError);

    detail ("  Reading Monolith " + name);
    status ("Extracting " + name);

    // The total is at least 1 to avoid a division by zero. Halfway through part 2 of 4 the total
    // progress is (1 + 0.5) / 4 = 0.375.
    const auto total = juce::jmax (juce::int64 (1), part->getTotalLength());
    const auto fraction = static_cast<double> (part->getPosition()) / static_cast<double> (total);
    setProgress (request.partProgress, fraction);
    setProgress (request.totalProgress, (partIndex - 1 + fraction) / numParts);

    if (! check (BeginTime))
        return error (readError);

    juce::String timeText;

    if (! readText (timeText))
        return false;

    // A text that is no valid time becomes 0, so OverwriteIfNewer then keeps an existing file.
    const auto archiveTime = juce::Time::fromISO8601 (timeText).toMilliseconds();

    if (! check (EndTime))
        return error (readError);

    if (shouldExit())
        return false;

    juce::File file;
    // A missing file is written in every mode. An existing one is replaced when forced, or if it
    // was created before the archive's time; with equal times it stays.
    const auto write = resolveInTarget (name, file)
                       && (! file.existsAsFile() || request.overwriteMode == ForceOverwrite
                           || (request.overwriteMode == OverwriteIfNewer
                               && file.getCreationTime().toMilliseconds() < archiveTime));

    // decodeToVexa opens the target without truncating it, so the old file must be gone by then. A
    // failure or an exit after this point does not bring it back.
    if (write && file.existsAsFile() && ! file.deleteFile())
        return error ("Can't overwrite " + file.getFullPathName());

    if (shouldExit())
        return false;

    // Both ways read up to EndMonolith, through later parts if needed, so nextFlag finds the same
    // place after either.
    const auto ok = write ? writeMonolith (file, name) : skipMonolith();

    if (ok)
        nextFlag();

    return ok;
}

bool VexaArchiver::Extraction::writeMonolith (const juce::File& target, const juce::String& name)
{
    detail ("  Overwriting File ");

    // A name may lead into a folder the target does not hold yet.
    if (! target.getParentDirectory().createDirectory())
        return error ("File write error for " + target.getFullPathName());

    // Never the monolith itself, which would be deleted with the temporary file.
    auto flacFile = target.getSiblingFile ("TmpFlac.flac");

    // Takes the first free name, such as "TmpFlac (2).flac" when the plain one is in use, so a
    // user's file is never overwritten.
    for (int i = 2; flacFile.exists() || flacFile == target; ++i)
        flacFile = target.getSiblingFile ("TmpFlac (" + juce::String (i) + ").flac");

    {
        // This block's end closes the file before decodeToVexa opens it for reading.
        juce::FileOutputStream flac (flacFile, fileBufferSize);

        if (! flac.openedOk())
            return error ("File write error for " + flacFile.getFullPathName());

        juce::int64 length = 0;

        if (! check (BeginMonolithLength) || ! readLength (length) || ! check (EndMonolithLength))
            return error (readError);

        status ("Creating temp file");

        if (! check (BeginMonolith) || ! copyBytes (length, flac))
            return error (readError);

        // SplitMonolith means that the data goes on in the next part, which begins directly with
        // the length of its piece. The loop appends piece after piece, so the temporary file ends
        // up as one continuous FLAC stream.
        for (auto flag = nextFlag(); flag == SplitMonolith; flag = nextFlag())
        {
            if (! openPart (partIndex + 1) || ! readLengthBlock (ResumeMonolith, length) || ! copyBytes (length, flac))
                return error (readError);
        }

        // Anything else than the monolith's end means the parts are out of step.
        if (owner.currentFlag != EndMonolith)
            return error (readError);

        if (shouldExit())
            return false;

        // The status can show a failed write only once the buffer is emptied.
        flac.flush();

        if (flac.getStatus().failed())
            return error ("File write error for " + flacFile.getFullPathName());
    }

    if (! decodeToVexa (flacFile, target, name))
        return false;

    flacFile.deleteFile();
    return true;
}

// Reads the joined FLAC file in chunks and writes them as 16-bit vexa. The source is checked
// before the target is created, so a monolith that cannot be decoded leaves no target file.
bool VexaArchiver::Extraction::decodeToVexa (const juce::File& flacFile, const juce::File& target,
                                             const juce::String& name)
{
    // Only FLAC is registered, so nothing else is accepted as a monolith's content.
    juce::AudioFormatManager flac;
    flac.registerFormat (new juce::FlacAudioFormat(), true);
    auto opened = norvo::AudioFileOpening::open (flac, flacFile);

    if (opened.reader == nullptr)
        return error ("Can't decode " + name + ": " + opened.problem);

    auto& reader = opened.reader;

    // The decoder fills every frame the header claims past the stream's end with silence: a lying
    // count would have a few bytes written out as hours of audio, with memory reserved for them.
    if (const auto problem = norvo::AudioFileTruncation::find ([&flacFile] { return flacFile.createInputStream(); }, *reader);
        problem.isNotEmpty())
        return error ("Can't decode " + name + ": " + problem);

    detail ("    Samplerate: " + juce::String (reader->sampleRate));
    detail ("    Channels: " + juce::String (reader->numChannels));
    detail ("    Length: " + juce::String (reader->lengthInSamples));

    const auto writeError = "File write error for " + target.getFullPathName();
    auto output = std::make_unique<juce::FileOutputStream> (target, fileBufferSize);

    if (! output->openedOk())
        return error (writeError);

    NorvoLosslessAudioFormat vexaFormat;
    // Gets the bare pointer while output still owns the stream, so that a failed creation does not
    // leak it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        vexaFormat.createWriterFor (output.get(), reader->sampleRate, reader->numChannels, 16, {}, 0));

    if (writer == nullptr)
        return error (writeError);

    // The writer owns the stream from here on; keeping it here too would delete it twice.
    output.release();
    status ("Decompressing " + name);

    if (shouldExit())
        return false;

    // The cast relies on vexaFormat having created the writer; preallocate and setOptions are
    // reached through this type.
    auto& vexaWriter = static_cast<NorvoLosslessAudioFormatWriter&> (*writer);
    const auto numSamples = reader->lengthInSamples;
    const auto numChannels = static_cast<int> (reader->numChannels);

    if (! vexaWriter.preallocate (numSamples, numChannels))
        return error (writeError);

    StreamEncoder::Options options;
    // Only the mode depends on the request. The other options keep their defaults, among them
    // segments of 1024 samples.
    options.normalisationMode = request.supportFullDynamics ? 2 : 0;
    vexaWriter.setOptions (options);
    // The last argument keeps memory that is already large enough, so later monoliths reuse the
    // buffer.
    decodeBuffer.setSize (numChannels, chunkSize, false, false, true);

    for (juce::int64 start = 0; start < numSamples; start += chunkSize)
    {
        if (shouldExit())
            return false;

        // The last chunk may be shorter: 600000 frames are read as 262144, 262144 and 75712.
        const auto count = static_cast<int> (juce::jmin (juce::int64 (chunkSize), numSamples - start));

        if (! reader->read (&decodeBuffer, 0, count, start, true, true))
            return error ("Can't decode " + name);

        // Readers scale 16-bit samples by 1/32768, the codec by 1/32767: rescale so that
        // every 16-bit sample arrives unchanged.
        decodeBuffer.applyGain (0, count, 32768.0f / 32767.0f);
        // The writer's interface takes int pointers, so only the pointer type changes below; the
        // samples remain floats.
        auto** channels = const_cast<const float**> (decodeBuffer.getArrayOfReadPointers());

        if (! writer->write (reinterpret_cast<const int**> (channels), count))
            return error (writeError);

        setProgress (request.progress, static_cast<double> (start) / static_cast<double> (numSamples));
    }

    // Flushed explicitly so that a failure can be reported, which the writer's destructor could
    // not do.
    if (! writer->flush())
        return error ("File write error: Flushing file " + target.getFullPathName());

    return ! shouldExit();
}

// Writes nothing, but follows the monolith through all its parts as writeMonolith does. Otherwise
// the next name would be looked for in the wrong part.
bool VexaArchiver::Extraction::skipMonolith()
{
    detail ("  Skipping File ");
    juce::int64 length = 0;

    if (! readLengthBlock (BeginMonolith, length) || ! skipBytes (length))
        return error (readError);

    for (auto flag = nextFlag(); flag == SplitMonolith; flag = nextFlag())
    {
        if (! openPart (partIndex + 1) || ! check (BeginMonolithLength) || ! readLength (length)
            || ! check (EndMonolithLength))
            return error (readError);

        if (shouldExit())
            return false;

        // The exit is polled before this, so a monolith with many pieces can be left between two
        // parts.
        if (! check (ResumeMonolith) || ! skipBytes (length))
            return error (readError);
    }

    // Any flag other than EndMonolith after the last piece means that the reading is out of step.
    return owner.currentFlag == EndMonolith || error (readError);
}

} // namespace vexa
