#pragma once

#include "ui/dialogs/core/DialogDescription.h"
#include "ui/dialogs/elements/LabelledComponent.h"

namespace norvo::multipage::factory
{
/** A tick box, text button or icon button ("ButtonType"). Alone it stores its tick state under
    its "ID"; buttons of one page sharing an id act as radio buttons and store the index of the
    chosen one; a "Trigger" stores true and runs the action with its id. Every click sends
    "click". Message thread. */
class Button : public juce::Button::Listener, public LabelledComponent
{
public:
    /** The icon of an icon button: "Icon" as a serialised path in base-64 memory-block text
        (an asset reference read through the dialog's state), else a built-in one. */
    class IconFactory : public PathFactory
    {
    public:
        IconFactory (Dialog* d, const juce::var& infoObject) : dialog (d), info (copyVarTree (infoObject)) {}

        juce::Path createPath (const juce::String&) override;

        static juce::Path createDefaultIcon();

    private:
        Dialog* dialog;
        juce::var info;
    };

    Button (Dialog& dialog, int width, const juce::var& infoObject);
    ~Button() override;

    void buttonClicked (juce::Button* b) override;
    void postInit() override;
    juce::Result applyInfoObject (const juce::var& info) override;
    juce::Result checkGlobalState (juce::var) override;
    juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const override;

    juce::Button& getButton() const { return getComponent<juce::Button>(); }

    bool trigger = false;
    /** The buttons of the elements that share the id; a script may remove one of them. */
    juce::Array<juce::Component::SafePointer<juce::Button>> group;
    juce::Identifier countedId;
    int groupIndex = -1;
    bool tickRequired = false;
};
} // namespace norvo::multipage::factory
