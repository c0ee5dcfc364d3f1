/*
 * Sends preset collections out of a preset browser and back in, as clipboard text and as archive
 * files, and checks what ends up on disk. The tests get a collection tree from the fixture's
 * export helper, which answers the export question itself, then pass it through one of the two
 * forms or change it before importing. Questions wait in the controller until answered, oldest
 * first, so a test answers them in the order they were raised before it looks at files or
 * messages. Messages pile up too, so tests that count them after an earlier step clear them first.
 */
#include "panels/frontend/presetbrowser/tests/PresetBrowserTestSupport.h"

#include "engine/resources/PresetFileHelpers.h"
#include "panels/frontend/presetbrowser/PresetBrowserKeys.h"

#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

namespace norvo::test
{
namespace
{
using Column = PresetBrowserColumn;

// The memory block's own text form, read without its code: "<size>." then six bits a character,
// lowest bits first.
std::vector<unsigned char> decodeBlockText (const juce::String& text)
{
    // A character's position is its six-bit value: "." is 0, "A" is 1 and "+" is 63.
    static const juce::String alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");
    const auto size = (size_t) text.upToFirstOccurrenceOf (".", false, false).getLargeIntValue();
    // Split at the first dot only, since later dots are digits of value 0 and belong to the data.
    const auto chars = text.fromFirstOccurrenceOf (".", false, false);
    std::vector<unsigned char> bytes (size, 0);

    for (int i = 0; i < chars.length(); ++i)
    {
        const auto value = alphabet.indexOfChar (chars[i]);

        for (int bit = 0; bit < 6; ++bit)
        {
            // Position of this bit in the whole stream. For "1.BA", B is 2 and sets bit 1, A is 1
            // and sets bit 6, so the single byte becomes 2 + 64 = 66.
            const auto pos = (size_t) (i * 6 + bit);

            // The last character can carry spare bits: one byte takes two characters, or 12 bits.
            // Positions past the announced size are dropped instead of being written behind the
            // vector.
            if (pos / 8 < size && (value & (1 << bit)) != 0)
                bytes[pos / 8] |= (unsigned char) (1 << (pos % 8));
        }
    }

    return bytes;
}

// The tree in JUCE's uncompressed binary form, the reference for what a compressed block must
// inflate to.
juce::MemoryBlock binaryOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

class ExchangeTest : public PresetBrowserTest
{
protected:
    // The presets must exist before makeBrowser, which works on the folders as they are then. Just
    // one preset has a tag, so a test can follow that tag through an import.
    ExchangeTest()
    {
        writePreset ("Leads/Mono/Saw.preset", 0.25, "Pad");
        writePreset ("Leads/Poly/Stack.preset", 0.5);
        writePreset ("Keys/Soft/Felt.preset", 0.75);
        makeBrowser();
    }

    // Without a folder the whole root is exported. The callback writes to a local by reference, so
    // this relies on it running inside answer. An export that stops leaves the result invalid,
    // which callers can test for.
    juce::ValueTree exportAll (const juce::File& folder = {})
    {
        juce::ValueTree result;
        browser->exportPresetCollection (root, folder, [&] (const juce::ValueTree& t) { result = t; });
        EXPECT_EQ (mc->nextQuestionTitle(), "Export Presets");
        EXPECT_TRUE (mc->answer (true));
        return result;
    }

    juce::StringArray filesBelow (const juce::File& folder) const
    {
        juce::StringArray names;

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*.preset"))
            names.add (f.getRelativePathFrom (folder));

        // The order in which a folder search finds files is not fixed, so the names are sorted,
        // case-sensitively, to be comparable.
        names.sort (false);
        return names;
    }
};
} // namespace

TEST_F (ExchangeTest, TheClipboardBlockIsAStandardZlibStreamOfTheTree)
{
    const auto tree = exportAll();
    ASSERT_TRUE (tree.isValid());
    ASSERT_EQ (tree.getNumChildren(), 3);
    EXPECT_EQ (tree.getType().toString(), "PresetCollection");

    juce::StringArray paths;

    for (const auto& c : tree)
        paths.add (c[PresetBrowserKeys::FilePath].toString());

    paths.sort (false);
    EXPECT_EQ (paths, juce::StringArray ({ "Keys/Soft/Felt.preset", "Leads/Mono/Saw.preset", "Leads/Poly/Stack.preset" }));

    const auto text = PresetBrowser::collectionToClipboardText (tree);
    ASSERT_TRUE (text.startsWith ("[START_PRESETS]"));
    ASSERT_TRUE (text.endsWith ("[END_PRESETS]"));

    const auto compressed = decodeBlockText (text.fromFirstOccurrenceOf ("[START_PRESETS]", false, false)
                                                 .upToLastOccurrenceOf ("[END_PRESETS]", false, false));
    const auto plain = binaryOf (tree);
    // The spare 64 bytes let a slightly too long result inflate fully and show up as a wrong size
    // below. inflatedSize goes in as the room available and comes back as the bytes written.
    std::vector<Bytef> inflated (plain.getSize() + 64);
    auto inflatedSize = (uLongf) inflated.size();
    // zlib's own uncompress wants a complete stream with zlib header and checksum, so a raw
    // deflate or gzip stream would not give Z_OK.
    ASSERT_EQ (uncompress (inflated.data(), &inflatedSize, compressed.data(), (uLong) compressed.size()), Z_OK);
    ASSERT_EQ ((size_t) inflatedSize, plain.getSize());
    EXPECT_EQ (std::memcmp (inflated.data(), plain.getData(), plain.getSize()), 0);
}

TEST_F (ExchangeTest, ClipboardTextsWithoutExactMarkersOrWithBrokenDataImportNothing)
{
    const auto good = PresetBrowser::collectionToClipboardText (exportAll());
    const auto before = filesBelow (root);

    // The first five texts fail on the markers, which must stand at the very start and end in
    // exact case. The last has both markers and fails on what is between them.
    const struct
    {
        juce::String text;
        const char* message;
    } cases[] = {
        { "", "No preset data found in clipboard" },
        { "just some text", "No preset data found in clipboard" },
        { " " + good, "No preset data found in clipboard" },
        { good + "\n", "No preset data found in clipboard" },
        { good.replace ("[END_PRESETS]", "[end_presets]"), "No preset data found in clipboard" },
        { "[START_PRESETS]12.garbage[END_PRESETS]", "Preset Data is corrupt" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 40));
        mc->messages.clearQuick();
        browser->importFromClipboardText (c.text);
        ASSERT_EQ (mc->messages.size(), 1);
        EXPECT_TRUE (mc->messages[0].startsWith (c.message)) << mc->messages[0];
        // A refused text must be turned down before any question is raised, not after the user has
        // agreed to an import.
        EXPECT_TRUE (mc->questions.isEmpty());
        EXPECT_EQ (filesBelow (root), before);
    }
}

// An archive written by the browser reads back and, imported into a category, puts every preset
// straight into it; entries that lead out of the root are skipped and counted.
TEST_F (ExchangeTest, AnArchiveRoundTripIntoACategoryFlattensItsFolders)
{
    auto tree = exportAll();
    // Seen from the root, this path climbs two folders up, so a plain join would write outside the
    // preset tree.
    const auto escaping = juce::ValueTree::fromXml ("<Preset FilePath=\"../../Escaped.preset\"/>");
    tree.appendChild (escaping, nullptr);

    const auto archive = home.folder.getChildFile ("out/All.npk");
    ASSERT_TRUE (PresetBrowser::writeCollectionArchive (tree, archive).wasOk());

    juce::MemoryBlock data;
    ASSERT_TRUE (archive.loadFileAsData (data));
    // JUCE reads the archive here instead of the browser, so a fault shared by the browser's
    // writer and reader could not hide.
    const auto back = juce::ValueTree::readFromGZIPData (data.getData(), data.getSize());
    ASSERT_TRUE (back.isEquivalentTo (tree));

    const auto target = root.getChildFile ("Imported/Flat");
    target.createDirectory();
    mc->messages.clearQuick();
    browser->importPresetCollection (root, target, back);
    EXPECT_EQ (mc->nextQuestionTitle(), "Import Presets");
    ASSERT_TRUE (mc->answer (true));
    // The second question comes even though the target folder is still empty.
    EXPECT_EQ (mc->nextQuestionTitle(), "Replace existing presets");
    ASSERT_TRUE (mc->answer (true));

    EXPECT_EQ (filesBelow (target), juce::StringArray ({ "Felt.preset", "Saw.preset", "Stack.preset" }));
    EXPECT_FALSE (root.getParentDirectory().getParentDirectory().getChildFile ("Escaped.preset").exists());
    // The escaping entry must not be rescued by flattening it to its bare file name either.
    EXPECT_FALSE (target.getChildFile ("Escaped.preset").exists());
    EXPECT_EQ (readPresetFileTags (target.getChildFile ("Saw.preset")), juce::StringArray ({ "Pad" }));
    // The path is an entry's address within the collection and must not be left in the preset
    // file.
    EXPECT_FALSE (target.getChildFile ("Saw.preset").loadFileAsString().contains ("FilePath"));
    ASSERT_EQ (mc->messages.size(), 1);
    EXPECT_EQ (mc->messages[0], "Successful: 3 presets were imported from the collection\n1 presets were not updated.");

    // Keeping the old ones skips every file that exists.
    mc->messages.clearQuick();
    // With no target the entries go to their own paths below the root, where the three presets
    // already exist. Those three and the escaping entry make the 4 in the message.
    browser->importPresetCollection (root, {}, back);
    ASSERT_TRUE (mc->answer (true));
    ASSERT_TRUE (mc->answer (false));
    EXPECT_EQ (mc->messages[0], "Successful: 0 presets were imported from the collection\n4 presets were not updated.");
}

// An archive is a file from anywhere: one nested deeper than any collection, or cut short, or no
// archive at all, asks its question and then imports nothing, where a nesting this deep overran
// the stack of the reader.
TEST_F (ExchangeTest, AnArchiveThatDoesNotReadAsACollectionImportsNothing)
{
    juce::MemoryOutputStream nested;

    {
        // The inner scope matters: the compressor writes the end of its stream when destroyed, so
        // the block is complete only after the closing brace.
        juce::GZIPCompressorOutputStream zipper (nested, 9);
        const int depth = 1000000;

        for (int i = 0; i < depth; ++i)
        {
            // A tree node is stored as type name, property count and child count, followed by its
            // children. Each round writes a node with no properties and one child, so the next
            // round's node sits inside it.
            zipper.writeString ("Preset");
            zipper.writeCompressedInt (0);
            zipper.writeCompressedInt (1);
        }

        // The innermost node has no children and closes the chain properly, leaving depth as the
        // one unusual thing about this archive.
        zipper.writeString ("Preset");
        zipper.writeCompressedInt (0);
        zipper.writeCompressedInt (0);
    }

    const auto good = home.folder.getChildFile ("good.npk");
    ASSERT_TRUE (PresetBrowser::writeCollectionArchive (exportAll(), good).wasOk());
    juce::MemoryBlock goodData;
    ASSERT_TRUE (good.loadFileAsData (goodData));

    const struct
    {
        const char* name;
        juce::MemoryBlock data;
    } cases[] = {
        { "nested", nested.getMemoryBlock() },
        { "cut short", juce::MemoryBlock (goodData.getData(), goodData.getSize() / 2) },
        { "no archive", juce::MemoryBlock ("<Preset/>", 9) },
    };

    const auto before = filesBelow (root);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto archive = home.folder.getChildFile (juce::String (c.name) + ".npk");
        ASSERT_TRUE (archive.replaceWithData (c.data.getData(), c.data.getSize()));

        mc->messages.clearQuick();
        browser->importFromArchive (archive);
        EXPECT_EQ (mc->nextQuestionTitle(), "Import Presets");
        ASSERT_TRUE (mc->answer (true));
        // The question comes before the outcome is known, and a failed read then ends without a
        // message.
        EXPECT_TRUE (mc->messages.isEmpty()) << mc->messages.joinIntoString ("\n");
        EXPECT_EQ (filesBelow (root), before);
    }

    // The archive this program writes reads back: its three presets exist and are kept.
    mc->messages.clearQuick();
    browser->importFromArchive (good);
    ASSERT_TRUE (mc->answer (true));
    ASSERT_TRUE (mc->answer (false));
    ASSERT_EQ (mc->messages.size(), 1);
    EXPECT_EQ (mc->messages[0], "Successful: 0 presets were imported from the collection\n3 presets were not updated.");
}

// A collection names its presets: a name starting with "~" is a name, imported into a category or
// below the root, never a home folder or a file of the working folder.
TEST_F (ExchangeTest, ImportedNamesStartingWithATildeStayInTheTarget)
{
    // On POSIX systems JUCE takes a path starting with "~" as absolute: "~/" is the home folder,
    // and "~name" without such a user ends up in the working folder. A scratch working folder
    // makes such a stray file visible.
    const ScratchWorkingFolder workingFolder;
    auto tree = exportAll();
    ASSERT_EQ (tree.getNumChildren(), 3);
    // The three names cover a tilde below a folder, a tilde at the start of a file name and a
    // folder called "~". Which preset gets which name does not matter.
    tree.getChild (0).setProperty (PresetBrowserKeys::FilePath, "Leads/~x.preset", nullptr);
    tree.getChild (1).setProperty (PresetBrowserKeys::FilePath, "~.preset", nullptr);
    tree.getChild (2).setProperty (PresetBrowserKeys::FilePath, "~/Home.preset", nullptr);

    const auto target = root.getChildFile ("Imported/Flat");
    target.createDirectory();
    browser->importPresetCollection (root, target, tree);
    ASSERT_TRUE (mc->answer (true));
    ASSERT_TRUE (mc->answer (true));
    EXPECT_EQ (filesBelow (target), juce::StringArray ({ "Home.preset", "~.preset", "~x.preset" }));

    browser->importPresetCollection (root, {}, tree);
    ASSERT_TRUE (mc->answer (true));
    ASSERT_TRUE (mc->answer (true));
    // The root now also holds the original presets and the flattened copies, so the new paths are
    // looked up one by one instead of comparing the full list.
    const auto all = filesBelow (root);

    for (const auto* path : { "Leads/~x.preset", "~.preset", "~/Home.preset" })
        EXPECT_TRUE (all.contains (path)) << path;

    EXPECT_TRUE (workingFolder.folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty());
}

TEST_F (ExchangeTest, AnArchiveThatCannotBeWrittenReportsFailureAndKeepsTheOldOne)
{
    const auto tree = exportAll();

    // A folder that is a file cannot hold the archive.
    const auto blocker = home.folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_TRUE (PresetBrowser::writeCollectionArchive (tree, blocker.getChildFile ("All.npk")).failed());

    // An archive name taken by a folder is not replaced.
    const auto taken = home.folder.getChildFile ("Taken.npk");
    // Creating the inner file also creates "Taken.npk" as a folder, and one that is not empty.
    ASSERT_TRUE (taken.getChildFile ("inside").create().wasOk());
    EXPECT_TRUE (PresetBrowser::writeCollectionArchive (tree, taken).failed());
    EXPECT_TRUE (taken.getChildFile ("inside").existsAsFile());

    // A read-only folder keeps the old archive as it was (the super-user writes anyway).
    const auto folder = home.folder.getChildFile ("readonly");
    const auto old = folder.getChildFile ("Old.npk");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (old.replaceWithText ("old archive"));
    ::chmod (folder.getFullPathName().toRawUTF8(), 0555);

    if (::geteuid() != 0)
    {
        // EXPECT, not ASSERT: a return at this point would skip the chmod below and leave a folder
        // that cannot be cleaned up.
        EXPECT_TRUE (PresetBrowser::writeCollectionArchive (tree, old).failed());
    }

    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

    if (::geteuid() != 0)
    {
        EXPECT_EQ (old.loadFileAsString(), "old archive");
    }
}

TEST_F (ExchangeTest, AnUnreadablePresetStopsTheExport)
{
    ASSERT_TRUE (root.getChildFile ("Keys/Soft/Broken.preset").replaceWithText ("<Preset <<"));
    // The folder also holds a readable preset, so an invalid tree shows that one bad file ends the
    // export instead of being left out.
    const auto tree = exportAll (root.getChildFile ("Keys/Soft"));
    EXPECT_FALSE (tree.isValid());
    ASSERT_EQ (mc->messages.size(), 1);
    EXPECT_TRUE (mc->messages[0].startsWith ("Error: The preset ")) << mc->messages[0];

    // Starts as a valid tree, so finding it invalid later proves that declining still calls back,
    // with an empty tree.
    juce::ValueTree declined { juce::Identifier ("unset") };
    browser->exportPresetCollection (root, {}, [&] (const juce::ValueTree& t) { declined = t; });
    ASSERT_TRUE (mc->answer (false));
    EXPECT_FALSE (declined.isValid());
}
} // namespace norvo::test
