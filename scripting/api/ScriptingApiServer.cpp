/*
 * Gives scripts HTTP calls and downloads by passing them to the GlobalServer shared through the
 * main controller. Calls go from callWithGET or callWithPOST into queueCall, which builds the URL
 * and queues a pending call with the script function as its answer; downloads go through
 * ScriptDownloadObject. The object also listens to the queue and tells the script callback when it
 * becomes busy or empty. That callback is shared between threads and guarded by callbackLock. The
 * server pointer may be null, in which case requests do nothing and queries give empty or false
 * results.
 */
#include "scripting/api/ScriptingApiServer.h"

#include "base/SaturatingCast.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/resources/ResourceHost.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ScriptDownloadObject.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptFile.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/interpreter/RootObject.h"

namespace norvo::ScriptingApi
{
namespace
{
Server& self (ApiClass& c) { return static_cast<Server&> (c); }

// Null when there is no owner or its main controller is not a ResourceHost. The result is fetched
// once at construction, which is why the methods test server before using it.
GlobalServer* findServer (Processor* owner)
{
    auto* host = owner != nullptr ? dynamic_cast<ResourceHost*> (owner->getMainController()) : nullptr;
    return host != nullptr ? host->getGlobalServer() : nullptr;
}

// "f?a=1&b=&c=3" gives "f" and { a: "1", c: "3" }: pairs without a key or a value are dropped.
std::pair<juce::String, juce::var> splitQuery (const juce::String& subURL)
{
    auto* o = new juce::DynamicObject();
    // This reference owns the object; o is only borrowed to fill it.
    const juce::var parameters (o);

    for (const auto& pair : juce::StringArray::fromTokens (subURL.fromFirstOccurrenceOf ("?", false, false), "&", ""))
    {
        // Both cuts are made at the first "=", so "k=a=b" gives the key "k" and the value "a=b".
        const auto key = pair.upToFirstOccurrenceOf ("=", false, false);
        const auto value = pair.fromFirstOccurrenceOf ("=", false, false);

        if (key.isNotEmpty() && value.isNotEmpty())
            o->setProperty (key, value);
    }

    return { subURL.upToFirstOccurrenceOf ("?", false, false), parameters };
}

// True only for an object without properties. An undefined value or a string is not an empty
// object, so downloadFile leaves the address whole for those.
bool isEmptyObject (const juce::var& v)
{
    auto* o = v.getDynamicObject();
    return o != nullptr && o->getProperties().isEmpty() && ! v.isArray();
}
} // namespace

Server::Server (Processor* owner, NorvoJavascriptEngine* e)
    : ApiClass (5), ScriptingObject (owner), server (findServer (owner)), engine (e), serverCallback (owner, e, {}, 1)
{
    addConstant ("StatusNoConnection", 0);
    addConstant ("StatusOK", 200);
    addConstant ("StatusNotFound", 404);
    addConstant ("StatusServerError", 500);
    addConstant ("StatusAuthenticationFail", 403);

    using A = const juce::var*;
    addFunction ("setBaseURL", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setBaseURL (a[0].toString()); return {}; });
    addFunction ("callWithPOST", 3, [] (ApiClass& c, A a) -> juce::var { self (c).callWithPOST (a[0].toString(), a[1], a[2]); return {}; });
    addFunction ("callWithGET", 3, [] (ApiClass& c, A a) -> juce::var { self (c).callWithGET (a[0].toString(), a[1], a[2]); return {}; });
    addFunction ("setHttpHeader", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setHttpHeader (a[0].toString()); return {}; });
    addFunction ("downloadFile", 4, [] (ApiClass& c, A a) -> juce::var { return self (c).downloadFile (a[0].toString(), a[1], a[2], a[3]); });
    addFunction ("getPendingDownloads", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getPendingDownloads(); });
    addFunction ("getPendingCalls", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getPendingCalls(); });
    addFunction ("isOnline", 0, [] (ApiClass& c, A) -> juce::var { return self (c).isOnline(); });
    addFunction ("resendLastCall", 0, [] (ApiClass& c, A) -> juce::var { return self (c).resendLastCall(); });
    addFunction ("setNumAllowedDownloads", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setNumAllowedDownloads (saturatingInt (a[0])); return {}; });
    addFunction ("setServerCallback", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setServerCallback (a[0]); return {}; });
    addFunction ("cleanFinishedDownloads", 0, [] (ApiClass& c, A) -> juce::var { self (c).cleanFinishedDownloads(); return {}; });
    addFunction ("isEmailAddress", 1, [] (ApiClass&, A a) -> juce::var { return juce::URL::isProbablyAnEmailAddress (a[0].toString()); });
    addFunction ("setTimeoutMessageString", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setTimeoutMessageString (a[0].toString()); return {}; });
    addFunction ("setEnforceTrailingSlash", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setEnforceTrailingSlash ((bool) a[0]); return {}; });

    // Registered last, when the members are complete, because a queue change may arrive from
    // another thread right away.
    if (server != nullptr)
        server->addListener (this);
}

Server::~Server()
{
    if (server != nullptr)
    {
        // Listening ends before the callback is cleared below.
        server->removeListener (this);
        server->removeListener (nullptr);
    }

    // queueChanged copies the callback under this same lock, so it can't be cleared in the middle
    // of a copy.
    const juce::ScopedLock sl (callbackLock);
    serverCallback.clear();
}

juce::Identifier Server::getObjectName() const
{
    static const juce::Identifier name ("Server");
    return name;
}

// Appends the path to the base address, without leading slashes, and adds the parameters: an
// object's properties become URL parameters and a string becomes the POST body. Other values add
// nothing.
juce::URL Server::buildRequestURL (const juce::URL& base, const juce::String& subURL, const juce::var& given)
{
    // the dialog's values, which another thread writes, are read in a copy taken in their order
    const auto parameters = forWholeWalk (given);
    auto url = base.getChildURL (subURL.trimCharactersAtStart ("/"));

    if (auto* o = parameters.getDynamicObject(); o != nullptr && ! parameters.isArray())
    {
        // withParameter returns a new URL instead of changing this one, so each result has to be
        // assigned back.
        for (const auto& p : o->getProperties())
            url = url.withParameter (p.name.toString(), p.value.toString());
    }
    else if (parameters.isString())
    {
        url = url.withPOSTData (parameters.toString());
    }

    return url;
}

void Server::setBaseURL (const juce::String& url)
{
    if (server != nullptr)
        server->setBaseURL (url);
}

void Server::callWithPOST (const juce::String& subURL, const juce::var& parameters, const juce::var& callback)
{
    queueCall (subURL, parameters, callback, true);
}

void Server::callWithGET (const juce::String& subURL, const juce::var& parameters, const juce::var& callback)
{
    queueCall (subURL, parameters, callback, false);
}

void Server::queueCall (juce::String subURL, const juce::var& parameters, const juce::var& callback, bool isPost)
{
    WeakCallbackHolder holder (getOwningProcessor(), engine.get(), callback, 2);

    // Without a callable function nothing is sent at all, even if the script doesn't care about
    // the answer.
    if (server == nullptr || holder.isEmpty())
        return;

    holder.markHighPriority();
    holder.keepCountedReference();

    // Only POST calls get the slash, and a dot anywhere in the path prevents it: "login" becomes
    // "login/", while "login.php" and "v1.2/login" stay as they are.
    if (isPost && server->isEnforcingTrailingSlash() && ! subURL.containsChar ('.') && ! subURL.endsWithChar ('/'))
        subURL << "/";

    GlobalServer::PendingCallback::Ptr call = new GlobalServer::PendingCallback();
    call->url = buildRequestURL (server->getBaseURL(), subURL, parameters);
    call->isPost = isPost;
    // Neither this function nor the callback captures this object; they carry their own copy of
    // the holder and the engine reference, so a queued call doesn't depend on the Server object
    // staying alive.
    call->isValid = [holder, e = engine] { return ! holder.isEmpty() && e.get() != nullptr; };
    call->callback = [holder] (int status, const juce::var& response) mutable {
        // The two arguments match the count the holder was made with. An undefined response is
        // passed on as an empty value.
        const juce::var arguments[] = { status, response.isUndefined() ? juce::var() : response };
        holder.call (arguments, 2);
    };

    server->addPendingCallback (call);
}

void Server::setHttpHeader (const juce::String& header)
{
    if (server != nullptr)
        server->setExtraHeader (header);
}

juce::var Server::downloadFile (const juce::String& subURL, const juce::var& given, const juce::var& target, const juce::var& callback)
{
    // Copied once at the start, so the test for emptiness and the URL built later see the same
    // values.
    const auto parameters = forWholeWalk (given);
    auto* file = ScriptingObjects::ScriptFile::fromVar (target);

    // The target must be a File object that isn't an existing folder; otherwise the script gets
    // undefined and no download starts.
    if (server == nullptr || file == nullptr || file->getFile().isDirectory())
        return juce::var::undefined();

    // A query in the address is taken apart only when an empty object comes with it: "f?a=1" and
    // {} give the path "f" and a parameter a of "1". In other cases the address and the parameters
    // are used as given.
    auto [path, query] = subURL.containsChar ('?') && isEmptyObject (parameters) ? splitQuery (subURL) : std::pair (subURL, parameters);
    const auto url = buildRequestURL (server->getBaseURL(), path, query);

    if (url.toString (false).isEmpty())
        return juce::var::undefined();

    auto d = ScriptingObjects::ScriptDownloadObject::findOrCreate (*server, getOwningProcessor(), engine.get(), url, file->getFile(), callback);
    return d != nullptr ? juce::var (d.get()) : juce::var::undefined();
}

juce::var Server::getPendingDownloads() const
{
    juce::Array<juce::var> list;

    if (server != nullptr)
        for (auto* d : server->getDownloads())
            if (auto view = d->getScriptView())
                list.add (juce::var (view.get()));

    return list;
}

juce::var Server::getPendingCalls() const
{
    juce::Array<juce::var> list;

    if (server != nullptr)
    {
        for (auto* call : server->getPendingCallbacks())
        {
            // Each entry is a fresh object with copied values, so changing it in the script
            // doesn't affect the queued call. The address includes its parameters.
            auto* o = new juce::DynamicObject();
            o->setProperty ("url", call->url.toString (true));
            o->setProperty ("isPost", call->isPost);
            list.add (juce::var (o));
        }
    }

    return list;
}

bool Server::isOnAudioThread() const
{
    auto* p = getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    return isAudioOrExportThread (mc);
}

// The probes wait for the network, so the time they take is added to the script's budget.
bool Server::isOnline()
{
    if (server == nullptr)
        return false;

    if (isOnAudioThread())
    {
        reportScriptError (getOwningProcessor(), "Server.isOnline() waits for the network and can't be called on the audio thread");
        return false;
    }

    // Addresses are tried in turn until one opens. When all fail, the waits add up, and the script
    // is held for the whole of it.
    for (const auto& address : server->getOnlineProbes())
    {
        const auto start = juce::Time::getMillisecondCounter();
        const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withConnectionTimeoutMs (server->getOnlineProbeTimeoutMs());
        const bool opened = juce::URL (address).createInputStream (options) != nullptr;

        // Done after each probe, failed ones included, so the waiting doesn't use up the script's
        // own time. The unsigned difference stays right when the counter wraps: from 4294967290 to
        // 10 is 16 ms.
        if (auto* root = engine.get() != nullptr ? engine->getRootObject() : nullptr)
            root->extendTimeOut ((int) (juce::Time::getMillisecondCounter() - start));

        if (opened)
            return true;
    }

    return false;
}

bool Server::resendLastCall()
{
    // The order matters: isOnline() is false for a null server, so the second call is reached only
    // with a valid pointer. It also means that this call blocks for the probes.
    return isOnline() && server->resendLastCall();
}

void Server::setNumAllowedDownloads (int n)
{
    if (server != nullptr)
        server->setNumAllowedDownloads (n);
}

void Server::setServerCallback (const juce::var& callback)
{
    // A registration: it makes the holder and lets go of the one before it.
    auto* p = getOwningProcessor();
    // Comes before the holder is made, so a refused call leaves the present callback in place.
    ApiHelpers::refuseOnAudioThread (p != nullptr ? p->getMainController() : nullptr, "Server.setServerCallback");
    WeakCallbackHolder holder (getOwningProcessor(), engine.get(), callback, 1);
    holder.keepCountedReference();

    // Only the assignment is locked; the holder is prepared before it, which keeps the wait for
    // queueChanged on other threads short.
    const juce::ScopedLock sl (callbackLock);
    serverCallback = holder;
}

void Server::addKeptFunctions (juce::Array<juce::var>& kept)
{
    const juce::ScopedLock sl (callbackLock);

    // The void test keeps an empty entry out of the list when there is no function to add.
    if (auto f = serverCallback.getCallableValue(); ! f.isVoid())
        kept.add (f);
}

void Server::cleanFinishedDownloads()
{
    if (server != nullptr)
        server->cleanFinishedDownloads();
}

void Server::setTimeoutMessageString (const juce::String& text)
{
    if (server != nullptr)
        server->setTimeoutMessage (text);
}

void Server::setEnforceTrailingSlash (bool shouldEnforce)
{
    if (server != nullptr)
        server->setEnforceTrailingSlash (shouldEnforce);
}

// Any thread that changed the queue.
void Server::queueChanged (int numPending)
{
    // Only 0 and 1 are passed on, as false and true. A queue going 0, 1, 2, 1, 0 reports true at
    // the first 1, nothing at 2, true again at the second 1 and false at the end.
    if (numPending != 0 && numPending != 1)
        return;

    // The callback is copied under the lock and called after its release, so script work started
    // by it can't hold up or deadlock a thread that is setting a new one.
    const auto holder = [this] {
        const juce::ScopedLock sl (callbackLock);
        return serverCallback;
    }();

    // The copy above is const, so the call is made on a second, temporary one.
    if (! holder.isEmpty() && engine.get() != nullptr)
        WeakCallbackHolder (holder).callWithBool (numPending == 1);
}
} // namespace norvo::ScriptingApi
