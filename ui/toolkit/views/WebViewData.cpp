#include "ui/toolkit/views/WebViewData.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace norvo
{
namespace
{
// The real path with every link and ".." resolved; empty when the file does not exist.
juce::String canonicalPath (const juce::File& f)
{
    char buffer[PATH_MAX];

    if (::realpath (f.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};

    return juce::String::fromUTF8 (buffer);
}

bool liesInside (const juce::String& path, const juce::String& root)
{
    return root.isNotEmpty() && path.startsWith (root.endsWithChar ('/') ? root : root + "/");
}
} // namespace

WebViewData::Ptr WebViewData::getOrCreate (GlobalScriptCompileBroadcaster& registry, const juce::Identifier& id)
{
    auto record = registry.getOrCreateWebView (id, [] (const juce::String& folder) { return new WebViewData (folder); });
    return dynamic_cast<WebViewData*> (record.get());
}

void WebViewData::evaluate (const juce::String& identifier, const juce::String& script)
{
    if (enablePersistence)
        persistentCalls.set (identifier, script);

    for (auto& v : registeredViews)
        if (auto* w = dynamic_cast<WebViewWrapper*> (v.getComponent()); w != nullptr && w->getView() != nullptr)
            w->getView()->evaluate (script);
}

void WebViewData::addResource (const juce::String& path, Resource r)
{
    resources.emplace_back (path, std::move (r));
}

void WebViewData::addCallback (const juce::String& name, Callback f)
{
    callbacks.emplace_back (name, std::move (f));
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
    if (errorLogger)
        errorLogger (message);
}

std::optional<WebViewData::Resource> WebViewData::fetch (const juce::String& path)
{
    if (serverMode == serveNothing)
        return std::nullopt;

    const auto key = path == "/" ? indexFile : path.upToFirstOccurrenceOf ("?", false, false);

    for (const auto& [p, r] : resources)
        if (p == key)
            return r;

    for (const auto& [p, r] : cache)
        if (p == key)
            return r;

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

    const auto root = canonicalPath (rootDirectory);
    const auto path = canonicalPath (rootDirectory.getChildFile (relative));
    const juce::File file (path);
    Resource r;

    if (path.isNotEmpty() && ! liesInside (path, root))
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

    if (juce::JSON::parse (juce::String::fromUTF8 (json.data(), (int) json.size()), result).failed())
        return {};

    return result;
}

WebViewKit::Value WebViewData::toKitValue (const juce::var& v)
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
    else if (! v.isMethod() && ! v.isVoid() && ! v.isUndefined())
    {
        result.type = WebViewKit::Value::Type::json;
        result.text = juce::JSON::toString (v, true, 15);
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
    nativeHolder.reset();
    view.reset();
    masterReference.clear();
}

void WebViewWrapper::refresh()
{
    nativeHolder = std::make_unique<juce::Component>();
    view.reset();
    scaleScriptId = -1;

    if (data->kit == nullptr)
        return;

    WebViewKit::Options options;
    options.debugMode = data->enableDebugMode;
    options.fetchResource = [d = data] (const juce::String& path) { return d->fetch (path); };
    view = data->kit->createView (options);

    if (view == nullptr)
        return;

    for (const auto& s : data->initScripts)
        view->addInitScript (s);

    if (data->enablePersistence)
        for (const auto& key : data->persistentCalls.getAllKeys())
            view->addInitScript ("document.addEventListener('DOMContentLoaded', function() {"
                                 + data->persistentCalls[key] + " }, false);");

    for (const auto& [name, f] : data->callbacks)
        view->bind (name, [f = f] (const std::string& json) { return WebViewData::toKitValue (f (WebViewData::parseArguments (json))); });

    addAndMakeVisible (*nativeHolder);
    updateBounds (getApproximateScaleFactor());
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
        nativeHolder->setBounds (getLocalBounds());
}
} // namespace norvo
