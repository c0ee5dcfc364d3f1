#include "ui/dialogs/elements/LabelledComponent.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/css/ComponentPropertyIds.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

LabelledComponent::LabelledComponent (Dialog& dialog, int width, const juce::var& description, juce::Component* componentToWrap)
    : PageBase (dialog, width, description), showLabel (! (bool) description.getProperty (D::NoLabel, false)), component (componentToWrap)
{
    if (! showLabel)
    {
        addFlexItem (*component);
        handOverSelectors (*component);
        updateStyleSheetInfo (true);
        simple_css::setBaseStyle (*component, "flex-grow: 1; height: 32px;width: 100%;");
        setClass (".no-label", true);
    }
    else
    {
        simple_css::setBaseStyle (*this, "display: flex; flex-direction: row; width: 100%; height: auto; gap: 10px;");
        textElementType = simple_css::ElementType::Label;
        labelText = description.getProperty (D::Text, {}).toString();
        addTextElement ({}, labelText);
        addFlexItem (*component);
        simple_css::setBaseStyle (*component, "flex-grow: 1; height: 32px;");
    }

    if (auto* o = description.getDynamicObject(); o != nullptr && ! o->hasProperty (D::Enabled))
        o->setProperty (D::Enabled, true);

    required = (bool) description.getProperty (D::Required, false);
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (false);
}

LabelledComponent::~LabelledComponent()
{
    component.reset();
}

simple_css::FlexboxComponent::SimpleTextDisplay* LabelledComponent::getLabel() const
{
    if (! showLabel)
        return nullptr;

    for (auto* c : getChildren())
        if (auto* t = dynamic_cast<SimpleTextDisplay*> (c))
            return t;

    return nullptr;
}

void LabelledComponent::postInit()
{
    auto* o = infoObject.getDynamicObject();

    if (o != nullptr && o->hasProperty (D::Enabled))
        enabled = (bool) o->getProperty (D::Enabled);

    applyInfoObject (infoObject);

    if ((initValue.isVoid() || initValue.isUndefined()) && (bool) infoObject.getProperty (D::UseInitValue, false)
        && getValueFromStateObject().isVoid())
        initValue = infoObject.getProperty (D::InitValue, {});

    if (o != nullptr && ! o->hasProperty (D::Code))
        o->setProperty (D::Code, juce::String());

    if (! initAndStay())
        return;
    component->setEnabled (enabled);
    repaint();
}

juce::Result LabelledComponent::applyInfoObject (const juce::var& info)
{
    labelText = info.getProperty (D::Text, {}).toString();

    if (auto* tc = dynamic_cast<juce::SettableTooltipClient*> (component.get()))
        tc->setTooltip (info.getProperty (D::Tooltip, {}).toString());

    if (auto* label = getLabel())
    {
        if (label->text != labelText)
        {
            label->setText (labelText);
            label->repaint();
        }

        const bool wasLaidOut = isLaidOut (label);
        ChildVisibility v;
        v.forceVisible = false;
        v.forceHidden = labelText.isEmpty();
        setChildVisibility (*label, v);

        // A label that comes or goes changes the row: lay it out again once it is placed.
        if (labelText.isNotEmpty() == ! wasLaidOut && getParentComponent() != nullptr)
            rebuildLayout();
    }

    return juce::Result::ok();
}

void appendToStyleProperty (juce::Component& c, const juce::String& css)
{
    namespace P = simple_css::ComponentPropertyIds;
    c.getProperties().set (P::style, c.getProperties()[P::style].toString() + css);

    if (auto* root = simple_css::CSSRootComponent::find (&c))
        root->css.clearCache (&c);
}
} // namespace norvo::multipage::factory
