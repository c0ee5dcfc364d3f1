#include "ui/toolkit/views/WebViewData.h"

#include "base/ContainedPath.h"
#include "base/CheckedJson.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace norvo
{

WebViewData::Ptr WebViewData::getOrCreate (GlobalScriptCompileBroadcaster& registry, const juce::Identifier& id)
{
    auto record = registry.getOrCreateWebView (id, [] (const juce::String& folder) { return new WebViewData (folder); });
    return dynamic_cast<WebViewData*> (record.get());
}

void WebViewData::evaluate (const juce::String& identifier, const juce::String& script)
{
    if (enablePersistence)
    {
        const std::lock_guard<std::mutex> sl (callsLock);
        persistentCalls.set (identifier, script);
    }

    for (auto& v : registeredViews)
        if (auto* w = dynamic_cast<WebViewWrapper*> (v.getComponent()); w != nullptr && w->getView() != nullptr)
            w->getView()->evaluate (script);
}

void WebViewData::addResource (const juce::String& path, Resource r)
{
    const std::lock_guard<std::mutex> sl (cacheLock);
    resources.emplace_back (path, std::move (r));
}

void WebViewData::addCallback (const juce::String& name, Callback f)
{
    const std::lock_guard<std::mutex> sl (callbackLock);

    for (auto& [n, existing] : callbacks)
    {
        if (n == name)
        {
            existing = std::move (f);
            return;
        }
    }

    callbacks.emplace_back (name, std::move (f));
}

void WebViewData::addInitScript (const juce::String& script)
{
    const std::lock_guard<std::mutex> sl (callsLock);
    initScripts.add (script);
}

void WebViewData::clearCache()
{
    const std::lock_guard<std::mutex> sl (cacheLock);
    cache.clear();
    cachedBytes = 0;
}

void WebViewData::clearPageState()
{
    clearCache();

    // What the lists held goes outside the locks: a callback may own a script function.
    std::vector<std::pair<juce::String, Callback>> oldCallbacks;

    {
        const std::lock_guard<std::mutex> sl (callbackLock);
        std::swap (oldCallbacks, callbacks);
    }

    const std::lock_guard<std::mutex> sl (callsLock);
    persistentCalls.clear();
    initScripts.clear();
}

void WebViewData::setErrorLogger (std::function<void (const juce::String&)> logger)
{
    const std::lock_guard<std::mutex> sl (callbackLock);
    errorLogger = std::move (logger);
}

juce::StringPairArray WebViewData::getPersistentCalls() const
{
    const std::lock_guard<std::mutex> sl (callsLock);
    return persistentCalls;
}

juce::StringArray WebViewData::getInitScripts() const
{
    const std::lock_guard<std::mutex> sl (callsLock);
    return initScripts;
}

std::vector<std::pair<juce::String, WebViewData::Callback>> WebViewData::getCallbacks() const
{
    const std::lock_guard<std::mutex> sl (callbackLock);
    return callbacks;
}

size_t WebViewData::getCachedBytes() const
{
    const std::lock_guard<std::mutex> sl (cacheLock);
    return cachedBytes;
}

int WebViewData::getNumCached() const
{
    const std::lock_guard<std::mutex> sl (cacheLock);
    return (int) cache.size();
}

juce::String WebViewData::getMimeType (const juce::String& extension)
{
    static const std::pair<const char*, const char*> table[] = {
        { "css", "text/css" },
        { "html", "text/html" },
        { "htm", "text/html" },
        { "js", "text/javascript" },
        { "mjs", "text/javascript" },
        { "json", "application/json" },
        { "svg", "image/svg+xml" },
        { "wasm", "application/wasm" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "png", "image/png" },
        { "gif", "image/gif" },
        { "webp", "image/webp" },
        { "ico", "image/x-icon" },
        { "txt", "text/plain" },
        { "xml", "application/xml" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
        { "ttf", "font/ttf" },
        { "otf", "font/otf" },
        { "wav", "audio/wav" },
        { "mp3", "audio/mpeg" },
        { "ogg", "audio/ogg" },
        { "mp4", "video/mp4" },
    };

    const auto e = extension.trimCharactersAtStart (".").toLowerCase();

    for (const auto& [ext, mime] : table)
        if (e == ext)
            return mime;

    return "application/octet-stream";
}

void WebViewData::logError (const juce::String& message) const
{
    std::function<void (const juce::String&)> logger;

    {
        const std::lock_guard<std::mutex> sl (callbackLock);
        logger = errorLogger;
    }

    if (logger)
        logger (message);
}

std::optional<WebViewData::Resource> WebViewData::fetch (const juce::String& path)
{
    if (serverMode == serveNothing)
        return std::nullopt;

    const auto key = path == "/" ? indexFile : path.upToFirstOccurrenceOf ("?", false, false);

    {
        const std::lock_guard<std::mutex> sl (cacheLock);

        for (const auto& [p, r] : resources)
            if (p == key)
                return r;

        for (const auto& [p, r] : cache)
            if (p == key)
                return r;
    }

    // Reading from the root reports its own failures.
    if (serverMode == serveResourcesAndFiles && key.isNotEmpty())
        return readFromRoot (key);

    logError ("WebView Resource for " + key + " not found");
    return std::nullopt;
}

std::optional<WebViewData::Resource> WebViewData::readFromRoot (const juce::String& key)
{
    const auto relative = juce::URL::removeEscapeChars (key.substring (1));

    const auto outside = "WebView Resource for " + key + " lies outside the root folder";

    // An absolute path would replace the root; a NUL would cut the path short.
    if (relative.startsWithChar ('/') || relative.containsChar (0))
    {
        logError (outside);
        return std::nullopt;
    }

    const auto root = ContainedPath::realPath (rootDirectory);
    const auto path = ContainedPath::realPath (rootDirectory.getChildFile (relative));
    const juce::File file (path);
    Resource r;

    if (path.isNotEmpty() && ! ContainedPath::liesBelow (path, root))
    {
        logError (outside);
        return std::nullopt;
    }

    if (path.isEmpty() || ! file.existsAsFile() || ! file.loadFileAsData (r.data))
    {
        logError ("WebView Resource for " + key + " not found");
        return std::nullopt;
    }

    ++fileReads;
    r.mimeType = getMimeType (file.getFileExtension());

    if (enableCache && r.data.getSize() <= cacheLimitBytes)
    {
        const std::lock_guard<std::mutex> sl (cacheLock);
        cache.emplace_back (key, r);
        cachedBytes += r.data.getSize();

        while (cachedBytes > cacheLimitBytes && ! cache.empty())
        {
            cachedBytes -= cache.front().second.data.getSize();
            cache.erase (cache.begin());
        }
    }

    return r;
}

juce::var WebViewData::parseArguments (const std::string& json)
{
    juce::var result;
    juce::String error;

    if (parseCheckedJson (juce::String::fromUTF8 (json.data(), (int) json.size()), result, error) != JsonFailure::none)
        return {};

    return result;
}

std::optional<WebViewKit::Value> WebViewData::toKitValue (const juce::var& v)
{
    WebViewKit::Value result;

    if (v.isString())
    {
        result.type = WebViewKit::Value::Type::string;
        result.text = v.toString();
    }
    else if (v.isDouble())
    {
        result.type = WebViewKit::Value::Type::float64;
        result.float64 = (double) v;
    }
    else if (v.isInt() || v.isInt64())
    {
        result.type = WebViewKit::Value::Type::int64;
        result.int64 = (juce::int64) v;
    }
    else if (v.isArray() || (v.isObject() && v.getDynamicObject() != nullptr))
    {
        result.type = WebViewKit::Value::Type::json;
        result.text = juce::JSON::toString (v, true, 15);
    }
    else
    {
        return std::nullopt;
    }

    return result;
}

WebViewWrapper::WebViewWrapper (WebViewData::Ptr d) : data (std::move (d))
{
    data->registeredViews.add (this);

    juce::Component::SafePointer<WebViewWrapper> safe (this);
    juce::MessageManager::callAsync ([safe] {
        if (auto* w = safe.getComponent())
            w->refresh();
    });
}

WebViewWrapper::~WebViewWrapper()
{
    data->registeredViews.removeIf ([this] (auto& v) { return v == nullptr || v.getComponent() == this; });

    if (auto* native = view != nullptr ? view->getNativeComponent() : nullptr; native != nullptr && nativeHolder != nullptr)
        nativeHolder->removeChildComponent (native);

    nativeHolder.reset();
    view.reset();
    viewToken.reset();
    masterReference.clear();
}

void WebViewWrapper::refresh()
{
    nativeHolder = std::make_unique<juce::Component>();
    view.reset();
    viewToken = std::make_shared<int> (0);
    scaleScriptId = -1;

    if (data->kit == nullptr)
        return;

    WebViewKit::Options options;
    options.debugMode = data->enableDebugMode;
    options.fetchResource = [d = data] (const juce::String& path) { return d->fetch (path); };
    options.reportError = [d = data] (const juce::String& message) { d->logError (message); };
    view = data->kit->createView (options);

    if (view == nullptr)
        return;

    for (const auto& s : data->getInitScripts())
        view->addInitScript (s);

    if (data->enablePersistence)
    {
        const auto calls = data->getPersistentCalls();

        for (const auto& key : calls.getAllKeys())
            view->addInitScript ("document.addEventListener('DOMContentLoaded', function() {" + calls[key] + " }, false);");
    }

    for (const auto& [name, f] : data->getCallbacks())
        view->bind (name, makeBinding (name, f));

    if (auto* native = view->getNativeComponent())
        nativeHolder->addAndMakeVisible (native);

    addAndMakeVisible (*nativeHolder);
    updateBounds (getApproximateScaleFactor());
}

namespace
{
// One page call's promise: settled once, on the message thread, while the view that made it is
// still shown; dropped unanswered, it rejects.
struct PendingCall
{
    PendingCall (std::weak_ptr<int> viewToken, WebViewKit::Settle s) : token (std::move (viewToken)), settle (std::move (s)) {}

    ~PendingCall()
    {
        if (! settled.exchange (true))
            post (std::nullopt);
    }

    void answer (std::optional<juce::var> result)
    {
        if (settled.exchange (true))
            return;

        std::optional<WebViewKit::Value> value;

        if (result.has_value())
            value = WebViewData::toKitValue (*result);

        post (std::move (value));
    }

    void post (std::optional<WebViewKit::Value> value) const
    {
        auto deliver = [t = token, s = settle, value] {
            if (! t.expired() && s)
                s (value);
        };

        if (juce::MessageManager::existsAndIsCurrentThread())
            deliver();
        else
            juce::MessageManager::callAsync (std::move (deliver));
    }

    std::weak_ptr<int> token;
    WebViewKit::Settle settle;
    std::atomic<bool> settled { false };
};
} // namespace

WebViewKit::BoundFunction WebViewWrapper::makeBinding (const juce::String& name, WebViewData::Callback f)
{
    return [d = data, name, f = std::move (f), t = std::weak_ptr<int> (viewToken)] (const std::string& json, WebViewKit::Settle settle) {
        auto pending = std::make_shared<PendingCall> (t, std::move (settle));
        const auto arguments = WebViewData::parseArguments (json);

        // The promise rejects as the pending call goes.
        if (! arguments.isArray())
        {
            d->logError ("WebView call of " + name + " has arguments that are no JSON array");
            return;
        }

        f (arguments, [pending] (std::optional<juce::var> result) { pending->answer (std::move (result)); });
    };
}

float WebViewWrapper::getApproximateScaleFactor() const
{
    float scale = 1.0f;

    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
    {
        const auto t = c->getTransform();
        scale *= (std::hypot (t.mat00, t.mat10) + std::hypot (t.mat01, t.mat11)) * 0.5f;
    }

    return scale;
}

void WebViewWrapper::updateBounds (float scaleFactor)
{
    if (nativeHolder != nullptr)
    {
        if (nativeHolder->getBounds().isEmpty())
            nativeHolder->setBounds (getLocalBounds());

        if (view != nullptr && ! view->getNativeFrame().isEmpty())
        {
            nativeHolder->setBounds (view->getNativeFrame().withZeroOrigin());
            auto* top = getTopLevelComponent();
            view->setNativeFrame (view->getNativeFrame().withPosition (
                top != nullptr ? top->getLocalPoint (nativeHolder.get(), juce::Point<int>()) : juce::Point<int>()));
        }
    }

    const auto size = nativeHolder != nullptr ? nativeHolder->getBounds() : getLocalBounds();
    const auto script = data->scaleFactorToZoom ? "document.body.style.zoom = " + juce::String (scaleFactor) + ";"
                                                : "window.resizeTo(" + juce::String (size.getWidth()) + ", "
                                                      + juce::String (size.getHeight()) + ");";

    data->evaluate ("scaleFactor", script);

    // Reloaded pages get the scale through one init script, replaced on every call.
    if (view != nullptr)
    {
        if (scaleScriptId != -1)
            view->removeInitScript (scaleScriptId);

        scaleScriptId = view->addInitScript ("document.addEventListener('DOMContentLoaded', function() { " + script + "}, false);");
    }

    resized();
}

void WebViewWrapper::resized()
{
    if (nativeHolder != nullptr)
    {
        nativeHolder->setBounds (getLocalBounds());

        if (auto* native = view != nullptr ? view->getNativeComponent() : nullptr)
            native->setBounds (nativeHolder->getLocalBounds());
    }
}
} // namespace norvo
