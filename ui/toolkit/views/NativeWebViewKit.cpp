#include "ui/toolkit/views/NativeWebViewKit.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

namespace norvo
{
namespace
{
constexpr const char* schemeName = "norvo";
constexpr const char* firstPage = "norvo://page/";
constexpr const char* channelName = "norvo";
constexpr const char* viewKey = "norvo-view";
constexpr const char* noAnswer = "The function gave no answer";

template <typename T>
void deleteOnMessageThread (T* p)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
        if (juce::MessageManager::callAsync ([p] { delete p; }))
            return;

    delete p;
}

// GDK takes over the process's X error handler; errors on the other display connection (the
// editor's windows) go on to the handler that was there before.
XErrorHandler gdkErrorHandler = nullptr;
XErrorHandler previousErrorHandler = nullptr;

int routeXError (Display* d, XErrorEvent* e)
{
    auto* gdkDisplay = gdk_display_get_default();
    const bool gdkOwns = gdkDisplay != nullptr && GDK_IS_X11_DISPLAY (gdkDisplay) && gdk_x11_display_get_xdisplay (gdkDisplay) == d;
    auto* handler = gdkOwns ? gdkErrorHandler : previousErrorHandler;
    return handler != nullptr ? handler (d, e) : 0;
}

bool initialiseGtk()
{
    static const bool initialised = [] {
        // GTK would set the process's locale, and with it how every number is read and written.
        gtk_disable_setlocale();
        // A plug is an X window: the views are embedded through XEmbed.
        gdk_set_allowed_backends ("x11");

        previousErrorHandler = XSetErrorHandler (nullptr);
        XSetErrorHandler (previousErrorHandler);

        if (! gtk_init_check (nullptr, nullptr))
            return false;

        if (auto* installed = XSetErrorHandler (routeXError); installed != previousErrorHandler)
            gdkErrorHandler = installed;
        else
            XSetErrorHandler (installed);

        return GDK_IS_X11_DISPLAY (gdk_display_get_default()) != FALSE;
    }();

    return initialised;
}

juce::String escapeHtml (const juce::String& text)
{
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
}

// The requested path with its query: what follows the scheme and the host.
juce::String pathOf (const juce::String& uri)
{
    const auto afterScheme = uri.fromFirstOccurrenceOf ("://", false, false);
    return afterScheme.containsChar ('/') ? afterScheme.fromFirstOccurrenceOf ("/", true, false) : juce::String ("/");
}

void respond (WebKitURISchemeRequest* request, guint status, const char* reason, const juce::MemoryBlock& body, const juce::String& mimeType)
{
    const auto size = body.getSize();
    auto* stream = g_memory_input_stream_new_from_data (g_memdup2 (body.getData(), size), (gssize) size, g_free);
    auto* response = webkit_uri_scheme_response_new (stream, (gint64) size);
    webkit_uri_scheme_response_set_status (response, status, reason);
    webkit_uri_scheme_response_set_content_type (response, mimeType.toRawUTF8());
    webkit_uri_scheme_request_finish_with_response (request, response);
    g_object_unref (response);
    g_object_unref (stream);
}

juce::MemoryBlock notFoundPage (const juce::String& path)
{
    const auto page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Not found</title></head><body><p>"
                      + escapeHtml (path) + " was not found.</p></body></html>";
    return { page.toRawUTF8(), page.getNumBytesAsUTF8() };
}

// One page call's promise. Unanswered when it goes, it rejects.
struct Reply
{
    Reply (WebKitScriptMessageReply* r, JSCContext* c)
        : reply (webkit_script_message_reply_ref (r)), context (JSC_CONTEXT (g_object_ref (c)))
    {
    }

    ~Reply()
    {
        if (! settled)
            webkit_script_message_reply_return_error_message (reply, noAnswer);

        webkit_script_message_reply_unref (reply);
        g_object_unref (context);
    }

    void settle (const std::optional<WebViewKit::Value>& result)
    {
        if (std::exchange (settled, true))
            return;

        if (auto* value = result.has_value() ? makeValue (*result) : nullptr)
        {
            webkit_script_message_reply_return_value (reply, value);
            g_object_unref (value);
        }
        else
        {
            webkit_script_message_reply_return_error_message (reply, noAnswer);
        }
    }

    JSCValue* makeValue (const WebViewKit::Value& v) const
    {
        using T = WebViewKit::Value::Type;

        switch (v.type)
        {
            case T::string: return jsc_value_new_string (context, v.text.toRawUTF8());
            case T::float64: return jsc_value_new_number (context, v.float64);
            case T::int64: return jsc_value_new_number (context, (double) v.int64);
            case T::json: break;
        }

        auto* value = jsc_value_new_from_json (context, v.text.toRawUTF8());

        // Text that is no JSON leaves an exception in the context rather than a value.
        if (jsc_context_get_exception (context) != nullptr)
        {
            jsc_context_clear_exception (context);

            if (value != nullptr)
                g_object_unref (value);

            return nullptr;
        }

        return value;
    }

    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool settled = false;
};

class NativeView;

class NativeKit : public WebViewKit, public std::enable_shared_from_this<NativeKit>, private juce::Timer
{
public:
    ~NativeKit() override
    {
        stopTimer();

        if (context != nullptr)
            g_object_unref (context);
    }

    std::unique_ptr<View> createView (const Options& options) override;

private:
    // The message thread turns GTK's main loop; a bounded number of steps a turn lets the
    // editor's own messages through while a page keeps the loop busy.
    void timerCallback() override
    {
        if (std::exchange (pumping, true))
            return;

        for (int i = 0; i < 1000 && g_main_context_iteration (nullptr, FALSE); ++i)
        {
        }

        pumping = false;
    }

    bool makeContext()
    {
        if (context != nullptr)
            return true;

        if (! initialiseGtk())
            return false;

        // Nothing of the pages (cookies, storage, caches) is written to disk.
        context = webkit_web_context_new_ephemeral();
        webkit_web_context_register_uri_scheme (context, schemeName, serve, nullptr, nullptr);
        auto* security = webkit_web_context_get_security_manager (context);
        webkit_security_manager_register_uri_scheme_as_secure (security, schemeName);
        webkit_security_manager_register_uri_scheme_as_cors_enabled (security, schemeName);
        startTimer (10);
        return true;
    }

    static void serve (WebKitURISchemeRequest* request, gpointer);

    WebKitWebContext* context = nullptr;
    bool pumping = false;
};

class NativeView : public WebViewKit::View
{
public:
    NativeView (std::shared_ptr<NativeKit> owner, WebKitWebContext* context, const WebViewKit::Options& options)
        : kit (std::move (owner)), fetch (options.fetchResource)
    {
        content = webkit_user_content_manager_new();
        g_signal_connect (content, (std::string ("script-message-with-reply-received::") + channelName).c_str(), G_CALLBACK (receive), this);
        webkit_user_content_manager_register_script_message_handler_with_reply (content, channelName, nullptr);

        webView = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
        g_object_set_data (G_OBJECT (webView), viewKey, this);

        auto* settings = webkit_web_view_get_settings (webView);
        webkit_settings_set_enable_developer_extras (settings, options.debugMode);

        if (options.userAgent.isNotEmpty())
            webkit_settings_set_user_agent (settings, options.userAgent.toRawUTF8());

        plug = gtk_plug_new (0);
        gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (webView));
        gtk_widget_show_all (plug);
        embed = std::make_unique<juce::XEmbedComponent> ((unsigned long) gtk_plug_get_id (GTK_PLUG (plug)), true, false);

        // The first page loads on the loop's next turn, once the view has its init scripts and
        // functions.
        if (fetch)
            pendingLoad = g_idle_add (loadFirstPage, this);
    }

    ~NativeView() override
    {
        if (pendingLoad != 0)
            g_source_remove (pendingLoad);

        embed.reset();
        g_object_set_data (G_OBJECT (webView), viewKey, nullptr);
        g_signal_handlers_disconnect_by_data (content, this);
        webkit_user_content_manager_unregister_script_message_handler (content, channelName);
        webkit_web_view_stop_loading (webView);
        gtk_widget_destroy (plug);

        for (auto& [id, s] : scripts)
            webkit_user_script_unref (s);

        g_object_unref (content);
    }

    int addInitScript (const juce::String& script) override
    {
        auto* s = webkit_user_script_new (script.toRawUTF8(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script (content, s);
        scripts[nextScriptId] = s;
        return nextScriptId++;
    }

    void removeInitScript (int id) override
    {
        if (auto it = scripts.find (id); it != scripts.end())
        {
            webkit_user_content_manager_remove_script (content, it->second);
            webkit_user_script_unref (it->second);
            scripts.erase (it);
        }
    }

    void bind (const juce::String& functionName, WebViewKit::BoundFunction f) override
    {
        const bool known = bindings.count (functionName) > 0;
        bindings[functionName] = std::move (f);

        if (known)
            return;

        // The page's function posts its name and its arguments as JSON text; the promise the
        // channel gives back is the call's answer.
        const auto publish = "(function() { const n = " + juce::JSON::toString (functionName)
                             + "; window[n] = function() { return window.webkit.messageHandlers." + channelName
                             + ".postMessage([n, JSON.stringify(Array.from(arguments))]); }; })();";
        addInitScript (publish);
        evaluate (publish);
    }

    void evaluate (const juce::String& script) override
    {
        webkit_web_view_evaluate_javascript (webView, script.toRawUTF8(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    juce::Rectangle<int> getNativeFrame() const override { return embed->getBounds(); }

    // The plug follows the embedding component, which sits at the holder's origin.
    void setNativeFrame (juce::Rectangle<int> frame) override { embed->setSize (frame.getWidth(), frame.getHeight()); }

    juce::Component* getNativeComponent() override { return embed.get(); }

    static NativeView* of (WebKitWebView* w)
    {
        return w != nullptr ? static_cast<NativeView*> (g_object_get_data (G_OBJECT (w), viewKey)) : nullptr;
    }

    WebViewKit::FetchFunction getFetch() const { return fetch; }

private:
    static gboolean loadFirstPage (gpointer self)
    {
        auto& v = *static_cast<NativeView*> (self);
        v.pendingLoad = 0;
        webkit_web_view_load_uri (v.webView, firstPage);
        return G_SOURCE_REMOVE;
    }

    bool showsOwnPage() const
    {
        const auto* uri = webkit_web_view_get_uri (webView);
        return uri != nullptr && juce::String (juce::CharPointer_UTF8 (uri)).startsWith (juce::String (schemeName) + ":");
    }

    // A call is the function's name and its arguments as JSON text.
    static bool readCall (JSCValue* message, juce::String& name, std::string& arguments)
    {
        if (! jsc_value_is_array (message))
            return false;

        auto* n = jsc_value_object_get_property_at_index (message, 0);
        auto* a = jsc_value_object_get_property_at_index (message, 1);
        const bool ok = jsc_value_is_string (n) && jsc_value_is_string (a);

        if (ok)
        {
            auto* nameText = jsc_value_to_string (n);
            auto* argumentText = jsc_value_to_string (a);
            name = juce::String (juce::CharPointer_UTF8 (nameText));
            arguments = argumentText;
            g_free (nameText);
            g_free (argumentText);
        }

        g_object_unref (n);
        g_object_unref (a);
        return ok;
    }

    static gboolean receive (WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self)
    {
        auto& v = *static_cast<NativeView*> (self);
        juce::String name;
        std::string arguments;

        if (! v.showsOwnPage())
        {
            webkit_script_message_reply_return_error_message (reply, "Only the product's own pages call its functions");
            return TRUE;
        }

        const auto it = readCall (message, name, arguments) ? v.bindings.find (name) : v.bindings.end();

        if (it == v.bindings.end())
        {
            webkit_script_message_reply_return_error_message (reply, "No such function is bound to this page");
            return TRUE;
        }

        std::shared_ptr<Reply> pending (new Reply (reply, jsc_value_get_context (message)), deleteOnMessageThread<Reply>);

        // A copy: the function may replace the view, and this one with it.
        auto f = it->second;
        f (arguments, [pending] (std::optional<WebViewKit::Value> result) { pending->settle (result); });
        return TRUE;
    }

    std::shared_ptr<NativeKit> kit;
    WebViewKit::FetchFunction fetch;
    WebKitUserContentManager* content = nullptr;
    WebKitWebView* webView = nullptr;
    GtkWidget* plug = nullptr;
    std::unique_ptr<juce::XEmbedComponent> embed;
    std::map<int, WebKitUserScript*> scripts;
    int nextScriptId = 0;
    std::map<juce::String, WebViewKit::BoundFunction> bindings;
    guint pendingLoad = 0;
};

std::unique_ptr<WebViewKit::View> NativeKit::createView (const Options& options)
{
    if (! makeContext())
        return nullptr;

    return std::make_unique<NativeView> (shared_from_this(), context, options);
}

void NativeKit::serve (WebKitURISchemeRequest* request, gpointer)
{
    const auto path = pathOf (juce::String (juce::CharPointer_UTF8 (webkit_uri_scheme_request_get_uri (request))));
    std::optional<Resource> resource;

    // What the fetch reports may close the view, and the view's going ends its requests: the
    // fetch is a copy, and the request is held until it is answered.
    g_object_ref (request);

    if (auto* view = NativeView::of (webkit_uri_scheme_request_get_web_view (request)))
        if (auto fetch = view->getFetch())
            resource = fetch (path);

    if (resource.has_value())
        respond (request, 200, "OK", resource->data, resource->mimeType);
    else
        respond (request, 404, "Not Found", notFoundPage (path), "text/html");

    g_object_unref (request);
}
} // namespace

std::shared_ptr<WebViewKit> getNativeWebViewKit()
{
    static std::mutex lock;
    static std::weak_ptr<NativeKit> current;
    const std::lock_guard<std::mutex> sl (lock);

    if (auto k = current.lock())
        return k;

    std::shared_ptr<NativeKit> k (new NativeKit(), deleteOnMessageThread<NativeKit>);
    current = k;
    return k;
}
} // namespace norvo
