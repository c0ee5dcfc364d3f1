#include "ui/dialogs/core/MultipageStyleSheets.h"
#include "ui/css/Parser.h"
#include "ui/css/tests/CssTestSupport.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
namespace Sheets = multipage::StyleSheets;
using simple_css::PseudoClass::Checked;

// The merged value of the property for a component of the class, in the pseudo state.
juce::String valueFor (const juce::String& code, const juce::String& className, const juce::String& property, int state)
{
    simple_css::test::TestRoot root;
    auto outcome = simple_css::Parser::parseToCollection (code);
    root.css = outcome.collection;
    root.css.setAnimator (&root.animator);

    juce::Component c;
    c.getProperties().set ("class", className);
    root.addAndMakeVisible (c);

    auto sheet = root.css.getForComponent (&c);
    return sheet != nullptr ? sheet->getPropertyValueString ({ property, { state } }) : juce::String ("(no sheet)");
}
} // namespace

// Each built-in sheet is style-sheet code the parser takes whole, with the dialog's own style
// text last; a name that is none of them gives nothing.
TEST (MultipageStyleSheetsTest, EveryBuiltInSheetParsesAndEndsWithTheDialogsStyle)
{
    const juce::String style ("\n.mine { width: 7px; }");

    for (const auto& name : { "None", "Property Editor", "RawHTML", "Dark", "Bright", "ModalPopup" })
    {
        const auto index = Sheets::indexOf (name);
        ASSERT_GE (index, 0) << name;

        const auto code = Sheets::compose (index, style);
        EXPECT_TRUE (code.endsWith (style)) << name;

        auto outcome = simple_css::Parser::parseToCollection (code);
        EXPECT_TRUE (outcome.result.wasOk()) << name << ": " << outcome.result.getErrorMessage();
        EXPECT_EQ (valueFor (code, "mine", "width", 0), "7px") << name;
    }

    EXPECT_EQ (Sheets::indexOf ("dark"), -1);
    EXPECT_EQ (Sheets::compose (-1, style), "");
    EXPECT_EQ (Sheets::compose (6, style), "");
}

// "None" is the base alone; the other sheets bring the shared blocks.
TEST (MultipageStyleSheetsTest, NoneHoldsOnlyTheBaseRules)
{
    for (const auto* selector : { ".popup", "th {", ".error", "progress", ".fold-bar", ".tag-button" })
    {
        EXPECT_FALSE (Sheets::compose (Sheets::indexOf ("None"), {}).contains (selector)) << selector;
        EXPECT_TRUE (Sheets::compose (Sheets::indexOf ("Dark"), {}).contains (selector)) << selector;
    }

    EXPECT_EQ (valueFor (Sheets::compose (0, {}), "popup", "background-color", 0), "");
    EXPECT_NE (valueFor (Sheets::compose (3, {}), "popup", "background-color", 0), "");
}

// "Bright" is "Dark" with overrides after the shared blocks, so its values win.
TEST (MultipageStyleSheetsTest, BrightOverridesWinOverTheSharedBlocks)
{
    const struct
    {
        const char* sheet;
        const char* className;
        const char* property;
        int state;
        const char* value;
    } cases[] = {
        { "Dark", "tag-button", "background-color", Checked, "0xFFBBBBBB" },
        { "Bright", "tag-button", "background-color", Checked, "0xFFFFFFFF" },
        { "Dark", "tag-button", "background-color", 0, "" },
        { "Bright", "tag-button", "background-color", 0, "0xFF666666" },
        { "Dark", "fold-bar", "background-color", 0, "0xFF202020" },
        { "Bright", "fold-bar", "background-color", 0, "0xFFAAAAAA" },
        { "ModalPopup", "toggle-button", "width", 0, "32px" },
        { "Dark", "toggle-button", "width", 0, "auto" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (valueFor (Sheets::compose (Sheets::indexOf (c.sheet), {}), c.className, c.property, c.state), c.value)
            << c.sheet << " ." << c.className << " " << c.property << "@" << c.state;
}
} // namespace norvo::test
