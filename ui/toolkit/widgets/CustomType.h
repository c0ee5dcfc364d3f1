#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo::simple_css
{
/** The part of a style-sheet root a component's type tag talks to: the root keeps merged sheets
    per component and drops the one of a component whose type changed. A component that is a
    root derives from this as well. Message thread. */
class StyleCacheOwner
{
public:
    virtual ~StyleCacheOwner() = default;

    /** Drops the cached sheets of the component, so the next look-up sees its new type. */
    virtual void clearCachedSheets (juce::Component* c) = 0;

    /** The nearest owner at or above the component, or null. */
    static StyleCacheOwner* find (juce::Component* c);
};

/** Tags the component with the element type it is styled as (a type selector's text, such as
    "button"); stored under the component's "custom-type" property. Message thread. */
void setCustomType (juce::Component& c, const juce::String& selectorText);

/** The tag, or an empty text. */
juce::String getCustomType (const juce::Component& c);
} // namespace norvo::simple_css
