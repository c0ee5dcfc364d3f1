/*
 * Checks the JSON editor against real floating tiles. A test puts text into the editor's document
 * and applies it with F5 or the Apply button, then looks for the effect in the panel's written
 * object, the tile's size or the messages the controller counted. The fixture's root tile with its
 * two spacers gives the editor panels to work on, and several tests build further tiles of their
 * own. Comparing the panel's JSON before and after shows both that a failed apply changed nothing
 * and that a successful one kept everything.
 */
#include "tests/support/MessageLoop.h"
#include "base/CheckedJson.h"
#include "panels/FloatingTileContainer.h"
#include "panels/JSONEditor.h"
#include "panels/SpacerPanel.h"
#include "panels/tests/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
const juce::KeyPress f5 (juce::KeyPress::F5Key);

struct JSONEditorTest : public ::testing::Test
{
    // The size is set here because the first test expects a pixel width that follows from it.
    // container only points into root, which owns the panel.
    JSONEditorTest()
    {
        root.setBounds (0, 0, 400, 300);
        container = dynamic_cast<ResizableFloatingTileContainer*> (root.getCurrentFloatingPanel());
    }

    // Valid for 0 and 1, the two spacers of the layout below; container must have been found by
    // the constructor.
    FloatingTile& child (int i) { return *container->getComponent (i); }

    // Declared before root, which keeps its address: members are destroyed in reverse order, so
    // the controller outlives the tile.
    MessageCountingController mc;
    // Equal negative sizes give both spacers the same share, so a change to one of them shows up
    // as a change in width.
    FloatingTile root { &mc, nullptr,
                        juce::JSON::parse (R"({"Type":"VerticalTile","LayoutData":{"ForceShowTitle":1},"Content":[)"
                                           R"({"Type":"Spacer","LayoutData":{"Size":-0.5}},{"Type":"Spacer","LayoutData":{"Size":-0.5}}]})") };
    ResizableFloatingTileContainer* container = nullptr;
};
} // namespace

TEST_F (JSONEditorTest, F5AppliesThePanelsTextAndTheRootLaysOutAgain)
{
    auto* panel = child (0).getCurrentFloatingPanel();
    auto editor = std::make_unique<JSONEditor> (panel);
    EXPECT_EQ (editor->getName(), "JSON Editor");
    EXPECT_FALSE (editor->getCodeEditor().isReadOnly());
    EXPECT_EQ (juce::JSON::parse (editor->getDocument().getAllContent())["Type"].toString(), "Spacer");
    EXPECT_FALSE (editor->getDocument().hasChangedSinceSavePoint());

    // release() gives up the test's ownership, so from here on the editor is reached through the
    // popup's content.
    auto* shown = root.showComponentAsPopup (editor.release(), &child (0), { 10, 10 });
    auto* e = dynamic_cast<JSONEditor*> (shown->getContent());
    e->getDocument().replaceAllContent (R"({"Type":"Spacer","Title":"Left","LayoutData":{"Size":-0.25},"ColourData":{"bgColour":"ff00ff00"}})");
    EXPECT_TRUE (e->keyPressed (f5));

    EXPECT_EQ (panel->getCustomTitle(), "Left");
    EXPECT_EQ (panel->getStyleColour (FloatingTileContent::ColourHolder::bgColour).getARGB(), 0xff00ff00u);
    EXPECT_EQ (child (0).getLayoutData().getCurrentSize(), -0.25);
    // Shares of 0.25 and 0.5 give the first tile a third of the width: 132 is a third of 396, a
    // little under the full 400. With the old equal shares it would be near half, so this fails if
    // only the stored size changed and no new layout ran.
    EXPECT_EQ (child (0).getWidth(), 132);
    EXPECT_TRUE (mc.messages.isEmpty());
}

TEST_F (JSONEditorTest, InvalidTextShowsTheParserErrorOnceAndLeavesThePanel)
{
    auto* panel = child (1).getCurrentFloatingPanel();
    auto* shown = root.showComponentAsPopup (new JSONEditor (panel), &child (1), { 10, 10 });
    auto* e = dynamic_cast<JSONEditor*> (shown->getContent());
    // Kept as text, so that any change to the panel, not just to its title, shows in the
    // comparison.
    const auto before = juce::JSON::toString (panel->toDynamicObject());

    // The text breaks off after a valid Type, so an apply that worked through it piece by piece
    // could already have touched the panel.
    e->getDocument().replaceAllContent (R"({"Type":"Spacer","Title":)");
    // The key counts as handled even though the text could not be applied.
    EXPECT_TRUE (e->keyPressed (f5));
    ASSERT_EQ (mc.messages.size(), 1);
    EXPECT_TRUE (mc.messages[0].startsWith ("JSON Parser Error: "));
    EXPECT_EQ (juce::JSON::toString (panel->toDynamicObject()), before);
    // The faulty text stays in the editor, where the user can correct it.
    EXPECT_EQ (e->getDocument().getAllContent(), R"({"Type":"Spacer","Title":)");

    // triggerClick() posts its click as a message, so the second error can only arrive once the
    // message loop runs.
    e->getApplyButton().triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.messages.size() == 2; }));

    // A callback gets the value instead, and nothing of a text that is no JSON.
    juce::Array<juce::var> received;
    e->setCallback ([&received] (const juce::var& v) { received.add (v); });
    // The document still holds the broken text. Had it reached the callback, the count of one
    // below would be two.
    EXPECT_FALSE (e->executeCallback());
    e->getDocument().replaceAllContent ("[1, 2]");
    EXPECT_TRUE (e->keyPressed (f5));
    ASSERT_EQ (received.size(), 1);
    EXPECT_EQ (received[0].size(), 2);
    // With a callback set, F5 hands over the parsed value and leaves the panel as it was.
    EXPECT_EQ (juce::JSON::toString (panel->toDynamicObject()), before);
}

TEST_F (JSONEditorTest, TextNestedPastTheReadersLimitShowsItsErrorAndLeavesThePanel)
{
    auto* panel = child (1).getCurrentFloatingPanel();
    auto* shown = root.showComponentAsPopup (new JSONEditor (panel), &child (1), { 10, 10 });
    auto* e = dynamic_cast<JSONEditor*> (shown->getContent());
    const auto before = juce::JSON::toString (panel->toDynamicObject());

    // These brackets are also never closed, so the error prefix alone would not tell which problem
    // was reported; the check for "nests deeper than" shows that the depth limit stopped the
    // reader.
    e->getDocument().replaceAllContent (juce::String::repeatedString ("[", 100000));
    EXPECT_TRUE (e->keyPressed (f5));
    ASSERT_EQ (mc.messages.size(), 1);
    EXPECT_TRUE (mc.messages[0].startsWith ("JSON Parser Error: ")) << mc.messages[0];
    EXPECT_TRUE (mc.messages[0].contains ("nests deeper than")) << mc.messages[0];
    EXPECT_EQ (juce::JSON::toString (panel->toDynamicObject()), before);
}

TEST_F (JSONEditorTest, AViewerAppliesNothingAndAGonePanelStopsApplying)
{
    // Made from a value instead of a panel, the editor is read-only and has nothing to apply to,
    // so it leaves F5 unhandled.
    JSONEditor viewer (juce::JSON::parse (R"({"a":1.5})"));
    EXPECT_TRUE (viewer.getCodeEditor().isReadOnly());
    EXPECT_EQ (viewer.getDocument().getAllContent(), juce::JSON::toString (juce::JSON::parse (R"({"a":1.5})"), false, 8));
    EXPECT_FALSE (viewer.keyPressed (f5));
    EXPECT_FALSE (viewer.apply());
    EXPECT_FALSE (viewer.keyPressed (juce::KeyPress (juce::KeyPress::F5Key, juce::ModifierKeys::shiftModifier, 0)));

    auto orphan = std::make_unique<FloatingTile> (nullptr, nullptr, juce::JSON::parse (R"({"Type":"Spacer"})"));
    JSONEditor editor (orphan->getCurrentFloatingPanel());
    // Destroys the panel while the editor still exists; the editor has to notice this and not
    // reach for it.
    orphan.reset();
    EXPECT_FALSE (editor.keyPressed (f5));
}

TEST_F (JSONEditorTest, AViewerShowsAValueThatHoldsItselfOrNestsDeepWithoutFollowingItForEver)
{
    // A script's value may hold itself, or nest deeper than any writer's stack goes.
    auto* object = new juce::DynamicObject();
    // Holds the reference that keeps object valid for the raw pointer used below.
    const juce::var cyclicObject (object);
    object->setProperty ("name", "loop");
    // The object now counts a reference to itself, so it would never be freed until this property
    // is removed.
    object->setProperty ("self", cyclicObject);

    juce::var cyclicArray (juce::Array<juce::var> { 1 });
    // Copies of an array var share one array, so the second element is the array itself.
    cyclicArray.append (cyclicArray);

    juce::var deep { juce::Array<juce::var>() };

    // Wraps the empty array 100000 times, each pass putting the previous value inside a new array.
    for (int i = 0; i < 100000; ++i)
        deep = juce::var (juce::Array<juce::var> { deep });

    for (const auto& value : { cyclicObject, cyclicArray, deep })
    {
        JSONEditor viewer (value);
        juce::var shown;
        juce::String error;
        EXPECT_EQ (parseCheckedJson (viewer.getDocument().getAllContent(), shown, error), JsonFailure::none) << error;
        // deep holds no cycle, yet the same marker is expected: it also stands where the writer
        // stops going down.
        EXPECT_TRUE (viewer.getDocument().getAllContent().contains ("<cycle>"));
    }

    EXPECT_TRUE (JSONEditor (cyclicObject).getDocument().getAllContent().contains ("loop"));

    // Unlinked, so the test leaves nothing behind.
    object->removeProperty ("self");
    cyclicArray.getArray()->clear();

    // Peels off one level per pass, since releasing the whole chain at once would nest one
    // destructor call per level. inner keeps the next level alive while deep lets go of the outer
    // one.
    while (deep.size() > 0)
    {
        const juce::var inner = deep[0];
        deep = inner;
    }
}

// A panel's text holds its whole layout, down to the deepest tile a layout may hold: applied as it
// stands, it builds the same tiles again, which write the same text.
TEST_F (JSONEditorTest, APanelsTextHoldsItsWholeLayoutAndAppliedWritesTheSameAgain)
{
    for (const int depth : { 40, FloatingTile::maxDepth })
    {
        juce::var description;
        juce::String error;
        // Two values that are easily altered on the way: a number far below the normal range of a
        // double, and a number given as a string.
        ASSERT_EQ (parseCheckedJson (R"({"Type":"Spacer","LayoutData":{"Size":1e-310,"MinSize":"20"}})", description, error), JsonFailure::none);

        // Builds from the inside out, so the spacer ends up below depth containers.
        for (int i = 0; i < depth; ++i)
        {
            auto* level = new juce::DynamicObject();
            level->setProperty ("Type", "VerticalTile");
            level->setProperty ("Content", juce::Array<juce::var> { description });
            description = juce::var (level);
        }

        FloatingTile tile (&mc, nullptr, description);
        tile.setBounds (0, 0, 400, 300);
        auto* panel = tile.getCurrentFloatingPanel();
        const auto written = juce::JSON::toString (panel->toDynamicObject(), false, 8);
        // Only the innermost spacer carries these values, so finding them shows that the text was
        // not cut short on the way down. 1e-310 is written with the exponent -311, and MinSize is
        // still a string.
        ASSERT_TRUE (written.contains ("\"MinSize\": \"20\"") && written.contains ("e-311")) << depth;

        JSONEditor editor (panel);
        EXPECT_EQ (editor.getDocument().getAllContent(), written) << depth;
        EXPECT_TRUE (editor.keyPressed (f5));
        EXPECT_EQ (juce::JSON::toString (panel->toDynamicObject(), false, 8), written) << depth;
    }
}

// A panel's text applied is read as building the tile from it reads it: the layout written after
// it, read again through a new tile or through the root's own text, writes the same. A tab unfolds
// its tiles and a stacked container gives a panel its fixed height whichever way the text came.
TEST_F (JSONEditorTest, ALayoutWrittenAfterAPanelsTextIsAppliedReadsBackTheSame)
{
    const struct
    {
        const char* container;
        const char* panel;
        const char* layoutData;
    } cases[] = {
        { "HorizontalTile", "Spacer", R"({"Size":1e-310,"MinSize":"20"})" },
        { "HorizontalTile", "Note", R"({"Size":1e-310,"MinSize":"20"})" },
        { "Tabs", "Spacer", R"({"Size":1e-310,"MinSize":"20"})" },
        { "Tabs", "Spacer", R"({"Folded":1})" },
    };

    for (const auto& c : cases)
    {
        // Left without its closing brace, so it can be closed at once for the plain layout or
        // continued with LayoutData for the editor's text.
        const auto type = juce::String (R"({"Type":")") + c.panel + "\"";
        juce::var layout;
        juce::String error;
        ASSERT_EQ (parseCheckedJson (R"({"Type":")" + juce::String (c.container) + R"(","Content":[)" + type + R"(},{"Type":"Spacer"}]})",
                                     layout, error),
                   JsonFailure::none);

        FloatingTile tile (&mc, nullptr, layout);
        tile.setBounds (0, 0, 400, 300);
        auto* panel = dynamic_cast<FloatingTileContainer*> (tile.getCurrentFloatingPanel())->getComponent (0)->getCurrentFloatingPanel();

        JSONEditor editor (panel);
        editor.getDocument().replaceAllContent (type + R"(,"LayoutData":)" + c.layoutData + "}");
        EXPECT_TRUE (editor.keyPressed (f5));
        // The whole container is written, not just the edited panel, so anything the apply changed
        // around the panel counts too.
        const auto written = juce::JSON::toString (tile.getCurrentFloatingPanel()->toDynamicObject(), false, 8);

        ASSERT_EQ (parseCheckedJson (written, layout, error), JsonFailure::none);
        // Never given any bounds, unlike tile, so equal text also shows that nothing written
        // depends on the size.
        FloatingTile again (&mc, nullptr, layout);
        EXPECT_EQ (juce::JSON::toString (again.getCurrentFloatingPanel()->toDynamicObject(), false, 8), written) << c.panel << c.layoutData;

        // The second way back: the container's own text, applied to itself, has to change nothing.
        JSONEditor rootEditor (tile.getCurrentFloatingPanel());
        EXPECT_TRUE (rootEditor.keyPressed (f5));
        EXPECT_EQ (juce::JSON::toString (tile.getCurrentFloatingPanel()->toDynamicObject(), false, 8), written) << c.panel << c.layoutData;
    }

    EXPECT_TRUE (mc.messages.isEmpty());
}

TEST_F (JSONEditorTest, ItsStripAndHintFollowTheRules)
{
    JSONEditor e (juce::var ("text"));
    e.setSize (300, 400);
    // The strip takes the bottom 24 pixels, 400 - 24 = 376, and the button the last 50 of its
    // width, 300 - 50 = 250.
    EXPECT_EQ (e.getCodeEditor().getBounds(), juce::Rectangle<int> (0, 0, 300, 376));
    EXPECT_EQ (e.getStatusLabel().getBounds(), juce::Rectangle<int> (0, 376, 250, 24));
    EXPECT_EQ (e.getApplyButton().getBounds(), juce::Rectangle<int> (250, 376, 50, 24));

    e.setSize (40, 20);
    // Smaller than the strip's 24 and the button's 50 in both directions, so the button gets all
    // there is.
    EXPECT_EQ (e.getApplyButton().getBounds(), juce::Rectangle<int> (0, 0, 40, 20));

    // An edit in the first second after opening shows no hint; a later one does.
    e.setEditable (true);
    e.getDocument().insertText (0, " ");
    EXPECT_TRUE (e.getStatusLabel().getText().isEmpty());
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) JSONEditor::hintDelayMs + 50);
    e.getDocument().insertText (0, " ");
    EXPECT_EQ (e.getStatusLabel().getText(), "Press F5 or Apply to apply the changes");
    EXPECT_EQ (e.getStatusLabel().findColour (juce::Label::backgroundColourId), juce::Colour (0x22ff0000));
}
} // namespace norvo::test

namespace norvo::test
{
TEST (JSONEditorColours, TheTextIsColouredAsScriptText)
{
    JSONEditor e (juce::JSON::parse (R"({"Type": "Spacer", "Size": 1.5, "On": true})"));
    const auto& scheme = e.getCodeEditor().getColourScheme();
    // Stops here on a wrong size, because the token types index into this list below.
    ASSERT_EQ (scheme.types.size(), 13);
    EXPECT_EQ (scheme.types[JavascriptTokeniser::tokenType_keyword].name, "Keyword");
    EXPECT_EQ (scheme.types[JavascriptTokeniser::tokenType_preprocessor + 2].name, "Preprocessor Deactive");
    EXPECT_EQ (e.getCodeEditor().getColourForTokenType (JavascriptTokeniser::tokenType_float), juce::Colour (0xFFEEAA00));
}
} // namespace norvo::test
