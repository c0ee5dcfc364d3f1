#pragma once

#include "engine/core/updates/ListenerCalls.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace norvo
{
/** The one place where scripts reach web servers. Its "Server Thread" sends the queued requests
    and starts, stops and books the file downloads, so that no audio, script or message thread
    waits for the network. Script callbacks are never run here: the script side's callback
    functions hand the calls on to the scripting thread. */
class GlobalServer
{
public:
    /** One queued request. */
    struct PendingCallback : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<PendingCallback>;

        /** False once the script function or its processor is gone: the request is dropped. */
        std::function<bool()> isValid;

        /** Receives the status and the parsed answer (the text when it is no JSON). */
        std::function<void (int status, const juce::var& response)> callback;

        juce::URL url;
        juce::String extraHeader;
        bool isPost = false;
        int status = 0;
        juce::uint32 creationTimeMs = juce::Time::getMillisecondCounter(), requestTimeMs = 0, completionTimeMs = 0;
        juce::var response;
    };

    /** One file download of a script. Its flags are set by the script (resume, stop, abort) and by
        the server thread; its data object is what the script reads. */
    class Download : public juce::ReferenceCountedObject,
                     private juce::URL::DownloadTaskListener
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Download>;

        Download (juce::URL url, juce::File target, juce::String extraHeader, std::function<void()> callback);
        ~Download() override;

        /** Script side: ask the server thread to start or continue it. */
        void resume();
        void stop();
        void abort();

        bool isRunning() const noexcept { return running.load(); }
        bool isFinished() const noexcept { return hasFinished.load(); }
        bool isWaitingForStart() const noexcept { return waitingForStart.load(); }
        bool isAborted() const noexcept { return aborted.load(); }

        /** "numTotal", "numDownloaded", "finished", "success", "aborted". */
        juce::var getData() const;

        const juce::File& getTargetFile() const noexcept { return targetFile; }
        const juce::URL& getURL() const noexcept { return url; }

        /** The script's object for this download, kept while the download is in the server's
            list so that a second request of the same address finds it; any thread. */
        void setScriptView (juce::ReferenceCountedObject* view);
        juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> getScriptView() const;

    private:
        friend class GlobalServer;

        void start (juce::Thread& thread);
        void endUnstarted (bool resumable);
        void stopDownload();
        void finishTransfer();
        void setData (juce::int64 total, juce::int64 done, bool isFinished, bool success, bool aborted);
        void callCallback();

        void progress (juce::URL::DownloadTask*, juce::int64 downloaded, juce::int64 total) override;
        void finished (juce::URL::DownloadTask*, bool success) override;

        juce::URL url;
        const juce::File targetFile;
        const juce::String extraHeader;
        const std::function<void()> callback;

        std::atomic<bool> waitingForStart { true }, running { false }, hasFinished { false }, aborted { false },
            stopRequested { false };

        // Set by the server thread while no task runs, read by the task's listener calls.
        juce::File resumeFile;
        juce::int64 existingBytes = 0;
        bool resuming = false; // the task fetches the rest: appended when it answered 206
        bool createdTarget = false;
        std::unique_ptr<juce::URL::DownloadTask> task;

        mutable juce::CriticalSection dataLock;
        juce::DynamicObject::Ptr data { new juce::DynamicObject() };
        juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> scriptView;
        juce::uint32 lastCallbackMs = 0;
    };

    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }
        virtual void queueChanged (int numPending) = 0;
        virtual void downloadQueueChanged (int numDownloads) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    GlobalServer();
    ~GlobalServer();

    /** Set once the instance is complete; until then the thread only idles. */
    void setInitialised() noexcept { initialised.store (true); }

    /** Sets the base address and starts the thread (once). */
    void setBaseURL (const juce::String& url);
    juce::URL getBaseURL() const;

    void setExtraHeader (const juce::String& header);
    void setNumAllowedDownloads (int n) noexcept { numAllowedDownloads.store (juce::jmax (0, n)); }
    void setTimeoutMessage (const juce::String& text);
    void setEnforceTrailingSlash (bool shouldEnforce) noexcept { enforceTrailingSlash = shouldEnforce; }
    bool isEnforcingTrailingSlash() const noexcept { return enforceTrailingSlash; }
    void cleanFinishedDownloads() noexcept { cleanRequested.store (true); }

    /** Copies the extra header into the request, queues it and wakes the thread. */
    void addPendingCallback (PendingCallback::Ptr request);

    /** Queues the last call once more, as a copy of the request without an answer, unless there
        is none or its script is gone; the listeners are not told. */
    bool resendLastCall();
    int getNumPendingCallbacks() const;
    juce::ReferenceCountedArray<PendingCallback> getPendingCallbacks() const;

    /** The addresses whose answer tells that the machine is online, tried in turn, each with
        this connection time-out. */
    void setOnlineProbes (const juce::StringArray& urls, int connectionTimeoutMs);
    juce::StringArray getOnlineProbes() const;
    int getOnlineProbeTimeoutMs() const noexcept { return probeTimeoutMs.load(); }

    /** The download gets the server's extra header when it has none of its own. */
    void addDownload (Download::Ptr d);
    juce::ReferenceCountedArray<Download> getDownloads() const;

    /** Under the download lock: the listed download of that address (same parameters and POST
        data), else the one that make() gives, which is then listed. */
    Download::Ptr findOrAddDownload (const juce::URL& url, const std::function<Download::Ptr()>& make);

    void addListener (Listener* l);
    /** Returns once no call into the listener runs on another thread. */
    void removeListener (Listener* l);

    static constexpr int timeoutMs = 10000;

    /** The longest a script request's answer may take to arrive, once its header came; one that
        takes longer answers with a text saying so. 60 s unless set. */
    void setAnswerTimeLimit (int milliseconds) noexcept { answerTimeLimitMs.store (juce::jmax (1, milliseconds)); }

    /** The largest answer a script request reads; a longer one answers with a text saying so. */
    static constexpr int maxAnswerBytes = 64 * 1024 * 1024;

    juce::String getExtraHeader() const;

private:
    class WebThread : public juce::Thread
    {
    public:
        explicit WebThread (GlobalServer& p) : juce::Thread ("Server Thread"), parent (p) {}
        void run() override;

        /** Breaks off the answer being read, so that a stop does not wait for a slow server. */
        void cancelRequestUnderWay();

    private:
        void runDownloadPass();
        void runRequestPass();
        bool readAnswer (juce::InputStream& stream, juce::String& text);

        GlobalServer& parent;
        juce::CriticalSection requestLock;
        juce::WebInputStream* requestUnderWay = nullptr;
    };

    void sendQueueChanged (bool downloads, int n);

    std::atomic<bool> initialised { false }, cleanRequested { false };
    std::atomic<int> numAllowedDownloads { 1 };
    std::atomic<int> probeTimeoutMs { 3000 };
    std::atomic<int> answerTimeLimitMs { 60000 };
    bool enforceTrailingSlash = true;

    mutable juce::CriticalSection settingsLock;
    juce::URL baseURL;
    juce::String extraHeader;
    juce::String timeoutMessage { "{}" };
    juce::StringArray onlineProbes { "http://connectivitycheck.gstatic.com/generate_204", "https://www.example.com" };

    mutable juce::CriticalSection queueLock;
    juce::ReferenceCountedArray<PendingCallback> pendingCallbacks;
    PendingCallback::Ptr lastCall;

    mutable juce::CriticalSection downloadLock;
    juce::ReferenceCountedArray<Download> downloads;

    // Told outside the lock on the queueing thread and the server thread; a removal waits for a
    // call under way on another thread, so a listener may go once it returned.
    mutable juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    ListenerCalls listenerCalls;

    WebThread webThread { *this };

    JUCE_DECLARE_NON_COPYABLE (GlobalServer)
};
} // namespace norvo
