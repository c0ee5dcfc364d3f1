#include "base/ValueTreeReader.h"
#include "ui/toolkit/ScreenLimits.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

juce::ValueTree entry (const juce::Identifier& type, const char* id)
{
    juce::ValueTree t (ContentKeys::Component);
    t.setProperty (ContentKeys::type, type.toString(), nullptr);
    t.setProperty (ContentKeys::id, id, nullptr);
    t.setProperty (ContentKeys::x, 0, nullptr);
    t.setProperty (ContentKeys::y, 0, nullptr);
    return t;
}

class ComponentTreeTest : public ContentTest
{
protected:
    juce::StringArray names (JavascriptMidiProcessor& p)
    {
        juce::StringArray list;

        for (int i = 0; i < content (p).getNumComponents(); ++i)
            list.add (content (p).getComponent (i)->getName().toString());

        return list;
    }

    juce::String parentOf (JavascriptMidiProcessor& p, const char* name)
    {
        return component (p, name)->getScriptObjectProperty (ContentKeys::parentComponent).toString();
    }
};
} // namespace

// Components come from the tree parents first, in tree order; a type that names no component
// makes nothing but its children still come; an id that is there twice is left out once; the
// walk stops at the nesting a stored tree may have.
TEST_F (ComponentTreeTest, RebuildWalksTheTree)
{
    auto& p = addScript ({ { CB::onInit, "" } });

    juce::ValueTree root (ContentKeys::ContentProperties);
    auto parent = entry (ComponentTypeIds::ScriptSlider, "P");
    parent.appendChild (entry (ComponentTypeIds::ScriptButton, "Q"), nullptr);
    parent.appendChild (entry (ComponentTypeIds::ScriptLabel, "R"), nullptr);
    root.appendChild (parent, nullptr);
    root.appendChild (entry (ComponentTypeIds::ScriptComboBox, "S"), nullptr);

    auto unknown = entry ("NoSuchType", "U");
    unknown.appendChild (entry (ComponentTypeIds::ScriptSlider, "Child"), nullptr);
    root.appendChild (unknown, nullptr);
    root.appendChild (entry (ComponentTypeIds::ScriptButton, "Q"), nullptr);

    content (p).restoreInterfaceData (root, true);

    EXPECT_EQ (names (p).joinIntoString (","), "P,Q,R,S,Child");
    EXPECT_EQ (parentOf (p, "Q"), "P");
    EXPECT_EQ (parentOf (p, "R"), "P");
    EXPECT_EQ (parentOf (p, "P"), "");
    EXPECT_EQ (parentOf (p, "Child"), "U");
    EXPECT_EQ (component (p, "Q")->getParentScriptComponent(), component (p, "P"));
    EXPECT_TRUE (consoleShows ("holds the id Q twice"));

    // A tree nested deeper than a stored tree may be stops at that depth instead of recursing on.
    juce::ValueTree deep (ContentKeys::ContentProperties);
    auto level = deep;

    for (int i = 0; i < ValueTreeReader::maxDepth + 20; ++i)
    {
        auto next = entry ("NoSuchType", ("D" + juce::String (i)).toRawUTF8());
        level.appendChild (next, nullptr);
        level = next;
    }

    level.appendChild (entry (ComponentTypeIds::ScriptSlider, "Bottom"), nullptr);
    deep.appendChild (entry (ComponentTypeIds::ScriptSlider, "Top"), nullptr);
    content (p).restoreInterfaceData (deep, true);
    EXPECT_EQ (names (p).joinIntoString (","), "Top");
    EXPECT_TRUE (consoleShows ("nested too deeply"));
}

// A component at the deepest level a stored tree may have is made; one a level below it is left
// out with the error while those above it stay. A stored position or size reaches as far as a
// screen shows; one a pixel past that gives way to the fallback.
TEST_F (ComponentTreeTest, ComponentsAtTheBoundsAreMadeAndOnePastAreLeftOut)
{
    auto& p = addScript ({ { CB::onInit, "" } });

    const std::pair<int, bool> depths[] = { { ValueTreeReader::maxDepth, true }, { ValueTreeReader::maxDepth + 1, false } };

    for (const auto& [depth, made] : depths)
    {
        juce::ValueTree root (ContentKeys::ContentProperties);
        root.appendChild (entry (ComponentTypeIds::ScriptSlider, "Top"), nullptr);
        auto level = root;

        for (int i = 1; i < depth; ++i)
        {
            auto next = entry ("NoSuchType", ("D" + juce::String (i)).toRawUTF8());
            level.appendChild (next, nullptr);
            level = next;
        }

        level.appendChild (entry (ComponentTypeIds::ScriptSlider, "Bottom"), nullptr);
        content (p).restoreInterfaceData (root, true);

        EXPECT_EQ (names (p).joinIntoString (","), made ? "Top,Bottom" : "Top") << "a component at level " << depth;

        if (! made)
        {
            EXPECT_TRUE (consoleShows ("The interface tree is nested too deeply: components below level 512 are left out"));
        }
    }

    struct PixelCase
    {
        const juce::Identifier& property;
        double stored;
        int read;
    };

    const juce::Rectangle<int> fallback (1, 2, 3, 4);
    const PixelCase pixels[] = {
        { ContentKeys::x, maxScreenPixels, (int) maxScreenPixels },
        { ContentKeys::x, -maxScreenPixels, -(int) maxScreenPixels },
        { ContentKeys::x, maxScreenPixels + 1.0, 1 },
        { ContentKeys::x, -maxScreenPixels - 1.0, 1 },
        { ContentKeys::y, maxScreenPixels, (int) maxScreenPixels },
        { ContentKeys::y, maxScreenPixels + 1.0, 2 },
        { ContentKeys::width, maxScreenPixels, (int) maxScreenPixels },
        { ContentKeys::width, maxScreenPixels + 1.0, 3 },
        { ContentKeys::width, -1.0, 3 },
        { ContentKeys::height, maxScreenPixels, (int) maxScreenPixels },
        { ContentKeys::height, maxScreenPixels + 1.0, 4 },
    };

    for (const auto& c : pixels)
    {
        juce::ValueTree root (ContentKeys::ContentProperties);
        auto far = entry (ComponentTypeIds::ScriptSlider, "Far");
        far.setProperty (c.property, c.stored, nullptr);
        root.appendChild (far, nullptr);
        content (p).restoreInterfaceData (root, true);

        const auto position = component (p, "Far")->getPosition (fallback);
        const auto read = c.property == ContentKeys::x       ? position.getX()
                          : c.property == ContentKeys::y     ? position.getY()
                          : c.property == ContentKeys::width ? position.getWidth()
                                                             : position.getHeight();
        EXPECT_EQ (read, c.read) << c.property.toString() << " stored as " << c.stored;
    }
}

// A rebuild keeps the values and empties the editor's selection; a saved value restores only
// into a component of its own type.
TEST_F (ComponentTreeTest, RebuildKeepsValuesAndRestoreMatchesTheType)
{
    auto& p = addScript ({ { CB::onInit, "const k = Content.addKnob(\"K\");\nconst b = Content.addButton(\"B\");" } });
    component (p, "K")->setValue (0.75);
    component (p, "B")->setValue (1);
    mc.getScriptComponentSelection().add (component (p, "K"));

    content (p).rebuildComponentsFromValueTree();
    EXPECT_TRUE (mc.getScriptComponentSelection().getSelection().isEmpty()) << "the selected components are gone";
    EXPECT_EQ (names (p).joinIntoString (","), "K,B");
    EXPECT_DOUBLE_EQ ((double) component (p, "K")->getValue(), 0.75);
    EXPECT_EQ ((int) component (p, "B")->getValue(), 1);

    juce::ValueTree saved (ContentKeys::Content);
    juce::ValueTree wrongType (ContentKeys::Control);
    wrongType.setProperty (ContentKeys::type, ComponentTypeIds::ScriptButton.toString(), nullptr);
    wrongType.setProperty (ContentKeys::id, "K", nullptr);
    wrongType.setProperty (ContentKeys::value, 0.5, nullptr);
    saved.appendChild (wrongType, nullptr);

    content (p).restoreFromValueTree (saved);
    EXPECT_DOUBLE_EQ ((double) component (p, "K")->getValue(), 0.0) << "a button's value is not the knob's";
}

// "parentComponent" moves the component's tree under the named one; a missing name, the
// component itself or one of its children move nothing and keep the stored parent.
TEST_F (ComponentTreeTest, ParentComponentMovesTheTree)
{
    auto& p = addScript ({ { CB::onInit, "const a = Content.addKnob(\"A\");\nconst b = Content.addKnob(\"B\");\n"
                                         "b.set(\"parentComponent\", \"A\");" } });
    auto* a = component (p, "A");
    auto* b = component (p, "B");
    EXPECT_EQ (b->getParentScriptComponent(), a);

    for (const char* refused : { "B", "Nobody" })
    {
        b->setScriptObjectPropertyWithChangeMessage (ContentKeys::parentComponent, refused);
        EXPECT_EQ (parentOf (p, "B"), "A") << refused;
    }

    a->setScriptObjectPropertyWithChangeMessage (ContentKeys::parentComponent, "B");
    EXPECT_EQ (parentOf (p, "A"), "") << "a parent does not move into its child";
    EXPECT_EQ (a->getParentScriptComponent(), nullptr);

    a->setScriptObjectProperty (ContentKeys::visible, false);
    EXPECT_TRUE (b->isShowing (false));
    EXPECT_FALSE (b->isShowing (true));

    b->setScriptObjectPropertyWithChangeMessage (ContentKeys::parentComponent, "");
    EXPECT_EQ (b->getParentScriptComponent(), nullptr);
    EXPECT_EQ (b->getPropertyTree().getParent(), content (p).contentPropertyTree);
}
} // namespace norvo::test

namespace norvo::test
{
// A parent stored in a tree moves it while the components are made: each still comes once.
TEST_F (ComponentTreeTest, StoredParentsMoveTreesDuringARebuild)
{
    auto& p = addScript ({ { CB::onInit, "" } });

    juce::ValueTree root (ContentKeys::ContentProperties);
    auto first = entry (ComponentTypeIds::ScriptSlider, "A");
    first.setProperty (ContentKeys::parentComponent, "Z", nullptr);
    auto inner = entry (ComponentTypeIds::ScriptButton, "Inner");
    inner.setProperty (ContentKeys::parentComponent, "", nullptr);
    first.appendChild (inner, nullptr);
    root.appendChild (first, nullptr);
    root.appendChild (entry (ComponentTypeIds::ScriptSlider, "Z"), nullptr);

    content (p).restoreInterfaceData (root, true);

    EXPECT_EQ (names (p).joinIntoString (","), "A,Inner,Z");
    EXPECT_EQ (component (p, "A")->getParentScriptComponent(), component (p, "Z"));
    EXPECT_EQ (component (p, "Inner")->getParentScriptComponent(), nullptr);
    EXPECT_FALSE (consoleShows ("twice", 200));
}

// Stored parents that form a cycle, directly or through others, are refused with the error: every
// component still comes once, the tree stays a tree, and each parent property names the parent
// the component has, which is what the views follow.
TEST_F (ComponentTreeTest, StoredParentsInACycleAreRefusedWithTheError)
{
    const std::vector<std::vector<std::pair<const char*, const char*>>> cases = {
        { { "A", "B" }, { "B", "A" } },
        { { "A", "C" }, { "B", "A" }, { "C", "B" } },
        { { "A", "A" } },
    };

    for (size_t c = 0; c < cases.size(); ++c)
    {
        const auto& components = cases[c];
        auto& p = addScript ({ { CB::onInit, "" } });
        juce::ValueTree root (ContentKeys::ContentProperties);
        juce::StringArray ids;

        // Names of their own in each case, so that each case's error is its own.
        const auto name = [c] (const char* id) { return juce::String (id) + juce::String ((int) c); };

        for (const auto& [id, parent] : components)
        {
            auto e = entry (ComponentTypeIds::ScriptSlider, id);
            e.setProperty (ContentKeys::id, name (id), nullptr);
            e.setProperty (ContentKeys::parentComponent, name (parent), nullptr);
            root.appendChild (e, nullptr);
            ids.add (name (id));
        }

        content (p).restoreInterfaceData (root, true);
        EXPECT_EQ (names (p).joinIntoString (","), ids.joinIntoString (",")) << ids.joinIntoString (",");
        EXPECT_TRUE (consoleShows (juce::String ((int) c) + " lies inside it, so it stays where it is")) << ids.joinIntoString (",");

        for (const auto& id : ids)
        {
            int depth = 0;

            for (auto* sc = component (p, id.toRawUTF8()); sc != nullptr; sc = sc->getParentScriptComponent())
                ASSERT_LE (++depth, (int) components.size()) << id;

            const auto* parent = component (p, id.toRawUTF8())->getParentScriptComponent();
            EXPECT_EQ (parentOf (p, id.toRawUTF8()), parent != nullptr ? parent->getName().toString() : juce::String()) << id;
        }
    }
}
} // namespace norvo::test

namespace norvo::test
{
// A saved entry with the component's name but no type is no value: the component keeps its own.
TEST_F (ComponentTreeTest, ASavedEntryWithoutATypeLeavesTheComponentAlone)
{
    auto& p = addScript ({ { CB::onInit, "const k = Content.addKnob(\"K\");" } });
    component (p, "K")->setValue (0.75);

    juce::ValueTree saved (ContentKeys::Content);
    juce::ValueTree untyped (ContentKeys::Control);
    untyped.setProperty (ContentKeys::id, "K", nullptr);
    untyped.setProperty (ContentKeys::value, 0.25, nullptr);
    saved.appendChild (untyped, nullptr);

    content (p).restoreFromValueTree (saved);
    EXPECT_DOUBLE_EQ ((double) component (p, "K")->getValue(), 0.75);
}

// A control callback is replaced by a function that takes the component and its value, removed
// by a value that is no callback (undefined, 0, false, ""), and kept for anything else.
TEST_F (ComponentTreeTest, AControlCallbackIsReplacedOnlyByATwoParameterFunction)
{
    auto& p = addScript ({ { CB::onInit, "const k = Content.addKnob(\"K\");\n"
                                         "inline function one(c) { Globals.last = \"one\"; }\n"
                                         "inline function two(c, v) { Globals.last = \"two\"; }\n"
                                         "inline function three(a, b, c) { Globals.last = \"three\"; }" } });

    const struct
    {
        const char* argument;
        const char* heard; // the function the component runs afterwards, or none
    } cases[] = {
        { "one", "two" },
        { "three", "two" },
        { "5", "two" },
        { "{}", "two" },
        { "[1]", "two" },
        { "\"text\"", "two" },
        { "undefined", nullptr },
        { "0", nullptr },
        { "false", nullptr },
        { "\"\"", nullptr },
    };

    for (const auto& c : cases)
    {
        eval (p, "k.setControlCallback(two)");
        eval (p, juce::String ("k.setControlCallback(") + c.argument + ")");
        mc.getGlobalVariableObject()->setProperty ("last", "none");
        auto* k = component (p, "K");
        EXPECT_EQ (k->hasControlCallback(), c.heard != nullptr) << c.argument;

        if (c.heard != nullptr)
        {
            EXPECT_TRUE (k->runControlCallback (0.5).wasOk()) << c.argument;
            EXPECT_EQ (global ("last").toString(), juce::String (c.heard)) << c.argument;
        }
    }
}
} // namespace norvo::test
