#include "engine/core/identifiers/SharedIdentifiers.h"
#include "tests/support/ScratchHome.h"
#include "ui/dialogs/core/Constants.h"
#include "ui/dialogs/elements/ConstantElements.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"

namespace norvo::test
{
namespace
{
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

juce::var pageOf (const juce::String& childrenJson, const juce::var& globalState, const juce::String& properties = {})
{
    auto description = juce::JSON::parse (R"({"Children": [{"Type": "List", "Children": [)" + childrenJson + "]}]}");
    description.getDynamicObject()->setProperty (D::GlobalState, globalState);

    if (properties.isNotEmpty())
        description.getDynamicObject()->setProperty (D::Properties, juce::JSON::parse (properties));

    return description;
}

juce::String listed (const juce::var& v)
{
    juce::StringArray names;

    if (auto* list = v.getArray())
        for (const auto& e : *list)
            names.add (e.toString());

    return names.joinIntoString ("|");
}

// What the shell lists, in the order its case-folding sort gives.
juce::String findAndSort (const juce::File& folder, const char* type)
{
    juce::ChildProcess p;
    const auto script = "find '" + folder.getFullPathName() + "' -mindepth 1 -maxdepth 1 -not -name '.*' -type " + type + " | LC_ALL=C sort -f";
    EXPECT_TRUE (p.start (juce::StringArray { "sh", "-c", script }));
    auto lines = juce::StringArray::fromLines (p.readAllProcessOutput().trim());
    lines.removeEmptyStrings();
    return lines.joinIntoString ("|");
}

struct FakeClipboard : public multipage::ClipboardSource
{
    juce::String getText() override { return text; }
    juce::String text;
};
} // namespace

TEST (ConstantsTest, ExpansionReplacesNamesWithStateValuesAndKeepsOrDropsTheDollarSigns)
{
    auto values = juce::JSON::parse (R"({"a": "1", "b": "2", "root": "/samples", "a_b": "u", "nested": "<$a>", "self": "$self",
                                         "ping": "$pong", "pong": "$ping", "empty": ""})");
    multipage::State state;
    state.setGlobalState (values);

    const std::pair<const char*, const char*> cases[] = {
        { "plain", "plain" },
        { "$", "$" },
        { "ends with $", "ends with $" },
        { "$ x", " x" },
        { "$a$b", "12" },
        { "$a.", "1." },
        { "$root/sub", "/samples/sub" },
        { "$missing/x", "/x" },
        { "x$empty!", "x!" },
        { "$a_b", "u" },
        { "[$nested]", "[<1>]" },
        { "$self", "$self" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (F::expandStateVariables (text, state), expected) << text;

    // Values that name each other end after a bounded depth rather than recursing for ever.
    EXPECT_TRUE (F::expandStateVariables ("$ping", state).startsWith ("$p"));
}

TEST (ConstantsTest, ExpansionStopsAtItsBoundsWithAnErrorAndTakesALongTextInOnePass)
{
    auto* values = new juce::DynamicObject();
    values->setProperty ("self", juce::String::repeatedString ("$self", 10));
    values->setProperty ("a", "1");

    // Eight levels of ten names each, the last one naming nothing: no text, 10^8 names to look up.
    for (int level = 0; level < 8; ++level)
        values->setProperty ("n" + juce::String (level), juce::String::repeatedString ("$n" + juce::String (level + 1), 10));

    multipage::State state;
    state.setGlobalState (juce::var (values));
    LogRecorder log (state);

    const auto cut = [&log] {
        for (const auto& [type, text] : log.messages)
            if (type == multipage::ProgressMessage && text.startsWith ("ERROR: ") && text.contains ("expands past"))
                return true;

        return false;
    };

    const auto selfReferences = F::expandStateVariables ("$self", state);
    EXPECT_TRUE (selfReferences.startsWith ("$self$self"));
    EXPECT_LE (selfReferences.getNumBytesAsUTF8(), (size_t) F::maxExpandedBytes);
    EXPECT_TRUE (cut());

    log.messages.clear();
    EXPECT_EQ (F::expandStateVariables ("$n0", state), "");
    EXPECT_TRUE (cut());

    // Within the bounds a long text is expanded whole, and nothing is said.
    log.messages.clear();
    const auto tail = juce::String::repeatedString ("- ", 1 << 21);
    EXPECT_TRUE (F::expandStateVariables ("$a" + tail + "$a", state) == "1" + tail + "1");
    EXPECT_FALSE (cut());
}

TEST (ConstantsTest, TheDirectoryScannerListsWhatTheShellListsWithoutHiddenEntries)
{
    brindle::test::ScratchHome home;
    const auto folder = home.folder.getChildFile ("library");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    for (const auto* name : { "b.txt", "A.wav", "c.WAV", "Zeta", ".hidden", "a b.ogg" })
        folder.getChildFile (name).replaceWithText ("x");

    for (const auto* name : { "Sub", "another", ".git" })
        folder.getChildFile (name).createDirectory();

    folder.getChildFile ("Sub/inner.wav").replaceWithText ("x");

    auto values = juce::JSON::parse (R"({"root": ")" + home.folder.getFullPathName() + R"("})");
    ShownDialog d (pageOf (R"({"Type": "DirectoryScanner", "ID": "files", "Source": "$root/library"},
                              {"Type": "DirectoryScanner", "ID": "folders", "Source": "$root/library", "Directory": true, "RelativePath": true},
                              {"Type": "DirectoryScanner", "ID": "wavs", "Source": "$root/library", "Wildcard": "*.wav", "RelativePath": true},
                              {"Type": "DirectoryScanner", "ID": "relative", "Source": "$missing/library"},
                              {"Type": "DirectoryScanner", "ID": "gone", "Source": "$root/nothing"})",
                           values));

    const auto state = d.state->getGlobalState();
    EXPECT_EQ (listed (state["files"]), findAndSort (folder, "f"));

    juce::StringArray folderNames;

    for (const auto& path : juce::StringArray::fromTokens (findAndSort (folder, "d"), "|", ""))
        folderNames.add (juce::File (path).getFileName());

    EXPECT_EQ (listed (state["folders"]), folderNames.joinIntoString ("|"));
    EXPECT_EQ (listed (state["wavs"]), "A.wav|c.WAV");
    EXPECT_TRUE (state["relative"].isArray());
    EXPECT_EQ (listed (state["relative"]), "");
    EXPECT_EQ (listed (state["gone"]), "");

    auto* scanner = d.find<F::DirectoryScanner> ("files");
    ASSERT_NE (scanner, nullptr);
    EXPECT_EQ (scanner->getHeight(), 0);
    EXPECT_TRUE (scanner->check (state).wasOk());
}

TEST (ConstantsTest, TheClipboardLoaderPutsTheClipboardTextUnderItsTargetWithoutLoggingIt)
{
    auto clipboard = std::make_shared<FakeClipboard>();
    clipboard->text = "pasted text";

    ShownDialog d (pageOf (R"({"Type": "List", "Children": []})", juce::JSON::parse ("{}")));
    d.state->clipboard = clipboard;
    LogRecorder log (*d.state);

    auto info = juce::JSON::parse (R"({"Type": "ClipboardLoader", "Target": "licence", "ID": "licence"})");
    d.dialog->pages[0]->data = juce::JSON::parse (R"({"Type": "List", "Children": [)" + juce::JSON::toString (info) + "]}");
    d.dialog->refreshCurrentPage();

    EXPECT_EQ (d.state->getGlobalState()["licence"].toString(), "pasted text");
    EXPECT_EQ (log.count (multipage::ValueChange), 0);
    EXPECT_TRUE (log.contains (multipage::ActionEvent, "Perform loadClipboard(licence)"));

    auto* loader = d.find<F::ClipboardLoader> ("licence");
    ASSERT_NE (loader, nullptr);
    EXPECT_FALSE (loader->skipIfStateIsFalse());
}

TEST (ConstantsTest, TheOperatingSystemElementPublishesTheLinuxValuesInOrderAndAMacProfileTheMacOnes)
{
    ShownDialog d (pageOf (R"({"Type": "OperatingSystem", "ID": "os"})", juce::JSON::parse ("{}")));
    auto values = d.state->getGlobalState();

    EXPECT_TRUE ((bool) values["LINUX"]);
    EXPECT_FALSE ((bool) values["MAC_OS"]);
    EXPECT_FALSE ((bool) values["WINDOWS"]);
    EXPECT_FALSE ((bool) values["NOT_LINUX"]);
    EXPECT_TRUE ((bool) values["NOT_MAC_OS"]);
    EXPECT_TRUE (values["OS"].isInt());
    EXPECT_EQ ((int) values["OS"], 3);
    EXPECT_EQ (values["OS_String"].toString(), "LINUX");
    EXPECT_EQ (values["LINK_FILENAME"].toString(), "LinkOSX");
    EXPECT_EQ ((int) values["OS"], multipage::Asset::getThisSystemCode());

    LogRecorder log (*d.state);
    auto* os = d.find<F::OperatingSystem> ("os");
    ASSERT_NE (os, nullptr);
    os->loadConstantsFor (2);

    const juce::StringArray expected { "Load constant WINDOWS = false", "Load constant MAC_OS = true", "Load constant LINUX = false",
                                       "Load constant NOT_WINDOWS = true", "Load constant NOT_MAC_OS = false", "Load constant NOT_LINUX = true",
                                       "Load constant OS = 2", "Load constant OS_String = \"OSX\"", "Load constant LINK_FILENAME = \"LinkOSX\"" };
    juce::StringArray got;

    for (const auto& [type, text] : log.messages)
        if (type == multipage::ValueChange)
            got.add (text);

    EXPECT_EQ (got, expected);
    EXPECT_TRUE ((bool) d.state->getGlobalState()["MAC_OS"]);
}

TEST (ConstantsTest, ProjectInfoCopiesThePropertiesAndPublishesAMissingVersionAsVoid)
{
    ShownDialog d (pageOf (R"({"Type": "ProjectInfo"})", juce::JSON::parse ("{}"), R"({"Company": "Acme", "ProjectName": "Synth"})"));
    auto* values = d.state->getGlobalState().getDynamicObject();

    EXPECT_EQ (values->getProperty ("company").toString(), "Acme");
    EXPECT_EQ (values->getProperty ("product").toString(), "Synth");
    EXPECT_TRUE (values->hasProperty ("version"));
    EXPECT_TRUE (values->getProperty ("version").isVoid());
}
} // namespace norvo::test

namespace norvo::test
{
TEST (ConstantsTest, PluginDirectoriesArePublishedAndMadeBelowTheHomeFolderAndTheMacProfileNamesItsFour)
{
    brindle::test::ScratchHome home;
    ShownDialog d (pageOf (R"({"Type": "PluginDirectories"})", juce::JSON::parse ("{}")));
    const auto values = d.state->getGlobalState();

    EXPECT_EQ (values["vst3Directory"].toString(), home.folder.getChildFile (".vst3").getFullPathName());
    EXPECT_EQ (values["lv2Directory"].toString(), home.folder.getChildFile (".lv2").getFullPathName());
    EXPECT_TRUE (home.folder.getChildFile (".vst3").isDirectory());
    EXPECT_TRUE (home.folder.getChildFile (".lv2").isDirectory());

    juce::StringArray names, perUser;

    for (const auto& f : F::PluginDirectories::getFolders (2))
    {
        names.add (f.name.toString());
        perUser.add (F::PluginDirectories::resolve (f, false).getFullPathName());
    }

    EXPECT_EQ (names, (juce::StringArray { "vstDirectory", "auDirectory", "vst3Directory", "aaxDirectory" }));
    EXPECT_EQ (perUser[1], home.folder.getChildFile ("Library/Audio/Plug-Ins/Components").getFullPathName());
    EXPECT_EQ (F::PluginDirectories::resolve (F::PluginDirectories::getFolders (2)[1], true).getFullPathName(), "/Library/Audio/Plug-Ins/Components");
    EXPECT_EQ (perUser[3], "/Library/Application Support/Avid/Audio/Plug-Ins");
}
} // namespace norvo::test
