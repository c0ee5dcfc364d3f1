#pragma once

#include "engine/resources/GlobalServer.h"
#include "norvoscript/ScriptThreadQueue.h"
#include "norvoscript/ScriptingObject.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <memory>

namespace norvo
{
class NorvoJavascriptEngine;

namespace ScriptingObjects
{
/** "Download": a script's view of one of the global server's downloads. The server thread
    starts, pauses, resumes and aborts the transfer; this object only asks for those steps and
    reads the download's figures. Its constant "data" holds numTotal, numDownloaded, finished,
    success and aborted, brought up to date on the script's own thread before each callback and
    by every method, so the script never reads them while the transfer writes.

    The server's list keeps the object while the download is listed, so a second request of the
    same address finds it and hands it the new callback. Any script thread. */
class ScriptDownloadObject : public ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptDownloadObject>;

    /** Lists a new download of the address for the target, or finds the listed one of the same
        address; either way the callback becomes the object's. */
    static Ptr findOrCreate (GlobalServer& server, Processor* owner, NorvoJavascriptEngine* engine, const juce::URL& url,
                             const juce::File& target, const juce::var& callback);

    ~ScriptDownloadObject() override;

    juce::Identifier getObjectName() const override { return "Download"; }

    bool resume();
    bool stop();
    bool abort();
    bool isRunning() const;
    double getProgress();
    juce::String getFullURL() const;
    juce::String getStatusText() const;
    juce::var getDownloadedTarget() const;
    int getDownloadSpeed() const;
    double getNumBytesDownloaded();
    double getDownloadSize();

    GlobalServer::Download& getDownload() const noexcept { return *download; }

private:
    // What the transfer's callbacks reach: the current script function and the data object,
    // which only the script's thread writes.
    struct Shared
    {
        // From the server thread or the transfer's: counts the speed and queues the script
        // function, which runs after the data object was brought up to date.
        void call (const std::shared_ptr<Shared>& self);
        void refresh();
        int getSpeed() const;

        juce::CriticalSection lock;
        WeakCallbackHolder callback { nullptr, nullptr, {}, 0 };
        ScriptThreadQueue scriptThread;
        juce::DynamicObject::Ptr data { new juce::DynamicObject() };
        GlobalServer::Download* download = nullptr;

        // Bytes-per-second figures, counted where the progress arrives.
        mutable juce::CriticalSection speedLock;
        juce::int64 lastPosition = 0, windowBytes = 0, bytesPerSecond = 0;
        juce::uint32 windowStart = 0;
    };

    ScriptDownloadObject (Processor* owner, std::shared_ptr<Shared> shared, GlobalServer::Download::Ptr d);

    void setCallback (Processor* owner, NorvoJavascriptEngine* engine, const juce::var& callback);

    std::shared_ptr<Shared> shared;
    GlobalServer::Download::Ptr download;
};
} // namespace ScriptingObjects
} // namespace norvo
