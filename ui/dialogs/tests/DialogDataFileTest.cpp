/*
 * Checks the binary file that DataFile writes from a dialog's state and reads back into a
 * description. describeWithAssets makes a description and the files it refers to, ExportedDialog
 * shows a dialog built from it and writes the bytes, and the tests parse those bytes by hand, with
 * outside tools or through DataFile::read. The layout they rely on is six 4-byte ints, an 8-byte
 * size and the compressed description, then an asset list whose entries hold a compressed header
 * and a sized data block. Damaged input is made by cutting, flipping or replacing parts of a good
 * file, and failing output by FailingStream.
 */
#include "codec/zstd/ZCompressor.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "tests/support/ScratchHome.h"
#include "ui/dialogs/core/CoreDialogSystem.h"
#include "ui/dialogs/core/DataFile.h"
#include "ui/dialogs/tests/DialogShellFixture.h"

namespace norvo::test
{
namespace
{
using multipage::DataFile;
namespace D = multipage::DialogKeys;

/** A description with a text page, a global value and four assets: one for every system, one
    for another system, a placeholder and one for this system. */
juce::var describeWithAssets (const juce::File& root)
{
    // Both files must exist before a dialog is built from the description, because the assets name
    // them relative to root.
    root.getChildFile ("other.bin").replaceWithText ("for another system");
    root.getChildFile ("mine.txt").replaceWithText ("for this system");

    auto description = juce::JSON::parse (R"({
        "Properties": {"Header": "Install"},
        "GlobalState": {"secret": "not in the file"},
        "Children": [{"Type": "List", "Children": [{"Type": "SimpleText", "ID": "hello", "Text": "Hello"}]}],
        "Assets": [{"Type": 1, "ID": "everywhere"},
                   {"Type": 1, "ID": "other", "Filename": "other.bin", "RelativePath": true, "OperatingSystem": 1},
                   {"Type": 1, "ID": "placeholder"},
                   {"Type": 3, "ID": "mine", "Filename": "mine.txt", "RelativePath": true, "OperatingSystem": )"
                                          + juce::String (multipage::Asset::getThisSystemCode()) + "}]}");

    // The bytes go in after parsing, as binary blocks instead of JSON text. Indexes 0 and 2 are
    // "everywhere" and "placeholder", so reordering the list above means changing them here.
    auto* assets = description[D::Assets].getArray();
    assets->getReference (0).getDynamicObject()->setProperty (D::Data, juce::MemoryBlock ("shared bytes", 12));
    assets->getReference (2).getDynamicObject()->setProperty (D::Data, juce::MemoryBlock ("p", 1));
    return description;
}

// Keeps a shown dialog together with the scratch folder its assets come from. Members are built in
// declaration order and destroyed in reverse: root takes its path from home, and shown goes away
// while both still exist.
struct ExportedDialog
{
    ExportedDialog() : root (home.folder.getChildFile ("project"))
    {
        root.createDirectory();
        shown = std::make_unique<ShownDialog> (describeWithAssets (root), juce::String(), "Dark", root);
    }

    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed
    // write the caller therefore still gets whatever bytes were written, and the test goes on.
    juce::MemoryBlock write()
    {
        juce::MemoryOutputStream out;
        const auto r = DataFile::write (*shown->state, out);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        return out.getMemoryBlock();
    }

    brindle::test::ScratchHome home;
    juce::File root;
    std::unique_ptr<ShownDialog> shown;
};

/** A stream that takes a given number of bytes and fails every write after them. */
struct FailingStream : public juce::OutputStream
{
    explicit FailingStream (size_t capacity) : room (capacity) {}

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return (juce::int64) written; }

    // Takes a write whole or not at all. With room 22, five 4-byte writes bring written to 20, and
    // a sixth is refused because 24 is over 22. Filling the room exactly is allowed.
    bool write (const void*, size_t numBytes) override
    {
        if (written + numBytes > room)
            return false;

        written += numBytes;
        return true;
    }

    const size_t room;
    size_t written = 0;
};

// Runs a command and returns its output. An empty string can mean that it did not start, that it
// ended with a non-zero exit code or that it printed nothing, so callers can't tell these apart.
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess p;

    if (! p.start (command))
        return {};

    // Reading comes before waiting: it drains the pipe until the process closes it, so a process
    // with much output can't block on a full pipe while this side waits for it to end.
    auto output = p.readAllProcessOutput();
    p.waitForProcessToFinish (10000);
    return p.getExitCode() == 0 ? output : juce::String();
}

bool toolExists (const char* name)
{
    // "command -v" is built into the shell, hence the call through sh. It prints something only
    // for a name it finds, so without the tool, or without sh itself, the result is empty and
    // counts as not installed.
    return run ({ "sh", "-c", juce::String ("command -v ") + name }).isNotEmpty();
}
} // namespace

TEST (DialogDataFileTest, TheFileHoldsItsMarkersTheDescriptionAndOnlyTheAssetsOfThisSystem)
{
    ExportedDialog e;
    const auto bytes = e.write();
    // With false the stream reads from bytes directly and keeps no copy, so bytes has to outlive
    // it.
    juce::MemoryInputStream in (bytes, false);

    // ASSERT stops at the first wrong marker. Going on would read the size below from the wrong
    // place and allocate a block by it.
    for (const int expected : { 9133, 1, 0, 0, 9134, 9124 })
        ASSERT_EQ (in.readInt(), expected);

    const auto size = in.readInt64();
    ASSERT_GT (size, 0);
    juce::MemoryBlock frame ((size_t) size);
    in.read (frame.getData(), (int) size);

    juce::MemoryBlock text;
    zstd::DefaultCompressor compressor;
    ASSERT_TRUE (compressor.expand (frame, text).wasOk());
    // The checks below index the last two bytes, so there must be at least two.
    ASSERT_GT (text.getSize(), 1u);
    // The text ends in exactly one zero byte: the last byte is zero and the one before it is not.
    // The parse below leaves that byte out by passing the size less one.
    EXPECT_EQ (text[text.getSize() - 1], 0);
    EXPECT_NE (text[text.getSize() - 2], 0);

    const auto json = juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (text.getData()), (int) text.getSize() - 1));
    ASSERT_TRUE (json.isObject());
    // The global state may hold values that must not leave the program, such as "secret" here. The
    // assets are absent from this JSON because they follow in their own list.
    EXPECT_FALSE (json.hasProperty (D::GlobalState));
    EXPECT_FALSE (json.hasProperty (D::Assets));
    EXPECT_EQ (json[D::Properties][D::Header].toString(), "Install");

    EXPECT_EQ (in.readInt(), 9125);
    EXPECT_EQ (in.readInt(), 9126);

    juce::StringArray ids;

    // Each round reads one asset: its marker, the sized header frame, two markers, the sized data
    // and a closing marker. The loop ends at the list's end marker, and the check after it makes
    // sure that no bytes follow.
    while (! in.isExhausted())
    {
        const auto marker = in.readInt();

        if (marker == 9132)
            break;

        ASSERT_EQ (marker, 9127);
        juce::MemoryBlock headerFrame ((size_t) in.readInt64()), header;
        in.read (headerFrame.getData(), (int) headerFrame.getSize());
        ASSERT_TRUE (compressor.expand (headerFrame, header).wasOk());
        ids.add (juce::JSON::parse (header.toString())[D::ID].toString());

        EXPECT_EQ (in.readInt(), 9128);
        EXPECT_EQ (in.readInt(), 9130);
        // The inner call reads the data's 8-byte size and the outer one steps over that many
        // bytes, so the next int is the asset's closing marker.
        in.skipNextBytes (in.readInt64());
        EXPECT_EQ (in.readInt(), 9131);
    }

    // Two of the four assets are left: "other" is for another system and "placeholder" is not
    // exported. The order is that of the description.
    EXPECT_EQ (ids, juce::StringArray ("everywhere", "mine"));
    EXPECT_TRUE (in.isExhausted());
}

TEST (DialogDataFileTest, OutsideToolsReadTheSameLayout)
{
    if (! toolExists ("python3") || ! toolExists ("zstd"))
        GTEST_SKIP() << "python3 or zstd is not installed";

    ExportedDialog e;
    const auto bytes = e.write();
    const auto file = e.home.folder.getChildFile ("dialog.dat");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto frameFile = e.home.folder.getChildFile ("description.zst");

    // '<6iq' reads six little-endian 4-byte ints and one 8-byte int without padding, 6 * 4 + 8 =
    // 32 bytes, which is why the frame starts at 32. The script saves the frame to the second path
    // and prints the six ints and the three that follow the frame.
    const auto script = juce::String (R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
head = struct.unpack_from('<6iq', data, 0)
size = head[6]
open(sys.argv[2], 'wb').write(data[32:32 + size])
tail = struct.unpack_from('<3i', data, 32 + size)
print(','.join(str(v) for v in head[:6] + tail))
)");

    // With -c, Python's argv[0] is "-c", so the two paths arrive as argv[1] and argv[2]. This has
    // to run before zstd, which reads the frame file the script writes.
    const auto fields = run ({ "python3", "-c", script, file.getFullPathName(), frameFile.getFullPathName() }).trim();
    EXPECT_EQ (fields, "9133,1,0,0,9134,9124,9125,9126,9127");

    // The plain zstd tool gets nothing but the frame, which shows that the frame is complete in
    // itself and needs no dictionary or outside size.
    const auto text = run ({ "zstd", "-d", "-c", "-q", frameFile.getFullPathName() });
    const auto json = juce::JSON::parse (text);
    EXPECT_TRUE (json.isObject()) << text;
    EXPECT_FALSE (json.hasProperty (D::GlobalState));
    EXPECT_EQ (json[D::Children][0][D::Children][0][D::Text].toString(), "Hello");
}

TEST (DialogDataFileTest, AFileReadsBackIntoTheDescriptionWithItsAssets)
{
    ExportedDialog e;
    const auto bytes = e.write();
    juce::MemoryInputStream in (bytes, false);

    juce::var description;
    const auto r = DataFile::read (in, description);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

    const auto exported = e.shown->dialog->exportAsJSON();

    // Objects are compared as JSON text because two juce::var objects are equal only when they are
    // the same instance. Assets are not among the keys, as the file holds just two of the four.
    for (const auto* key : { &D::Properties, &D::LayoutData, &D::Children, &D::StyleData })
        EXPECT_EQ (juce::JSON::toString (description[*key]), juce::JSON::toString (exported[*key])) << key->toString();

    // A fresh state takes the assets from the file, bytes and all.
    ShownDialog again (description);
    // This second dialog is given no root directory, so the text of "mine" has to come from the
    // bytes in the file and not from mine.txt.
    EXPECT_EQ (again.state->getAssets().size(), 2);
    EXPECT_EQ (again.state->loadText ("${mine}", false), "for this system");
    EXPECT_EQ (again.state->getAssets()[0]->data, juce::MemoryBlock ("shared bytes", 12));
    EXPECT_EQ (firstTextIn (*again.dialog->getCurrentPage()), "Hello");

    // The installed system reads it from a file the same way.
    const auto file = e.home.folder.getChildFile ("dialog.dat");
    file.replaceWithData (bytes.getData(), bytes.getSize());
    juce::var viaSystem;
    EXPECT_TRUE (multipage::CoreDialogSystem().readDataFile (file, viaSystem).wasOk());
    EXPECT_EQ (juce::JSON::toString (viaSystem), juce::JSON::toString (description));
}

TEST (DialogDataFileTest, ACutOrAlteredFileFailsAndLeavesTheDescriptionAlone)
{
    ExportedDialog e;
    const auto bytes = e.write();
    const auto* raw = static_cast<const char*> (bytes.getData());

    juce::Array<juce::MemoryBlock> broken;

    // The first cuts fall at known places: 3 is inside the first marker, 10 inside the third int,
    // 24 just before the description's size, 30 inside that size and 40 eight bytes into the
    // frame. At the end, size - 5 leaves three bytes of the last asset's closing marker and size -
    // 1 three bytes of the list's end marker.
    for (const size_t cut : { (size_t) 3, (size_t) 10, (size_t) 24, (size_t) 30, (size_t) 40, bytes.getSize() / 2, bytes.getSize() - 30,
                              bytes.getSize() - 5, bytes.getSize() - 1 })
        broken.add (juce::MemoryBlock (raw, cut));

    // Works on a copy, so each case differs from the good file by exactly one changed bit.
    const auto flipped = [&] (size_t offset, int mask) {
        auto copy = bytes;
        static_cast<unsigned char*> (copy.getData())[offset] ^= (unsigned char) mask;
        return copy;
    };

    // The ints are little-endian, so a flip in the low byte gives a near number: 9133 becomes 9132
    // here, and the list's end turns from 9132 into 9133. Offset 27 is the fourth byte of the size
    // at 24 to 31, so 0x40 adds 2^30, far more than the file holds. The last two markers take 8
    // bytes, which puts size - 20 twelve bytes before the end of the last asset's frame.
    broken.add (flipped (0, 1));                       // the first marker
    broken.add (flipped (8, 1));                       // the header
    broken.add (flipped (27, 0x40));                   // the description's size
    broken.add (flipped (44, 0x10));                   // inside the description's frame
    broken.add (flipped (bytes.getSize() - 4, 1));     // the end of the asset list
    broken.add (flipped (bytes.getSize() - 20, 0x08)); // inside the last asset's frame

    for (int i = 0; i < broken.size(); ++i)
    {
        juce::MemoryInputStream in (broken.getReference (i), false);
        // The starting value shows whether a failed read touched its output. The reader must
        // assign the description only once everything has been read well.
        juce::var description ("unchanged");
        const auto r = DataFile::read (in, description);
        EXPECT_TRUE (r.failed()) << "case " << i;
        EXPECT_TRUE (r.getErrorMessage().isNotEmpty());
        EXPECT_EQ (description.toString(), "unchanged") << "case " << i;
    }
}

TEST (DialogDataFileTest, AFileOfTheDescriptionChunkAloneStillLoads)
{
    ExportedDialog e;
    juce::MemoryOutputStream out;
    // Writes the chunk without the header or an asset list, so DataFile::read has to accept input
    // that begins directly with the description.
    ASSERT_TRUE (multipage::DescriptionChunk::write (e.shown->dialog->exportAsJSON(), out).wasOk());

    const auto chunk = out.getMemoryBlock();
    juce::MemoryInputStream in (chunk, false);
    juce::var description;
    const auto r = DataFile::read (in, description);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_EQ (description[D::Properties][D::Header].toString(), "Install");
    EXPECT_EQ (description[D::Assets].size(), 0);

    // And the standing chunk reader takes the whole file's header.
    const auto whole = e.write();
    juce::MemoryInputStream wholeIn (whole, false);
    juce::var chunkOnly;
    // This is the opposite direction: the chunk reader is given a whole file and must get past the
    // leading ints to the description.
    EXPECT_TRUE (multipage::DescriptionChunk::read (wholeIn, chunkOnly).wasOk());
    EXPECT_EQ (chunkOnly[D::Properties][D::Header].toString(), "Install");
}

TEST (DialogDataFileTest, EveryFailedWriteIsReportedAndNoDialogMeansNoFile)
{
    ExportedDialog e;
    // The length of a good write is the measure for the rooms below, which relies on the same
    // state giving the same number of bytes on each write.
    const auto size = e.write().getSize();

    // The rooms make the write fail at different stages: at the first byte, within the leading
    // ints, within the description's size, further on, and at size - 1 with only the last byte not
    // fitting.
    for (const size_t room : { (size_t) 0, (size_t) 8, (size_t) 22, (size_t) 30, size / 2, size - 30, size - 1 })
    {
        FailingStream out (room);
        const auto r = DataFile::write (*e.shown->state, out);
        EXPECT_TRUE (r.failed()) << room;
        EXPECT_TRUE (r.getErrorMessage().startsWith ("Error writing")) << r.getErrorMessage();
    }

    // A room of exactly the file's size must do, so the failures above come from the missing space
    // alone.
    FailingStream enough (size);
    EXPECT_TRUE (DataFile::write (*e.shown->state, enough).wasOk());

    multipage::State::Ptr alone (new multipage::State());
    juce::MemoryOutputStream out;
    EXPECT_EQ (DataFile::write (*alone, out).getErrorMessage(), "No dialog attached");
    // The same output stream is used again, which does no harm because only the error message is
    // checked.
    EXPECT_EQ (multipage::CoreDialogSystem().exportState (*alone, out).getErrorMessage(), "No dialog attached");
    alone->reset ({});
}

// A description is written without a dialog on its state, the assets following it: a state
// that has none takes the description's, as a dialog built from it would. One the reader would
// refuse is not written.
TEST (DialogDataFileTest, ADescriptionIsWrittenWithoutADialogWithTheAssetsItBrings)
{
    brindle::test::ScratchHome home;
    const auto root = home.folder.getChildFile ("project");
    root.createDirectory();
    const auto description = describeWithAssets (root);
    multipage::State::Ptr state (new multipage::State());
    // The asset's file name is relative, and with no dialog around, the state alone tells where it
    // is.
    state->setRootDirectory (root);
    const multipage::CoreDialogSystem system;

    juce::MemoryOutputStream refused;
    // The description has no LayoutData yet. It must be refused before anything is written, so the
    // stream is still empty afterwards.
    EXPECT_EQ (system.exportDescription (description, *state, refused).getErrorMessage(), "The dialog description has no LayoutData object");
    EXPECT_EQ (refused.getDataSize(), 0u);

    // Although description is const, its var refers to a shared object, so the properties can be
    // added through the pointer. From here on the description passes the check that refused it
    // above.
    for (const auto* key : { &D::LayoutData, &D::StyleData })
        description.getDynamicObject()->setProperty (*key, new juce::DynamicObject());

    juce::MemoryOutputStream out;
    const auto r = system.exportDescription (description, *state, out);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

    // getMemoryBlock returns a temporary, so true makes the stream keep its own copy. With false
    // it would read freed memory after this line.
    juce::MemoryInputStream in (out.getMemoryBlock(), true);
    juce::var written;
    const auto read = DataFile::read (in, written);
    ASSERT_TRUE (read.wasOk()) << read.getErrorMessage();
    EXPECT_FALSE (written.hasProperty (D::GlobalState));

    for (const auto* key : { &D::Properties, &D::Children })
        EXPECT_EQ (juce::JSON::toString (written[*key]), juce::JSON::toString (description[*key])) << key->toString();

    juce::StringArray ids;

    for (const auto& a : *written[D::Assets].getArray())
        ids.add (a[D::ID].toString());

    EXPECT_EQ (ids, juce::StringArray ("everywhere", "mine"));
    // The export leaves GlobalState out of the file, but must not do so by removing it from the
    // object that it shares with the caller.
    EXPECT_TRUE (description.hasProperty (D::GlobalState)) << "the caller's description stays as it was";
    state->reset ({});
}

TEST (DialogDataFileTest, AMissingAssetStopsTheExportInsteadOfShippingAnEmptyFile)
{
    brindle::test::ScratchHome home;
    const auto root = home.folder.getChildFile ("project");
    root.createDirectory();
    const auto description = describeWithAssets (root);
    // The file is removed before the dialog is built, so its bytes can be found neither on loading
    // nor on writing. Only "mine" is affected, and the message has to name it.
    root.getChildFile ("mine.txt").deleteFile();

    ShownDialog d (description, {}, "Dark", root);

    juce::MemoryOutputStream out;
    const auto r = DataFile::write (*d.state, out);
    EXPECT_EQ (r.getErrorMessage(), "Asset mine is missing: its file could not be read");
}

// The header names only a file that is there when the file is written, by its bare name, and a
// state without assets closes its list at once.
TEST (DialogDataFileTest, AHeaderNamesOnlyAFileStillThereByItsBareNameAndNoAssetsCloseTheListAtOnce)
{
    brindle::test::ScratchHome home;
    const auto root = home.folder.getChildFile ("project");
    // createDirectory also makes the missing parent, so root exists for the two files written
    // next.
    root.getChildFile ("texts").createDirectory();
    root.getChildFile ("texts/kept.txt").replaceWithText ("kept");
    root.getChildFile ("gone.txt").replaceWithText ("gone");

    const auto description = juce::JSON::parse (R"({
        "Properties": {"Header": "Install"}, "LayoutData": {}, "StyleData": {},
        "Children": [{"Type": "List", "Children": [{"Type": "SimpleText", "Text": "Hello"}]}],
        "Assets": [{"Type": 3, "ID": "kept", "Filename": "texts/kept.txt", "RelativePath": true},
                   {"Type": 3, "ID": "gone", "Filename": "gone.txt", "RelativePath": true},
                   {"Type": 1, "ID": "embedded", "Data": "bytes"}]})");

    ShownDialog d (description, {}, "Dark", root);
    // The file goes only after the dialog has been built. The write below still succeeds with the
    // bytes already loaded, unlike in the test before, but the header may no longer name the file.
    root.getChildFile ("gone.txt").deleteFile();

    // A null filename means that the header must have no Filename property at all. "kept" is given
    // as texts/kept.txt and must come out as kept.txt, without its folder.
    const struct
    {
        const char* id;
        const char* filename;
    } expected[] = { { "kept", "kept.txt" }, { "gone", nullptr }, { "embedded", nullptr } };

    juce::MemoryOutputStream out;
    const auto written = DataFile::write (*d.state, out);
    ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
    juce::MemoryInputStream in (out.getMemoryBlock(), true);
    zstd::DefaultCompressor compressor;

    // Steps over the six leading ints, and then over the sized description, to reach the asset
    // list.
    for (int i = 0; i < 6; ++i)
        in.readInt();

    in.skipNextBytes (in.readInt64());
    EXPECT_EQ (in.readInt(), 9125);
    EXPECT_EQ (in.readInt(), 9126);

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.id);
        ASSERT_EQ (in.readInt(), 9127);
        juce::MemoryBlock headerFrame ((size_t) in.readInt64()), header;
        in.read (headerFrame.getData(), (int) headerFrame.getSize());
        ASSERT_TRUE (compressor.expand (headerFrame, header).wasOk());
        const auto json = juce::JSON::parse (header.toString());
        EXPECT_EQ (json[D::ID].toString(), e.id);
        EXPECT_EQ (json.hasProperty (D::Filename), e.filename != nullptr);

        // A missing property reads as an empty string, so this line fits both kinds of case. The
        // check above tells a missing name from an empty one.
        EXPECT_EQ (json[D::Filename].toString(), e.filename != nullptr ? e.filename : "");

        EXPECT_EQ (in.readInt(), 9128);
        EXPECT_EQ (in.readInt(), 9130);
        in.skipNextBytes (in.readInt64());
        EXPECT_EQ (in.readInt(), 9131);
    }

    EXPECT_EQ (in.readInt(), 9132);
    EXPECT_TRUE (in.isExhausted());

    // Without assets the list's start is followed by its end.
    d.state->reset ({});
    ShownDialog bare (juce::JSON::parse (R"({"Properties": {}, "LayoutData": {}, "StyleData": {}, "Children": []})"));
    juce::MemoryOutputStream empty;
    ASSERT_TRUE (DataFile::write (*bare.state, empty).wasOk());
    juce::MemoryInputStream emptyIn (empty.getMemoryBlock(), true);

    for (const int v : { 9133, 1, 0, 0, 9134, 9124 })
        EXPECT_EQ (emptyIn.readInt(), v);

    emptyIn.skipNextBytes (emptyIn.readInt64());

    for (const int v : { 9125, 9126, 9132 })
        EXPECT_EQ (emptyIn.readInt(), v);

    EXPECT_TRUE (emptyIn.isExhausted());
}

// The description and each asset header are UTF-8 text in the file: bytes that are none are
// refused with the reason, as any other damage is.
TEST (DialogDataFileTest, ADescriptionOrAnAssetHeaderThatIsNoUtf8IsRefused)
{
    // Builds a frame from text plus raw bytes. The tail is appended to the block, not to the
    // String, because it is not valid UTF-8, and its size is passed along instead of being
    // measured.
    const auto frameOf = [] (const juce::String& text, const char* tail, size_t tailSize) {
        juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        bytes.append (tail, tailSize);
        juce::MemoryBlock frame;
        EXPECT_TRUE (zstd::DefaultCompressor().compress (bytes, frame).wasOk());
        return frame;
    };

    // The text stops inside an open string value. Each case's tail closes the string and the
    // object, so the JSON is otherwise complete and the encoding is what is wrong.
    const juce::String description = R"({"Properties": {"Header": "Install"}, "LayoutData": {}, "StyleData": {}, "Text": "a)";

    struct Case
    {
        const char* what;
        const char* tail;
        size_t tailSize;
    };

    // 0xc3 starts a two-byte character and must be followed by a byte from 0x80 to 0xbf, but "("
    // is 0x28. In the second case the object is already closed when 0xf0, the start of a four-byte
    // character, comes as the last byte, so a parser that stops at the closing brace would not
    // notice it.
    const Case cases[] = {
        { "a lead byte without its follower", "\xc3(\"}", 4 },
        { "a lead byte at the end", "\"}\xf0", 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryOutputStream chunk;
        const auto frame = frameOf (description, c.tail, c.tailSize);
        // A chunk is its marker, the frame's size as 8 bytes and the frame, the form that
        // DescriptionChunk::read takes.
        chunk.writeInt (multipage::DescriptionChunk::marker);
        chunk.writeInt64 ((juce::int64) frame.getSize());
        chunk.write (frame.getData(), frame.getSize());

        juce::MemoryInputStream in (chunk.getMemoryBlock(), true);
        juce::var read ("unchanged");
        EXPECT_EQ (multipage::DescriptionChunk::read (in, read).getErrorMessage(), "The dialog description is not UTF-8 text");
        EXPECT_EQ (read.toString(), "unchanged");
    }

    // An asset header: the file of a dialog with one asset, its header's frame replaced.
    ExportedDialog e;
    const auto whole = e.write();
    juce::MemoryInputStream probe (whole, false);
    juce::var described;
    ASSERT_TRUE (multipage::DescriptionChunk::read (probe, described).wasOk());
    // After the read the stream stands just behind the description's frame, so its position is
    // where the part to be rebuilt begins.
    const auto headerStart = (size_t) probe.getPosition();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryOutputStream damaged;
        damaged.write (whole.getData(), headerStart);

        // The description's end, the asset list's start and the first asset's, then its header.
        juce::MemoryInputStream rest (static_cast<const char*> (whole.getData()) + headerStart, whole.getSize() - headerStart, false);

        for (int i = 0; i < 3; ++i)
            damaged.writeInt (rest.readInt());

        // The old header's size and frame are dropped and the new ones written in their place. The
        // size has to match the new frame, or the read would fail on the layout before it came to
        // the text.
        const auto oldSize = rest.readInt64();
        rest.skipNextBytes (oldSize);
        const auto frame = frameOf (R"({"Type": 1, "ID": "a)", c.tail, c.tailSize);
        damaged.writeInt64 ((juce::int64) frame.getSize());
        damaged.write (frame.getData(), frame.getSize());
        // -1 copies everything that is left: the first asset's data, the other asset and the
        // list's end. The header's text is then the only damage.
        damaged.writeFromInputStream (rest, -1);

        juce::MemoryInputStream in (damaged.getMemoryBlock(), true);
        juce::var read ("unchanged");
        EXPECT_EQ (DataFile::read (in, read).getErrorMessage(), "An asset header is not UTF-8 text");
        EXPECT_EQ (read.toString(), "unchanged");
    }
}
} // namespace norvo::test
