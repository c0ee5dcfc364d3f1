/*
 * Keeps one process-wide table of view factories and answers the debugger's pop-up and
 * double-click requests from it. Registering again under a name replaces the earlier factory, and
 * a request with no handler set yields null or does nothing. Nothing here locks, so calls must
 * stay on one thread.
 */
#include "norvoscript/DebugViewRegistry.h"

#include <map>

namespace norvo
{
namespace
{
struct Entries
{
    std::map<juce::String, DebugViewRegistry::ViewFactory> views;
    DebugViewRegistry::ValueViewFactory valueView;
    DebugViewRegistry::ValueDoubleClick valueDoubleClick;
};

Entries& entries()
{
    // Built on first use, so registrations made during static initialisation find it constructed.
    static Entries e;
    return e;
}
} // namespace

void DebugViewRegistry::registerView (const juce::Identifier& objectName, ViewFactory factory)
{
    entries().views[objectName.toString()] = std::move (factory);
}

void DebugViewRegistry::setValueViewFactory (ValueViewFactory factory)
{
    entries().valueView = std::move (factory);
}

void DebugViewRegistry::setValueDoubleClick (ValueDoubleClick handler)
{
    entries().valueDoubleClick = std::move (handler);
}

std::unique_ptr<juce::Component> DebugViewRegistry::createView (DebugableObjectBase& object, juce::Component* parent)
{
    auto& views = entries().views;
    auto it = views.find (object.getObjectName().toString());

    // An empty factory can be registered, and calling it would throw.
    if (it == views.end() || it->second == nullptr)
        return nullptr;

    return it->second (object, parent);
}

std::unique_ptr<juce::Component> DebugViewRegistry::createValueView (const juce::String& title, const juce::var& displayCopy)
{
    auto& f = entries().valueView;
    return f != nullptr ? f (title, displayCopy) : nullptr;
}

void DebugViewRegistry::handleValueDoubleClick (const juce::var& value, juce::Component* componentToNotify)
{
    if (auto& f = entries().valueDoubleClick)
        f (value, componentToNotify);
}

// Objects sharing a getObjectName(), say "Timer", get the same factory whatever their instance
// names.
std::unique_ptr<juce::Component> DebugableObjectBase::createPopupComponent (const juce::MouseEvent&, juce::Component* parent)
{
    return DebugViewRegistry::createView (*this, parent);
}
} // namespace norvo
