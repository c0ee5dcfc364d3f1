#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/resources/ProjectDocDatabaseHolder.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/SlowBuilds.h"
#include "panels/docs/MarkdownEditorPanel.h"
#include "panels/docs/MarkdownPreviewPanel.h"
#include "ui/docs/database/MarkdownDataBase.h"
#include "panels/docs/MarkdownHooks.h"
#include "ui/docs/updater/DocUpdater.h"
#include "panels/ComponentWithBackendConnection.h"
#include "panels/FloatingTabComponent.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvo
{
namespace
{
const juce::KeyPress saveKey ('s', juce::ModifierKeys::commandModifier, 0);

// The interface on the test display: a "MarkdownPanel" tile beside a tab layout, made through
// the tile factory an instance installs.
struct Interface : public juce::Component, public ComponentWithBackendConnection
{
    explicit Interface (MainController& mc)
        : root (&mc, nullptr,
                juce::JSON::parse (R"({"Type": "HorizontalTile", "Content": [{"Type": "MarkdownPanel"}, {"Type": "Tabs", "Content": [{"Type": "Spacer"}]}]})"))
    {
        addAndMakeVisible (root);
        setSize (1000, 600);
        root.setBounds (getLocalBounds());
        addToDesktop (0);
        setVisible (true);
    }

    ~Interface() override { removeFromDesktop(); }

    juce::Component* findBackendWindow() override { return nullptr; }
    juce::Component* findBackendPanel() override { return nullptr; }
    FloatingTile* findRootTile() override { return &root; }

    FloatingTile root;
};

// Notes whether the preview was being updated in place at each parse of a new text.
struct ParseWatcher : public MarkdownRenderer::Listener
{
    explicit ParseWatcher (NorvoMarkdownPreview& p) : preview (p), lastText (p.renderer.getText()) { preview.renderer.addListener (this); }

    void markdownWasParsed (const juce::Result&) override
    {
        if (preview.renderer.getText() != lastText)
        {
            inPlace.push_back (preview.updating);
            times.push_back (juce::Time::getMillisecondCounterHiRes());
        }

        lastText = preview.renderer.getText();
    }

    NorvoMarkdownPreview& preview;
    juce::String lastText;
    std::vector<bool> inPlace;
    std::vector<double> times;
};

class MarkdownEditorPanelTest : public ::testing::Test
{
protected:
    MarkdownEditorPanelTest()
    {
        page.replaceWithText ("# Guide\n\nSome text.\n", false, false, "\n");
        brindle::test::runMessageLoopFor (50);
    }

    NorvoMarkdownPreview& preview()
    {
        NorvoMarkdownPreview* found = nullptr;

        ui.root.forEachPanel ([&found] (FloatingTileContent* p) {
            if (auto* panel = dynamic_cast<MarkdownPreviewPanel*> (p))
                found = panel->getPreview();

            return found != nullptr;
        });

        if (found == nullptr)
            throw std::runtime_error ("the layout holds no markdown panel");

        return *found;
    }

    FloatingTabComponent& tabs() { return *ui.root.collectTabComponents().getFirst(); }

    MarkdownEditorPanel* currentEditor()
    {
        auto* tile = tabs().getComponent (tabs().getCurrentTabIndex());
        return tile != nullptr ? dynamic_cast<MarkdownEditorPanel*> (tile->getCurrentFloatingPanel()) : nullptr;
    }

    MarkdownEditorPanel& openPage (const juce::File& file)
    {
        preview().editPage (DocumentationLink (file.getParentDirectory(), "/" + file.getFileNameWithoutExtension()), false);
        auto* editor = currentEditor();

        if (editor == nullptr || editor->getFile() != file)
            throw std::runtime_error ("no editor tab for " + file.getFullPathName().toStdString());

        return *editor;
    }

    static void type (MarkdownEditorPanel& panel, juce::juce_wchar c) { panel.editor.editor.keyPressed (juce::KeyPress (c, 0, c)); }

    // As an instance is made: before the layout, whose tiles look the panels up.
    struct Installed
    {
        Installed()
        {
            registerPanelTypes();
            MarkdownHooks::install();
        }
    } installed;

    brindle::test::ScratchHome home;
    const juce::ScopedValueSetter<juce::StringArray> offline { DocUpdater::connectionCheckAddresses(), {} };
    test::TestController mc;
    MarkdownDatabaseHolder& holder = ProjectDocDatabaseHolder::getOrCreate (mc, std::make_unique<MarkdownDataBase>());
    const juce::File page = [this] {
        holder.getDocumentationRootFolder().createDirectory();
        return holder.getDocumentationRootFolder().getChildFile ("guide.md");
    }();
    Interface ui { mc };
};

TEST_F (MarkdownEditorPanelTest, APageOpensInANewTabOfTheLayoutWithItsTextAndTitle)
{
    const auto before = tabs().getNumComponents();
    auto& panel = openPage (page);

    EXPECT_EQ (tabs().getNumComponents(), before + 1);
    EXPECT_EQ (tabs().getCurrentTabIndex(), before);
    EXPECT_EQ (panel.getPanelTypeId(), PanelIds::MarkdownEditor);
    EXPECT_EQ (panel.getPreview(), &preview());
    EXPECT_EQ (panel.editor.codeDocument.getAllContent(), page.loadFileAsString());
    EXPECT_EQ (tabs().getTabNames()[before], "Editor - guide.md");

    // The editor fills the tab below the tab bar and is on screen.
    EXPECT_TRUE (panel.editor.isShowing());
    EXPECT_EQ (panel.getParentShell()->getBounds(), tabs().getContainerBounds());
    EXPECT_EQ (panel.editor.getBounds(), panel.getParentShell()->getContentBounds());

    // The shown text opens without a file, under its own title.
    preview().editPage ({}, true);
    auto* shown = currentEditor();
    ASSERT_NE (shown, nullptr);
    EXPECT_NE (shown, &panel);
    EXPECT_EQ (shown->getFile(), juce::File());
    EXPECT_EQ (shown->editor.codeDocument.getAllContent(), preview().renderer.getText());
    EXPECT_EQ (tabs().getTabNames()[tabs().getCurrentTabIndex()], "Edit");
}

TEST_F (MarkdownEditorPanelTest, TypingRendersThePreviewInPlaceHalfASecondAfterTheLastKey)
{
    auto& panel = openPage (page);

    // A loaded machine can stall the loop between the two keys past the pause, and then two
    // renders are right: such a pair is typed again, up to a few times.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        ParseWatcher parses (preview());

        // The keys well inside the pause, even where an instrumented build stretches the loop.
        type (panel, 'x');
        const auto firstKey = juce::Time::getMillisecondCounterHiRes();
        brindle::test::runMessageLoopFor (200 / brindle::test::slowBuildScale);
        type (panel, 'y');
        const auto lastKey = juce::Time::getMillisecondCounterHiRes();
        const auto typed = panel.editor.codeDocument.getAllContent();
        ASSERT_TRUE (typed.contains ("xy"));

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return preview().renderer.getText() == typed; }, 2000));

        if (lastKey - firstKey >= 350.0)
            continue;

        EXPECT_EQ (parses.inPlace, std::vector<bool> { true }) << "one render, with the page kept where it is";
        ASSERT_EQ (parses.times.size(), 1u);
        // JUCE's timer thread counts a stall before a restart against the new countdown, so the render
        // can come a little early: it must come later than one counted from the first key could, and
        // the pause is measured in normal builds only, where stalls stay short.
        if (brindle::test::slowBuildScale == 1)
        {
            EXPECT_GE (parses.times[0] - lastKey, 400.0) << "not before the typing paused";
        }

        return;
    }

    FAIL() << "no two keys could be typed inside the pause";
}

TEST_F (MarkdownEditorPanelTest, TheSaveKeyWritesTheDocumentAsItStands)
{
    struct Case
    {
        const char* name;
        const char* text;
    };

    const Case cases[] = {
        { "line feeds", "# Guide\n\nSome text.\n" },
        { "carriage returns", "# Guide\r\n\r\nSome text.\r\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        page.replaceWithText (c.text, false, false, nullptr);
        auto& panel = openPage (page);
        type (panel, 'x');

        // The editor leaves the key to the panel around it.
        EXPECT_FALSE (panel.editor.editor.keyPressed (saveKey));
        EXPECT_TRUE (panel.keyPressed (saveKey));

        juce::MemoryBlock written;
        page.loadFileAsData (written);
        EXPECT_EQ (written.toString(), panel.editor.codeDocument.getAllContent());
        EXPECT_TRUE (written.toString().startsWith ("x# Guide"));
        EXPECT_FALSE (panel.editor.codeDocument.hasChangedSinceSavePoint());
    }

    preview().editPage ({}, true);
    auto* shown = currentEditor();
    ASSERT_NE (shown, nullptr);
    EXPECT_TRUE (shown->save().failed()) << "a shown text has no file";
}

TEST_F (MarkdownEditorPanelTest, OpeningAnOpenPageAgainSelectsItsTabAndKeepsItsEdits)
{
    auto& panel = openPage (page);
    const auto count = tabs().getNumComponents();
    const auto index = tabs().getCurrentTabIndex();
    type (panel, 'x');
    const auto edited = panel.editor.codeDocument.getAllContent();

    tabs().setCurrentTabIndex (0);
    EXPECT_EQ (&openPage (page), &panel);
    EXPECT_EQ (tabs().getNumComponents(), count);
    EXPECT_EQ (tabs().getCurrentTabIndex(), index);
    EXPECT_EQ (panel.editor.codeDocument.getAllContent(), edited);

    // Another page gets a tab of its own.
    const auto other = page.getSiblingFile ("other.md");
    other.replaceWithText ("# Other\n");
    EXPECT_NE (&openPage (other), &panel);
    EXPECT_EQ (tabs().getNumComponents(), count + 1);
}

// The preview an editor followed may go while the editor stays: pointed at another preview, the
// editor scrolls, and nothing of the first syncer is left on its scroll bar.
TEST_F (MarkdownEditorPanelTest, AnEditorWhosePreviewWentScrollsOnWithTheNextOne)
{
    auto& panel = openPage (page);
    ui.root.forEachPanel ([] (FloatingTileContent* p) {
        if (auto* shown = dynamic_cast<MarkdownPreviewPanel*> (p))
        {
            shown->getParentShell()->setContent (juce::JSON::parse (R"({"Type": "Spacer"})"));
            return true;
        }

        return false;
    });

    juce::StringArray lines;

    for (int i = 0; i < 200; ++i)
        lines.add ("Line " + juce::String (i));

    NorvoMarkdownPreview next (holder);
    panel.editMarkdown (next, {}, lines.joinIntoString ("\n"), "Next");
    panel.editor.editor.scrollToLine (100);
    EXPECT_TRUE (panel.editor.editor.getVisibleRowRange().contains (100));
}

} // namespace
} // namespace norvo
