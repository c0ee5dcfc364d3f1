#include "ui/dialogs/elements/HtmlElement.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/TextValidation.h"
#include "ui/css/Parser.h"
#include "ui/dialogs/core/Factory.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

namespace
{
// The head and body of an html root are found whatever their case.
const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const juce::String& tag)
{
    for (auto* c : parent.getChildIterator())
        if (c->getTagName().equalsIgnoreCase (tag))
            return c;

    return nullptr;
}
} // namespace

HtmlParser::HtmlParser()
{
    tags = { { "body", "List" }, { "button", "Button" }, { "img", "Image" }, { "div", "List" }, { "select", "Choice" }, { "input", "TextInput" }, { "textarea", "TextInput" }, { "p", "MarkdownText" }, { "span", "SimpleText" }, { "li", "TagList" }, { "table", "Table" } };

    attributes = { { "id", D::ID }, { "class", D::Class }, { "style", D::Style }, { "onclick", D::Code }, { "onchange", D::Code }, { "src", D::Source }, { "required", D::Required }, { "items", D::Items }, { "disabled", D::Enabled }, { "placeholder", D::EmptyText }, { "autofocus", D::Autofocus } };
}

namespace
{
// How deep the elements of the text nest, counted as the XML reader will read them; stops
// counting once past the limit.
int elementNesting (const juce::String& html, int limit)
{
    const auto skipPast = [] (juce::CharPointer_UTF8& p, const char* end) {
        const juce::String terminator (end);

        while (! p.isEmpty() && p.compareUpTo (terminator.getCharPointer(), terminator.length()) != 0)
            ++p;

        if (! p.isEmpty())
            p += terminator.length();
    };

    const auto startsWith = [] (juce::CharPointer_UTF8 p, const char* text) {
        const juce::String t (text);
        return p.compareUpTo (t.getCharPointer(), t.length()) == 0;
    };

    int depth = 0, deepest = 0;

    for (auto p = html.getCharPointer(); ! p.isEmpty() && deepest <= limit;)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))
            skipPast (p, "-->");
        else if (startsWith (p, "<![CDATA["))
            skipPast (p, "]]>");
        else if (startsWith (p, "<?"))
            skipPast (p, "?>");
        else if (startsWith (p, "<!"))
            skipPast (p, ">");
        else if (startsWith (p, "</"))
        {
            depth = juce::jmax (0, depth - 1);
            skipPast (p, ">");
        }
        else
        {
            // An opening tag: its attributes' quoted values may hold any character.
            juce::juce_wchar quote = 0, last = 0;
            ++p;

            while (! p.isEmpty() && (quote != 0 || *p != '>'))
            {
                const auto c = p.getAndAdvance();

                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;

                if (! juce::CharacterFunctions::isWhitespace (c))
                    last = c;
            }

            if (! p.isEmpty())
                ++p;

            if (last != '/')
                deepest = juce::jmax (deepest, ++depth);
        }
    }

    return deepest;
}
} // namespace

juce::Result HtmlParser::parse (const juce::String& html, std::unique_ptr<juce::XmlElement>& root)
{
    // The reader and the conversion read nested elements by calling themselves.
    if (elementNesting (html, maxNesting) > maxNesting)
    {
        root.reset();
        return juce::Result::fail ("The HTML does not parse: it nests deeper than " + juce::String (maxNesting) + " elements");
    }

    // The reader expands a declared entity by calling itself, without end for one that names itself.
    if (const auto checked = checkXmlText (html.toRawUTF8(), html.getNumBytesAsUTF8()); checked.failed())
    {
        root.reset();
        return juce::Result::fail ("The HTML does not parse: " + checked.getErrorMessage());
    }

    juce::XmlDocument document (html);
    root = document.getDocumentElement();

    if (const auto error = document.getLastParseError(); error.isNotEmpty() || root == nullptr)
    {
        root.reset();
        return juce::Result::fail ("The HTML does not parse: " + (error.isEmpty() ? juce::String ("no element") : error));
    }

    return juce::Result::ok();
}

juce::var HtmlParser::createJSON (simple_css::StyleSheet::Collection::DataProvider& provider, HeadContent& head, const juce::XmlElement& element) const
{
    if (element.getTagName() == "html")
    {
        juce::String style, script;

        if (auto* h = findChildIgnoringCase (element, "head"))
        {
            for (auto* c : h->getChildIterator())
            {
                if (c->hasTagName ("style"))
                    style << c->getAllSubText();
                else if (c->hasTagName ("script"))
                    script << c->getAllSubText();
                else if (c->hasTagName ("link"))
                    (c->getStringAttribute ("rel") == "stylesheet" ? style : script) << provider.importStyleSheet (c->getStringAttribute ("href"));
            }
        }

        head.css = {};
        head.properties = juce::var (new juce::DynamicObject());
        head.styleCode = style;
        head.scriptCode = script;

        if (auto* body = findChildIgnoringCase (element, "body"))
            return createJSON (provider, head, *body);

        return {};
    }

    const auto tag = tags.find (element.getTagName());

    if (tag == tags.end())
        return {};

    auto* o = new juce::DynamicObject();
    juce::var result (o);
    o->setProperty (D::Type, tag->second);
    o->setProperty (D::NoLabel, true);

    if (tag->second == "List")
        o->setProperty (D::Children, juce::Array<juce::var>());

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto a = attributes.find (element.getAttributeName (i));

        if (a == attributes.end())
            continue;

        const auto value = element.getAttributeValue (i);

        if (a->second == D::Enabled)
        {
            const auto t = value.trim();
            const bool disabled = t.getIntValue() != 0 || t.equalsIgnoreCase ("true") || t.equalsIgnoreCase ("yes");
            o->setProperty (D::Enabled, ! disabled);
        }
        else
        {
            o->setProperty (a->second, value);
        }
    }

    if (tag->second == "Table")
    {
        juce::StringArray columns, rows;
        int index = 0;

        for (auto* row : element.getChildIterator())
        {
            if (row->hasTagName ("tr"))
            {
                juce::StringArray cells;

                for (auto* cell : row->getChildIterator())
                    cells.add (index == 0 ? "name:" + cell->getAllSubText() : cell->getAllSubText());

                if (index == 0)
                    columns = cells;
                else
                    rows.add (cells.joinIntoString (" | "));
            }

            ++index;
        }

        o->setProperty (D::Columns, columns.joinIntoString ("\n"));
        o->setProperty (D::Items, rows.joinIntoString ("\n"));
        return result;
    }

    juce::String options;
    juce::Array<juce::var> children;

    for (auto* c : element.getChildIterator())
    {
        if (c->isTextElement())
            o->setProperty (D::Text, c->getText());
        else if (c->hasTagName ("option"))
            options << c->getAllSubText() << "\n";
        else if (auto child = createJSON (provider, head, *c); child.isObject())
            children.add (child);
    }

    if (options.isNotEmpty())
        o->setProperty (D::Items, options.dropLastCharacters (1));

    if (! children.isEmpty())
        o->setProperty (D::Children, children);

    if (element.getTagName() == "textarea")
        o->setProperty (D::Multiline, true);

    return result;
}

//==============================================================================
HtmlElement::HtmlElement (Dialog& dialog, int width, const juce::var& description) : PageBase (dialog, width, description)
{
    simple_css::setBaseStyle (*this, "width: 100%; height: auto;display:flex;");
}

HtmlElement::~HtmlElement()
{
    for (int i = createdPages.size(); --i >= 0;)
        createdPages.remove (i);
}

void HtmlElement::postInit()
{
    if (! initAndStay())
        return;

    // Built again (its element was updated): the HTML it reads now replaces what it made before.
    for (int i = createdPages.size(); --i >= 0;)
        createdPages.remove (i);

    auto* s = rootDialog.getState();
    auto code = infoObject.getProperty (D::Code, {}).toString();

    if (code.startsWithChar ('$') && s != nullptr)
        code = s->loadText (code, true);

    std::unique_ptr<juce::XmlElement> root;

    // Unparsable HTML says why where the element stands.
    if (auto r = HtmlParser::parse (code, root); r.failed())
    {
        rootDialog.setCurrentErrorPage (this);
        setModalHelp (r.getErrorMessage());
        return;
    }

    HtmlParser::HeadContent head;
    auto provider = rootDialog.createDataProvider();
    const HtmlParser parser;
    const auto description = parser.createJSON (*provider, head, *root);

    juce::String error;
    auto outcome = simple_css::Parser::parseToCollection (head.styleCode);

    if (outcome.result.failed())
    {
        error = outcome.result.getErrorMessage();
    }
    else
    {
        head.css = outcome.collection;
        head.css.resolveAtRules (*provider);

        // Only the head's script texts and the text assets its links name run; they may
        // remove this element with its list.
        const juce::Component::SafePointer<HtmlElement> self (this);

        if (head.scriptCode.trim().isNotEmpty() && s != nullptr)
        {
            // A script that builds this element again would run again inside itself.
            const NestedRun run (infoObject);

            if (run.isRefused())
                error = "Stopped an HTML element whose script builds it again without end";
            else if (auto r = s->runScript (head.scriptCode); r.failed())
                error = r.getErrorMessage();
        }

        if (self == nullptr)
            return;
    }

    if (error.isNotEmpty())
    {
        rootDialog.setCurrentErrorPage (this);
        setModalHelp (error);
    }

    if (auto* styleRoot = simple_css::CSSRootComponent::find (this))
        styleRoot->css.addComponentSheets (this, head.css.getSheets());

    const Factory factory;

    if (auto info = factory.create (description))
    {
        info->useGlobalState = false;

        if (auto page = info->create (rootDialog, getWidth()))
        {
            auto* p = createdPages.add (page.release());
            addFlexItem (*p);
            p->postInit();
        }
    }
}
} // namespace norvo::multipage::factory
