/*
 * Checks which values a component ends up with when sheets parsed from text are looked up for it.
 * Most tests build a small component tree, parse a text into the root's collection through
 * useSheet, ask the collection for a component's sheet and read single properties as text through
 * valueOf. The looked-up sheet is merged from the matching rules and then cached, so the order of
 * calls matters: classes and ids are set before the first look-up, or the cached entry has to be
 * renewed. The selector tests at the end need no collection and check how selectors and state bits
 * are read from text and from components.
 */
#include "ui/css/Parser.h"
#include "ui/css/Selector.h"
#include "ui/css/tests/CssTestSupport.h"
#include "ui/toolkit/widgets/CustomType.h"

#include <gtest/gtest.h>

namespace norvo::simple_css::test
{
namespace
{
// Replaces everything the root's collection held, so a second call in the same test starts from
// the new text alone. It returns void because the ASSERT macros can only be used in functions that
// do.
void useSheet (TestRoot& root, const juce::String& text)
{
    auto outcome = Parser::parseToCollection (text);
    ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    root.css = outcome.collection;
    // Follows the assignment because the line above puts a whole new collection in place, and the
    // animator has to be given to that one.
    root.css.setAnimator (&root.animator);
}

// Keeps two kinds of nothing apart: "(no sheet)" means the look-up gave null, while an empty text
// means there is a sheet but the property has no value. State 0 asks for the value without any
// pseudo class.
juce::String valueOf (StyleSheet::Ptr sheet, const juce::String& name, int state = 0)
{
    return sheet == nullptr ? juce::String ("(no sheet)") : sheet->getPropertyValueString ({ name, { state } });
}

// root > panel (a div of class "panel") > button (#ok .primary), and a label straight under the root.
struct Tree
{
    // The label is a plain component, which counts as a "div" with class "x"; the button answers
    // to the type "button". Tests that need other classes overwrite these properties before their
    // first look-up.
    Tree()
    {
        root.addAndMakeVisible (panel);
        panel.addAndMakeVisible (button);
        root.addAndMakeVisible (direct);
        panel.getProperties().set ("class", "panel");
        button.getProperties().set ("id", "ok");
        button.getProperties().set ("class", "primary");
        direct.getProperties().set ("class", "x");
    }

    // Declared first and therefore destroyed last, after the components that are attached to it.
    TestRoot root;
    juce::Component panel;
    juce::TextButton button;
    juce::Component direct;
};
} // namespace

TEST (ParsedSheetLookUpTest, MergesTypeThenClassThenDescendantRulesWhateverTheirOrderInTheText)
{
    Tree t;
    t.button.getProperties().set ("class", "a");
    // The rules stand in reverse of their rank, so a merge that simply followed the text would end
    // with width 1px. The ranks are the look-up's own: "div button", two types, beats the class
    // ".a" here, whereas plain CSS specificity would let the class win.
    useSheet (t.root, "div button { width: 3px; }\n"
                      ".a { width: 2px; height: 2px; }\n"
                      "button { width: 1px; height: 1px; left: 1px; }\n"
                      "button:hover { left: 4px; }");

    auto sheet = t.root.css.getForComponent (&t.button);
    EXPECT_EQ (valueOf (sheet, "width"), "3px");
    EXPECT_EQ (valueOf (sheet, "height"), "2px");
    EXPECT_EQ (valueOf (sheet, "left"), "1px");
    // The hover value is kept beside the plain one: reading "left" without a state still gives
    // 1px.
    EXPECT_EQ (valueOf (sheet, "left", PseudoClass::Hover), "4px");
}

// "inherit" takes what the parent's sheet holds for the property, also for one that is not
// inherited by itself, and reads as unset where the parent has nothing.
TEST (ParsedSheetLookUpTest, InheritTakesTheParentsValue)
{
    Tree t;
    // Inheriting works per state: the button's hover colour comes from the panel's hover rule,
    // lime, and not from its plain red. The panel has no width and the root has no colour, so
    // those two have nothing to take.
    useSheet (t.root, ".panel { color: red; background-color: blue; } .panel:hover { color: lime; }\n"
                      "button { color: inherit; background-color: inherit; width: inherit; }\n"
                      "button:hover { color: inherit; }\n"
                      ".x { color: inherit; }");

    // An empty expectation: the value reads as unset.
    const struct
    {
        juce::Component* component;
        const char* name;
        int state;
        // Colours come back as alpha, red, green, blue in hex, so "red" in the text reads as
        // 0xFFFF0000.
        const char* expected;
    } cases[] = {
        { &t.button, "color", 0, "0xFFFF0000" },
        { &t.button, "background-color", 0, "0xFF0000FF" },
        { &t.button, "color", PseudoClass::Hover, "0xFF00FF00" },
        { &t.button, "width", 0, "" },
        { &t.direct, "color", 0, "" },
    };

    for (const auto& c : cases)
    {
        const auto v = t.root.css.getForComponent (c.component)->getPropertyValue ({ c.name, { c.state } });

        // Asks isSet() instead of comparing with an empty text, since the point is that no value
        // exists at all.
        if (juce::String (c.expected).isEmpty())
            EXPECT_FALSE (v.isSet()) << c.name << " " << c.state << ": " << v.value;
        else
            EXPECT_EQ (v.value, juce::String (c.expected)) << c.name << " " << c.state;
    }
}

TEST (ParsedSheetLookUpTest, AUniversalListNeverMatchesAndADescendantRuleStopsAtTheRoot)
{
    Tree t;
    t.button.getProperties().set ("class", "a");
    // One "*" in a selector list makes the whole list universal, so ".a" beside it does not match
    // by itself and the 5px width is lost. Colour still arrives because it is a property that
    // passes down by inheritance.
    useSheet (t.root, "*, .a { width: 5px; color: red; } div .x { height: 7px; } .x { top: 1px; }");

    auto button = t.root.css.getForComponent (&t.button);
    ASSERT_NE (button, nullptr);
    EXPECT_FALSE (button->hasProperty (PseudoElementType::None, "width")) << "\"*, .a\" is universal";
    EXPECT_EQ (valueOf (button, "color"), "0xFFFF0000") << "its inherited properties still pass";

    auto direct = t.root.css.getForComponent (&t.direct);
    EXPECT_EQ (valueOf (direct, "top"), "1px");
    EXPECT_EQ (valueOf (direct, "height"), "") << "the root is a div but no ancestor of the look-up";

    // The same class one level deeper: its parent, the panel, is a div below the root, so "div .x"
    // now applies and gives 7px.
    juce::Component inner;
    inner.getProperties().set ("class", "x");
    t.panel.addAndMakeVisible (inner);
    EXPECT_EQ (valueOf (t.root.css.getForComponent (&inner), "height"), "7px");
}

// Three sources are layered, from weakest to strongest: the "style" text, the class rule, the
// "inline-style" text. In the first case width is set by all three and ends at 3px, height by the
// first two and ends at 2px, and left only by the style text, so its 1px stays.
TEST (ParsedSheetLookUpTest, StyleTextsRankBelowClassesAndInlineStylesAboveThem)
{
    struct Case
    {
        const char* style;
        const char* inlineStyle;
        const char* width;
        const char* height;
        const char* left;
    };

    // The class rule sets width and height to 2px.
    const Case cases[] = {
        { "width: 1px; height: 1px; left: 1px", "width: 3px;", "3px", "2px", "1px" },
        { "left: 1px;", "", "2px", "2px", "1px" },
        { "", "left: 3px", "2px", "2px", "3px" },
        { "left: 1px; } x {", "", "2px", "2px", "" },
        { "left 1px", "left: 3px", "2px", "2px", "3px" },
        { "", "left 3px", "2px", "2px", "" },
    };

    for (const auto& c : cases)
    {
        // The tree is new for each case, because a sheet cached for one pair of texts must not
        // answer for the next.
        Tree t;
        t.direct.getProperties().set ("class", "a");
        useSheet (t.root, ".a { width: 2px; height: 2px; }");

        // An empty text in the table means the property is not set at all, rather than set to
        // nothing.
        if (*c.style != 0)
            t.direct.getProperties().set ("style", c.style);
        if (*c.inlineStyle != 0)
            t.direct.getProperties().set ("inline-style", c.inlineStyle);

        auto sheet = t.root.css.getForComponent (&t.direct);
        EXPECT_EQ (valueOf (sheet, "width"), c.width) << c.style << " / " << c.inlineStyle;
        EXPECT_EQ (valueOf (sheet, "height"), c.height) << c.style << " / " << c.inlineStyle;
        EXPECT_EQ (valueOf (sheet, "left"), c.left) << c.style << " / " << c.inlineStyle;
    }

    Tree alone;
    useSheet (alone.root, "");
    // With no rules in the collection and a declaration without a value, nothing can match. The
    // component still gets a sheet, whose selector is made for that component.
    alone.direct.getProperties().set ("style", "left: ");
    auto sheet = alone.root.css.getForComponent (&alone.direct);
    ASSERT_NE (sheet, nullptr) << "a style that does not parse merges from the empty sheet";
    EXPECT_EQ (sheet->selectors[0]->targetEntries[0].selector, Selector::forComponent (&alone.direct));
}

TEST (ParsedSheetLookUpTest, InPerComponentModeOnlyTheNearestListApplies)
{
    Tree t;
    useSheet (t.root, "button { width: 1px; } .panel { height: 1px; }");
    // Parsed into a collection of its own, so that its 4px can be told from the 1px of the main
    // sheets.
    auto own = Parser::parseToCollection ("button { width: 4px; }");
    ASSERT_TRUE (own.result.wasOk());

    // With this set, the main collection's rules no longer take part. The list attached to the
    // panel applies to the panel and what lies below it, which is how the button gets 4px.
    t.root.css.componentSheetsOnly = true;
    t.root.css.addComponentSheets (&t.panel, own.collection.getSheets());

    // Stands beside the panel, not in it. The main "button" rule would match it, so getting null
    // proves that rule is out of play.
    juce::TextButton outside;
    t.root.addAndMakeVisible (outside);

    EXPECT_EQ (valueOf (t.root.css.getForComponent (&t.button), "width"), "4px");
    EXPECT_EQ (t.root.css.getForComponent (&outside), nullptr) << "no list on its chain, and the main sheets are out";
    EXPECT_EQ (t.root.css.getForComponent (&t.panel), nullptr) << "its own list has no rule for it";
}

TEST (ParsedSheetLookUpTest, AtRulesLoadOneFontPerFamilyAndPutImportedSheetsInPlace)
{
    // Stands in for files: it answers from literals and writes down each request in order, so the
    // test can check what was asked for as well as what came of it.
    struct Provider : public StyleSheet::Collection::DataProvider
    {
        juce::Image loadImage (const juce::String&) override { return {}; }

        std::optional<juce::Font> loadFont (const juce::String& family, const juce::String& url) override
        {
            asked.add (family + " from " + url);
            return juce::Font (family, 12.0f, juce::Font::plain);
        }

        juce::String importStyleSheet (const juce::String& url) override
        {
            asked.add (url);
            // The second rule lacks its colon, so the imported text fails to parse after one good
            // rule. For other names the empty text plays the part of a sheet that could not be
            // found.
            return url == "base.css" ? ".imported { width: 7px; } .broken { width 1px; }" : "";
        }

        juce::StringArray asked;
    };

    Tree t;
    useSheet (t.root, "@font-face { font-family: \"Brand\"; src: url(\"Brand.ttf\"); }\n"
                      "@font-face { font-family: \"Brand\"; src: url(\"Brand.ttf\"); }\n"
                      "@font-face { font-family: Other; src: other.ttf; }\n"
                      "@import \"base.css\";\n"
                      "@import \"missing.css\";\n"
                      ".after { width: 1px; }");

    Provider provider;
    // Parsing leaves the at-rules as sheets in the collection; only this call loads fonts and
    // swaps imports for their contents.
    t.root.css.resolveAtRules (provider);

    // The provider is asked for "Brand" twice, once for each rule. The repeat is dropped only when
    // the loaded font is compared with those already held, which leaves two fonts out of three
    // requests.
    EXPECT_EQ (provider.asked.joinIntoString (", "),
               "Brand from Brand.ttf, Brand from Brand.ttf, Other from other.ttf, base.css, missing.css");
    ASSERT_EQ (t.root.css.customFonts.size(), 2) << "an equal family and font is added once";
    EXPECT_EQ (t.root.css.customFonts[0].name, "Brand");
    EXPECT_EQ (t.root.css.customFonts[1].name, "Other");

    juce::StringArray order;

    // The first word of each sheet's text is enough to identify it, so the joined words show the
    // sequence of the whole collection.
    for (auto& s : t.root.css.getSheets())
        order.add (s->toString().upToFirstOccurrenceOf (" ", false, false));

    EXPECT_EQ (order.joinIntoString (" "), "@font-face @font-face @font-face .imported @import .after")
        << "the import's rules read before its error replace it; an empty import stays";

    t.direct.getProperties().set ("class", "imported");
    auto sheet = t.root.css.getForComponent (&t.direct);
    EXPECT_EQ (valueOf (sheet, "width"), "7px");
    ASSERT_NE (sheet, nullptr);
    // With a single matching rule there is nothing to merge, so the look-up returns the
    // collection's own sheet. Index 3 is the place after the three font rules, where the import
    // stood.
    EXPECT_EQ (sheet, t.root.css.getSheets()[3]) << "one match is read directly";
    EXPECT_EQ (sheet->customFonts.size(), 2);
}

TEST (ParsedSheetLookUpTest, TheDebugTextNamesTheHierarchyAndCommentsOutOverriddenLines)
{
    Tree t;
    useSheet (t.root, ".panel { color: red; } button { color: blue; width: 1px; } #ok { width: 2px; }");

    // The look-up comes before the dump, which describes the sheet built for this component.
    const auto sheet = t.root.css.getForComponent (&t.button);
    ASSERT_NE (sheet, nullptr);
    const auto dump = t.root.css.getDebugText (&t.button);

    // One line for each level, indented by one more space each time, with type, id and class
    // separated by spaces. A missing id or class leaves its separator behind, hence "div " for the
    // root and two spaces before ".panel".
    EXPECT_TRUE (dump.startsWith ("/* CSS for component hierarchy: */\ndiv \n div  .panel\n  button #ok .primary\n"))
        << dump;
    EXPECT_TRUE (dump.contains ("\n\n/** Component stylesheet: */\nbutton #ok .primary {\n  color[]: 0xFF0000FF\n"))
        << dump;
    // The id rule's 2px wins over the type rule's 1px, and the losing line is shown inside a
    // comment.
    EXPECT_TRUE (dump.contains ("/*  width[]: 1px*/")) << dump;

    t.direct.getProperties().set ("class", "a");
    // "min-width" contains the word "width", so it would count as an override of the div's width
    // if names were compared by part. The width line has to appear without comment marks.
    useSheet (t.root, "div { width: 2px; } .a { min-width: 1px; } * { color: red; }");
    t.root.css.getForComponent (&t.direct);
    // Cuts away the merged sheet printed above, where a width line would satisfy the check for the
    // wrong reason.
    const auto inherited = t.root.css.getDebugText (&t.direct).fromFirstOccurrenceOf ("Inherited style sheets", false, false);
    EXPECT_TRUE (inherited.contains ("\n  width[]: 2px\n")) << "min-width does not hide width\n"
                                                            << inherited;
}
TEST (ParsedSheetLookUpTest, AComponentInAViewportWithoutParentIsStyledAndItsHierarchyEndsAtTheViewport)
{
    struct Case
    {
        const char* what;
        bool viewportInRoot;
        const char* hierarchy;
    };

    // The viewport itself stands for its parent in the hierarchy; without one the walk ends there.
    const Case cases[] = { { "a viewport on its own", false, "/* CSS for component hierarchy: */\ndiv \n div  .item\n" },
                           { "a viewport in the root", true, "/* CSS for component hierarchy: */\ndiv \n div \n  div  .item\n" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestRoot root;
        // The item matches both rules, one by type and one by class, so a correct merge has to
        // show in two properties.
        useSheet (root, "div { width: 3px; } .item { height: 2px; }");

        juce::Viewport viewport;
        juce::Component item;
        item.getProperties().set ("class", "item");
        // Passing false leaves ownership here; the item is a local object and must not be deleted
        // by the viewport.
        viewport.setViewedComponent (&item, false);

        if (c.viewportInRoot)
            root.addAndMakeVisible (viewport);

        // The look-up goes through this root's collection even when the item is not attached to
        // the root, so it must cope with a chain of parents that ends early.
        const auto sheet = root.css.getForComponent (&item);
        EXPECT_EQ (valueOf (sheet, "width"), "3px");
        EXPECT_EQ (valueOf (sheet, "height"), "2px");
        EXPECT_TRUE (root.css.getDebugText (&item).startsWith (c.hierarchy)) << root.css.getDebugText (&item);
    }
}

TEST (ParsedSheetLookUpTest, AVariableSetOnTheCollectionReachesCachedSheetsAndAClearedEntryIsBuiltAgain)
{
    Tree t;
    t.direct.getProperties().set ("class", "a");
    // Both rules refer to the variable, so one change can be seen through a class rule and a type
    // rule at once.
    useSheet (t.root, ".a { width: var(--w); } div { height: var(--w); } * { color: red; }");

    auto before = t.root.css.getForComponent (&t.direct);
    ASSERT_NE (before, nullptr);
    EXPECT_EQ (valueOf (before, "width"), "") << "no variable yet";

    // Set on the collection after the sheet was built. The reference is resolved when a value is
    // read, so the sheet already held gives 5px without being rebuilt.
    t.root.css.setPropertyVariable ("w", "5px");
    EXPECT_EQ (t.root.css.getForComponent (&t.direct), before) << "the cache stays";
    EXPECT_EQ (valueOf (before, "width"), "5px");
    EXPECT_EQ (valueOf (before, "height"), "5px");

    // Writing the property directly does not tell the cache, so the old sheet keeps coming back
    // until the component's entry is cleared.
    t.direct.getProperties().set ("class", "b");
    EXPECT_EQ (t.root.css.getForComponent (&t.direct), before);
    t.root.css.clearCache (&t.direct);
    auto after = t.root.css.getForComponent (&t.direct);
    ASSERT_NE (after, nullptr);
    EXPECT_NE (after, before);
    EXPECT_EQ (valueOf (after, "width"), "") << "class b has no width rule";
    // The rebuilt sheet still sees the variable, as that belongs to the collection and not to the
    // cleared entry.
    EXPECT_EQ (valueOf (after, "height"), "5px");
}
TEST (ParsedSheetLookUpTest, WrittenClassesAppendOrReplaceAndTheNextLookUpSeesThem)
{
    Tree t;
    useSheet (t.root, ".x { width: 1px; } .y { height: 2px; }");
    // This first look-up matters: it leaves a sheet built for class "x" alone, which the write
    // below has to make obsolete.
    EXPECT_EQ (valueOf (t.root.css.getForComponent (&t.direct), "height"), "");

    // True adds to the classes already there and false replaces them. No clearCache is needed
    // here, unlike after setting the property directly. The name may be given with its dot or
    // without.
    writeClassSelectors (t.direct, { ".y" }, true);
    const auto appended = t.root.css.getForComponent (&t.direct);
    EXPECT_EQ (valueOf (appended, "width"), "1px") << "the class given as text stays";
    EXPECT_EQ (valueOf (appended, "height"), "2px");

    writeClassSelectors (t.direct, { "y" }, false);
    const auto replaced = t.root.css.getForComponent (&t.direct);
    EXPECT_EQ (valueOf (replaced, "width"), "");
    EXPECT_EQ (valueOf (replaced, "height"), "2px");
}

TEST (ParsedSheetLookUpTest, AClassOrIdSelectorMadeFromItsTextMatchesTheOneMadeFromTheBareName)
{
    EXPECT_EQ (Selector (SelectorType::Class, ".nav-button").name, "nav-button");
    EXPECT_EQ (Selector (SelectorType::ID, "#header").name, "header");
    EXPECT_EQ (Selector (SelectorType::ID, "header").name, "header");
    // Only the kind's own mark goes, and only once.
    EXPECT_EQ (Selector (SelectorType::Class, "#a").name, "#a");
    // One mark is removed and the rest is taken as the name, so "##a" becomes "#a" and not "a".
    EXPECT_EQ (Selector (SelectorType::ID, "##a").name, "#a");
    EXPECT_EQ (Selector (SelectorType::Type, ".div").name, ".div");

    Tree t;
    useSheet (t.root, ".primary { width: 7px; }");
    EXPECT_EQ (valueOf (t.root.css.getForSelector (&t.button, Selector (SelectorType::Class, ".primary")), "width"), "7px");
}

TEST (SelectorTest, ElementTypesNameTheirSelectorsAndAtRuleSheetsAnswerTheirName)
{
    // Naming std::pair in the first entry settles the element type for the others in the braces.
    // Type 19 has no name, so its selector is empty.
    for (const auto& [type, name] : { std::pair { 3, "p" }, { 6, "hr" }, { 18, "scrollbar" }, { 19, "" } })
        EXPECT_EQ (Selector ((ElementType) type).name, name) << type;

    juce::ReferenceCountedArray<ComplexSelector> fontFace;
    // The array counts references, so it takes over the selector created here and releases it at
    // the end.
    fontFace.add (new ComplexSelector (Selector (SelectorType::AtRule, "font-face")));
    EXPECT_EQ (StyleSheet (fontFace).getAtRuleName(), "font-face");
    EXPECT_EQ (StyleSheet().getAtRuleName(), "");
    // Ordinary rules answer with an empty name, whether they hold one selector or a list.
    EXPECT_EQ (rule (".a, .b", {})->getAtRuleName(), "");
    EXPECT_EQ (rule (".a", {})->getAtRuleName(), "");
}

TEST (SelectorTest, ReadsSelectorsFromTextAndFromAComponentsProperties)
{
    EXPECT_EQ (Selector::fromText (""), Selector (SelectorType::Type, ""));
    EXPECT_EQ (Selector::fromText ("#"), Selector (SelectorType::ID, ""));
    EXPECT_EQ (Selector (SelectorType::Element, "1a2b").toString(), "element(1a2b)");
    EXPECT_EQ (Selector (SelectorType::Class, "x").toString(), ".x");
    EXPECT_EQ (Selector (SelectorType::All, "*").toString(), "*");

    // Joins a component's selectors in the order they are reported, type first, then classes, then
    // the id, so one text checks both content and order.
    auto texts = [] (const juce::Component& c) {
        juce::StringArray list;
        for (const auto& s : getComponentSelectors (&c))
            list.add (s.toString());
        return list.joinIntoString ("|");
    };

    juce::Component plain, spaced, listed, typed;
    juce::TextEditor editor;
    spaced.getProperties().set ("class", "a b");
    // A list gives one class for each entry, and names with and without the dot come out alike.
    // The spaced text above stays a single class, ".a b".
    listed.getProperties().set ("class", juce::Array<juce::var> { ".a", "b" });
    listed.getProperties().set ("id", "#ok");
    setCustomType (typed, "fancy");
    // The same custom type on both shows the difference: it replaces "div" on a plain component,
    // while a text editor remains "input".
    setCustomType (editor, "fancy");

    EXPECT_EQ (texts (plain), "div");
    EXPECT_EQ (texts (spaced), "div|.a b") << "a class text is one class";
    EXPECT_EQ (texts (listed), "div|.a|.b|#ok");
    EXPECT_EQ (texts (typed), "fancy");
    EXPECT_EQ (texts (editor), "input");
}

TEST (SelectorTest, ADisabledComponentOrParentKeepsItsCheckedAndManualBitsOnly)
{
    juce::Component parent;
    juce::ToggleButton button;
    parent.addAndMakeVisible (button);
    // The toggle state is the source of the Checked bit; no listener needs to hear of it.
    button.setToggleState (true, juce::dontSendNotification);

    EXPECT_EQ (getPseudoClassState (nullptr), 0);
    EXPECT_EQ (getPseudoClassState (&button), PseudoClass::Checked);

    // Bits stored under this property are added to those worked out from the component, so Checked
    // and Root appear together.
    button.getProperties().set ("manualPseudoState", PseudoClass::Root);
    EXPECT_EQ (getPseudoClassState (&button), PseudoClass::Checked | PseudoClass::Root);

    button.setEnabled (false);
    EXPECT_EQ (getPseudoClassState (&button), PseudoClass::Checked | PseudoClass::Root | PseudoClass::Disabled);

    button.setEnabled (true);
    // The button is enabled again, yet it still reports Disabled, because in JUCE a component
    // counts as enabled only if its parents are too.
    parent.setEnabled (false);
    EXPECT_EQ (getPseudoClassState (&button), PseudoClass::Checked | PseudoClass::Root | PseudoClass::Disabled);
}

} // namespace norvo::simple_css::test
