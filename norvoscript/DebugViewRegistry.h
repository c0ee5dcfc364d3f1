#pragma once

#include "norvoscript/DebugableObjectBase.h"

#include <functional>
#include <memory>

namespace norvo
{
/** What the debugger opens of script objects and values and what its double-click does with a
    value. The engine knows no view class: the interface layers fill the registry once per process,
    before the first pop-up is asked for. Message thread. */
struct DebugViewRegistry
{
    /** A live view of one object, owned by the caller. */
    using ViewFactory = std::function<std::unique_ptr<juce::Component> (DebugableObjectBase& object, juce::Component* parent)>;

    /** A view of a value's display copy, under the title given. */
    using ValueViewFactory = std::function<std::unique_ptr<juce::Component> (const juce::String& title, const juce::var& displayCopy)>;

    /** What a double-click on an entry with a value does with it. */
    using ValueDoubleClick = std::function<void (const juce::var& value, juce::Component* componentToNotify)>;

    /** Replaces the view of the objects with that name. */
    static void registerView (const juce::Identifier& objectName, ViewFactory factory);
    static void setValueViewFactory (ValueViewFactory factory);
    static void setValueDoubleClick (ValueDoubleClick handler);

    /** None when nothing is registered for the object's name. */
    static std::unique_ptr<juce::Component> createView (DebugableObjectBase& object, juce::Component* parent);
    static std::unique_ptr<juce::Component> createValueView (const juce::String& title, const juce::var& displayCopy);
    static void handleValueDoubleClick (const juce::var& value, juce::Component* componentToNotify);
};
} // namespace norvo
