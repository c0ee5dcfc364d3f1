#pragma once

#include "scripting/content/ScriptComponent.h"
#include "ui/toolkit/views/WebViewData.h"

namespace norvo::ScriptingApi
{
/** A web page inside the interface whose scripts and the interface script call each other. The
    page state lives in the instance's WebViewData of the component's name, so a recompiled
    script or a reopened interface meets the same bound functions, stored calls and files.
    Script methods and property changes run on the script's thread and hand what they change to
    the message thread, where the data lives, in the order the script made them. A page's call
    of a bound function runs as a scripting task, under the script lock, and settles the page's
    promise when the function returns. */
class Content::ScriptWebView : public Content::ScriptComponent
{
public:
    ScriptWebView (Content& owner, const juce::Identifier& name, int x, int y);
    ~ScriptWebView() override;

    juce::Identifier getObjectName() const override { return ComponentTypeIds::ScriptWebView; }
    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index) override;
    void deactivateDefaultProperties() override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) override;

    WebViewData::Ptr getData() const noexcept { return data; }

    /** The page's root becomes the file's folder (unless the product's embedded resources serve
        it) and its index the file's name; anything but a file object does nothing. */
    void setIndexFile (const juce::var& file);

    /** Makes the script function callable from the page under the name (exact case), in views
        built from then on. */
    void bindCallback (const juce::String& functionName, const juce::var& function);

    /** Runs name(argument) in the page later, on the message thread; a text argument arrives as
        one string literal. */
    void callFunction (const juce::String& functionName, const juce::var& argument);

    /** Runs the code in the page later, on the message thread, remembered under the id. */
    void evaluate (const juce::String& identifier, const juce::String& code);

    /** Empties the cache, bindings and stored calls, unless caching is on. */
    void reset();

    /** The page's text of a call argument: JSON for objects and arrays, a JSON string literal
        for a text (a text that is one complete literal already stays as it is), JavaScript's
        form for the rest. */
    static juce::String toPageArgument (const juce::var& argument);

private:
    void post (std::function<void (WebViewData&)> job) const;

    WebViewData::Ptr data;
};
} // namespace norvo::ScriptingApi
