#include "engine/core/identifiers/SharedIdentifiers.h"
#include "tests/support/ScratchHome.h"
#include "ui/dialogs/elements/FileSelector.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopFor;
using brindle::test::runMessageLoopUntil;
namespace F = multipage::factory;

/** Answers every chooser with the next file of its list and every question with the next
    answer, later, as the system's would. */
struct ScriptedBrowser : public F::BetterFileSelector::Browser
{
    void choose (juce::Component&, const juce::String& title, const juce::File&, const juce::String&, int, std::function<void (juce::File)> done) override
    {
        titles.add (title);
        const auto f = files.isEmpty() ? juce::File() : files.removeAndReturn (0);
        juce::MessageManager::callAsync ([done, f] { done (f); });
    }

    void confirm (juce::Component&, const juce::String& title, const juce::String&, std::function<void (bool)> done) override
    {
        titles.add (title);
        const bool ok = answers.isEmpty() ? false : answers.removeAndReturn (0);
        juce::MessageManager::callAsync ([done, ok] { done (ok); });
    }

    juce::Array<juce::File> files;
    juce::Array<bool> answers;
    juce::StringArray titles;
};

juce::var pageWith (const juce::String& properties, const juce::String& globalState = "{}")
{
    return juce::JSON::parse (R"({"GlobalState": )" + globalState + R"(, "Children": [{"Type": "List", "Children": [{"Type": "FileSelector", "ID": "f")"
                              + properties + R"(}]}, {"Type": "List", "Children": []}]})");
}

struct Submits
{
    explicit Submits (ShownDialog& d)
    {
        d.state->bindFunction ("picked", [this] (const juce::var::NativeFunctionArgs& a) {
            values.add (a.arguments[1].toString());
            return juce::var();
        });
    }

    juce::StringArray values;
};
} // namespace

TEST (FileSelectorTest, ARequiredCheckAcceptsExistingPathsMakesMissingFoldersAndRefusesTheRest)
{
    const brindle::test::ScratchHome home;
    const auto existing = home.folder.getChildFile ("there.txt");
    ASSERT_TRUE (existing.replaceWithText ("x"));

    struct Case
    {
        const char* properties;
        juce::String typed;
        const char* error;
        bool stored;
        bool folderMade;
    };

    const auto missingDir = home.folder.getChildFile ("new/deeper").getFullPathName();
    const auto missingFile = home.folder.getChildFile ("missing.txt").getFullPathName();

    const Case cases[] = {
        { R"(, "Required": true, "Directory": true)", missingDir, "", true, true },
        { R"(, "Required": true)", missingFile, "You need to select a file", false, false },
        { R"(, "Required": true, "SaveFile": true)", missingFile, "", false, false },
        { R"(, "Required": true)", existing.getFullPathName(), "", true, false },
        { R"(, "Required": true, "Directory": true)", "/", "You need to select a directory", false, false },
        { R"(, "Required": true, "Directory": true, "SaveFile": true)", "/", "You need to select a directory", false, false },
        { R"(, "Required": true, "Directory": true)", "relative/dir", "You need to select a directory", false, false },
        { "", "", "", false, false },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (pageWith (c.properties));
        auto* fs = d.find<F::FileSelector> ("f");
        ASSERT_NE (fs, nullptr);
        fs->getSelector().pathField.setText (c.typed, juce::dontSendNotification);

        const auto r = fs->check (d.state->getGlobalState());
        EXPECT_EQ (r.getErrorMessage(), c.error) << c.properties << " " << c.typed;
        EXPECT_EQ (d.state->getGlobalState().hasProperty ("f"), c.stored) << c.properties << " " << c.typed;

        if (c.stored)
        {
            EXPECT_EQ (d.state->getGlobalState()["f"].toString(), c.typed);
        }

        if (c.folderMade)
        {
            EXPECT_TRUE (juce::File (c.typed).isDirectory());
        }
    }

    EXPECT_FALSE (juce::File (missingFile).exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("relative").exists());
}

TEST (FileSelectorTest, ReturnOnATypedHomePathBroadcastsOnceAsynchronouslyAndTheSameChoiceAgainDoesNot)
{
    const brindle::test::ScratchHome home;
    ShownDialog d (pageWith (R"(, "Code": "{BIND::picked}")"));
    Submits submits (d);
    auto* fs = d.find<F::FileSelector> ("f");
    ASSERT_NE (fs, nullptr);
    auto& selector = fs->getSelector();
    auto browser = std::make_shared<ScriptedBrowser>();
    selector.browser = browser;

    selector.pathField.setText ("~/x", juce::dontSendNotification);
    selector.textEditorReturnKeyPressed (selector.pathField);
    EXPECT_TRUE (submits.values.isEmpty());

    const auto expected = home.folder.getChildFile ("x").getFullPathName();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return submits.values.size() == 1; }));
    EXPECT_EQ (submits.values[0], expected);
    EXPECT_EQ (d.state->getGlobalState()["f"].toString(), expected);

    // The browser gives the same file: nothing is sent again.
    browser->files.add (juce::File (expected));
    selector.browse();
    runMessageLoopFor (100);
    EXPECT_EQ (browser->titles, juce::StringArray ("Select file to open"));
    EXPECT_EQ (submits.values.size(), 1);

    // A new one is, and so is an empty field.
    browser->files.add (home.folder.getChildFile ("y"));
    selector.browse();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return submits.values.size() == 2; }));
    selector.pathField.setText ({}, juce::dontSendNotification);
    selector.textEditorReturnKeyPressed (selector.pathField);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return submits.values.size() == 3; }));
    EXPECT_EQ (submits.values[2], "");

    // A relative text is ignored.
    selector.pathField.setText ("notes.txt", juce::dontSendNotification);
    selector.textEditorReturnKeyPressed (selector.pathField);
    runMessageLoopFor (100);
    EXPECT_EQ (submits.values.size(), 3);
}

TEST (FileSelectorTest, ChoosingANonEmptyFolderToSaveIntoAsksFirstAndCancelChoosesAgain)
{
    const brindle::test::ScratchHome home;
    const auto full = home.folder.getChildFile ("full");
    const auto onlySub = home.folder.getChildFile ("onlySub");
    const auto empty = home.folder.getChildFile ("empty");
    ASSERT_TRUE (full.createDirectory());
    ASSERT_TRUE (full.getChildFile ("a.txt").replaceWithText ("a"));
    ASSERT_TRUE (onlySub.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (empty.createDirectory());

    struct Case
    {
        bool save;
        juce::Array<juce::File> chosen;
        juce::Array<bool> answers;
        juce::StringArray titles;
        juce::File result;
    };

    const Case cases[] = {
        { true, { empty }, {}, { "Select directory" }, empty },
        { true, { onlySub }, { true }, { "Select directory", "Use existing directory" }, onlySub },
        { true, { full, empty }, { false }, { "Select directory", "Use existing directory", "Select directory" }, empty },
        { true, { full }, { false }, { "Select directory", "Use existing directory", "Select directory" }, {} },
        { false, { full }, {}, { "Select directory" }, full },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (pageWith (R"(, "Directory": true, "SaveFile": )" + juce::String (c.save ? "true" : "false")));
        auto* fs = d.find<F::FileSelector> ("f");
        ASSERT_NE (fs, nullptr);
        auto browser = std::make_shared<ScriptedBrowser>();
        browser->files = c.chosen;
        browser->answers = c.answers;
        fs->getSelector().browser = browser;

        fs->getSelector().browse();
        runMessageLoopUntil ([&] { return browser->titles.size() == c.titles.size() && fs->getSelector().getCurrentFile() == c.result; });
        runMessageLoopFor (50);

        EXPECT_EQ (browser->titles, c.titles);
        EXPECT_EQ (fs->getSelector().getCurrentFile(), c.result);
        EXPECT_EQ (d.state->getGlobalState()["f"].toString(), c.result.getFullPathName());
    }
}

TEST (FileSelectorTest, AStoredPathWithVariablesOrASpecialLocationCodeIsShownWithoutBeingWrittenBack)
{
    const brindle::test::ScratchHome home;

    struct Case
    {
        juce::String state;
        juce::String shown;
    };

    const Case cases[] = {
        { R"({"root": ")" + home.folder.getFullPathName() + R"(", "f": "$root/sub"})", home.folder.getChildFile ("sub").getFullPathName() },
        { R"({"f": )" + juce::String ((int) juce::File::userHomeDirectory) + "}", juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() },
        { R"({"f": "relative"})", "" },
        // Numbers that are no location code name no folder, also where their low bits would.
        { R"({"f": 4294967296})", "" },
        { R"({"f": -1})", "" },
        { R"({"f": 1000})", "" },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (pageWith ({}, c.state));
        LogRecorder log (*d.state);
        auto* fs = d.find<F::FileSelector> ("f");
        ASSERT_NE (fs, nullptr);
        EXPECT_EQ (fs->getSelector().pathField.getText(), c.shown) << c.state;
        runMessageLoopFor (50);
        EXPECT_EQ (log.count (multipage::ValueChange), 0);
    }
}
} // namespace norvo::test
