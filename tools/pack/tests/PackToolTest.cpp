/*
 * Runs the pack tools as separate programs and checks what a build sees of them: exit code,
 * printed text and the files on disk. Each test works in its own Workspace, a temporary copy of
 * the fixture's sources that it may edit and that is deleted afterwards. To provoke a failure, a
 * test damages one piece of a source or points the tool at an unusable folder, then compares the
 * whole message and looks at what was written.
 */
#include <gtest/gtest.h>

#include "tools/pack/tests/ToolRun.h"

namespace
{
// The path comes from the build as a macro. The tests only copy from this folder and edit the
// copies.
const juce::File fixture { BRINDLE_PACK_FIXTURE };

using brindle::test::runTool;
using Run = brindle::test::ToolRun;

// A copy of the fixture's sources in a folder named "resources", as messages name files from there.
struct Workspace
{
    Workspace() { fixture.copyDirectoryTo (resources); }
    // Removes the outputs too, as the tests place them below the same folder.
    ~Workspace() { folder.deleteRecursively(); }

    Run pack (const juce::File& output) const
    {
        // Paths are passed in full, so the tool's working directory does not matter.
        return runTool ({ BRINDLE_PACK_EXE, resources.getFullPathName(), "1.0.1", output.getFullPathName() });
    }

    // Replaces every occurrence of from, not just the first, so a short text may hit more places
    // than meant.
    void replace (const juce::String& path, const juce::String& from, const juce::String& to) const
    {
        const auto file = resources.getChildFile (path);
        const auto text = file.loadFileAsString();
        // Without this, a fixture that no longer holds the text would be packed unchanged and the
        // case would fail for a confusing reason. ASSERT leaves only this function; the calling
        // test goes on.
        ASSERT_TRUE (text.contains (from)) << path << " has no " << from;
        file.replaceWithText (text.replace (from, to));
    }

    // Declared before resources, whose path is built from it.
    const juce::File folder { juce::File::createTempFile ("pack-test") };
    const juce::File resources { folder.getChildFile ("resources") };
};

juce::StringArray listFiles (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        names.add (f.getRelativePathFrom (folder));

    // The search promises no order, and the callers compare whole lists.
    names.sort (false);
    return names;
}
} // namespace

TEST (PackTool, PackingTwiceGivesIdenticalBytes)
{
    const Workspace w;
    // Neither output folder exists yet, so the tool has to create both. Using two paths also shows
    // that the bytes do not depend on where they are written.
    const auto first = w.folder.getChildFile ("first/EmbeddedResources.cpp");
    const auto second = w.folder.getChildFile ("second/EmbeddedResources.cpp");

    for (const auto& output : { first, second })
    {
        const auto r = w.pack (output);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        // On success the tool prints nothing.
        EXPECT_TRUE (r.output.isEmpty()) << r.output;
    }

    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a) && second.loadFileAsData (b));
    // Keeps two equal but nearly empty files from passing.
    EXPECT_GT (a.getSize(), 1000u);
    EXPECT_TRUE (a == b);
    // The output must stand alone in its folder, with no temporary file left beside it.
    EXPECT_EQ (listFiles (w.folder.getChildFile ("first")), juce::StringArray { "EmbeddedResources.cpp" });
}

TEST (PackTool, AMalformedSourceStopsWithOneMessageAndLeavesTheOutputAlone)
{
    struct Case
    {
        const char* what;
        const char* file;
        const char* from;
        const char* to;
        const char* message;
    };

    const Case cases[] = {
        { "unclosed element", "Preset.xml", "ID=\"Input Gain\" Bypassed=\"0\">\n          <ChildProcessors/>",
          "ID=\"Input Gain\" Bypassed=\"0\">\n          <ChildProcessors>",
          "resources/Preset.xml:15: the closing tag </Processor> does not match <ChildProcessors> of line 14" },
        { "unquoted attribute", "networks/script_fx1.xml", "Bypassed=\"0\">\n    <Nodes>", "Bypassed=0>\n    <Nodes>",
          "resources/networks/script_fx1.xml:3: the value of Bypassed in <Node> is not quoted" },
        { "bad user preset", "UserPresets/Extra/Second.preset", "</Content>", "</Contents>",
          "resources/UserPresets/Extra/Second.preset:6: the closing tag </Contents> does not match <Content> of line 4" },
        { "missing impulse response", "Preset.xml", "{PROJECT_FOLDER}Room.wav", "{PROJECT_FOLDER}Hall.wav",
          "resources/Preset.xml: \"{PROJECT_FOLDER}Hall.wav\" names no pooled image or audio file" },
        { "missing image", "scripts/Interface.js", "Background.png", "Backdrop.png",
          "resources/scripts/Interface.js: \"{PROJECT_FOLDER}Backdrop.png\" names no pooled image or audio file" },
        { "missing included script", "Preset.xml", "include(&quot;Interface.js&quot;)",
          "include(&quot;Missing.js&quot;)", "resources/Preset.xml: \"Missing.js\" names no script in scripts/" },
        { "missing network", "Preset.xml", "<Network ID=\"script_fx1\"/>", "<Network ID=\"script_fx9\"/>",
          "resources/Preset.xml: \"script_fx9\" names no network in networks/" },
        { "unknown module type", "Preset.xml", "Type=\"SimpleGain\"", "Type=\"SimpleGian\"",
          "resources/Preset.xml: the module \"Input Gain\" has the type \"SimpleGian\", which the chain \"FX\" "
          "(EffectChain) cannot create" },
        { "unknown node type", "networks/script_fx1.xml", "filters.svf_eq", "filters.svf_eqq",
          "resources/networks/script_fx1.xml: Error at node `script_fx1`: Can't create node with factory path "
          "`filters.svf_eqq`" },
        { "network named wrongly", "networks/script_fx1.xml", "<Network ID=\"script_fx1\"", "<Network ID=\"script_fx2\"",
          "resources/networks/script_fx1.xml: the network's ID \"script_fx2\" differs from its file name "
          "\"script_fx1\"" },
        { "no default preset", "UserPresets/FACTORY/FACTORY.preset", "<Preset", "<Preset",
          "resources/UserPresets/FACTORY/FACTORY.preset: the default user preset is missing" },
    };

    for (const auto& c : cases)
    {
        const Workspace w;

        // This row deletes its file; its from and to are the same text and are not used.
        if (juce::String (c.what) == "no default preset")
            w.resources.getChildFile (c.file).deleteFile();
        else
            w.replace (c.file, c.from, c.to);

        // A fresh output is not created, an existing one not touched.
        const auto fresh = w.folder.getChildFile ("fresh/EmbeddedResources.cpp");
        const auto existing = w.folder.getChildFile ("EmbeddedResources.cpp");
        existing.replaceWithText ("previous");

        for (const auto& output : { fresh, existing })
        {
            const auto r = w.pack (output);
            // 1 means that packing failed; a wrong number of arguments gives 2.
            EXPECT_EQ (r.exitCode, 1) << c.what;
            // Compares everything printed, so a second message would fail the case too.
            EXPECT_EQ (r.output, "brindle-pack: " + juce::String (c.message) + "\n") << c.what;
        }

        // The tool creates the output's folder only after its checks have passed, so not even the
        // folder may exist.
        EXPECT_FALSE (fresh.getParentDirectory().exists()) << c.what;
        EXPECT_EQ (existing.loadFileAsString(), "previous") << c.what;
        // Once the sources are taken out of the list, the existing output must be all that is
        // left, which shows that no temporary file stayed in the workspace.
        auto written = listFiles (w.folder);
        written.removeString ("resources");
        written.removeEmptyStrings();

        // Runs backwards, as remove moves the later entries down by one.
        for (int i = written.size(); --i >= 0;)
            if (written[i].startsWith ("resources/"))
                written.remove (i);

        EXPECT_EQ (written, juce::StringArray { "EmbeddedResources.cpp" }) << c.what;
    }
}

TEST (PackTool, TheSampleExportStopsOnBadXmlAndKeepsThePreviousSamples)
{
    const Workspace w;
    const auto content = w.folder.getChildFile ("content");

    auto r = runTool ({ BRINDLE_PACK_EXPORT_EXE, w.resources.getFullPathName(), content.getFullPathName(), "1.0.1" });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    // Training needs at least 7 non-empty files per folder, as the message in the next test says,
    // so 8 leaves one to spare.
    for (const auto* dictionary : { "preset", "javascript", "userpreset", "samplemap" })
        EXPECT_GE (content.getChildFile (dictionary).getNumberOfChildFiles (juce::File::findFiles), 8) << dictionary;

    const auto before = listFiles (content);
    w.replace ("Preset.xml", "</ChildProcessors>\n</Processor>", "</ChildProcessors>\n");

    r = runTool ({ BRINDLE_PACK_EXPORT_EXE, w.resources.getFullPathName(), content.getFullPathName(), "1.0.1" });
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (r.output, "brindle-pack-export: resources/Preset.xml:32: <Processor> of line 2 is never closed\n");
    // Compares names, not contents.
    EXPECT_EQ (listFiles (content), before);
    // The exporter writes into this sibling before it replaces the content folder; here reading
    // the sources fails before the sibling is made.
    EXPECT_FALSE (content.getSiblingFile ("content.writing").exists());
}

TEST (PackTool, DictionaryTrainingRefusesMissingOrEmptyContent)
{
    const Workspace w;
    const auto output = w.folder.getChildFile ("Dictionaries.cpp");
    const auto empty = w.folder.getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory().wasOk());
    // A file of zero bytes: the folder is not empty, yet the message must count 0 non-empty files.
    empty.getChildFile ("zero.bin").create();

    // Holds a File and a String, not literals, as the messages contain the workspace's path, known
    // only at run time.
    struct Case
    {
        juce::File folder;
        juce::String message;
    };

    const Case cases[] = {
        { w.folder.getChildFile ("missing"),
          "Preset: the content folder " + w.folder.getChildFile ("missing").getFullPathName() + " does not exist" },
        { empty, "Preset: the content folder " + empty.getFullPathName() + " holds 0 non-empty files; training needs at least 7" },
    };

    for (const auto& c : cases)
    {
        const auto r =
            runTool ({ BRINDLE_ZDICT_EXE, output.getFullPathName(), "Preset=" + c.folder.getFullPathName() + ":16384" });
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_EQ (r.output, "brindle-zdict: " + c.message + "\n");
        // A refused run must not leave an output file, not even an empty one.
        EXPECT_FALSE (output.exists());
    }
}
