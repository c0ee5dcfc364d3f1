#include "engine/resources/GlobalServer.h"

#include "base/SaturatingCast.h"

#include "base/CheckedJson.h"
#include "engine/core/threading/ThreadEnd.h"

namespace norvo
{
namespace
{
juce::String joinHeaders (const juce::String& a, const juce::String& b)
{
    return a.isEmpty() ? b : (b.isEmpty() ? a : a.trimEnd() + "\r\n" + b);
}

// "bytes 100-199/200": the first byte and the total, or -1 each.
std::pair<juce::int64, juce::int64> parseContentRange (const juce::String& header)
{
    if (! header.trimStart().startsWithIgnoreCase ("bytes"))
        return { -1, -1 };

    const auto spec = header.fromFirstOccurrenceOf ("bytes", false, true).trim();
    const auto range = spec.upToFirstOccurrenceOf ("/", false, false);
    const auto total = spec.fromFirstOccurrenceOf ("/", false, false).trim();
    const auto first = range == "*" ? juce::int64 (-1) : range.upToFirstOccurrenceOf ("-", false, false).trim().getLargeIntValue();
    return { first, total.containsOnly ("0123456789") && total.isNotEmpty() ? total.getLargeIntValue() : -1 };
}

struct Probe
{
    int status = 0;
    juce::int64 length = 0;
    juce::StringPairArray headers;
};

Probe probe (const juce::URL& url, const juce::String& headers)
{
    Probe p;
    auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                       .withExtraHeaders (headers)
                       .withConnectionTimeoutMs (GlobalServer::timeoutMs)
                       .withStatusCode (&p.status)
                       .withResponseHeaders (&p.headers);

    if (auto stream = url.createInputStream (options))
        p.length = juce::jmax (juce::int64 (0), stream->getTotalLength());

    return p;
}

bool appendFile (const juce::File& source, const juce::File& target)
{
    juce::FileInputStream in (source);
    juce::FileOutputStream out (target);

    if (! in.openedOk() || ! out.openedOk())
        return false;

    out.writeFromInputStream (in, -1);
    out.flush();
    return out.getStatus().wasOk();
}
} // namespace

//==============================================================================
GlobalServer::Download::Download (juce::URL u, juce::File target, juce::String header, std::function<void()> cb)
    : url (std::move (u)), targetFile (std::move (target)), extraHeader (std::move (header)), callback (std::move (cb))
{
    setData (0, 0, false, false, false);
}

GlobalServer::Download::~Download()
{
    task.reset();

    if (resumeFile != juce::File())
        resumeFile.deleteFile();
}

void GlobalServer::Download::resume()
{
    if (! running.load() && ! hasFinished.load() && ! aborted.load())
        waitingForStart.store (true);
}

void GlobalServer::Download::stop()
{
    if (running.load())
        stopRequested.store (true);
}

void GlobalServer::Download::abort()
{
    // A stop request even when not running yet: a download that is starting right now sees it
    // once it runs. A finished download keeps its file.
    aborted.store (true);

    if (! hasFinished.load())
        stopRequested.store (true);
}

juce::var GlobalServer::Download::getData() const
{
    const juce::ScopedLock sl (dataLock);
    return data->clone().get();
}

void GlobalServer::Download::setScriptView (juce::ReferenceCountedObject* view)
{
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> previous;
    const juce::ScopedLock sl (dataLock);
    previous = std::exchange (scriptView, view);
}

juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> GlobalServer::Download::getScriptView() const
{
    const juce::ScopedLock sl (dataLock);
    return scriptView;
}

void GlobalServer::Download::setData (juce::int64 total, juce::int64 done, bool isFinished, bool success, bool wasAborted)
{
    const juce::ScopedLock sl (dataLock);
    data->setProperty ("numTotal", total);
    data->setProperty ("numDownloaded", done);
    data->setProperty ("finished", isFinished);
    data->setProperty ("success", success);
    data->setProperty ("aborted", wasAborted);
}

void GlobalServer::Download::callCallback()
{
    if (callback)
        callback();
}

// On the server thread, while no task runs.
void GlobalServer::Download::start (juce::Thread& thread)
{
    auto options = juce::URL::DownloadTaskOptions().withListener (this);

    if (! targetFile.existsAsFile() || targetFile.getSize() == 0)
    {
        const auto p = probe (url, extraHeader);

        if (thread.threadShouldExit())
            return;

        if (p.status != 200)
            return endUnstarted (false);

        createdTarget = createdTarget || ! targetFile.exists();
        resuming = false;
        resumeFile = juce::File();
        existingBytes = 0;
        stopRequested.store (aborted.load());
        setData (0, 0, false, false, false);
        running.store (true);
        task = url.downloadToFile (targetFile, options.withExtraHeaders (extraHeader));

        if (task == nullptr)
            finished (nullptr, false);
        else
            callCallback();

        return;
    }

    if (running.load())
        return;

    existingBytes = targetFile.getSize();
    const auto range = "Range: bytes=" + juce::String (existingBytes) + "-";
    const auto p = probe (url, joinHeaders (extraHeader, range));

    if (thread.threadShouldExit())
        return;

    const auto [first, total] = parseContentRange (p.headers["Content-Range"]);
    const bool complete = (p.status == 416 && total == existingBytes) || (p.status == 200 && p.length == existingBytes);

    if (complete)
    {
        setData (existingBytes, existingBytes, true, true, false);
        hasFinished.store (true);
        running.store (false);
        callCallback();
        return;
    }

    // Only a 206 that starts at the end of the file continues it; a server that ignores
    // "Range" sends the whole file, which then replaces the partial one once it is complete.
    if (p.status == 206 && first == existingBytes && total > existingBytes)
        resuming = true;
    else if (p.status == 200)
        resuming = false;
    else
        return endUnstarted (true);

    resumeFile = targetFile.getNonexistentSibling();
    stopRequested.store (aborted.load());
    const auto numTotal = resuming ? total : p.length;
    setData (numTotal, resuming ? existingBytes : 0, false, false, false);
    running.store (true);
    task = url.downloadToFile (resumeFile, options.withExtraHeaders (resuming ? joinHeaders (extraHeader, range) : extraHeader));

    if (task == nullptr)
        finished (nullptr, false);
}

// Server thread: the server will not send the file, or the rest of the one there, which stays.
// That one ends as a stop does, so that a later resume asks again.
void GlobalServer::Download::endUnstarted (bool resumable)
{
    setData (0, 0, true, false, false);

    if (resumable)
        stopRequested.store (true);
    else
        hasFinished.store (true);

    callCallback();
}

// Server thread: a stop or an abort of a running download.
void GlobalServer::Download::stopDownload()
{
    if (! running.load() && ! aborted.load())
        return;

    task.reset();

    // An unfinished continuation is dropped; the next resume asks for the rest again.
    if (resumeFile != juce::File())
    {
        resumeFile.deleteFile();
        resumeFile = juce::File();
    }

    const bool wasAborted = aborted.load();

    // Only what this download wrote goes; a file that was there before stays.
    if (wasAborted && createdTarget)
        targetFile.deleteFile();

    juce::int64 total = 0, done = 0;

    {
        const juce::ScopedLock sl (dataLock);
        total = saturatingInt64 (data->getProperty ("numTotal"));
        done = saturatingInt64 (data->getProperty ("numDownloaded"));
    }

    // The figures first: a thread that sees the state change reads the figures that go with it.
    setData (total, done, true, false, wasAborted);

    if (wasAborted)
        stopRequested.store (false);

    running.store (false);
    hasFinished.store (wasAborted);
    waitingForStart.store (false);
    callCallback();
}

void GlobalServer::Download::progress (juce::URL::DownloadTask*, juce::int64 downloaded, juce::int64 total)
{
    const auto offset = resuming ? existingBytes : 0;
    setData (juce::jmax (juce::int64 (0), total) + offset, downloaded + offset, false, false, false);

    const auto now = juce::Time::getMillisecondCounter();

    if (now - lastCallbackMs > 100)
    {
        lastCallbackMs = now;
        callCallback();
    }
}

// On the task's thread once the transfer ended (or on the server thread when none started).
void GlobalServer::Download::finished (juce::URL::DownloadTask* t, bool success)
{
    // An abort that meets the end of the transfer keeps nothing: the server thread's stop
    // removes what this download wrote and reports the abort.
    if (aborted.load())
    {
        if (resumeFile != juce::File())
            resumeFile.deleteFile();

        running.store (false);
        return;
    }

    const auto status = t != nullptr ? t->statusCode() : 0;
    bool ok = success && status == (resuming ? 206 : 200);

    if (resumeFile != juce::File())
    {
        if (ok)
            ok = resuming ? appendFile (resumeFile, targetFile) : resumeFile.moveFileTo (targetFile);

        resumeFile.deleteFile();
        resumeFile = juce::File();
    }
    else if (! ok && status != 200)
    {
        // A fresh transfer writes into the target itself: what an error status brought is the
        // server's error page, which must not stand as the file. The empty file that stood
        // there before comes back.
        targetFile.deleteFile();

        if (! createdTarget)
            targetFile.create();
    }

    const auto size = targetFile.getSize();
    setData (size, size, true, ok, false);
    running.store (false);
    hasFinished.store (true);
    callCallback();
}

//==============================================================================
GlobalServer::GlobalServer() = default;

GlobalServer::~GlobalServer()
{
    webThread.signalThreadShouldExit();
    webThread.cancelRequestUnderWay();
    stopThreadWithoutKilling (webThread, timeoutMs);

    // A script's download object holds its download: the listed ones let go of theirs.
    for (auto* d : getDownloads())
        d->setScriptView (nullptr);
}

void GlobalServer::setBaseURL (const juce::String& url)
{
    {
        const juce::ScopedLock sl (settingsLock);
        baseURL = juce::URL (url);
    }

    if (! webThread.isThreadRunning())
        webThread.startThread();
}

juce::URL GlobalServer::getBaseURL() const
{
    const juce::ScopedLock sl (settingsLock);
    return baseURL;
}

void GlobalServer::setExtraHeader (const juce::String& header)
{
    const juce::ScopedLock sl (settingsLock);
    extraHeader = header;
}

juce::String GlobalServer::getExtraHeader() const
{
    const juce::ScopedLock sl (settingsLock);
    return extraHeader;
}

void GlobalServer::setTimeoutMessage (const juce::String& text)
{
    const juce::ScopedLock sl (settingsLock);
    timeoutMessage = text;
}

void GlobalServer::addPendingCallback (PendingCallback::Ptr request)
{
    if (request == nullptr)
        return;

    request->extraHeader = getExtraHeader();
    int n = 0;

    {
        const juce::ScopedLock sl (queueLock);
        pendingCallbacks.add (request);
        lastCall = request;
        n = pendingCallbacks.size();
    }

    webThread.notify();
    sendQueueChanged (false, n);
}

bool GlobalServer::resendLastCall()
{
    {
        const juce::ScopedLock sl (queueLock);

        if (lastCall == nullptr || (lastCall->isValid && ! lastCall->isValid()))
            return false;

        // The server thread may still be writing the answer into the last call: it goes again as
        // a copy of what was asked, which the server thread has not touched.
        PendingCallback::Ptr again = new PendingCallback();
        again->isValid = lastCall->isValid;
        again->callback = lastCall->callback;
        again->url = lastCall->url;
        again->extraHeader = lastCall->extraHeader;
        again->isPost = lastCall->isPost;
        again->creationTimeMs = lastCall->creationTimeMs;
        pendingCallbacks.add (again);
        lastCall = again;
    }

    webThread.notify();
    return true;
}

juce::ReferenceCountedArray<GlobalServer::PendingCallback> GlobalServer::getPendingCallbacks() const
{
    const juce::ScopedLock sl (queueLock);
    return pendingCallbacks;
}

void GlobalServer::setOnlineProbes (const juce::StringArray& urls, int connectionTimeoutMs)
{
    probeTimeoutMs.store (juce::jmax (1, connectionTimeoutMs));
    const juce::ScopedLock sl (settingsLock);
    onlineProbes = urls;
}

juce::StringArray GlobalServer::getOnlineProbes() const
{
    const juce::ScopedLock sl (settingsLock);
    return onlineProbes;
}

int GlobalServer::getNumPendingCallbacks() const
{
    const juce::ScopedLock sl (queueLock);
    return pendingCallbacks.size();
}

void GlobalServer::addDownload (Download::Ptr d)
{
    if (d == nullptr)
        return;

    const juce::ScopedLock sl (downloadLock);
    downloads.add (d);
    webThread.notify();
}

juce::ReferenceCountedArray<GlobalServer::Download> GlobalServer::getDownloads() const
{
    const juce::ScopedLock sl (downloadLock);
    return downloads;
}

GlobalServer::Download::Ptr GlobalServer::findOrAddDownload (const juce::URL& url, const std::function<Download::Ptr()>& make)
{
    Download::Ptr d;
    int n = 0;

    {
        const juce::ScopedLock sl (downloadLock);

        // By the text: JUCE's URL comparison hands empty post data to memcmp as a null pointer.
        const auto text = url.toString (true);

        for (auto* listed : downloads)
            if (listed->getURL().toString (true) == text)
                return listed;

        d = make();

        if (d == nullptr)
            return d;

        downloads.add (d);
        n = downloads.size();
    }

    webThread.notify();
    sendQueueChanged (true, n);
    return d;
}

void GlobalServer::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void GlobalServer::removeListener (Listener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.removeAllInstancesOf (l);
    }

    listenerCalls.waitUntilLeft (l, "GlobalServer");
}

void GlobalServer::sendQueueChanged (bool isDownloads, int n)
{
    callListenersOutsideLock (
        listenerLock, listeners, listenerCalls, [isDownloads, n] (Listener& l) { isDownloads ? l.downloadQueueChanged (n) : l.queueChanged (n); },
        [] { return true; });
}

//==============================================================================
void GlobalServer::WebThread::run()
{
    while (! threadShouldExit())
    {
        if (! parent.initialised.load())
        {
            wait (200);
            continue;
        }

        runDownloadPass();

        if (threadShouldExit())
            return;

        runRequestPass();

        if (threadShouldExit())
            return;

        wait (500);
    }
}

void GlobalServer::WebThread::runDownloadPass()
{
    const auto list = parent.getDownloads();

    if (list.isEmpty())
    {
        parent.cleanRequested.store (false);
        return;
    }

    int numRunning = 0;
    bool changed = false;
    const auto allowed = parent.numAllowedDownloads.load();

    for (auto* d : list)
    {
        if (threadShouldExit())
            return;

        if (d->waitingForStart.load() && numRunning < allowed)
        {
            d->waitingForStart.store (false);
            d->start (*this);
            changed = true;
        }

        if (d->stopRequested.load())
            d->stopDownload();

        if (d->running.load())
        {
            if (numRunning < allowed)
                ++numRunning;
            else
                d->stopRequested.store (true);
        }

        if (parent.cleanRequested.load() && d->hasFinished.load())
        {
            {
                const juce::ScopedLock sl (parent.downloadLock);
                parent.downloads.removeObject (d);
            }

            d->setScriptView (nullptr);
            changed = true;
        }
    }

    parent.cleanRequested.store (false);

    if (changed)
        parent.sendQueueChanged (true, parent.getDownloads().size());
}

void GlobalServer::WebThread::cancelRequestUnderWay()
{
    const juce::ScopedLock sl (requestLock);

    if (requestUnderWay != nullptr)
        requestUnderWay->cancel();
}

// In blocks with an upper bound of size and of time, so that an endless answer can neither fill
// the memory nor hold the thread; false when the thread is asked to exit meanwhile.
bool GlobalServer::WebThread::readAnswer (juce::InputStream& stream, juce::String& text)
{
    juce::MemoryOutputStream body;
    char block[16384];
    const auto limit = parent.answerTimeLimitMs.load();
    const auto start = juce::Time::getMillisecondCounter();

    for (;;)
    {
        if (threadShouldExit())
            return false;

        // A server that keeps sending without end would hold up every call after this one.
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) limit)
        {
            text = "The answer did not end within " + juce::String (limit / 1000.0) + " s";
            return true;
        }

        const auto n = stream.read (block, (int) sizeof (block));

        if (n <= 0)
            break;

        if (body.getDataSize() + (size_t) n > (size_t) maxAnswerBytes)
        {
            text = "The answer is larger than " + juce::String (maxAnswerBytes / (1024 * 1024)) + " MB";
            return true;
        }

        body.write (block, (size_t) n);
    }

    text = body.toString();
    return true;
}

void GlobalServer::WebThread::runRequestPass()
{
    bool called = false;

    for (;;)
    {
        PendingCallback::Ptr r;

        {
            const juce::ScopedLock sl (parent.queueLock);

            if (parent.pendingCallbacks.isEmpty())
                break;

            r = parent.pendingCallbacks.removeAndReturn (0);
        }

        if (r->isValid && ! r->isValid())
            continue;

        r->requestTimeMs = juce::Time::getMillisecondCounter();
        r->status = 0;

        auto options = juce::URL::InputStreamOptions (r->isPost ? juce::URL::ParameterHandling::inPostData
                                                                : juce::URL::ParameterHandling::inAddress)
                           .withExtraHeaders (r->extraHeader)
                           .withConnectionTimeoutMs (timeoutMs)
                           .withStatusCode (&r->status);

        juce::String text;

        if (auto stream = r->url.createInputStream (options))
        {
            {
                const juce::ScopedLock sl (requestLock);
                requestUnderWay = dynamic_cast<juce::WebInputStream*> (stream.get());
            }

            // A stop asked for before the stream was listed has not reached it.
            const auto read = ! threadShouldExit() && readAnswer (*stream, text);

            {
                const juce::ScopedLock sl (requestLock);
                requestUnderWay = nullptr;
            }

            if (! read)
                return;
        }
        else
        {
            const juce::ScopedLock sl (parent.settingsLock);
            text = parent.timeoutMessage;
        }

        if (threadShouldExit())
            return;

        if (r->isValid && ! r->isValid())
            continue;

        r->completionTimeMs = juce::Time::getMillisecondCounter();
        // A server's answer is outside input the script reads for its own use: read it within
        // the limits of such data, or hand on the text.
        juce::var parsed;
        juce::String error;
        const auto failure = parseCheckedJson (text, parsed, error, JsonLimits::forData());
        r->response = (failure != JsonFailure::none || text.isEmpty()) ? juce::var (text) : parsed;

        if (r->callback)
            r->callback (r->status, r->response);

        called = true;
    }

    if (called)
        parent.sendQueueChanged (false, parent.getNumPendingCallbacks());
}
} // namespace norvo
