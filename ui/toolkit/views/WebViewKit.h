#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace norvo
{
/** The native web-view kit as the web views use it: a view built from options, init scripts
    that run on every page load (removable, so a replaced one does not pile up), functions bound
    by name that page scripts call with JSON arguments, and scripts evaluated in the page. The
    native kit (getNativeWebViewKit) implements it over WebKitGTK, as JUCE's browser component
    neither serves its own files nor takes calls from the page; tests that need no page use a
    headless one. Message thread. */
class WebViewKit
{
public:
    /** A served file: its bytes and MIME type. */
    struct Resource
    {
        juce::MemoryBlock data;
        juce::String mimeType;
    };

    /** What a bound function answers, typed as the page sees it. */
    struct Value
    {
        enum class Type
        {
            string,
            float64,
            int64,
            json
        };

        Type type = Type::json;
        juce::String text { "null" };
        double float64 = 0.0;
        juce::int64 int64 = 0;
    };

    /** Settles the promise a page's call returned: resolves it with the value, rejects it
        with none. Message thread, once. */
    using Settle = std::function<void (std::optional<Value> result)>;

    /** Gets the JSON text of the call's arguments exactly as the page sent it (UTF-8); the
        page's promise waits until the function, or whatever it hands the settle to, calls it. */
    using BoundFunction = std::function<void (const std::string& argumentsJson, Settle settle)>;
    using FetchFunction = std::function<std::optional<Resource> (const juce::String& path)>;

    struct Options
    {
        bool debugMode = false;
        juce::String userAgent;
        FetchFunction fetchResource;
        /** Told why the kit cannot make views, once. */
        std::function<void (const juce::String& message)> reportError;
    };

    /** One native view. */
    class View
    {
    public:
        virtual ~View() = default;

        /** Returns an id by which the script can be removed again. */
        virtual int addInitScript (const juce::String& script) = 0;
        virtual void removeInitScript (int id) = 0;
        virtual void bind (const juce::String& functionName, BoundFunction f) = 0;
        virtual void evaluate (const juce::String& script) = 0;

        /** The native view's frame; empty while there is none. */
        virtual juce::Rectangle<int> getNativeFrame() const = 0;
        virtual void setNativeFrame (juce::Rectangle<int> frame) = 0;

        /** The component that shows the page, owned by the view; none for a headless one. */
        virtual juce::Component* getNativeComponent() { return nullptr; }
    };

    virtual ~WebViewKit() = default;
    virtual std::unique_ptr<View> createView (const Options& options) = 0;
};
} // namespace norvo
