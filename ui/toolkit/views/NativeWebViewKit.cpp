/*
 * Embeds WebKitGTK pages in JUCE components on X11, calling libraries opened at run time through
 * one table of function pointers, api. A kit owns the web context and a timer that turns GTK's
 * loop; createView prepares both on demand and returns a view, which holds the kit so that the
 * context outlives it. Requests for the norvo scheme go through serve to the view's fetch
 * function. Calls from page script go through receive to a bound function, and a Reply carries the
 * answer back to the page's promise. The table has to be filled before GTK is initialised, and
 * both before a view is made; makeContext keeps that order.
 */
#include "ui/toolkit/views/NativeWebViewKit.h"

#include "engine/core/threading/MessageThreadDeleter.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <dlfcn.h>

namespace norvo
{
namespace
{
// firstPage has to start with schemeName, or its request would not reach serve. channelName is
// also written into the published script as a property name, so it must stay a valid JavaScript
// identifier.
constexpr const char* schemeName = "norvo";
constexpr const char* firstPage = "norvo://page/";
constexpr const char* channelName = "norvo";
constexpr const char* viewKey = "norvo-view";
constexpr const char* noAnswer = "The function gave no answer";

// The libraries are loaded on the first view, not linked: a process that shows no page neither
// pays for loading them nor needs them installed. Their headers give only the types.
#define NORVO_WEBKIT_FUNCTIONS(X)                                              \
    X (gdk_display_get_default)                                                \
    X (gdk_x11_display_get_xdisplay)                                           \
    X (gdk_x11_display_get_type)                                               \
    X (g_type_check_instance_is_a)                                             \
    X (gtk_disable_setlocale)                                                  \
    X (gdk_set_allowed_backends)                                               \
    X (XSetErrorHandler)                                                       \
    X (gtk_init_check)                                                         \
    X (g_memory_input_stream_new_from_data)                                    \
    X (g_memdup2)                                                              \
    X (g_free)                                                                 \
    X (webkit_uri_scheme_response_new)                                         \
    X (webkit_uri_scheme_response_set_status)                                  \
    X (webkit_uri_scheme_response_set_content_type)                            \
    X (webkit_uri_scheme_request_finish_with_response)                         \
    X (g_object_unref)                                                         \
    X (webkit_script_message_reply_ref)                                        \
    X (g_object_ref)                                                           \
    X (webkit_script_message_reply_return_error_message)                       \
    X (webkit_script_message_reply_unref)                                      \
    X (webkit_script_message_reply_return_value)                               \
    X (jsc_value_new_string)                                                   \
    X (jsc_value_new_number)                                                   \
    X (jsc_value_new_from_json)                                                \
    X (jsc_context_get_exception)                                              \
    X (jsc_context_clear_exception)                                            \
    X (g_main_context_iteration)                                               \
    X (webkit_web_context_new_ephemeral)                                       \
    X (webkit_web_context_register_uri_scheme)                                 \
    X (webkit_web_context_get_security_manager)                                \
    X (webkit_security_manager_register_uri_scheme_as_secure)                  \
    X (webkit_security_manager_register_uri_scheme_as_cors_enabled)            \
    X (webkit_user_content_manager_new)                                        \
    X (g_signal_connect_data)                                                  \
    X (webkit_user_content_manager_register_script_message_handler_with_reply) \
    X (g_object_new)                                                           \
    X (webkit_web_view_get_type)                                               \
    X (g_object_set_data)                                                      \
    X (webkit_web_view_get_settings)                                           \
    X (webkit_settings_set_enable_developer_extras)                            \
    X (webkit_settings_set_user_agent)                                         \
    X (gtk_plug_new)                                                           \
    X (gtk_container_add)                                                      \
    X (gtk_widget_show_all)                                                    \
    X (gtk_plug_get_id)                                                        \
    X (g_idle_add)                                                             \
    X (g_source_remove)                                                        \
    X (g_signal_handlers_disconnect_matched)                                   \
    X (webkit_user_content_manager_unregister_script_message_handler)          \
    X (webkit_web_view_stop_loading)                                           \
    X (gtk_widget_destroy)                                                     \
    X (webkit_user_script_unref)                                               \
    X (webkit_user_script_new)                                                 \
    X (webkit_user_content_manager_add_script)                                 \
    X (webkit_user_content_manager_remove_script)                              \
    X (webkit_web_view_evaluate_javascript)                                    \
    X (g_object_get_data)                                                      \
    X (webkit_web_view_load_uri)                                               \
    X (webkit_web_view_get_uri)                                                \
    X (jsc_value_is_array)                                                     \
    X (jsc_value_object_get_property_at_index)                                 \
    X (jsc_value_is_string)                                                    \
    X (jsc_value_to_string)                                                    \
    X (jsc_value_get_context)                                                  \
    X (webkit_uri_scheme_request_get_uri)                                      \
    X (webkit_uri_scheme_request_get_web_view)

struct Api
{
// decltype does not evaluate its operand, so each pointer takes its exact type from the header
// without making the program link against the function.
#define NORVO_WEBKIT_POINTER(name) decltype (&::name) name = nullptr;
    NORVO_WEBKIT_FUNCTIONS (NORVO_WEBKIT_POINTER)
#undef NORVO_WEBKIT_POINTER
};

// Filled once, by the first load that succeeds; the views only exist after it.
Api api;

const std::vector<std::string>& installedLibraries()
{
    static const std::vector<std::string> names { "libwebkit2gtk-4.0.so.37", "libjavascriptcoregtk-4.0.so.18", "libgtk-3.so.0",
                                                  "libgdk-3.so.0", "libgio-2.0.so.0", "libgobject-2.0.so.0",
                                                  "libglib-2.0.so.0", "libX11.so.6" };
    return names;
}

// Loads the libraries and every function the kit calls; an error text when one is missing. The
// handles stay open for the process's life: GLib's types cannot be unloaded.
juce::String loadLibraries (const std::vector<std::string>& names)
{
    std::vector<void*> handles;

    for (const auto& name : names)
    {
        // RTLD_NOW resolves the library's function references here, so a broken installation fails
        // at this point and not in a later call. RTLD_GLOBAL offers its symbols to the libraries
        // opened after it.
        auto* h = dlopen (name.c_str(), RTLD_NOW | RTLD_GLOBAL);

        if (h == nullptr)
        {
            const auto* why = dlerror();
            return "Web views need WebKitGTK (" + juce::String (name) + "), which could not be loaded: " + juce::String (why != nullptr ? why : "unknown error");
        }

        handles.push_back (h);
    }

    // Collected in a local table, so that api stays untouched unless every symbol was found.
    Api loaded;
    juce::String missing;

    const auto find = [&] (const char* symbol) -> void* {
        // The handles are asked in the order of the names, and the first that knows the symbol
        // wins. The search goes on after a miss, but the error text names just the first missing
        // one.
        for (auto* h : handles)
            if (auto* p = dlsym (h, symbol))
                return p;

        if (missing.isEmpty())
            missing = symbol;

        return nullptr;
    };

#define NORVO_WEBKIT_RESOLVE(name) loaded.name = reinterpret_cast<decltype (loaded.name)> (find (#name));
    NORVO_WEBKIT_FUNCTIONS (NORVO_WEBKIT_RESOLVE)
#undef NORVO_WEBKIT_RESOLVE

    if (missing.isNotEmpty())
        return "Web views need WebKitGTK, whose libraries lack " + missing;

    // Another kit may load later, with other library names; it still checks its own list, but the
    // table filled first stays in use for the whole process.
    static std::once_flag filled;
    std::call_once (filled, [&] { api = loaded; });
    return {};
}

bool isX11 (GdkDisplay* d)
{
    return api.g_type_check_instance_is_a (reinterpret_cast<GTypeInstance*> (d), api.gdk_x11_display_get_type()) != FALSE;
}

// GDK takes over the process's X error handler; errors on the other display connection (the
// editor's windows) go on to the handler that was there before.
XErrorHandler gdkErrorHandler = nullptr;
XErrorHandler previousErrorHandler = nullptr;

// Xlib has one error handler for the whole process, so the connection an error came from decides
// who gets it. With no handler to ask, the error is dropped.
int routeXError (Display* d, XErrorEvent* e)
{
    auto* gdkDisplay = api.gdk_display_get_default();
    const bool gdkOwns = gdkDisplay != nullptr && isX11 (gdkDisplay) && api.gdk_x11_display_get_xdisplay (gdkDisplay) == d;
    auto* handler = gdkOwns ? gdkErrorHandler : previousErrorHandler;
    return handler != nullptr ? handler (d, e) : 0;
}

bool initialiseGtk()
{
    // A local static, so GTK is set up once per process and a failure is remembered as well.
    static const bool initialised = [] {
        // GTK would set the process's locale, and with it how every number is read and written.
        api.gtk_disable_setlocale();
        // A plug is an X window: the views are embedded through XEmbed.
        api.gdk_set_allowed_backends ("x11");

        // Xlib has no call that just reads the current handler. Setting null returns it, and the
        // next line puts it back at once.
        previousErrorHandler = api.XSetErrorHandler (nullptr);
        api.XSetErrorHandler (previousErrorHandler);

        if (! api.gtk_init_check (nullptr, nullptr))
            return false;

        // Installing the router returns the handler that GTK's start left in place. If it differs
        // from the earlier one it is GDK's, and the router stays; if not, GDK added none and the
        // router is taken out again.
        if (auto* installed = api.XSetErrorHandler (routeXError); installed != previousErrorHandler)
            gdkErrorHandler = installed;
        else
            api.XSetErrorHandler (installed);

        // The plug's window id and the display comparison in routeXError both need an X11 display.
        return isX11 (api.gdk_display_get_default());
    }();

    return initialised;
}

juce::String escapeHtml (const juce::String& text)
{
    // The ampersand has to be replaced first: "<" becomes "&lt;", which a later ampersand step
    // would turn into "&amp;lt;".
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
    // The stream gets its own copy of the body, which it releases with g_free, because WebKit may
    // read it after this function has returned and the caller's block is gone. The two unrefs
    // below drop just the references taken here.
    auto* stream = api.g_memory_input_stream_new_from_data (api.g_memdup2 (body.getData(), size), (gssize) size, api.g_free);
    auto* response = api.webkit_uri_scheme_response_new (stream, (gint64) size);
    api.webkit_uri_scheme_response_set_status (response, status, reason);
    api.webkit_uri_scheme_response_set_content_type (response, mimeType.toRawUTF8());
    api.webkit_uri_scheme_request_finish_with_response (request, response);
    api.g_object_unref (response);
    api.g_object_unref (stream);
}

juce::MemoryBlock notFoundPage (const juce::String& path)
{
    const auto page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Not found</title></head><body><p>"
                      + escapeHtml (path) + " was not found.</p></body></html>";
    // The byte count leaves out the terminating zero, so the page ends with its last tag.
    return { page.toRawUTF8(), page.getNumBytesAsUTF8() };
}

// One page call's promise. Unanswered when it goes, it rejects.
struct Reply
{
    // Both objects are borrowed from the signal's arguments, so a reference to each is taken to
    // let the answer come later. g_object_ref is also a macro in GLib; the parentheses around the
    // member keep it from expanding.
    Reply (WebKitScriptMessageReply* r, JSCContext* c)
        : reply (api.webkit_script_message_reply_ref (r)), context (static_cast<JSCContext*> ((api.g_object_ref) (c)))
    {
    }

    ~Reply()
    {
        // The last holder going without an answer still settles the promise, so the page's await
        // ends with an error and does not hang.
        if (! settled)
            api.webkit_script_message_reply_return_error_message (reply, noAnswer);

        api.webkit_script_message_reply_unref (reply);
        api.g_object_unref (context);
    }

    void settle (const std::optional<WebViewKit::Value>& result)
    {
        // The first answer counts and later ones are ignored. The flag is set before the value is
        // made, so a value that cannot be built also uses up the answer and rejects the promise.
        if (std::exchange (settled, true))
            return;

        if (auto* value = result.has_value() ? makeValue (*result) : nullptr)
        {
            api.webkit_script_message_reply_return_value (reply, value);
            api.g_object_unref (value);
        }
        else
        {
            api.webkit_script_message_reply_return_error_message (reply, noAnswer);
        }
    }

    // Returns a new reference that the caller releases, or null when the JSON text cannot be
    // parsed.
    JSCValue* makeValue (const WebViewKit::Value& v) const
    {
        using T = WebViewKit::Value::Type;

        switch (v.type)
        {
            case T::string: return api.jsc_value_new_string (context, v.text.toRawUTF8());
            case T::float64: return api.jsc_value_new_number (context, v.float64);
            // A JavaScript number is a double, so integers are exact up to 2^53; 9007199254740993
            // arrives as 9007199254740992.
            case T::int64: return api.jsc_value_new_number (context, (double) v.int64);
            case T::json: break;
        }

        auto* value = api.jsc_value_new_from_json (context, v.text.toRawUTF8());

        // Text that is no JSON leaves an exception in the context rather than a value.
        if (api.jsc_context_get_exception (context) != nullptr)
        {
            // The exception is cleared because the context belongs to the page and is used again
            // for later answers.
            api.jsc_context_clear_exception (context);

            if (value != nullptr)
                api.g_object_unref (value);

            return nullptr;
        }

        return value;
    }

    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool settled = false;
};

class NativeView;

// Has to be owned by a shared_ptr, because createView passes shared_from_this to each view.
// Libraries, context and timer are set up by the first createView, so making a kit costs next to
// nothing.
class NativeKit : public WebViewKit, public std::enable_shared_from_this<NativeKit>, private juce::Timer
{
public:
    explicit NativeKit (std::vector<std::string> libraryNames) : libraries (std::move (libraryNames)) {}

    ~NativeKit() override
    {
        stopTimer();

        if (context != nullptr)
            api.g_object_unref (context);
    }

    std::unique_ptr<View> createView (const Options& options) override;

private:
    // The message thread turns GTK's main loop; a bounded number of steps a turn lets the
    // editor's own messages through while a page keeps the loop busy.
    void timerCallback() override
    {
        // A callback run by the loop may open a dialog or otherwise turn the message loop, which
        // could fire this timer again; the flag keeps that nested call from turning GTK's loop
        // inside itself.
        if (std::exchange (pumping, true))
            return;

        // FALSE means do not wait: the loop ends as soon as nothing was ready, or after 1000
        // steps.
        for (int i = 0; i < 1000 && api.g_main_context_iteration (nullptr, FALSE); ++i)
        {
        }

        pumping = false;
    }

    bool makeContext (const Options& options)
    {
        if (context != nullptr)
            return true;

        // loadError has three states: unset before the first try, empty after success, and a text
        // after failure. A failed load is therefore not tried again by this kit.
        if (! loadError.has_value())
            loadError = loadLibraries (libraries);

        if (loadError->isNotEmpty())
        {
            // Every view after the first stays empty without a word.
            if (! std::exchange (reported, true) && options.reportError)
                options.reportError (*loadError);

            return false;
        }

        if (! initialiseGtk())
            return false;

        // Nothing of the pages (cookies, storage, caches) is written to disk.
        context = api.webkit_web_context_new_ephemeral();
        // serve gets no user data; it finds the view through the request, so one registration
        // answers for all views of this context.
        api.webkit_web_context_register_uri_scheme (context, schemeName, serve, nullptr, nullptr);
        auto* security = api.webkit_web_context_get_security_manager (context);
        // WebKit then treats the scheme's pages as a secure origin, and the next call lets script
        // make cross-origin requests to it.
        api.webkit_security_manager_register_uri_scheme_as_secure (security, schemeName);
        api.webkit_security_manager_register_uri_scheme_as_cors_enabled (security, schemeName);
        // Started last, because the callback calls through api and needs the libraries loaded and
        // GTK initialised.
        startTimer (10);
        return true;
    }

    static void serve (WebKitURISchemeRequest* request, gpointer);

    const std::vector<std::string> libraries;
    std::optional<juce::String> loadError;
    bool reported = false;
    WebKitWebContext* context = nullptr;
    bool pumping = false;
};

class NativeView : public WebViewKit::View
{
public:
    NativeView (std::shared_ptr<NativeKit> owner, WebKitWebContext* context, const WebViewKit::Options& options)
        : kit (std::move (owner)), fetch (options.fetchResource)
    {
        content = api.webkit_user_content_manager_new();
        // The signal's detail is the channel name, so it has to match the name registered on the
        // next line. Connecting first means that no message can arrive without a receiver.
        api.g_signal_connect_data (content, (std::string ("script-message-with-reply-received::") + channelName).c_str(), G_CALLBACK (receive), this, nullptr, GConnectFlags {});
        api.webkit_user_content_manager_register_script_message_handler_with_reply (content, channelName, nullptr);

        // The context and the content manager can be given to a web view only while it is
        // constructed, hence g_object_new with properties.
        webView = static_cast<WebKitWebView*> (api.g_object_new (api.webkit_web_view_get_type(), "web-context", context, "user-content-manager", content, nullptr));
        // The way back from a WebKit object to this view, read by of when a scheme request comes
        // in.
        api.g_object_set_data (reinterpret_cast<GObject*> (webView), viewKey, this);

        auto* settings = api.webkit_web_view_get_settings (webView);
        api.webkit_settings_set_enable_developer_extras (settings, options.debugMode);

        if (options.userAgent.isNotEmpty())
            api.webkit_settings_set_user_agent (settings, options.userAgent.toRawUTF8());

        // The id 0 makes a plug that sits in no socket yet; the XEmbedComponent below takes its
        // window by id. The container takes over the web view's floating reference, so the view is
        // destroyed with the plug and is not unreferenced separately.
        plug = api.gtk_plug_new (0);
        api.gtk_container_add (reinterpret_cast<GtkContainer*> (plug), reinterpret_cast<GtkWidget*> (webView));
        api.gtk_widget_show_all (plug);
        // The flags let the page take the keyboard focus and keep the foreign window from resizing
        // the component, so the size comes from setNativeFrame.
        embed = std::make_unique<juce::XEmbedComponent> ((unsigned long) api.gtk_plug_get_id (reinterpret_cast<GtkPlug*> (plug)), true, false);

        // The first page loads on the loop's next turn, once the view has its init scripts and
        // functions.
        if (fetch)
            pendingLoad = api.g_idle_add (loadFirstPage, this);
    }

    ~NativeView() override
    {
        // A queued first load holds a raw pointer to this view and must not run after it is gone.
        if (pendingLoad != 0)
            api.g_source_remove (pendingLoad);

        // The embedding component goes first, while the plug's window it refers to still exists.
        embed.reset();
        // A request that still reaches serve after this finds no view and gets the not-found page.
        // Disconnecting by the data pointer likewise ends the calls of receive on this object.
        api.g_object_set_data (reinterpret_cast<GObject*> (webView), viewKey, nullptr);
        api.g_signal_handlers_disconnect_matched (content, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        api.webkit_user_content_manager_unregister_script_message_handler (content, channelName);
        api.webkit_web_view_stop_loading (webView);
        // Takes the web view with it, so the calls that still need webView come before this line.
        api.gtk_widget_destroy (plug);

        for (auto& [id, s] : scripts)
            api.webkit_user_script_unref (s);

        api.g_object_unref (content);
    }

    int addInitScript (const juce::String& script) override
    {
        // Runs in the top frame only, not in embedded frames, and before the document's own
        // scripts. The reference returned here is kept in scripts until the script is removed or
        // the view goes.
        auto* s = api.webkit_user_script_new (script.toRawUTF8(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        api.webkit_user_content_manager_add_script (content, s);
        // Ids count up from 0 and are not used again, so an old id cannot remove a newer script.
        scripts[nextScriptId] = s;
        return nextScriptId++;
    }

    void removeInitScript (int id) override
    {
        if (auto it = scripts.find (id); it != scripts.end())
        {
            // Documents loaded from now on go without the script; what it already did in the
            // current one stays. An unknown id is ignored.
            api.webkit_user_content_manager_remove_script (content, it->second);
            api.webkit_user_script_unref (it->second);
            scripts.erase (it);
        }
    }

    void bind (const juce::String& functionName, WebViewKit::BoundFunction f) override
    {
        // The published page function carries just the name, and receive looks the name up at each
        // call. Binding a known name again therefore needs no new script, and the page reaches the
        // new function.
        const bool known = bindings.count (functionName) > 0;
        bindings[functionName] = std::move (f);

        if (known)
            return;

        // The page's function posts its name and its arguments as JSON text; the promise the
        // channel gives back is the call's answer.
        const auto publish = "(function() { const n = " + juce::JSON::toString (functionName)
                             + "; window[n] = function() { return window.webkit.messageHandlers." + channelName
                             + ".postMessage([n, JSON.stringify(Array.from(arguments))]); }; })();";
        // The init script publishes the function in documents loaded later, and evaluate does so
        // in the one already there. For a function bound as save, the page call save(1, "a") posts
        // the name "save" and the text [1,"a"].
        addInitScript (publish);
        evaluate (publish);
    }

    void evaluate (const juce::String& script) override
    {
        // The length -1 means that the text ends at its zero byte. There is no callback, so
        // neither the script's result nor an error in it is reported.
        api.webkit_web_view_evaluate_javascript (webView, script.toRawUTF8(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    juce::Rectangle<int> getNativeFrame() const override { return embed->getBounds(); }

    // The plug follows the embedding component, which sits at the holder's origin.
    void setNativeFrame (juce::Rectangle<int> frame) override { embed->setSize (frame.getWidth(), frame.getHeight()); }

    juce::Component* getNativeComponent() override { return embed.get(); }

    static NativeView* of (WebKitWebView* w)
    {
        return w != nullptr ? static_cast<NativeView*> (api.g_object_get_data (reinterpret_cast<GObject*> (w), viewKey)) : nullptr;
    }

    WebViewKit::FetchFunction getFetch() const { return fetch; }

private:
    static gboolean loadFirstPage (gpointer self)
    {
        auto& v = *static_cast<NativeView*> (self);
        // Cleared because returning G_SOURCE_REMOVE ends this source; the destructor would
        // otherwise remove an id that no longer exists.
        v.pendingLoad = 0;
        api.webkit_web_view_load_uri (v.webView, firstPage);
        return G_SOURCE_REMOVE;
    }

    bool showsOwnPage() const
    {
        // Judged by the address the view shows at the time of the call: after navigating from a
        // norvo page to another site the answer is false. It is also false while no address is
        // set.
        const auto* uri = api.webkit_web_view_get_uri (webView);
        return uri != nullptr && juce::String (juce::CharPointer_UTF8 (uri)).startsWith (juce::String (schemeName) + ":");
    }

    // A call is the function's name and its arguments as JSON text.
    static bool readCall (JSCValue* message, juce::String& name, std::string& arguments)
    {
        if (! api.jsc_value_is_array (message))
            return false;

        // Both items are new references and are released on either outcome. The name and arguments
        // are written only if both items are strings.
        auto* n = api.jsc_value_object_get_property_at_index (message, 0);
        auto* a = api.jsc_value_object_get_property_at_index (message, 1);
        const bool ok = api.jsc_value_is_string (n) && api.jsc_value_is_string (a);

        if (ok)
        {
            // These strings are allocated for the caller, so they are copied and then freed with
            // g_free.
            auto* nameText = api.jsc_value_to_string (n);
            auto* argumentText = api.jsc_value_to_string (a);
            name = juce::String (juce::CharPointer_UTF8 (nameText));
            arguments = argumentText;
            api.g_free (nameText);
            api.g_free (argumentText);
        }

        api.g_object_unref (n);
        api.g_object_unref (a);
        return ok;
    }

    static gboolean receive (WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self)
    {
        auto& v = *static_cast<NativeView*> (self);
        juce::String name;
        std::string arguments;

        // Checked before the message is read. Functions published by init scripts appear in every
        // document the view loads, so pages of other addresses can post here and are refused.
        if (! v.showsOwnPage())
        {
            api.webkit_script_message_reply_return_error_message (reply, "Only the product's own pages call its functions");
            return TRUE;
        }

        // A malformed message and an unknown name both end at bindings.end() and get the same
        // error.
        const auto it = readCall (message, name, arguments) ? v.bindings.find (name) : v.bindings.end();

        if (it == v.bindings.end())
        {
            api.webkit_script_message_reply_return_error_message (reply, "No such function is bound to this page");
            return TRUE;
        }

        // The callback below shares ownership of the reply, so the bound function can keep it and
        // answer after this handler has returned. If every copy goes unused, the Reply's
        // destructor rejects the promise.
        std::shared_ptr<Reply> pending (new Reply (reply, api.jsc_value_get_context (message)), MessageThreadDeleter());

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
    // The id of the queued first load, 0 when none is waiting.
    guint pendingLoad = 0;
};

std::unique_ptr<WebViewKit::View> NativeKit::createView (const Options& options)
{
    if (! makeContext (options))
        return nullptr;

    return std::make_unique<NativeView> (shared_from_this(), context, options);
}

void NativeKit::serve (WebKitURISchemeRequest* request, gpointer)
{
    // The fetch function gets the path with its query, and the same text appears in the not-found
    // page.
    const auto path = pathOf (juce::String (juce::CharPointer_UTF8 (api.webkit_uri_scheme_request_get_uri (request))));
    std::optional<Resource> resource;

    // What the fetch reports may close the view, and the view's going ends its requests: the
    // fetch is a copy, and the request is held until it is answered.
    (api.g_object_ref) (request);

    // A view that is gone, one without a fetch function and a fetch that finds nothing all leave
    // resource empty and lead to the 404 answer.
    if (auto* view = NativeView::of (api.webkit_uri_scheme_request_get_web_view (request)))
        if (auto fetch = view->getFetch())
            resource = fetch (path);

    if (resource.has_value())
        respond (request, 200, "OK", resource->data, resource->mimeType);
    else
        respond (request, 404, "Not Found", notFoundPage (path), "text/html");

    api.g_object_unref (request);
}
} // namespace

std::shared_ptr<WebViewKit> makeNativeWebViewKit (std::vector<std::string> libraries)
{
    // Makes a separate kit for the given libraries; it is not the one getNativeWebViewKit shares.
    return std::shared_ptr<NativeKit> (new NativeKit (std::move (libraries)), MessageThreadDeleter());
}

std::shared_ptr<WebViewKit> getNativeWebViewKit()
{
    static std::mutex lock;
    // Held weakly, so the shared kit goes with its last user, whether a caller or a view. The next
    // call then makes a new one, while the function table and GTK's state remain from the first.
    // The lock keeps two threads from each making a kit at once.
    static std::weak_ptr<NativeKit> current;
    const std::lock_guard<std::mutex> sl (lock);

    if (auto k = current.lock())
        return k;

    std::shared_ptr<NativeKit> k (new NativeKit (installedLibraries()), MessageThreadDeleter());
    current = k;
    return k;
}
} // namespace norvo
