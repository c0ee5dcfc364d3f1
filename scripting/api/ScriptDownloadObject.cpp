/*
 * Gives a script one object per listed download and lets the transfer reach it through a shared
 * block. findOrCreate makes or finds the object and hands it the callback; progress then arrives
 * in Shared::call, which counts the speed and queues the script function for the script's thread.
 * The control methods pass requests on to the download, and those that report figures first copy
 * its data into the object the script sees. One lock guards the callback with its queue, another
 * the speed figures.
 */
#include "scripting/api/ScriptDownloadObject.h"

#include "base/SaturatingCast.h"

#include "scripting/api/ScriptFile.h"
#include "norvoscript/NorvoJavascriptEngine.h"

#include <limits>

namespace norvo::ScriptingObjects
{
namespace
{
ScriptDownloadObject& self (ApiClass& c) { return static_cast<ScriptDownloadObject&> (c); }
} // namespace

void ScriptDownloadObject::Shared::call (const std::shared_ptr<Shared>& shared)
{
    const auto d = download->getData();
    const auto position = saturatingInt64 (d["numDownloaded"]);
    const auto now = juce::Time::getMillisecondCounter();

    {
        const juce::ScopedLock sl (speedLock);
        // A position that moves back counts as zero bytes and becomes the new base: 1000 then 5000
        // adds 4000, a following 0 adds nothing.
        windowBytes += juce::jmax (juce::int64 (0), position - lastPosition);
        lastPosition = position;

        // The window closes on the first call that comes more than 1000 ms after its start. The
        // unsigned subtraction stays right when the counter wraps.
        if (now - windowStart > 1000)
        {
            bytesPerSecond = windowBytes;
            windowBytes = 0;
            windowStart = now;
        }
    }

    // Held until the run is queued, so a setCallback on another thread waits, and the run keeps
    // the function and queue it was made with.
    const juce::ScopedLock sl (lock);
    auto function = callback;
    const auto queue = scriptThread;

    // Tested after the speed was counted, so a download without a function still has a speed to
    // report.
    if (function.isEmpty())
        return;

    // The call holds the object the server lists (a counted copy under the download's lock): the
    // server's thread may let go of it last meanwhile, and a weak "this" read on the script's
    // thread in that end would count it up again.
    function.setThisValue (juce::var (download->getScriptView().get()));

    // The data object is the script's and is brought up to date between its runs.
    auto run = [shared, function = std::move (function), queue, keep = GlobalServer::Download::Ptr (download)]() mutable {
        if (auto* js = queue.getEngineOnItsThread())
        {
            const NorvoJavascriptEngine::ScopedChangeOutsideRun change (*js);
            shared->refresh();
        }

        return function.callSync (nullptr, 0);
    };

    queue.queue (std::move (run), false);
}

// Copies into the one object the script already holds, so its "data" constant stays valid. A
// property the download's data lacks keeps its earlier value.
void ScriptDownloadObject::Shared::refresh()
{
    const auto d = download->getData();

    if (auto* o = d.getDynamicObject())
        for (const auto& p : o->getProperties())
            data->setProperty (p.name, p.value);
}

int ScriptDownloadObject::Shared::getSpeed() const
{
    const juce::ScopedLock sl (speedLock);
    // The larger of the last closed window and the one being filled, so a rising speed shows
    // early: 300000 closed and 450000 so far gives 450000. Capped at the int maximum.
    return (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), juce::jmax (bytesPerSecond, windowBytes));
}

//==============================================================================
ScriptDownloadObject::Ptr ScriptDownloadObject::findOrCreate (GlobalServer& server, Processor* owner, NorvoJavascriptEngine* engine,
                                                              const juce::URL& url, const juce::File& target, const juce::var& callback)
{
    // Stays null when the address is already listed, as the maker below then does not run.
    Ptr created;

    const auto d = server.findOrAddDownload (url, [&]() -> GlobalServer::Download::Ptr {
        auto shared = std::make_shared<Shared>();
        GlobalServer::Download::Ptr made = new GlobalServer::Download (url, target, server.getExtraHeader(), [weak = std::weak_ptr<Shared> (shared)] {
            if (auto s = weak.lock())
                s->call (s);
        });
        // A raw pointer, set before the object is constructed because the constructor's refresh
        // reads through it. The object and a queued run each hold a counted reference to the
        // download beside the block.
        shared->download = made.get();
        created = new ScriptDownloadObject (owner, shared, made);
        made->setScriptView (created.get());
        return made;
    });

    // A listed download with no view of this type gives null, and the callback is then not handed
    // over.
    Ptr view = created != nullptr ? created : dynamic_cast<ScriptDownloadObject*> (d != nullptr ? d->getScriptView().get() : nullptr);

    if (view != nullptr)
        view->setCallback (owner, engine, callback);

    return view;
}

ScriptDownloadObject::ScriptDownloadObject (Processor* owner, std::shared_ptr<Shared> s, GlobalServer::Download::Ptr d)
    : ConstScriptingObject (owner, 1), shared (std::move (s)), download (std::move (d))
{
    shared->refresh();
    addConstant ("data", juce::var (shared->data.get()));

    using A = const juce::var*;
    addFunction ("resume", 0, [] (ApiClass& c, A) -> juce::var { return self (c).resume(); });
    addFunction ("stop", 0, [] (ApiClass& c, A) -> juce::var { return self (c).stop(); });
    addFunction ("abort", 0, [] (ApiClass& c, A) -> juce::var { return self (c).abort(); });
    addFunction ("isRunning", 0, [] (ApiClass& c, A) -> juce::var { return self (c).isRunning(); });
    addFunction ("getProgress", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getProgress(); });
    addFunction ("getFullURL", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getFullURL(); });
    addFunction ("getStatusText", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getStatusText(); });
    addFunction ("getDownloadedTarget", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getDownloadedTarget(); });
    addFunction ("getDownloadSpeed", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getDownloadSpeed(); });
    addFunction ("getNumBytesDownloaded", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getNumBytesDownloaded(); });
    addFunction ("getDownloadSize", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getDownloadSize(); });
}

ScriptDownloadObject::~ScriptDownloadObject() = default;

// Function and queue are replaced under one lock, so Shared::call never pairs one engine's
// function with another's queue.
void ScriptDownloadObject::setCallback (Processor* owner, NorvoJavascriptEngine* engine, const juce::var& function)
{
    WeakCallbackHolder holder (owner, engine, function, 0);
    holder.keepCountedReference();

    const juce::ScopedLock sl (shared->lock);
    shared->callback = holder;
    shared->scriptThread = ScriptThreadQueue (engine);
}

bool ScriptDownloadObject::resume()
{
    // Worked out before the request, which may change the state. The request is passed on even
    // when the answer is false.
    const bool accepted = ! download->isRunning() && ! download->isFinished() && ! download->isAborted();
    download->resume();
    return accepted;
}

bool ScriptDownloadObject::stop()
{
    const bool wasRunning = download->isRunning();
    download->stop();
    return wasRunning;
}

bool ScriptDownloadObject::abort()
{
    const bool wasRunning = download->isRunning();
    download->abort();
    return wasRunning;
}

bool ScriptDownloadObject::isRunning() const
{
    // State first, figures second, so "data" is at least as new as the answer.
    const bool running = download->isRunning();
    shared->refresh();
    return running;
}

double ScriptDownloadObject::getProgress()
{
    shared->refresh();
    const auto total = saturatingInt64 (shared->data->getProperty ("numTotal"));
    // 250 of 1000 bytes gives 0.25; a total of zero or less gives 0.0 instead of a division by
    // zero.
    return total > 0 ? (double) saturatingInt64 (shared->data->getProperty ("numDownloaded")) / (double) total : 0.0;
}

juce::String ScriptDownloadObject::getFullURL() const
{
    return download->getURL().toString (false);
}

juce::String ScriptDownloadObject::getStatusText() const
{
    const auto status = [this]() -> juce::String {
        if (download->isRunning())
            return "Downloading";

        if (download->isAborted())
            return "Aborted";

        if (download->isFinished())
            return "Completed";

        // A stop that was carried out leaves the data finished until the download runs again.
        return (bool) download->getData()["finished"] ? "Paused" : "Waiting";
    }();

    // After the state: the transfer writes its figures before its state, so "data" is then at
    // least as new as the state the script was told.
    shared->refresh();
    return status;
}

juce::var ScriptDownloadObject::getDownloadedTarget() const
{
    return juce::var (new ScriptFile (getOwningProcessor(), download->getTargetFile()));
}

int ScriptDownloadObject::getDownloadSpeed() const
{
    // The speed figures keep their last values when the transfer ends, so a download that is not
    // running is answered with 0 here.
    return download->isRunning() ? shared->getSpeed() : 0;
}

double ScriptDownloadObject::getNumBytesDownloaded()
{
    shared->refresh();
    return (double) saturatingInt64 (shared->data->getProperty ("numDownloaded"));
}

double ScriptDownloadObject::getDownloadSize()
{
    shared->refresh();
    return (double) saturatingInt64 (shared->data->getProperty ("numTotal"));
}
} // namespace norvo::ScriptingObjects
