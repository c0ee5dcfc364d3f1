#pragma once

#include "engine/resources/GlobalServer.h"
#include "norvoscript/ApiClass.h"
#include "norvoscript/ScriptingObject.h"
#include "norvoscript/WeakCallbackHolder.h"

namespace norvo
{
class NorvoJavascriptEngine;

namespace ScriptingApi
{
/** "Server": a script's front of the instance's global server. It builds and queues requests
    and downloads; the server's own thread sends them, and the answers come back as callbacks
    on the scripting thread. Every script of the instance shares the server's base address,
    header, time-out text, slash rule and download limit. Outside the plug-in there is no
    server: calls queue nothing and queries answer empty.

    Script threads; isOnline and resendLastCall wait for the probes and are refused on the
    audio thread. */
class Server : public ApiClass,
               public ScriptingObject,
               public GlobalServer::Listener
{
public:
    Server (Processor* owner, NorvoJavascriptEngine* engine);
    ~Server() override;

    juce::Identifier getObjectName() const override;

    void setBaseURL (const juce::String& url);
    void callWithPOST (const juce::String& subURL, const juce::var& parameters, const juce::var& callback);
    void callWithGET (const juce::String& subURL, const juce::var& parameters, const juce::var& callback);
    void setHttpHeader (const juce::String& header);
    juce::var downloadFile (const juce::String& subURL, const juce::var& parameters, const juce::var& target, const juce::var& callback);
    juce::var getPendingDownloads() const;
    juce::var getPendingCalls() const;
    bool isOnline();
    bool resendLastCall();
    void setNumAllowedDownloads (int n);
    void setServerCallback (const juce::var& callback);
    void cleanFinishedDownloads();
    void setTimeoutMessageString (const juce::String& text);
    void setEnforceTrailingSlash (bool shouldEnforce);

    /** The base address with the sub-address as a child path and the parameters: an object's
        properties as query parameters, a text as POST data. */
    static juce::URL buildRequestURL (const juce::URL& base, const juce::String& subURL, const juce::var& parameters);

    /** The server callback, while it is alive. */
    void addKeptFunctions (juce::Array<juce::var>& kept) override;

    void queueChanged (int numPending) override;
    void downloadQueueChanged (int) override {}

private:
    void queueCall (juce::String subURL, const juce::var& parameters, const juce::var& callback, bool isPost);
    bool isOnAudioThread() const;

    GlobalServer* server = nullptr;
    juce::WeakReference<NorvoJavascriptEngine> engine;

    // Set by the script, called from the thread that changed the queue.
    juce::CriticalSection callbackLock;
    WeakCallbackHolder serverCallback;
};
} // namespace ScriptingApi
} // namespace norvo
