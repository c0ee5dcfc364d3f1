/*
 * Compresses small value trees in memory, damages some of them, and checks what unpacking, preset
 * installation and instance creation make of the bytes. The helpers form a chain: a tree becomes a
 * frame, the frame may be damaged, and a view of its bytes goes to the function being tested.
 * Tests that write presets work below a scratch folder and look both inside and beside the target
 * folder, so stray files and leftovers show up. The instance tests go one step further and run
 * audio through the created processor or query its file handler.
 */
#include <gtest/gtest.h>

#include "frontend/InstanceCreation.h"
#include "tests/support/ScratchHome.h"

#include "codec/zstd/DictionaryProviders.h"
#include "codec/zstd/ZCompressor.h"
#include "engine/resources/UserPresetFileKeys.h"

namespace
{
using namespace norvo;

// The provider type picks the dictionary, so a tree has to be framed with the provider that
// belongs to its kind of content. A failed compression is recorded but does not stop the test:
// gtest's fatal asserts need a void function, and this one returns a value.
template <typename Provider>
juce::MemoryBlock frameOf (const juce::ValueTree& tree)
{
    zstd::ZCompressor<Provider> compressor;
    juce::MemoryBlock frame;
    EXPECT_TRUE (compressor.compress (tree, frame).wasOk());
    return frame;
}

// Passes on the block's own pointer and size, so the block has to live while the bytes are read. A
// temporary block given in a call's argument lasts until that whole statement ends, which covers
// the call.
EmbeddedBytes bytesOf (const juce::MemoryBlock& block)
{
    return { block.getData(), block.getSize() };
}

// Gives one folder with a preset in it and one preset at the root, which install as
// "Bank/Init.preset" and "Top.preset". The folder has to stay the first child, because the test
// with the crafted names reaches it by index 0.
juce::ValueTree factoryPresets()
{
    using namespace UserPresetFileKeys;
    juce::ValueTree root ("UserPresets");
    juce::ValueTree bank ("Bank", { { FileName, "Bank" }, { isDirectory, true } });
    juce::ValueTree file ("PresetFile", { { FileName, "Init" }, { isDirectory, false } });
    file.appendChild (juce::ValueTree ("Preset", { { Version, "1.0.0" } }), nullptr);
    bank.appendChild (file, nullptr);
    root.appendChild (bank, nullptr);
    juce::ValueTree top ("PresetFile", { { FileName, "Top" }, { isDirectory, false } });
    top.appendChild (juce::ValueTree ("Preset", { { Version, "1.0.0" } }), nullptr);
    root.appendChild (top, nullptr);
    return root;
}

// A frame whose payload is damaged after the header.
juce::MemoryBlock damaged (juce::MemoryBlock frame)
{
    // The parameter is a copy, so the caller's intact frame can be used again after this.
    auto* bytes = static_cast<juce::uint8*> (frame.getData());
    // XOR with a non-zero constant changes each byte it touches. With a frame of 100 bytes, bytes
    // 50 to 99 are altered and 0 to 49 stay as they were.
    for (size_t i = frame.getSize() / 2; i < frame.getSize(); ++i)
        bytes[i] ^= 0x5a;
    return frame;
}
} // namespace

TEST (InstanceCreation, UnpacksWhatIsThereAndNamesWhatIsDamaged)
{
    const auto preset = frameOf<PresetDictionaryProvider> (juce::ValueTree ("Processor", { { "ID", "Master Chain" } }));
    const auto external = frameOf<JavascriptDictionaryProvider> (juce::ValueTree ("ExternalFiles"));
    // 23 is the text's length without its terminating zero.
    const juce::MemoryBlock garbage ("not a zstd frame at all", 23);

    struct Case
    {
        const char* what;
        // Each row owns copies of its blocks, so the views taken in the loop point at memory that
        // outlives the call.
        juce::MemoryBlock preset, external;
        bool presetValid, externalValid;
        // Null means that the error list has to be empty. Otherwise the text has to occur
        // somewhere in the joined list.
        const char* error;
    };

    // The damaged rows break one part and leave the other intact, which shows that a failure in
    // one does not keep the other from unpacking. Empty blocks are no error: they give invalid
    // trees and no message.
    const Case cases[] = {
        { "valid", preset, external, true, true, nullptr },
        { "nothing embedded", {}, {}, false, false, nullptr },
        { "preset garbage", garbage, external, false, true, "The module tree can't be unpacked" },
        { "preset damaged", damaged (preset), external, false, true, "The module tree can't be unpacked" },
        { "external files damaged", preset, damaged (external), true, false, "The external files can't be unpacked" },
    };

    for (const auto& c : cases)
    {
        EmbeddedContent content;
        content.preset = bytesOf (c.preset);
        content.externalFiles = bytesOf (c.external);
        const auto unpacked = unpackEmbeddedContent (content);

        EXPECT_EQ (unpacked.preset.isValid(), c.presetValid) << c.what;
        EXPECT_EQ (unpacked.externalFiles.isValid(), c.externalValid) << c.what;

        if (c.error == nullptr)
            EXPECT_TRUE (unpacked.errors.isEmpty()) << c.what << ": " << unpacked.errors.joinIntoString ("; ");
        else
            EXPECT_TRUE (unpacked.errors.joinIntoString ("; ").contains (c.error)) << c.what;
    }
}

TEST (InstanceCreation, FactoryPresetsGoOnlyIntoAMissingFolderAndOnlyWhenComplete)
{
    const brindle::test::ScratchHome home;
    // This only forms a path. Nothing creates the folder, so the first install finds it missing.
    const auto folder = home.folder.getChildFile ("User Presets");
    const auto archive = frameOf<UserPresetDictionaryProvider> (factoryPresets());

    // Missing: every entry, folders as folders, files as XML.
    ASSERT_TRUE (installFactoryPresets (bytesOf (archive), folder).wasOk());
    // The entry's name is just "Init"; the install adds the extension.
    const auto init = folder.getChildFile ("Bank/Init.preset");
    ASSERT_TRUE (init.existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Top.preset").existsAsFile());
    const auto xml = juce::parseXML (init);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Preset"));
    // The name is "User Presets.unpacking", next to the folder itself. It must not be left behind
    // after success or failure.
    EXPECT_FALSE (folder.getSiblingFile (folder.getFileName() + ".unpacking").exists());

    // Existing: untouched, even with presets missing from it.
    folder.getChildFile ("Top.preset").deleteFile();
    // The deleted preset is the marker: a second install that wrote anything would bring it back.
    // Leaving an existing folder alone still counts as success.
    ASSERT_TRUE (installFactoryPresets (bytesOf (archive), folder).wasOk());
    EXPECT_FALSE (folder.getChildFile ("Top.preset").exists());

    // A damaged archive writes nothing and leaves no folder, so the next instance tries again.
    ASSERT_TRUE (folder.deleteRecursively());
    const auto r = installFactoryPresets (bytesOf (damaged (archive)), folder);
    EXPECT_TRUE (r.getErrorMessage().contains ("The factory presets can't be unpacked")) << r.getErrorMessage();
    EXPECT_FALSE (folder.exists());
    EXPECT_FALSE (folder.getSiblingFile (folder.getFileName() + ".unpacking").exists());

    // The same intact archive installs after the failed attempt, so the failure left nothing that
    // blocks a retry.
    ASSERT_TRUE (installFactoryPresets (bytesOf (archive), folder).wasOk());
    EXPECT_TRUE (folder.getChildFile ("Bank/Init.preset").existsAsFile());
}

// A file of the user's where the preset folder belongs stays as it is; the install says why it
// did not take place.
TEST (InstanceCreation, AFileWhereThePresetFolderBelongsIsKeptAndTheInstallSaysWhy)
{
    const brindle::test::ScratchHome home;
    const auto folder = home.folder.getChildFile ("User Presets");
    ASSERT_TRUE (folder.replaceWithText ("the user's own"));

    const auto r = installFactoryPresets (bytesOf (frameOf<UserPresetDictionaryProvider> (factoryPresets())), folder);
    EXPECT_TRUE (r.getErrorMessage().contains (folder.getFullPathName() + " is a file")) << r.getErrorMessage();
    EXPECT_TRUE (folder.existsAsFile());
    // Checking the text as well as the existence catches a file that was replaced by another.
    EXPECT_EQ (folder.loadFileAsString(), "the user's own");
    EXPECT_FALSE (folder.getSiblingFile (folder.getFileName() + ".unpacking").exists());
}

TEST (InstanceCreation, FactoryPresetsWhoseNamesLeadOutsideTheFolderAreLeftOut)
{
    using namespace UserPresetFileKeys;
    const brindle::test::ScratchHome home;
    const auto folder = home.folder.getChildFile ("User Presets");
    // The absolute path also lies in the scratch folder, so a preset written there would be found
    // by the checks at the end.
    const auto absolute = home.folder.getChildFile ("Absolute");

    // Apart from its name the entry is as valid as the ordinary ones, so the name alone decides
    // whether it is left out.
    auto presetEntry = [] (const juce::String& name) {
        juce::ValueTree entry ("PresetFile", { { FileName, name }, { isDirectory, false } });
        entry.appendChild (juce::ValueTree ("Preset", { { Version, "1.0.0" } }), nullptr);
        return entry;
    };

    auto crafted = factoryPresets();
    crafted.appendChild (presetEntry ("../Escaped"), nullptr);
    crafted.appendChild (presetEntry (absolute.getFullPathName()), nullptr);
    juce::ValueTree tildeBank ("Bank", { { FileName, "~" }, { isDirectory, true } });
    tildeBank.appendChild (presetEntry ("Home"), nullptr);
    crafted.appendChild (tildeBank, nullptr);
    // Child 0 is "Bank". From there the two steps up pass the preset folder and would end in the
    // scratch folder.
    crafted.getChild (0).appendChild (presetEntry ("../../Climbed"), nullptr);
    // Here the folder's own name leads outside, so the harmless preset in it has to go with it.
    juce::ValueTree outsideBank ("Bank", { { FileName, "../OutsideBank" }, { isDirectory, true } });
    outsideBank.appendChild (presetEntry ("Inside"), nullptr);
    crafted.appendChild (outsideBank, nullptr);

    const auto r = installFactoryPresets (bytesOf (frameOf<UserPresetDictionaryProvider> (crafted)), folder);
    // The result carries an error even though the remaining presets are installed, so an error
    // here does not mean that nothing was written.
    EXPECT_TRUE (r.getErrorMessage().startsWith ("The factory presets whose names lead outside the preset folder were left out: "))
        << r.getErrorMessage();

    for (const auto* name : { "../Escaped", "../../Climbed", "../OutsideBank" })
        EXPECT_TRUE (r.getErrorMessage().contains (name)) << name;

    EXPECT_TRUE (r.getErrorMessage().contains (absolute.getFullPathName()));
    EXPECT_TRUE (folder.getChildFile ("Bank/Init.preset").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Top.preset").existsAsFile());
    // The path is joined as text because getChildFile() would take a leading "~" as the user's
    // home directory.
    EXPECT_TRUE (juce::File (folder.getFullPathName() + "/~/Home.preset").existsAsFile()) << "a \"~\" bank is a folder like any other";
    // The five are "Bank", "Bank/Init.preset", "Top.preset", "~" and "~/Home.preset".
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*").size(), 5);

    for (const auto* name : { "Escaped.preset", "Climbed.preset", "OutsideBank", "Absolute.preset", "Home.preset" })
        EXPECT_FALSE (home.folder.getChildFile (name).exists()) << name;

    EXPECT_FALSE (folder.getSiblingFile (folder.getFileName() + ".unpacking").exists());
}

TEST (InstanceCreation, ADamagedModuleTreeGivesAPassThroughInstanceAndSaysSo)
{
    const brindle::test::ScratchHome home;
    const juce::MemoryBlock garbage ("not a zstd frame at all", 23);
    EmbeddedContent content;
    content.preset = bytesOf (garbage);

    juce::StringArray errors;
    auto processor = createInstance (content, errors);
    ASSERT_NE (processor, nullptr);
    EXPECT_TRUE (errors.joinIntoString ("; ").contains ("The module tree can't be unpacked"));

    processor->suspendProcessing (false);
    processor->prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    // The channels hold different values, so swapping or mixing them would show. Both values are
    // exact in binary floating point, which allows the comparison without a tolerance.
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 0.25f), buffer.setSample (1, i, -0.5f);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 63), 0.25f);
    EXPECT_EQ (buffer.getSample (1, 63), -0.5f);
}

TEST (InstanceCreation, TheFileHandlerServesTheInstalledLibrarysNetworks)
{
    const brindle::test::ScratchHome home;
    EmbeddedContent content;
    content.networks.add ({ "fx", "data of fx" });

    juce::StringArray errors;
    auto processor = createInstance (content, errors);
    auto& handler = processor->getFrontendHandler();

    const auto stub = handler.getEmbeddedNetwork ("fx");
    // The handler answers with the stub for that name, not with the embedded data. An unknown name
    // gives an invalid tree.
    EXPECT_TRUE (stub.isEquivalentTo (FrontendHandler::createCompiledNetworkStub ("fx")));
    EXPECT_FALSE (handler.getEmbeddedNetwork ("unknown").isValid());

    // The instance goes first, and the handler reference dies with it. The creator is set outside
    // the instance, so it is cleared here to keep it from reaching later tests.
    processor.reset();
    patchgraph::dll::FactoryBase::setProjectLibraryCreator (nullptr);
}
