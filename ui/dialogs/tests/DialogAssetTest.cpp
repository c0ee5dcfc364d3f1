#include "codec/zstd/ZCompressor.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "tests/support/ScratchHome.h"
#include "ui/dialogs/core/CoreDialogSystem.h"
#include "ui/dialogs/tests/DialogTestPages.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
using multipage::Asset;
using multipage::State;
namespace D = multipage::DialogKeys;

juce::var assetEntry (const juce::String& id, const juce::var& data, int type = 1)
{
    auto* o = new juce::DynamicObject();
    o->setProperty (D::Type, type);
    o->setProperty (D::ID, id);

    if (! data.isVoid())
        o->setProperty (D::Data, data);

    return juce::var (o);
}

juce::var describeAssets (const juce::Array<juce::var>& entries)
{
    auto* o = new juce::DynamicObject();
    o->setProperty (D::Assets, entries);
    return juce::var (o);
}

Asset::Ptr assetWithId (State& s, const juce::String& id)
{
    for (auto& a : s.getAssets())
        if (a->id == id)
            return a;

    return nullptr;
}
} // namespace

TEST (DialogAssetTest, AFileInTheRootFolderTakesItsKindFromItsExactExtension)
{
    brindle::test::ScratchHome home;
    const auto root = home.folder.getChildFile ("project");
    root.createDirectory();

    const std::pair<const char*, int> cases[] = {
        { "a.png", 0 },
        { "a.bin", 1 },
        { "a.ttf", 2 },
        { "a.txt", 3 },
        { "b.TXT", 1 },
        { "a.css", 4 },
        { "a.zip", 5 },
        { "a.md", 3 },
        { "a.otf", 2 },
    };

    juce::Array<juce::var> entries;

    for (const auto& [name, kind] : cases)
    {
        root.getChildFile (name).replaceWithText (name);
        auto entry = assetEntry (name, {}, 1);
        entry.getDynamicObject()->setProperty (D::Filename, name);
        entry.getDynamicObject()->setProperty (D::RelativePath, true);
        entries.add (entry);
    }

    State::Ptr s (new State());
    s->setRootDirectory (root);
    s->reset (describeAssets (entries));

    for (const auto& [name, kind] : cases)
    {
        auto a = assetWithId (*s, name);
        ASSERT_NE (a, nullptr) << name;
        EXPECT_EQ ((int) a->type, kind) << name;
        EXPECT_EQ (a->data.toString(), juce::String (name));
        EXPECT_FALSE (a->missing);
    }

    s->reset ({});
}

TEST (DialogAssetTest, EmbeddedBytesArePlainOrOneValidFrameAndOneByteIsAPlaceholder)
{
    juce::MemoryBlock frame;
    zstd::DefaultCompressor compressor;
    ASSERT_TRUE (compressor.compress (juce::String ("compressed text"), frame).wasOk());

    auto damaged = frame;
    static_cast<char*> (damaged.getData())[damaged.getSize() - 2] ^= 0x5A;
    static_cast<char*> (damaged.getData())[6] ^= 0x5A;

    const juce::MemoryBlock plain ("plain bytes", 11);
    const juce::MemoryBlock oneByte ("x", 1);

    State::Ptr s (new State());
    LogRecorder log (*s);
    s->reset (describeAssets ({ assetEntry ("frame", frame), assetEntry ("plain", plain), assetEntry ("one", oneByte),
                                assetEntry ("damaged", damaged), assetEntry ("nothing", {}) }));

    EXPECT_EQ (assetWithId (*s, "frame")->data.toString(), juce::String ("compressed text").toRawUTF8() + juce::String());
    EXPECT_EQ (assetWithId (*s, "plain")->data, plain);
    EXPECT_EQ (assetWithId (*s, "plain")->operatingSystem, 0);
    EXPECT_EQ (assetWithId (*s, "one")->operatingSystem, 4);

    // A block that claims to be a frame and does not decode is an error, not an asset's bytes.
    auto bad = assetWithId (*s, "damaged");
    ASSERT_NE (bad, nullptr);
    EXPECT_TRUE (bad->missing);
    EXPECT_TRUE (bad->data.isEmpty());

    // An entry with neither a readable file nor bytes is left out, and said so.
    EXPECT_EQ (assetWithId (*s, "nothing"), nullptr);
    EXPECT_EQ (s->getAssets().size(), 4);
    EXPECT_TRUE (log.contains (multipage::ActionEvent, "Skip asset nothing: it has neither a readable file nor Data"));
    EXPECT_TRUE (log.contains (multipage::ProgressMessage, "ERROR: asset damaged: its data does not decode"));
    s->reset ({});
}

TEST (DialogAssetTest, WithoutARootFolderTheDataCountsAndAnUnreadableFileIsMissingNotEmpty)
{
    brindle::test::ScratchHome home;
    const auto root = home.folder.getChildFile ("project");
    root.createDirectory();

    auto entry = assetEntry ("notes", juce::MemoryBlock ("embedded", 8), 3);
    entry.getDynamicObject()->setProperty (D::Filename, "notes.txt");
    entry.getDynamicObject()->setProperty (D::RelativePath, true);

    State::Ptr s (new State());
    s->reset (describeAssets ({ entry }));
    EXPECT_EQ (s->loadText ("${notes}", false), "embedded");

    // With a root folder the file counts, and a file that is not there gives no text at all.
    s->setRootDirectory (root);
    LogRecorder log (*s);
    s->reset (describeAssets ({ entry }));
    auto a = assetWithId (*s, "notes");
    ASSERT_NE (a, nullptr);
    EXPECT_TRUE (a->missing);
    EXPECT_EQ (s->loadText ("${notes}", false), "${notes}");
    EXPECT_EQ (log.count (multipage::ProgressMessage), 1);

    // Once the file is there, a reload takes it.
    root.getChildFile ("notes.txt").replaceWithText ("from the file");
    s->reset (describeAssets ({ entry }));
    EXPECT_EQ (s->loadText ("${notes}", true), "from the file");
    s->reset ({});
}

TEST (DialogAssetTest, TheJsonFormWritesRelativePathsWithSlashesAndNeverTheBytes)
{
    brindle::test::ScratchHome home;
    const auto root = home.folder.getChildFile ("project");
    const auto font = root.getChildFile ("fonts").getChildFile ("Face.ttf");
    font.create();
    font.replaceWithText ("not really a font");

    auto entry = assetEntry ("face", {}, 2);
    entry.getDynamicObject()->setProperty (D::Filename, "fonts/Face.ttf");
    entry.getDynamicObject()->setProperty (D::RelativePath, true);
    entry.getDynamicObject()->setProperty (D::OperatingSystem, 2);

    State::Ptr s (new State());
    s->setRootDirectory (root);
    s->reset (describeAssets ({ entry }));

    auto a = assetWithId (*s, "face");
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->filename, font.getFullPathName());
    EXPECT_EQ (juce::JSON::toString (a->toJSON (root), true),
               R"({"Type": 2, "ID": "face", "RelativePath": true, "OperatingSystem": 2, "Filename": "fonts/Face.ttf"})");

    a->useRelativePath = false;
    EXPECT_EQ (a->toJSON (root)[D::Filename].toString(), font.getFullPathName());
    s->reset ({});
}

TEST (DialogAssetTest, PngJpegAndGifImagesAreDecodedAndAGifWithoutAPictureIsRefusedAndLogged)
{
    juce::Image image (juce::Image::RGB, 4, 3, true);
    juce::MemoryOutputStream png, jpeg, gif, frame;
    juce::PNGImageFormat().writeImageToStream (image, png);
    juce::JPEGImageFormat().writeImageToStream (image, jpeg);
    gif.write ("GIF89a\x04\x00\x03\x00\x00\x00\x00;", 14);
    // a 1 x 1 frame of palette colour 0 on a 2 x 1 picture
    frame.write ("GIF89a\x02\x00\x01\x00\x80\x00\x00\x10\x20\x30\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 35);

    State::Ptr s (new State());
    LogRecorder log (*s);
    s->reset (describeAssets ({ assetEntry ("png", png.getMemoryBlock(), 0), assetEntry ("jpeg", jpeg.getMemoryBlock(), 0),
                                assetEntry ("gif", gif.getMemoryBlock(), 0), assetEntry ("text", png.getMemoryBlock(), 3),
                                assetEntry ("frame", frame.getMemoryBlock(), 0) }));

    EXPECT_EQ (s->loadImage ("${png}").getWidth(), 4);
    EXPECT_EQ (s->loadImage ("${jpeg}").getHeight(), 3);
    const auto decoded = s->loadImage ("${frame}");
    EXPECT_EQ (decoded.getWidth(), 2);
    EXPECT_EQ (decoded.getPixelAt (0, 0).getARGB(), 0xff102030u);
    EXPECT_EQ (decoded.getPixelAt (1, 0).getAlpha(), 0) << "outside the frame";
    EXPECT_FALSE (s->loadImage ("${gif}").isValid());
    EXPECT_FALSE (s->loadImage ("${text}").isValid());
    EXPECT_FALSE (s->loadImage ("None").isValid());

    bool logged = false;

    for (const auto& [type, text] : log.messages)
        logged = logged || (type == multipage::ActionEvent && text.startsWith ("Image asset gif not shown: "));

    EXPECT_TRUE (logged);
    s->reset ({});
}
TEST (DialogAssetTest, ADialogBuiltFromADescriptionWithAssetsBringsThemToAStateWithoutAny)
{
    multipage::installDialogSystem();
    auto system = multipage::DialogSystem::get();
    auto base = system->createState();
    auto* s = dynamic_cast<State*> (base.get());
    ASSERT_NE (s, nullptr);
    s->setGlobalState (juce::JSON::parse (R"({"entered": 1})"));

    const auto description = describeAssets ({ assetEntry ("first", juce::MemoryBlock ("one", 3), 3) });
    auto dialog = system->createDialog (description, *base);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (s->loadText ("${first}", false), "one");
    EXPECT_EQ ((int) s->getGlobalState()["entered"], 1);

    // A state that has assets keeps them.
    auto other = system->createDialog (describeAssets ({ assetEntry ("second", juce::MemoryBlock ("two", 3), 3) }), *base);
    EXPECT_EQ (s->getAssets().size(), 1);
    EXPECT_EQ (s->loadText ("${second}", false), "${second}");

    dialog.reset();
    other.reset();
    s->reset ({});
}

// A text asset's bytes come from a file or a data file: bytes that are no UTF-8 give no text, as a
// missing file does, and say why in the log, instead of a string whose reader trusts a lead byte
// past the end of the bytes.
TEST (DialogAssetTest, ATextAssetWhoseBytesAreNoUtf8GivesNoTextAndSaysWhy)
{
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "a lead byte without its follower", juce::MemoryBlock ("ab\xc3(cd", 6) },
        { "a lead byte at the end", juce::MemoryBlock ("abcd\xf0", 5) },
    };

    for (const auto& [what, bytes] : cases)
    {
        State::Ptr s (new State());
        LogRecorder log (*s);
        s->reset (describeAssets ({ assetEntry ("notes", bytes, 3) }));
        EXPECT_EQ (s->loadText ("${notes}", false), "${notes}") << what;
        EXPECT_TRUE (log.contains (multipage::ProgressMessage, "ERROR: the text of asset notes is not UTF-8")) << what;
        s->reset ({});
    }
}
} // namespace norvo::test
