/*
 * Connects one widget to the style sheets of a script look and feel. Construction adds the sheets,
 * writes the widget's id and classes where selectors can match them, and then looks up the
 * resulting sheet. From then on, listeners turn changed colours and style properties into sheet
 * variables, while a changed class selects a different sheet that inherits the old variables.
 * Handlers run asynchronously and look up the widget and its sheet afresh each time, and the
 * destructor unregisters them before the members go.
 */
#include "scripting/content/laf/CSSLaf.h"

#include "scripting/api/ScriptProcessorKeys.h"
#include "scripting/content/ContentKeys.h"
#include "norvoscript/ApiClass.h"
#include "ui/css/ComponentPropertyIds.h"
#include "scripting/content/laf/ScriptStyleSheet.h"

namespace norvo::ScriptingObjects
{
namespace
{
// This property is kept apart from the other style properties: it chooses which rules match
// instead of becoming a variable.
const juce::Identifier styleSheetClass ("class");

juce::Array<juce::Identifier> colourIds()
{
    return { ContentKeys::bgColour, ContentKeys::itemColour, ContentKeys::itemColour2, ContentKeys::textColour };
}

juce::Array<juce::var> classArray (const juce::String& text)
{
    juce::Array<juce::var> list;

    // Repeated spaces produce empty tokens, which are dropped: "a  b" gives two classes, and blank
    // text gives none.
    for (const auto& token : juce::StringArray::fromTokens (text, " ", ""))
        if (token.isNotEmpty())
            list.add (token);

    return list;
}
} // namespace

CSSLaf::CSSLaf (ScriptedLookAndFeel& laf, simple_css::CSSRootComponent& r, juce::Component* widget, const juce::ValueTree& data,
                const juce::ValueTree& properties)
    : StyleSheetLookAndFeel (r), scriptLaf (laf.getHandle()), component (widget), componentData (data), styleSheetProperties (properties)
{
    // Without a widget there is nothing to style or follow, so neither sheets nor listeners are
    // set up.
    if (widget == nullptr)
        return;

    // Every styled component sees exactly its own object's sheets, its children inherit them.
    root.css.componentSheetsOnly = true;

    if (auto* own = simple_css::ScriptStyleSheet::getCollection (laf))
        root.css.addComponentSheets (widget, own->getSheets(), laf.getStyleSheetName());

    widget->getProperties().set (simple_css::ComponentPropertyIds::id, "#" + componentData[ScriptProcessorKeys::ComponentId].toString());
    widget->getProperties().set (simple_css::ComponentPropertyIds::classes, classArray (styleSheetProperties[styleSheetClass].toString()));
    // Id and classes have to be in place before this, so that the lookup below matches against
    // them and not against an earlier cached result.
    root.css.clearCache (widget);

    auto sheet = root.css.getForComponent (widget);

    // When no sheet matches, the listeners below are never registered, so this object doesn't
    // follow later property changes.
    if (sheet == nullptr)
        return;

    root.css.setAnimator (&root.animator);

    // A missing or default cursor leaves the one the widget already has.
    if (sheet->getPropertyValueString ({ "cursor", {} }).isNotEmpty() && sheet->getPropertyValueString ({ "cursor", {} }) != "default")
        widget->setMouseCursor (sheet->getMouseCursor());

    // The callbacks capture this, which is why the destructor has to unregister all three
    // listeners.
    const auto onStyle = [this] (juce::Identifier id, juce::var value) { onStylePropertyChange (id, value); };
    globalPropertyListener.setCallback (laf.getAdditionalProperties(), {}, valuetree::AsyncMode::Asynchronously, onStyle);
    localPropertyListener.setCallback (styleSheetProperties, {}, valuetree::AsyncMode::Asynchronously, onStyle);
    colourListener.setCallback (componentData, colourIds(), valuetree::AsyncMode::Asynchronously,
                                [this] (juce::Identifier id, juce::var value) { onColourChange (id, value); });
}

CSSLaf::~CSSLaf()
{
    // A sheet replaced meanwhile never meets a half-torn look.
    std::optional<SpinReadWriteLock::WriteScope> wl;

    if (scriptLaf->lock != nullptr && ! ScriptedLookAndFeel::ScopedFunctionCall::isActiveOnThisThread())
        wl.emplace (*scriptLaf->lock);

    colourListener.setCallback ({}, {}, valuetree::AsyncMode::Unregistered, {});
    globalPropertyListener.setCallback ({}, {}, valuetree::AsyncMode::Unregistered, {});
    localPropertyListener.setCallback ({}, {}, valuetree::AsyncMode::Unregistered, {});
    styleSheetProperties = {};
    componentData = {};
}

ScriptedLookAndFeel* CSSLaf::getScriptLookAndFeel() const
{
    // Read from the handle at every call; this class stores no pointer to the script object
    // itself.
    return scriptLaf->object.load();
}

juce::String CSSLaf::colourToText (const juce::var& value)
{
    // Padding keeps the leading zeros, and with them the alpha digits: 0xFF00 becomes #0000FF00
    // rather than #FF00.
    return "#" + juce::String::toHexString ((int) getColourValueFromVar (value)).paddedLeft ('0', 8).toUpperCase();
}

// Callers need to test only the sheet: when it is set, the widget and the root are set too. The
// reverse does not hold, as a widget may have no matching sheet.
CSSLaf::WidgetSheet CSSLaf::findWidgetSheet() const
{
    auto* widget = component.get();
    auto* r = simple_css::CSSRootComponent::find (widget);

    if (widget == nullptr || r == nullptr)
        return {};

    return { widget, r, r->css.getForComponent (widget) };
}

// Variables of the same name are overwritten and the target's others stay. Null on either side
// does nothing, so callers can pass lookup results unchecked.
void CSSLaf::copyVariables (const simple_css::StyleSheet* from, simple_css::StyleSheet* to)
{
    if (from == nullptr || to == nullptr || from->getVariables() == nullptr)
        return;

    // Only read: juce offers no const way to walk a dynamic object.
    const auto& variables = const_cast<juce::DynamicObject*> (from->getVariables())->getProperties();

    for (const auto& nv : variables)
        to->setPropertyVariable (nv.name, nv.value);
}

void CSSLaf::copyVariablesToChildren (simple_css::CSSRootComponent& r, juce::Component& parent)
{
    auto parentSheet = r.css.getForComponent (&parent);

    if (parentSheet == nullptr)
        return;

    // Reaches direct children only; deeper descendants are not visited.
    for (auto* child : parent.getChildren())
        copyVariables (parentSheet.get(), r.css.getForComponent (child).get());
}

void CSSLaf::copyVariablesToSelector (simple_css::CSSRootComponent& r, juce::Component& widget, const simple_css::Selector& selector)
{
    copyVariables (r.css.getForComponent (&widget).get(), r.css.getForSelector (&widget, selector).get());
}

void CSSLaf::onColourChange (const juce::Identifier& id, const juce::var& value)
{
    auto [widget, r, sheet] = findWidgetSheet();

    if (sheet == nullptr)
        return;

    sheet->setPropertyVariable (id, colourToText (value));

    // The pack's children are styled through sheets of their own, so a variable set on the
    // parent's sheet has to be copied to them. The same goes for a list box's rows and scrollbar
    // below.
    if (dynamic_cast<SliderPack*> (widget) != nullptr)
        copyVariablesToChildren (*r, *widget);

    if (dynamic_cast<juce::ListBox*> (widget) != nullptr)
    {
        copyVariablesToSelector (*r, *widget, simple_css::Selector (simple_css::ElementType::TableRow));
        copyVariablesToSelector (*r, *widget, simple_css::Selector (simple_css::ElementType::Scrollbar));
    }

    widget->repaint();
}

void CSSLaf::onStylePropertyChange (const juce::Identifier& id, const juce::var& value)
{
    auto [widget, r, sheet] = findWidgetSheet();

    if (sheet == nullptr)
        return;

    if (id == styleSheetClass)
    {
        widget->getProperties().set (simple_css::ComponentPropertyIds::classes, classArray (value.toString()));
        // The lookup after this has to see the new classes. The sheet variable still holds the one
        // found before the change, which makes it the source for the copy.
        r->css.clearCache (widget);

        // Colours and properties survive the change of classes.
        copyVariables (sheet.get(), r->css.getForComponent (widget).get());
    }
    else
    {
        sheet->setPropertyVariable (id, value.toString());
    }

    widget->repaint();
}
} // namespace norvo::ScriptingObjects
