#pragma once

#include "engine/core/controller/GlobalScriptCompileBroadcaster.h"
#include "ui/toolkit/views/NativeWebViewKit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace norvo
{
/** What every view of one web page shares (the instance's registry keeps one per page id, and
    the switches live in its record): the files it serves, the functions page scripts may call,
    the scripts sent to the page. Files are served from the stored resources and, in server
    mode 1, from below the root folder: only files whose real path lies inside it, whatever the
    path's "..", percent escapes or symbolic links say. Files read from disk are cached up to a
    byte limit, the oldest going first. Message thread, but the callbacks, the stored scripts,
    the cache and the error logger may change on any thread: a lock each guards them, and views
    and calls work on copies. */
class WebViewData : public WebViewRecord
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WebViewData>;
    using Resource = WebViewKit::Resource;
    /** Settles the page's promise: resolves it with the value, rejects it with none. Any
        thread, once: the answer reaches the page on the message thread, and a call whose answer
        is dropped unanswered rejects. */
    using Answer = std::function<void (std::optional<juce::var> result)>;
    /** Gets the page's arguments as one array. */
    using Callback = std::function<void (const juce::var& arguments, Answer answer)>;

    explicit WebViewData (const juce::String& baseFolderPath = {}) : WebViewRecord (baseFolderPath) {}

    /** The data of the instance's page with that id, made on first use; null when another
        layer made a plain record for the id first. */
    static Ptr getOrCreate (GlobalScriptCompileBroadcaster& registry, const juce::Identifier& id);

    /** Runs the script in every live view and, with persistence, stores it under the id (ids
        ignore case; a stored script is replaced). */
    void evaluate (const juce::String& identifier, const juce::String& script);

    /** The kit's fetch: the answer for a requested path, or nothing. */
    std::optional<Resource> fetch (const juce::String& path);

    /** Adds a stored resource (the embedded web-view resources). */
    void addResource (const juce::String& path, Resource r);

    /** Binds the function under the name (exact case), replacing one bound before; views built
        from now on publish it. */
    void addCallback (const juce::String& name, Callback f);
    void addInitScript (const juce::String& script);

    /** Drops the files read from disk; the stored resources stay. */
    void clearCache();

    /** Drops the cache, the callbacks, the stored scripts and the init scripts. */
    void clearPageState();

    void setErrorLogger (std::function<void (const juce::String&)> logger);
    void logError (const juce::String& message) const;

    /** The MIME type of an extension (without the dot, any case); unknown ones are
        application/octet-stream. */
    static juce::String getMimeType (const juce::String& extension);

    /** What a bound function gives the page: strings, floats and integers typed, objects and
        arrays as their JSON form; anything else (a boolean, nothing) has no answer and rejects. */
    static std::optional<WebViewKit::Value> toKitValue (const juce::var& v);

    /** The arguments a page sent, read as UTF-8 JSON; text that is no JSON is void. */
    static juce::var parseArguments (const std::string& json);

    /** The most bytes the files read from disk keep in the cache. */
    size_t cacheLimitBytes = 32 * 1024 * 1024;
    size_t getCachedBytes() const;
    int getNumCached() const;
    int getNumFileReads() const noexcept { return fileReads.load(); }

    /** The kit views are built with: the native one unless another is set; none leaves the views
        empty. */
    std::shared_ptr<WebViewKit> kit = getNativeWebViewKit();

    juce::StringPairArray getPersistentCalls() const;
    juce::StringArray getInitScripts() const;
    std::vector<std::pair<juce::String, Callback>> getCallbacks() const;

private:
    friend class WebViewWrapper;

    std::optional<Resource> readFromRoot (const juce::String& key);

    mutable std::mutex callsLock;
    juce::StringPairArray persistentCalls { true };
    juce::StringArray initScripts;

    mutable std::mutex cacheLock;
    std::vector<std::pair<juce::String, Resource>> resources, cache;
    size_t cachedBytes = 0;
    std::atomic<int> fileReads { 0 };

    mutable std::mutex callbackLock;
    std::vector<std::pair<juce::String, Callback>> callbacks;
    std::function<void (const juce::String&)> errorLogger;

    juce::Array<juce::Component::SafePointer<juce::Component>> registeredViews;
};

/** One on-screen view of a WebViewData: it builds its native view through the data's kit and
    replays the data's init scripts, stored scripts and callbacks into it, and sends the scale
    to the page. Message thread. */
class WebViewWrapper : public juce::Component
{
public:
    explicit WebViewWrapper (WebViewData::Ptr data);
    ~WebViewWrapper() override;

    /** Builds a new native view from the data. */
    void refresh();

    /** Syncs the native view's frame and sends the scale to the page: a page zoom, or a window
        size with scaleFactorToZoom off. One init script carries it for reloads, replaced on each
        call. */
    void updateBounds (float scaleFactor);

    void resized() override;

    WebViewKit::View* getView() const noexcept { return view.get(); }
    juce::Component* getNativeHolder() const noexcept { return nativeHolder.get(); }

    /** The product of the mean horizontal and vertical scales of the transforms from here up. */
    float getApproximateScaleFactor() const;

private:
    // The kit's function for a callback: the page's arguments go to it as one array, and its
    // answer settles the promise in this view's page while the view lives.
    WebViewKit::BoundFunction makeBinding (const juce::String& name, WebViewData::Callback f);

    WebViewData::Ptr data;
    std::unique_ptr<WebViewKit::View> view;
    std::unique_ptr<juce::Component> nativeHolder;
    // Replaced with the native view: answers to the calls of a view that went are dropped.
    std::shared_ptr<int> viewToken;
    int scaleScriptId = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WebViewWrapper)
};
} // namespace norvo
