#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/elements/HtmlElement.h"
#include "ui/dialogs/elements/TextPages.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"

namespace norvo::test
{
namespace
{
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

struct NoAssets : public simple_css::StyleSheet::Collection::DataProvider
{
    juce::Image loadImage (const juce::String&) override { return {}; }
};

juce::var convert (const juce::String& html)
{
    std::unique_ptr<juce::XmlElement> root;
    EXPECT_TRUE (F::HtmlParser::parse (html, root).wasOk());

    if (root == nullptr)
        return {};

    NoAssets provider;
    F::HtmlParser::HeadContent head;
    return F::HtmlParser().createJSON (provider, head, *root);
}

juce::var htmlDialog (const juce::String& html, const juce::String& assets = "[]")
{
    auto d = juce::JSON::parse (R"({"Children": [{"Type": "List", "Children": [{"Type": "HtmlElement", "ID": "html"}]}]})");
    d[D::Children][0][D::Children][0].getDynamicObject()->setProperty (D::Code, html);
    d.getDynamicObject()->setProperty (D::Assets, juce::JSON::parse (assets));
    return d;
}
} // namespace

TEST (HtmlElementTest, KnownTagsAndAttributesBecomeTheDescriptionsOfTheirPageTypes)
{
    const auto page = convert (R"html(<div id="form" class="box" unknown="x">
        <select id="choice" onchange="go()"><option>One</option><option>Two</option><option>Three</option></select>
        <textarea id="notes" placeholder="Say it"/>
        <input id="on" disabled="disabled"/>
        <input id="off" disabled=" 1 "/>
        <table id="files"><tr><td>Name</td><td>Size</td></tr><tr><td>a.wav</td><td>1</td></tr><tr><td>b.wav</td><td>2</td></tr></table>
        <table id="headless"><caption>c</caption><tr><td>x</td></tr></table>
        <p>Hello</p>
        <DIV id="upper"/>
        <div id="empty"><blink>gone</blink></div>
      </div>)html");

    ASSERT_TRUE (page.isObject());
    EXPECT_EQ (page[D::Type].toString(), "List");
    EXPECT_EQ (page[D::Class].toString(), "box");
    EXPECT_FALSE (page.hasProperty ("unknown"));

    const auto& children = *page[D::Children].getArray();
    ASSERT_EQ (children.size(), 8);

    EXPECT_EQ (children[0][D::Type].toString(), "Choice");
    EXPECT_EQ (children[0][D::Items].toString(), "One\nTwo\nThree");
    EXPECT_EQ (children[0][D::Code].toString(), "go()");

    EXPECT_EQ (children[1][D::Type].toString(), "TextInput");
    EXPECT_TRUE ((bool) children[1][D::Multiline]);
    EXPECT_EQ (children[1][D::EmptyText].toString(), "Say it");

    EXPECT_FALSE (children[2].hasProperty (D::Multiline));
    EXPECT_TRUE ((bool) children[2][D::Enabled]);
    EXPECT_FALSE ((bool) children[3][D::Enabled]);

    EXPECT_EQ (children[4][D::Type].toString(), "Table");
    EXPECT_EQ (children[4][D::Columns].toString(), "name:Name\nname:Size");
    EXPECT_EQ (children[4][D::Items].toString(), "a.wav | 1\nb.wav | 2");
    EXPECT_EQ (children[5][D::Columns].toString(), "");

    EXPECT_EQ (children[6][D::Type].toString(), "MarkdownText");
    EXPECT_EQ (children[6][D::Text].toString(), "Hello");

    EXPECT_EQ (children[7][D::ID].toString(), "empty");
    EXPECT_EQ (juce::JSON::toString (children[7][D::Children]), "[]");
}

TEST (HtmlElementTest, OnlyScriptTextAndTextAssetsRunAndAnHrefNamingNoAssetIsNeverRunAsCode)
{
    const auto html = R"(<html><HEAD>
          <link rel="script" href="hrefRan = 1;"/>
          <link rel="script" href="${lib}"/>
          <script>scriptRan = 1;</script>
        </HEAD><body><span id="hello">Hi</span></body></html>)";

    ShownDialog d (htmlDialog (html, R"([{"Type": 3, "ID": "lib", "Filename": "lib.js", "Data": "assetRan = 1;"}])"));
    auto& engine = d.state->getScriptEngine();

    EXPECT_EQ ((int) engine.evaluate ("typeof hrefRan == 'undefined' ? 0 : 1"), 0);
    EXPECT_EQ ((int) engine.evaluate ("scriptRan"), 1);
    EXPECT_EQ ((int) engine.evaluate ("assetRan"), 1);

    auto* element = d.find<F::HtmlElement> ("html");
    ASSERT_NE (element, nullptr);
    ASSERT_EQ (element->createdPages.size(), 1);
    EXPECT_EQ (firstTextIn (*element->createdPages[0]), "Hi");
    EXPECT_FALSE (element->hasModalHelp());
}

TEST (HtmlElementTest, HtmlThatDoesNotParseShowsTheParsersErrorOnTheElement)
{
    ShownDialog d (htmlDialog ("<div><p>never closed</div>"));
    auto* element = d.find<F::HtmlElement> ("html");
    ASSERT_NE (element, nullptr);
    EXPECT_TRUE (element->createdPages.isEmpty());
    ASSERT_TRUE (element->hasModalHelp());
    EXPECT_TRUE (element->getModalHelp()->display.text.getText().startsWith ("The HTML does not parse: "));
    EXPECT_EQ (d.dialog->getCurrentErrorPage(), element);
}

TEST (HtmlElementTest, AnElementBuiltAgainShowsItsNewHtmlInsteadOfBesideTheOld)
{
    ShownDialog d (htmlDialog ("<span>First</span>"));
    auto* element = d.find<F::HtmlElement> ("html");
    ASSERT_NE (element, nullptr);
    ASSERT_EQ (element->createdPages.size(), 1);

    // The "onclick" attribute is the element's code: here its HTML.
    const auto r = d.state->getScriptEngine().execute (
        "var e = document.getElementById('html'); e.setAttribute('onclick', '<span>Second</span>'); e.updateElement();");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

    ASSERT_EQ (element->createdPages.size(), 1);
    EXPECT_EQ (firstTextIn (*element), "Second");
    EXPECT_EQ (element->getNumChildComponents(), 1);
}

TEST (HtmlElementTest, AHeadScriptThatBuildsItsElementAgainStopsWithAnErrorOnTheElement)
{
    ShownDialog d (juce::JSON::parse (R"({"Children": [{"Type": "List", "ID": "box", "Children": [{"Type": "HtmlElement", "ID": "html",
        "Code": "<html><head><script>state.runs = (state.runs || 0) + 1; document.getElementById('box').updateElement();</script></head><body><span>Hi</span></body></html>"}]}]})"));

    EXPECT_GT ((int) d.state->getGlobalState()["runs"], 1);
    auto* element = d.find<F::HtmlElement> ("html");
    ASSERT_NE (element, nullptr);
    ASSERT_TRUE (element->hasModalHelp());
    EXPECT_EQ (element->getModalHelp()->display.text.getText(), "Stopped an HTML element whose script builds it again without end");
}
} // namespace norvo::test

namespace norvo::test
{
// The XML reader and the conversion read nested elements by calling themselves: HTML nested past
// what a page may show is refused as HTML that does not parse, by every road that reads HTML.
TEST (HtmlElementTest, HtmlNestedPastWhatAPageMayShowIsRefusedBeforeItIsRead)
{
    const auto deep = juce::String::repeatedString ("<div>", 100000) + "x" + juce::String::repeatedString ("</div>", 100000);
    const auto expected = "The HTML does not parse: it nests deeper than " + juce::String (F::HtmlParser::maxNesting) + " elements";

    ShownDialog d (htmlDialog (deep));
    auto* element = d.find<F::HtmlElement> ("html");
    ASSERT_NE (element, nullptr);
    EXPECT_TRUE (element->createdPages.isEmpty());
    ASSERT_TRUE (element->hasModalHelp());
    EXPECT_EQ (element->getModalHelp()->display.text.getText(), expected);

    ShownDialog withList (juce::JSON::parse (R"({"Children": [{"Type": "List", "ID": "box", "Children": []}]})"));
    const auto r = withList.state->runScript ("document.getElementById('box').innerHTML = '" + deep + "';");
    EXPECT_EQ (r.getErrorMessage(), expected);

    // Nesting a page can show still reads, with what sits beside the elements and inside texts.
    const auto shallow = juce::String::repeatedString ("<div> <br/> <!-- <div> --> <![CDATA[<div>]]>", 40) + "<p>x &lt;div&gt;</p>"
                         + juce::String::repeatedString ("</div>", 40);
    std::unique_ptr<juce::XmlElement> root;
    EXPECT_TRUE (F::HtmlParser::parse (shallow, root).wasOk());
}

// HTML is read as deep as its bound and refused one element deeper, with the reason.
TEST (HtmlElementTest, HtmlIsReadToItsNestingBoundAndRefusedOneElementPastIt)
{
    const auto nested = [] (int levels) { return juce::String::repeatedString ("<div>", levels) + "x" + juce::String::repeatedString ("</div>", levels); };
    const auto tooDeep = "The HTML does not parse: it nests deeper than " + juce::String (F::HtmlParser::maxNesting) + " elements";

    const struct
    {
        const char* what;
        int levels;
        juce::String error;
    } cases[] = {
        { "at the bound", F::HtmlParser::maxNesting, {} },
        { "one element past it", F::HtmlParser::maxNesting + 1, tooDeep },
    };

    for (const auto& c : cases)
    {
        std::unique_ptr<juce::XmlElement> root;
        EXPECT_EQ (F::HtmlParser::parse (nested (c.levels), root).getErrorMessage(), c.error) << c.what;
        EXPECT_EQ (root != nullptr, c.error.isEmpty()) << c.what;

        int depth = 0;

        for (auto* e = root.get(); e != nullptr; e = e->getFirstChildElement())
            depth += e->isTextElement() ? 0 : 1;

        EXPECT_EQ (depth, c.error.isEmpty() ? c.levels : 0) << c.what;
    }
}

// The XML reader expands an entity a document type declares by calling itself, and one that
// names itself without end: HTML whose document type declares any is refused before it is read.
// Which of the two cases names itself depends on where the reader looks, so both stand. A page
// that only names its type is read.
TEST (HtmlElementTest, HtmlWithADocumentTypeDeclaringEntitiesIsRefusedBeforeTheyAreExpanded)
{
    const auto declared = [] (const char* entity, const char* body) {
        return juce::String ("<!DOCTYPE html [ <!ENTITY x \"") + entity + "\"> ]><html><body>" + body + "</body></html>";
    };

    const struct
    {
        const char* what;
        juce::String html;
    } cases[] = {
        { "in the text", declared ("&x;x;x;x;x;x;x;x;x;x;x;x;", "<p>&x;</p>") },
        { "in the text, a place on", declared ("&;x;x;x;x;x;x;x;x;x;x;x;", "<p>&x;</p>") },
        { "in an attribute", declared ("&x;x;x;x;x;x;x;x;x;x;x;x;", "<p class=\"&x;\">x</p>") },
        { "in an attribute, a place on", declared ("&;x;x;x;x;x;x;x;x;x;x;x;", "<p class=\"&x;\">x</p>") },
    };

    for (const auto& c : cases)
    {
        std::unique_ptr<juce::XmlElement> root;
        EXPECT_EQ (F::HtmlParser::parse (c.html, root).getErrorMessage(), "The HTML does not parse: the XML text declares a document type, which is not read")
            << c.what;
        EXPECT_EQ (root, nullptr) << c.what;
    }

    std::unique_ptr<juce::XmlElement> root;
    EXPECT_TRUE (F::HtmlParser::parse ("<!DOCTYPE html><html><body><p>x</p></body></html>", root).wasOk());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "html");
}
} // namespace norvo::test
