#pragma once

#include "scripting/content/ScriptComponent.h"
#include "ui/css/CSSRootComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo::ScriptingObjects
{
/** The look-and-feel a component's widget gets from the object setLocalLookAndFeel gave it, new
    and owned by the caller: a LocalLaf, or a CSSLaf for the widget shown below the root when the
    object carries a style sheet (which readies the component for it); null when the component
    holds no script look-and-feel object, or a sheet has no widget or root to style. */
std::unique_ptr<juce::LookAndFeel> createWidgetLookAndFeel (ScriptingApi::Content::ScriptComponent& c, juce::Component* widget = nullptr,
                                                            simple_css::CSSRootComponent* root = nullptr);

/** The style-sheet text of the script look-and-feel object setLocalLookAndFeel gave the
    component; empty when it holds none or the object carries no sheet. */
juce::String getLocalStyleSheetCode (const ScriptingApi::Content::ScriptComponent& c);

/** A widget wrapper as the scripted look-and-feels reach it: the script component it shows and
    the widget it built. The wrapper calls updateWidgetLookAndFeel() once the widget has its
    properties, and releaseWidgetLookAndFeel() before the widget goes; the look-and-feel it gets
    belongs to the target. Message thread. */
class LookAndFeelTarget
{
public:
    virtual ~LookAndFeelTarget();

    virtual ScriptingApi::Content::ScriptComponent* getScriptComponentForLookAndFeel() const = 0;
    virtual juce::Component* getWidgetForLookAndFeel() const = 0;

    /** The root whose sheets style the widget: the content view's. By default the one above
        the widget, for widgets already shown. */
    virtual simple_css::CSSRootComponent* getStyleRootForLookAndFeel() const;

    /** A panel holder (a floating tile) hands a scripted look to every component below its
        widget, and without a look of its own uses the instance's global one when that is
        scripted. */
    virtual bool passesLookAndFeelToChildren() const { return false; }

    /** Gives the widget the component's own look-and-feel (or none, when it has none). A holder
        of panels keeps the look it already owns. */
    void updateWidgetLookAndFeel();

    /** Takes the look-and-feel off the widget and deletes it. */
    void releaseWidgetLookAndFeel();

    juce::LookAndFeel* getOwnedLookAndFeel() const noexcept { return ownedLookAndFeel.get(); }

private:
    void applyToWidgetAndChildren (juce::LookAndFeel& laf);

    std::unique_ptr<juce::LookAndFeel> ownedLookAndFeel;
};
} // namespace norvo::ScriptingObjects
