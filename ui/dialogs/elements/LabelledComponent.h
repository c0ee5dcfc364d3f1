#pragma once

#include "ui/dialogs/core/PageBase.h"

namespace norvo::multipage::factory
{
/** The base of the input elements: one interactive component beside an optional label ("Text",
    none with "NoLabel") in a flex row. It reads "Tooltip", "Enabled", "Required" and the initial
    value ("UseInitValue", "InitValue"), and writes "Enabled" and "Code" into its description
    when they are missing, so that an export carries them. Message thread. */
class LabelledComponent : public Dialog::PageBase
{
public:
    /** Takes ownership of the component, which the subclass made first. */
    LabelledComponent (Dialog& dialog, int width, const juce::var& infoObject, juce::Component* componentToWrap);
    ~LabelledComponent() override;

    void postInit() override;

    /** Re-reads the label text and the tooltip; subclasses add their own properties. */
    virtual juce::Result applyInfoObject (const juce::var& info);

    template <typename ComponentType>
    ComponentType& getComponent() const
    {
        return *dynamic_cast<ComponentType*> (component.get());
    }

    juce::Component& getWrappedComponent() const noexcept { return *component; }

    /** The label element; null with "NoLabel". */
    simple_css::FlexboxComponent::SimpleTextDisplay* getLabel() const;

    juce::String labelText;
    bool required = false;
    bool enabled = true;
    const bool showLabel;

private:
    std::unique_ptr<juce::Component> component;
};

/** A list of default properties, in the order given. */
inline juce::Array<std::pair<juce::Identifier, juce::var>> makeDefaultProperties (std::initializer_list<std::pair<juce::Identifier, juce::var>> list)
{
    return juce::Array<std::pair<juce::Identifier, juce::var>> (list);
}

/** Appends CSS to the component's "style" and drops its cached sheet at its root. */
void appendToStyleProperty (juce::Component& c, const juce::String& css);
} // namespace norvo::multipage::factory
