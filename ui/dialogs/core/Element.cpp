#include "ui/dialogs/core/Element.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/core/DialogDescription.h"
#include "ui/dialogs/elements/Container.h"
#include "ui/dialogs/elements/HtmlElement.h"

namespace norvo::multipage
{
namespace D = DialogKeys;

namespace
{
const juce::Identifier innerTextProperty ("innerText");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
const juce::Identifier styleProperty ("style");
const juce::Identifier innerHtmlProperty ("innerHTML");

// The HTML attributes a script may name, in the converter's order.
const std::pair<const char*, const juce::Identifier*> attributeTable[] = {
    { "id", &D::ID },
    { "class", &D::Class },
    { "style", &D::Style },
    { "onclick", &D::Code },
    { "onchange", &D::Code },
    { "src", &D::Source },
    { "required", &D::Required },
    { "items", &D::Items },
    { "disabled", &D::Enabled },
    { "placeholder", &D::EmptyText },
    { "autofocus", &D::Autofocus },
};

struct NoDataProvider : public simple_css::StyleSheet::Collection::DataProvider
{
    juce::Image loadImage (const juce::String&) override { return {}; }
};

Element* asElement (const juce::var& v)
{
    return dynamic_cast<Element*> (v.getDynamicObject());
}

// A description that came to hold itself would make pages without end.
void refuseIfHolding (const Element& child, const juce::var& container)
{
    const auto* wanted = container.getDynamicObject();

    if (visitDescriptions (child.infoObject, [wanted] (const juce::var& d) { return d.getDynamicObject() == wanted; }))
        throw juce::String ("Can't add an element to itself or to an element inside it");
}

// The dialog's pages react as after a page change. Posted calls may run after the element is
// gone: nothing here reaches it.
// Takes the dialog, not the page: the page's own work before it may have removed the page.
void refreshDialog (Dialog& dialog)
{
    if (auto* s = dialog.getState())
        dialog.pageBroadcaster.sendMessage (juce::sendNotificationAsync, s->getCurrentPageIndex());
}
} // namespace

//==============================================================================
Element::Element (State& s, const juce::var& description) : ApiObject (s), infoObject (description)
{
    DynamicObject::setProperty (innerTextProperty, infoObject.getProperty (D::Text, {}));
    DynamicObject::setProperty (idProperty, infoObject.getProperty (D::ID, {}));

    const auto idText = infoObject.getProperty (D::ID, {}).toString();
    DynamicObject::setProperty (valueProperty, idText.isNotEmpty() ? s.getGlobalState().getProperty (juce::Identifier (idText), {}) : juce::var());
    DynamicObject::setProperty (styleProperty, juce::var (new StyleObject (s, *this)));

    setMethodWithHelp (
        "addEventListener",
        [this] (const juce::var::NativeFunctionArgs& args) {
            expectArguments (args, 2, "addEventListener needs 2 arguments (event type and function)");
            const auto type = args.arguments[0].toString();
            const auto function = args.arguments[1];
            updateWithLambda (infoObject, {}, [type, function] (Dialog::PageBase& p) { p.eventListeners.add ({ type, function }); });
            return juce::var::undefined();
        },
        "Adds an event listener to the element");

    setMethodWithHelp (
        "removeEventListener",
        [this] (const juce::var::NativeFunctionArgs& args) {
            expectArguments (args, 2, "removeEventListener needs 2 arguments (event type and function)");
            const auto type = args.arguments[0].toString();
            const auto function = args.arguments[1];
            updateWithLambda (infoObject, {}, [type, function] (Dialog::PageBase& p) {
                p.eventListeners.removeIf ([&] (const auto& l) { return l.first == type && l.second == function; });
            });
            return juce::var::undefined();
        },
        "Removes an event listener to the element");

    setMethodWithHelp (
        "appendChild",
        [this] (const juce::var::NativeFunctionArgs& args) {
            expectArguments (args, 1);
            auto* children = infoObject.getProperty (D::Children, {}).getArray();

            if (children == nullptr)
                throw juce::String ("Can't append to non-container type");

            auto* child = asElement (args.arguments[0]);

            if (child == nullptr)
                return juce::var (true);

            refuseIfHolding (*child, infoObject);
            children->add (child->infoObject);

            updateWithLambda (infoObject, {}, [childObject = child->infoObject] (Dialog::PageBase& p) {
                if (auto* c = dynamic_cast<factory::Container*> (&p))
                {
                    // The child's actions run as it is built and may take the dialog away.
                    const juce::WeakReference<Dialog> dialog (&p.rootDialog);
                    c->addChild (childObject, true);

                    if (auto* d = dialog.get())
                        refreshDialog (*d);
                }
            });

            return juce::var (true);
        },
        "Appends a child to the element");

    setMethodWithHelp (
        "replaceChildren",
        [this] (const juce::var::NativeFunctionArgs& args) {
            expectArguments (args, 1);
            auto* children = infoObject.getProperty (D::Children, {}).getArray();

            if (children == nullptr)
                throw juce::String ("Can't replace children of non-container type");

            juce::Array<const Element*> added;

            if (auto* list = args.arguments[0].getArray())
            {
                for (const auto& entry : *list)
                    if (auto* e = asElement (entry))
                        added.add (e);
            }
            else if (auto* e = asElement (args.arguments[0]))
            {
                added.add (e);
            }

            for (const auto* e : added)
                refuseIfHolding (*e, infoObject);

            children->clear();

            for (const auto* e : added)
                children->add (e->infoObject);

            rebuildChildren();
            return juce::var (true);
        },
        "Replaces all children with an array of new elements");

    setMethodWithHelp (
        "updateElement",
        [this] (const juce::var::NativeFunctionArgs& args) {
            expectArguments (args, 0);
            updateElement();
            return juce::var::undefined();
        },
        "Refreshes the element (call this after you change any property).");

    setMethodWithHelp (
        "setAttribute",
        [this] (const juce::var::NativeFunctionArgs& args) {
            expectArguments (args, 2);
            const auto key = getKeyForAttribute (args.arguments[0].toString());

            if (auto* o = infoObject.getDynamicObject(); o != nullptr && key.isValid())
                o->setProperty (key, key == D::Enabled ? juce::var (! (bool) args.arguments[1]) : args.arguments[1]);

            modified = true;
            return juce::var (0);
        },
        "Sets an attribute (using HTML ids)");

    setMethodWithHelp (
        "getAttribute",
        [this] (const juce::var::NativeFunctionArgs& args) {
            expectArguments (args, 1);
            const auto key = getKeyForAttribute (args.arguments[0].toString());

            if (! key.isValid() || ! infoObject.hasProperty (key))
                return key == D::Enabled ? juce::var (false) : juce::var::undefined();

            const auto value = infoObject.getProperty (key, {});
            return key == D::Enabled ? juce::var (! (bool) value) : value;
        },
        "Returns an attribute (using HTML ids)");
}

Element::~Element()
{
    // Releasing the style object writes its pending changes first.
    setProperty (styleProperty, juce::var());

    if (modified)
        updateElement();
}

juce::Identifier Element::getKeyForAttribute (const juce::String& attributeName)
{
    if (attributeName.isEmpty())
        return {};

    for (const auto& [html, key] : attributeTable)
        if (attributeName == html)
            return *key;

    throw "Unknown attribute " + attributeName;
}

juce::var Element::convertHtml (const juce::XmlElement& element)
{
    NoDataProvider provider;
    factory::HtmlParser::HeadContent head;
    return factory::HtmlParser().createJSON (provider, head, element);
}

void Element::setProperty (const juce::Identifier& name, const juce::var& newValue)
{
    auto* o = infoObject.getDynamicObject();

    const auto setText = [&] {
        if (o != nullptr)
            o->setProperty (D::Text, newValue);

        modified = true;
    };

    if (name == innerTextProperty)
    {
        setText();
    }
    else if (name == idProperty)
    {
        if (o != nullptr)
            o->setProperty (D::ID, newValue);

        modified = true;
    }
    else if (name == valueProperty)
    {
        const auto idText = infoObject.getProperty (D::ID, {}).toString();
        auto* s = getState();

        if (idText.isNotEmpty() && s != nullptr)
        {
            const auto values = s->getGlobalState();
            s->writeValue (values, juce::Identifier (idText), newValue);

            updateWithLambda (infoObject, {}, [values] (Dialog::PageBase& p) { p.check (values); });
        }
    }
    else if (name == innerHtmlProperty)
    {
        if (infoObject.getProperty (D::Children, {}).isArray())
        {
            std::unique_ptr<juce::XmlElement> root;

            // The text is checked whole before anything changes.
            if (auto r = factory::HtmlParser::parse ("<div>" + newValue.toString() + "</div>", root); r.failed())
                throw r.getErrorMessage();

            auto converted = convertHtml (*root);
            auto parsedChildren = converted.getProperty (D::Children, {});

            if (! parsedChildren.isArray())
                parsedChildren = juce::Array<juce::var>();

            o->setProperty (D::Children, parsedChildren);
            rebuildChildren();
        }
        else
        {
            setText();
        }
    }

    DynamicObject::setProperty (name, newValue);
}

void Element::writeAsJSON (juce::OutputStream& out, int, bool allOnOneLine, int maximumDecimalPlaces)
{
    juce::JSON::writeToStream (out, copyVarTree (infoObject), allOnOneLine, maximumDecimalPlaces);
}

void Element::rebuildChildren() const
{
    updateWithLambda (infoObject, {}, [] (Dialog::PageBase& p) {
        auto* c = dynamic_cast<factory::Container*> (&p);

        if (c == nullptr)
            return;

        // The children's actions run as they are built and may take the dialog away.
        const juce::WeakReference<Dialog> weak (&p.rootDialog);
        auto& dialog = p.rootDialog;
        const bool wasSuspended = dialog.suspendStyleUpdates;
        dialog.suspendStyleUpdates = true;
        c->postInit();

        if (weak == nullptr)
            return;

        dialog.suspendStyleUpdates = wasSuspended;

        if (auto* root = simple_css::CSSRootComponent::find (&dialog))
            dialog.body.setCSS (root->css);

        refreshDialog (dialog);
    });
}

void Element::updateElement() const
{
    updateWithLambda (infoObject, {}, [] (Dialog::PageBase& p) {
        // The element's actions run as it is built again and may take the dialog away.
        const juce::WeakReference<Dialog> dialog (&p.rootDialog);
        p.postInit();

        if (auto* d = dialog.get())
        {
            d->body.rebuildLayout();
            refreshDialog (*d);
        }
    });
}

//==============================================================================
Element::StyleObject::StyleObject (State& s, Element& e) : ApiObject (s), element (&e)
{
    juce::StringArray tokens;
    tokens.addTokens (e.infoObject.getProperty (D::Style, {}).toString(), ";", "\"");

    for (const auto& t : tokens)
    {
        const auto name = t.upToFirstOccurrenceOf (":", false, false).trim();
        const auto value = t.containsChar (':') ? t.fromFirstOccurrenceOf (":", false, false).trim() : juce::String();

        if (name.isNotEmpty() && value.isNotEmpty())
            DynamicObject::setProperty (juce::Identifier (name), value);
    }
}

Element::StyleObject::~StyleObject()
{
    if (modified)
        update();
}

void Element::StyleObject::setProperty (const juce::Identifier& name, const juce::var& newValue)
{
    DynamicObject::setProperty (name, newValue);
    modified = true;
}

juce::String Element::StyleObject::toStyleText()
{
    juce::String text;

    for (const auto& p : getProperties())
        text << p.name.toString() << ":" << p.value.toString() << ";";

    return text;
}

void Element::StyleObject::update()
{
    auto* e = element.get();

    if (e == nullptr)
        return;

    if (auto* o = e->infoObject.getDynamicObject())
        o->setProperty (D::Style, toStyleText());

    updateWithLambda (e->infoObject, {}, [] (Dialog::PageBase& p) { p.updateStyleSheetInfo (true); });
}
} // namespace norvo::multipage
