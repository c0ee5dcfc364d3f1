#include "ui/dialogs/core/State.h"

#include "base/SaturatingCast.h"
#include "base/TextValidation.h"

#include "codec/zstd/ZCompressor.h"
#include "engine/core/CompiledTypefaces.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PoolHelpers.h"
#include "ui/dialogs/core/Dialog.h"
#include "ui/dialogs/core/DialogDescription.h"
#include "ui/dialogs/core/Dom.h"
#include "ui/dialogs/core/PageBase.h"
#include "engine/core/threading/WorkerReaper.h"
#include "engine/core/util/ThreadChecks.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace norvo::multipage
{
namespace D = DialogKeys;

namespace
{
constexpr int stopTimeoutMs = 1000;
constexpr int logQueueSize = 1024;
const juce::String logFileHeader ("Logfile ");

bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

// The id a "${id}" reference names: the text without its first two characters and its last.
juce::String idOfReference (const juce::String& url)
{
    return url.substring (2, url.length() - 1);
}

bool isZstdFrame (const juce::MemoryBlock& bytes)
{
    static constexpr unsigned char magic[] = { 0x28, 0xB5, 0x2F, 0xFD };
    return bytes.getSize() > sizeof (magic) && std::memcmp (bytes.getData(), magic, sizeof (magic)) == 0;
}

bool namesNothing (const juce::String& url)
{
    return url.isEmpty() || url == "None";
}

// Tasks without an "ID" would all be one task if the empty IDs were compared.
bool describeSameTask (const juce::var& description, const juce::var& other)
{
    const auto idValue = description.getProperty (D::ID, {});

    if (idValue.toString().isNotEmpty())
        return other.getProperty (D::ID, {}) == idValue;

    return other.getDynamicObject() == description.getDynamicObject();
}
} // namespace

//==============================================================================
Asset::Type Asset::getTypeForFile (const juce::String& fileName)
{
    const auto extension = juce::File::createFileWithoutCheckingPath (fileName).getFileExtension();

    for (const auto* e : { ".png", ".jpg", ".jpeg", ".gif" })
        if (extension == e)
            return Type::Image;

    if (extension == ".ttf" || extension == ".otf")
        return Type::Font;

    for (const auto* e : { ".txt", ".md", ".js", ".html" })
        if (extension == e)
            return Type::Text;

    if (extension == ".css")
        return Type::StyleSheet;

    if (extension == ".zip")
        return Type::Archive;

    return Type::File;
}

bool Asset::loadFromFile()
{
    const auto f = juce::File::createFileWithoutCheckingPath (filename);

    if (! juce::File::isAbsolutePath (filename) || f.isDirectory())
        return false;

    juce::FileInputStream in (f);

    if (! in.openedOk())
        return false;

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes);
    data = std::move (bytes);
    missing = false;
    return true;
}

juce::var Asset::toJSON (const juce::File& rootDirectory) const
{
    auto* o = new juce::DynamicObject();
    o->setProperty (D::Type, (int) type);
    o->setProperty (D::ID, id);
    o->setProperty (D::RelativePath, useRelativePath);
    o->setProperty (D::OperatingSystem, operatingSystem);

    auto name = filename;

    if (useRelativePath && juce::File::isAbsolutePath (filename))
        name = juce::File (filename).getRelativePathFrom (rootDirectory).replaceCharacter ('\\', '/');

    o->setProperty (D::Filename, name);
    return juce::var (o);
}

int Asset::getThisSystemCode() noexcept
{
#if JUCE_MAC
    return 2;
#elif JUCE_LINUX
    return 3;
#else
    return 1;
#endif
}

bool Asset::isForThisSystem() const noexcept
{
    return operatingSystem == 0 || operatingSystem == getThisSystemCode();
}

const juce::String State::givenUpMessage ("A task did not stop within a second: it is left to end on its own and is not killed");
const juce::String State::stillRunningMessage ("This task did not stop when asked and still runs: it can start again once it has ended");

//==============================================================================
/** The "Tasks" thread. While it runs it keeps its state alive, and it lets the state go on the
    message thread, so that a state never dies on its own thread. */
class State::Worker : public juce::Thread
{
public:
    Worker() : juce::Thread ("Tasks") {}

    ~Worker() override { stopThread (-1); }

    void run() override
    {
        State::Ptr s;
        std::swap (s, owner);

        if (s != nullptr)
            s->runJobs (*this);

        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync ([s] {});
    }

    State::Ptr owner;

    // The job inside a run on this thread, under the state's job lock: a reset forgets the
    // state's current job, but a thread that is left to end still has it inside.
    Job::Ptr running;
};

//==============================================================================
State::Job::Job (State* owner, const juce::var& description) : state (owner), info (description) {}

void State::Job::setMessage (const juce::String& text)
{
    if (! reportsProgress)
        return;

    {
        const juce::SpinLock::ScopedLockType sl (messageLock);
        message = text;
    }

    if (state != nullptr)
    {
        state->eventLogger.sendMessage (juce::sendNotificationAsync, ProgressMessage, text);
        state->repaintDialogs();
    }
}

juce::String State::Job::getMessage() const
{
    const juce::SpinLock::ScopedLockType sl (messageLock);
    return message;
}

bool State::Job::shouldStop() const
{
    return juce::Thread::currentThreadShouldExit();
}

//==============================================================================
State::State()
{
    // The weak reference's shared part is made here, on the making thread: the job thread
    // only reads it when it posts to the message thread.
    const juce::WeakReference<State> made (this);

    eventLogger.enableQueue (logQueueSize);
    // A console may add or remove listeners while it is told a message.
    eventLogger.setDeliverToCopy (true);
    globalState = new juce::DynamicObject();
}

State::~State()
{
    onDestroy();

    // The script objects go while the state they reach still stands.
    scriptEngine.reset();
}

void State::reset (const juce::var& description)
{
    stopWorker();

    if (eventLogger.getNumListeners() > 0)
        eventLogger.sendMessage (onMessageThread() ? juce::sendNotificationSync : juce::sendNotificationAsync, Clear, {});

    onDestroy();

    const auto g = description.getProperty (D::GlobalState, {});
    const auto root = getRootDirectory();
    juce::Array<Asset::Ptr> newAssets;

    if (auto* list = description.getProperty (D::Assets, {}).getArray())
        for (const auto& a : *list)
            if (auto asset = createAsset (a, root))
                newAssets.add (asset);

    // What it replaces goes after the scope.
    auto values = g.getDynamicObject() != nullptr ? copyVarTree (g) : juce::var (new juce::DynamicObject());

    orderValues ([&] {
        const juce::ScopedLock sl (dataLock);
        std::swap (globalState, values);
        assets.swapWith (newAssets);
        currentPageIndex = 0;
    });

    // Scripts would otherwise go on writing into the values of the run before.
    pointScriptAtGlobalState();
}

Asset::Ptr State::createAsset (const juce::var& entry, const juce::File& root)
{
    Asset::Ptr asset (new Asset());
    asset->id = entry.getProperty (D::ID, {}).toString();

    // A file reference is read from the file when there is a root folder; its kind comes from
    // the file. One that does not open is marked missing, never kept as an empty file.
    if (entry.getDynamicObject() != nullptr && entry.hasProperty (D::Filename) && root != juce::File() && root.isDirectory())
    {
        const auto name = entry.getProperty (D::Filename, {}).toString();
        const bool relative = (bool) entry.getProperty (D::RelativePath, false);
        const auto file = relative || ! juce::File::isAbsolutePath (name) ? root.getChildFile (name) : juce::File (name);

        asset->type = Asset::getTypeForFile (file.getFullPathName());
        asset->filename = file.getFullPathName();

        if (! asset->loadFromFile())
        {
            asset->missing = true;
            logMessage (ProgressMessage, "ERROR: asset " + asset->id + ": can't read " + asset->filename);
        }

        asset->useRelativePath = relative;
        asset->operatingSystem = saturatingInt (entry.getProperty (D::OperatingSystem, 0));
        return asset;
    }

    const auto data = entry.getProperty (D::Data, {});
    const auto* block = data.getBinaryData();

    // Without a file to read and without bytes there is no asset.
    if (block == nullptr && ! data.isString())
    {
        logMessage (ActionEvent, "Skip asset " + asset->id + ": it has neither a readable file nor Data");
        return nullptr;
    }

    asset->type = (Asset::Type) juce::jlimit (0, 5, saturatingInt (entry.getProperty (D::Type, 1)));
    asset->filename = entry.getProperty (D::Filename, {}).toString();
    if (block != nullptr)
        asset->data = *block;
    else
        asset->data = juce::MemoryBlock (data.toString().toRawUTF8(), data.toString().getNumBytesAsUTF8());

    // Embedded bytes are stored compressed or plain: what has no zstd magic stays, but a block
    // that claims to be a frame and does not decode is damaged.
    if (isZstdFrame (asset->data))
    {
        juce::MemoryBlock expanded;
        zstd::DefaultCompressor compressor;

        if (compressor.expand (asset->data, expanded).wasOk())
        {
            asset->data = std::move (expanded);
        }
        else
        {
            asset->data.reset();
            asset->missing = true;
            logMessage (ProgressMessage, "ERROR: asset " + asset->id + ": its data does not decode");
        }
    }

    // One byte stands in for a file meant for another system.
    if (asset->data.getSize() == 1)
        asset->operatingSystem = Asset::placeholderSystem;

    return asset;
}

void State::setRootDirectory (const juce::File& folder)
{
    const juce::ScopedLock sl (dataLock);
    rootDirectory = folder;
}

juce::File State::getRootDirectory() const
{
    const juce::ScopedLock sl (dataLock);
    return rootDirectory;
}

juce::Result State::setLogFile (const juce::File& file)
{
    {
        const juce::ScopedLock sl (dataLock);

        if (logFile.getFullPathName().isNotEmpty())
            return juce::Result::ok();
    }

    // A name made from the state's values may point at any file: only an earlier log is
    // replaced.
    if (file.isDirectory() || (file.existsAsFile() && ! loadTextFile (file).value_or (juce::String()).startsWith (logFileHeader)))
    {
        const auto error = file.getFullPathName() + " is no log file and is left as it is";
        logMessage (ProgressMessage, "ERROR: " + error);
        return juce::Result::fail (error);
    }

    {
        const juce::ScopedLock sl (dataLock);
        logFile = file;
    }

    eventLogger.sendMessage (juce::sendNotificationSync, DialogEvent, "Added file logger " + file.getFullPathName());

    if (file.getFullPathName().isEmpty())
        return juce::Result::ok();

    const auto header = logFileHeader + juce::Time::getCurrentTime().toISO8601 (true) + "\n\n";
    bool written = file.getParentDirectory().isDirectory();

    if (written)
    {
        juce::TemporaryFile temporary (file);
        written = temporary.getFile().replaceWithText (header, false, false, "\n") && temporary.overwriteTargetFileWithTemporary();
    }

    if (! written)
    {
        const auto error = "can't write the log file " + file.getFullPathName();
        logFileFailed = true;
        logMessage (ProgressMessage, "ERROR: " + error);
        return juce::Result::fail (error);
    }

    // Its first line is the message that named the file, the sender's last one.
    eventLogger.addListener (*this, [] (State& s, MessageType, const juce::String& text) { s.appendToLogFile (text); });
    return juce::Result::ok();
}

juce::File State::getLogFile() const
{
    const juce::ScopedLock sl (dataLock);
    return logFile;
}

void State::appendToLogFile (const juce::String& text)
{
    const auto file = getLogFile();
    juce::FileOutputStream out (file, 16384);

    if (out.openedOk())
    {
        out << text << "\n";
        out.flush();
        return;
    }

    // Reported once: the report is a message the file would take too.
    if (! logFileFailed.exchange (true))
        logMessage (ProgressMessage, "ERROR: can't write the log file " + file.getFullPathName());
}

bool Launcher::startProgram (const juce::File& program, const juce::String& argument)
{
    juce::ChildProcess process;

    // The child outlives the handle: a program that was launched is not ours to stop.
    return process.start (juce::StringArray { program.getFullPathName(), argument }, 0);
}

void State::keepTemporaryFile (std::unique_ptr<juce::TemporaryFile> f)
{
    const juce::ScopedLock sl (dataLock);
    temporaryFiles.add (f.release());
}

void State::addWrittenFile (const juce::File& f)
{
    {
        const juce::ScopedLock sl (dataLock);

        // A task run again writes the same files again: the list names each once.
        if (writtenFileSet.count (f) > 0)
            return;

        if (writtenFiles.size() < maxWrittenFiles)
        {
            writtenFileSet.insert (f);
            writtenFiles.add (f);
            return;
        }

        if (writtenFilesFull)
            return;

        writtenFilesFull = true;
    }

    logMessage (ProgressMessage, "ERROR: the list of written files is full, " + f.getFullPathName() + " is not listed");
}

juce::Array<juce::File> State::getWrittenFiles() const
{
    const juce::ScopedLock sl (dataLock);
    return writtenFiles;
}

juce::var State::getGlobalState() const
{
    const juce::ScopedLock sl (dataLock);
    return globalState;
}

void State::setGlobalState (const juce::var& newState)
{
    // What it replaces goes after the scope.
    auto values = newState;

    orderValues ([&] {
        const juce::ScopedLock sl (dataLock);
        std::swap (globalState, values);
    });

    pointScriptAtGlobalState();
}

int State::getCurrentPageIndex() const
{
    const juce::ScopedLock sl (dataLock);
    return currentPageIndex;
}

void State::setCurrentPageIndex (int newIndex)
{
    const juce::ScopedLock sl (dataLock);
    currentPageIndex = newIndex;
}

void State::bindFunction (const juce::String& name, BoundFunction f)
{
    const juce::ScopedLock sl (dataLock);
    eventCallbacks[name] = std::move (f);
}

juce::Array<juce::Component::SafePointer<DialogBase>> State::getDialogs() const
{
    const juce::ScopedLock sl (dataLock);
    auto list = dialogs;
    list.removeIf ([] (const auto& d) { return d.getComponent() == nullptr; });
    return list;
}

juce::var State::getShownDescription() const
{
    const juce::ScopedLock sl (dataLock);

    for (const auto& d : dialogs)
        if (auto* dialog = d.getComponent())
            return dialog->getDescription();

    return {};
}

bool State::getAssetText (const juce::String& assetId, juce::String& text) const
{
    const juce::ScopedLock sl (dataLock);

    for (const auto& a : assets)
    {
        if (a->id == assetId && (a->type == Asset::Type::Text || a->type == Asset::Type::StyleSheet))
        {
            text = a->data.toString();
            return true;
        }
    }

    return false;
}

void State::attachDialog (DialogBase& d)
{
    const juce::ScopedLock sl (dataLock);
    dialogs.add (&d);
}

void State::detachDialog (DialogBase& d)
{
    const juce::ScopedLock sl (dataLock);

    for (int i = dialogs.size(); --i >= 0;)
        if (dialogs[i].getComponent() == &d || dialogs[i].getComponent() == nullptr)
            dialogs.remove (i);
}

//==============================================================================
void State::logMessage (MessageType type, const juce::String& text)
{
    eventLogger.sendMessage (onMessageThread() ? juce::sendNotificationSync : juce::sendNotificationAsync, type, text);
}

bool State::callEventCallback (const juce::String& name, const juce::var::NativeFunctionArgs& args, juce::var* result)
{
    EventCallback f;
    {
        const juce::ScopedLock sl (dataLock);

        if (auto it = eventCallbacks.find (name); it != eventCallbacks.end())
            f = it->second;
    }

    if (f)
    {
        auto r = f (args);

        if (result != nullptr)
            *result = r;

        return true;
    }

    juce::StringArray texts;

    for (int i = 0; i < args.numArguments; ++i)
        texts.add (juce::JSON::toString (copyVarTree (args.arguments[i]), true, 15));

    logMessage (ActionEvent, "Firing custom callback: " + name + " - args: " + texts.joinIntoString (", "));
    return false;
}

bool State::hasEventCallback (const juce::String& name) const
{
    const juce::ScopedLock sl (dataLock);
    const auto it = eventCallbacks.find (name);
    return it != eventCallbacks.end() && it->second != nullptr;
}

void State::onDestroy()
{
    stopWorker();

    {
        const juce::ScopedLock sl (jobLock);
        currentJob = nullptr;
        jobs.clear();
        completedJobs.clear();
        knownJobs.clear();
    }

    // Only the copy is ordered against the dialogs' writes: the callback runs outside, as it
    // may reach anything.
    juce::var values;
    orderValues ([&] { values = copyVarTree (getGlobalState()); });
    const juce::var args[] = { false, values };
    callEventCallback ("onFinish", juce::var::NativeFunctionArgs (juce::var(), args, 2));

    juce::Array<juce::Component::SafePointer<DialogBase>> attached;
    {
        const juce::ScopedLock sl (dataLock);
        attached.swapWith (dialogs);
        eventCallbacks.clear();
    }

    for (const auto& d : attached)
    {
        // The pointer is read on the message thread only: a posted call looks again there.
        auto tellDialog = [d] {
            if (auto* dialog = dynamic_cast<Dialog*> (d.getComponent()))
                dialog->onStateDestroy();
        };

        if (onMessageThread())
            tellDialog();
        else
            juce::MessageManager::callAsync (tellDialog);
    }

    temporaryFiles.clear();
}

//==============================================================================
void State::stopWorker()
{
    std::shared_ptr<Worker> w;
    {
        const juce::ScopedLock sl (jobLock);
        w = worker;
    }

    if (w == nullptr)
        return;

    w->signalThreadShouldExit();

    // A job that stops its own queue cannot wait for itself: its loop ends after it returns.
    if (juce::Thread::getCurrentThread() == w.get() || w->waitForThreadToExit (stopTimeoutMs))
        return;

    // A job that does not stop in time is never killed: its thread ends on its own, and the
    // reaper deletes it then. The next job gets a new thread.
    {
        const juce::ScopedLock sl (jobLock);

        // A queueing meanwhile started a loop on a new thread: that one goes on running.
        if (worker == w)
        {
            worker = nullptr;
            loopRunning = false;
        }

        if (w->running != nullptr)
            abandonedJobs.addIfNotAlreadyThere (w->running.get());
    }

    logMessage (ProgressMessage, "ERROR: " + givenUpMessage);

    auto handOver = [w] { WorkerReaper::keepUntilEnded (w, [w] { return ! w->isThreadRunning(); }); };

    if (onMessageThread())
        handOver();
    else
        juce::MessageManager::callAsync (handOver);
}

bool State::isRunningJobs() const
{
    const juce::ScopedLock sl (jobLock);
    return loopRunning;
}

juce::Result State::addJob (Job::Ptr job, bool addFirst)
{
    if (job == nullptr)
        return juce::Result::ok();

    bool stillRunning;
    {
        // Run on a second thread at once, the task would do its work twice side by side.
        const juce::ScopedLock sl (jobLock);
        stillRunning = std::any_of (abandonedJobs.begin(), abandonedJobs.end(), [&] (const Job* a) {
            return a == job.get() || (job->info.isObject() && describeSameTask (job->info, a->info));
        });
    }

    if (stillRunning)
    {
        logMessage (ActionEvent, stillRunningMessage);
        return juce::Result::fail (stillRunningMessage);
    }

    std::shared_ptr<Worker> finishing;
    {
        const juce::ScopedLock sl (jobLock);

        if (completedJobs.contains (job.get()))
            return juce::Result::ok();

        if (! jobs.contains (job.get()))
        {
            if (addFirst)
                jobs.insert (0, job.get());
            else
                jobs.add (job.get());
        }

        // The running loop reads the size again after every job and picks the job up; one asked
        // to stop (a reset from inside its run) ends after its job and picks up nothing.
        if (loopRunning && (worker == nullptr || ! worker->threadShouldExit()))
            return juce::Result::ok();

        loopRunning = true;

        // A thread past its loop, or stopped and still inside its run, goes to the reaper; the
        // run it is inside is not run beside it.
        if (worker != nullptr && worker->isThreadRunning())
        {
            if (worker->running != nullptr)
                abandonedJobs.addIfNotAlreadyThere (worker->running.get());

            std::swap (finishing, worker);
        }

        if (worker == nullptr)
            worker = std::make_shared<Worker>();

        worker->owner = this;
    }

    // The reaper is the message thread's; a run that resets and queues reaches here on its own thread.
    if (finishing != nullptr)
    {
        auto handOver = [finishing] { WorkerReaper::keepUntilEnded (finishing, [finishing] { return ! finishing->isThreadRunning(); }); };

        if (onMessageThread())
            handOver();
        else
            juce::MessageManager::callAsync (handOver);
    }

    for (const auto& d : getDialogs())
    {
        if (auto* dialog = dynamic_cast<Dialog*> (d.getComponent()))
        {
            dialog->setCurrentErrorPage (nullptr);
            dialog->repaint();
            dialog->nextButton.setEnabled (false);
            dialog->prevButton.setEnabled (false);
        }
    }

    // The nearest of JUCE's priorities to 6 on the old 0 to 10 scale.
    worker->startThread (juce::Thread::Priority::normal);
    return juce::Result::ok();
}

void State::runJobs (Worker& w)
{
    for (;;)
    {
        Job::Ptr job;
        {
            const juce::ScopedLock sl (jobLock);

            // The queue is read again at every turn: a run may queue a job first or reset the
            // state, and a position kept across it would skip a job or meet one twice. A job
            // that is run and not completed ends the pass, so the first not completed is next;
            // one still inside a run on a thread the state gave up on is not run beside it.
            for (auto* j : jobs)
            {
                if (! completedJobs.contains (j) && ! abandonedJobs.contains (j))
                {
                    job = j;
                    break;
                }
            }

            if (job == nullptr)
            {
                jobs.clear();
                loopRunning = false;
                break;
            }

            currentJob = job;
            w.running = job;
        }

        auto r = juce::Result::ok();

        try
        {
            r = job->run();
        }
        catch (const juce::Result& thrown)
        {
            logMessage (ProgressMessage, "ERROR: " + thrown.getErrorMessage());
            r = thrown;
        }

        repaintDialogs();

        const juce::ScopedLock sl (jobLock);
        w.running = nullptr;

        // A run the state gave up on leaves the queue as it ends, in the same step: else the
        // next pass would find it neither running nor completed and run it again.
        if (abandonedJobs.contains (job.get()))
        {
            abandonedJobs.removeObject (job.get());
            jobs.removeObject (job.get());
        }

        // Asked to stop: the queue keeps its entries and no completion step follows. A thread
        // that was given up on leaves the state to the one that replaced it.
        if (w.threadShouldExit())
        {
            if (worker.get() == &w)
            {
                currentJob = nullptr;
                loopRunning = false;
            }

            return;
        }

        if (r.wasOk())
            completedJobs.addIfNotAlreadyThere (job.get());

        currentJob = nullptr;

        if (r.failed())
        {
            navigateOnFinish = false;
            jobs.clear();
            loopRunning = false;
            break;
        }

        // After n of n jobs the queue is through: the share completed reaches 1.0 with the last one.
        // A reset elsewhere may have emptied the queue after its stop and before this pass began:
        // nothing of it is left to share.
        const auto numDone = std::count_if (jobs.begin(), jobs.end(), [this] (const Job* j) { return completedJobs.contains (j); });
        totalProgress = jobs.isEmpty() ? 0.0 : (double) numDone / (double) jobs.size();
    }

    SafeAsyncCall::call<State> (this, [] (State& s) { s.finishQueue(); });
}

void State::finishQueue()
{
    for (const auto& d : getDialogs())
    {
        auto* dialog = dynamic_cast<Dialog*> (d.getComponent());

        if (dialog == nullptr)
            continue;

        auto* errorPage = dialog->getCurrentErrorPage();
        const bool nextEnabled = errorPage == nullptr || errorPage->infoObject[D::EventTrigger].toString() == "OnCall";
        dialog->nextButton.setEnabled (nextEnabled);
        dialog->prevButton.setEnabled (true);

        if (navigateOnFinish)
            dialog->navigate (true);
    }

    navigateOnFinish = false;
}

void State::repaintDialogs()
{
    if (! onMessageThread())
    {
        SafeAsyncCall::call<State> (this, [] (State& s) { s.repaintDialogs(); });
        return;
    }

    for (const auto& d : getDialogs())
        if (auto* c = d.getComponent())
            c->repaint();
}

State::Job::Ptr State::getCurrentJob() const
{
    const juce::ScopedLock sl (jobLock);
    return currentJob;
}

bool State::isCompleted (const Job* job) const
{
    const juce::ScopedLock sl (jobLock);
    return completedJobs.contains (job);
}

State::Job::Ptr State::findJob (const juce::var& description, bool& isCompletedJob) const
{
    const auto matches = [&] (const Job* j) { return describeSameTask (description, j->info); };

    const juce::ScopedLock sl (jobLock);

    for (auto* j : jobs)
    {
        if (matches (j))
        {
            isCompletedJob = completedJobs.contains (j);
            return j;
        }
    }

    for (auto* j : completedJobs)
    {
        if (matches (j))
        {
            isCompletedJob = true;
            return j;
        }
    }

    isCompletedJob = false;

    // A failed or stopped job has left the queue but keeps its failure for a rebuilt page.
    for (auto* j : knownJobs)
        if (matches (j))
            return j;

    return nullptr;
}

void State::rememberJob (Job::Ptr job)
{
    const juce::ScopedLock sl (jobLock);
    knownJobs.addIfNotAlreadyThere (job.get());
}

int State::getNumQueuedJobs() const
{
    const juce::ScopedLock sl (jobLock);
    return jobs.size();
}

//==============================================================================
Asset::Ptr State::findAsset (const juce::String& url, bool textOnly) const
{
    const auto id = idOfReference (url);
    const juce::ScopedLock sl (dataLock);

    for (const auto& a : assets)
    {
        if (textOnly)
        {
            if ((a->type == Asset::Type::Text || a->type == Asset::Type::StyleSheet) && (a->id == id || a->filename.endsWith (url)))
                return a;
        }
        else if (a->id == id)
        {
            return a;
        }
    }

    return nullptr;
}

juce::Image State::loadImage (const juce::String& url)
{
    if (namesNothing (url))
        return {};

    auto a = findAsset (url, false);

    if (a == nullptr || a->type != Asset::Type::Image || a->missing)
        return {};

    // Only the engine's checked decoder sees the bytes: PNG and JPEG.
    juce::MemoryInputStream in (a->data, false);
    juce::String error;
    auto image = PoolHelpers::decodeImage (in, error);

    if (! image.isValid())
        logMessage (ActionEvent, "Image asset " + a->id + " not shown: " + error);

    return image;
}

bool State::findTextAsset (const juce::String& url, juce::String& text, bool allowReload)
{
    if (namesNothing (url))
        return false;

    auto a = findAsset (url, true);

    if (a == nullptr)
        return false;

    if (allowReload && (a->filename.startsWith ("~") || a->filename.startsWith ("/")))
    {
        const juce::ScopedLock sl (dataLock);
        a->loadFromFile();
    }

    std::optional<juce::String> read;

    {
        const juce::ScopedLock sl (dataLock);

        if (a->missing)
            return false;

        read = textFromBytes (a->data.getData(), a->data.getSize());
    }

    if (! read.has_value())
    {
        logMessage (ProgressMessage, "ERROR: the text of asset " + a->id + " is not UTF-8");
        return false;
    }

    text = *read;
    return true;
}

juce::String State::loadText (const juce::String& url, bool allowReload)
{
    if (namesNothing (url))
        return {};

    juce::String text;
    return findTextAsset (url, text, allowReload) ? text : url;
}

juce::String State::replaceVariables (const juce::String& text) const
{
    if (! text.containsChar ('$'))
        return text;

    const auto values = getGlobalState();
    const auto isNameChar = [] (juce::juce_wchar c) { return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_'; };

    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c != '$' || ! isNameChar (*p))
        {
            result += juce::String::charToString (c);
            continue;
        }

        auto start = p;

        while (isNameChar (*p))
            ++p;

        result += values.getProperty (juce::Identifier (juce::String (start, p)), {}).toString();
    }

    return result;
}

juce::Font State::loadFont (const juce::String& url) const
{
    if (url.startsWith ("${"))
    {
        if (auto a = findAsset (url, false))
        {
            if (a->type == Asset::Type::Font && ! a->missing)
                if (auto face = juce::Typeface::createSystemTypefaceFor (a->data.getData(), a->data.getSize()))
                    return juce::Font (face).withHeight (13.0f);

            return juce::Font (13.0f);
        }
    }

    CompiledTypefaces::create();
    return juce::Font (CompiledTypefaces::getLatoRegular()).withHeight (13.0f);
}

namespace
{
const juce::String callGuardName ("__dialogCallGuard");

// The engine's functions call each other by calling themselves, without a bound: every function
// body of a script starts with a call of the guard, which stops the calls once they have used this
// much of the stack since the host called into the scripts.
constexpr std::uintptr_t maxScriptCallStack = 256 * 1024;

std::uintptr_t& scriptStackBase()
{
    thread_local std::uintptr_t base = 0;
    return base;
}

// The frame's own address: a local's address may lie on the heap under a sanitizer that keeps
// frames there.
[[gnu::noinline]] std::uintptr_t currentStackPosition()
{
    return reinterpret_cast<std::uintptr_t> (__builtin_frame_address (0));
}

// Marks where the host's call into the scripts starts on this thread; the outermost one counts.
struct ScriptEntry
{
    ScriptEntry() : outermost (scriptStackBase() == 0)
    {
        if (outermost)
            scriptStackBase() = currentStackPosition();
    }

    ~ScriptEntry()
    {
        if (outermost)
            scriptStackBase() = 0;
    }

    const bool outermost;

    JUCE_DECLARE_NON_COPYABLE (ScriptEntry)
};

juce::var guardScriptCall (const juce::var::NativeFunctionArgs&)
{
    const auto base = scriptStackBase(), here = currentStackPosition();

    if (base != 0 && (base > here ? base - here : here - base) > maxScriptCallStack)
        throw juce::String ("Stopped a script function that calls itself without end");

    return {};
}
} // namespace

juce::Result State::runScript (const juce::String& code)
{
    juce::String guarded;

    if (auto r = prepareScript (code, &guarded); r.failed())
        return r;

    auto& engine = getScriptEngine();
    const ScriptEntry entry;
    auto result = juce::Result::ok();

    // The scripts write the values as they run.
    writeValues ([&] { result = engine.execute (guarded); });
    return result;
}

juce::var State::callScriptFunction (juce::DynamicObject* scope, const juce::var& function, const juce::var::NativeFunctionArgs& args,
                                     juce::Result* result)
{
    // The engine looks names up in the scope it is given: without one it would read nothing.
    const juce::DynamicObject::Ptr scopeObject (scope != nullptr ? scope : new juce::DynamicObject());
    auto& engine = getScriptEngine();
    const ScriptEntry entry;
    juce::var returned;
    writeValues ([&] { returned = engine.callFunctionObject (scopeObject.get(), function, args, result); });
    return returned;
}

juce::var State::callScriptFunction (const juce::Identifier& name, const juce::var::NativeFunctionArgs& args, juce::Result* result)
{
    auto& engine = getScriptEngine();
    const ScriptEntry entry;
    juce::var returned;
    writeValues ([&] { returned = engine.callFunction (name, args, result); });
    return returned;
}

juce::Result State::checkScriptNesting (const juce::String& code)
{
    return prepareScript (code, nullptr);
}

/*  Counts what makes the engine's reader, runner and the tree's destructor call themselves again:
    open brackets, a run of operators before an operand (- - - x, typeof typeof x), and the
    conditionals, assignments and shifts that chain to the right inside one bracket count a level
    each. Operators that chain to the left (a + b + c), an operand's member accesses, calls and
    subscripts (a.b(c)[d]) and statements nested without braces (else if, if (a) if (b)) build the
    tree just as deep, but each step costs a quarter of a level's stack. With guarded given, it
    receives the code with a call of the guard at the start of every function body. */
juce::Result State::prepareScript (const juce::String& code, juce::String* guarded)
{
    struct Level
    {
        int rightChain = 0, leftChain = 0, suffixes = 0, longestSuffixes = 0, statements = 0;

        int quarters() const noexcept { return leftChain + juce::jmax (suffixes, longestSuffixes) + statements; }

        void endExpression() noexcept
        {
            rightChain = leftChain = suffixes = longestSuffixes = 0;
        }

        void startOperand() noexcept
        {
            longestSuffixes = juce::jmax (longestSuffixes, suffixes);
            suffixes = 0;
        }
    };

    static const juce::StringArray operators { ">>>=", "===", "!==", ">>>", "<<=", ">>=", "==", "!=", "<=", ">=", "&&", "||", "++", "--",
                                               "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<", ">>" };
    static const juce::StringArray assignments { "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", ">>>=" };
    static const juce::StringArray keywords { "if", "else", "while", "for", "do", "typeof", "new", "delete", "void", "return", "in", "var", "function", "break", "continue" };

    std::vector<Level> levels (1);
    int outerRight = 0, outerQuarters = 0, operatorRun = 0, line = 1;
    bool afterOperand = false, statementEnded = false;

    // Where each function body starts: after "function", its name, its bracketed parameters and "{".
    enum class Header
    {
        none,
        named,
        parameters,
        closed
    };

    auto header = Header::none;
    size_t parameterLevel = 0;
    std::vector<size_t> bodyStarts;
    const auto offsetOf = [&code] (juce::CharPointer_UTF8 at) { return (size_t) (at.getAddress() - code.toRawUTF8()); };

    const auto refuse = [&line] {
        return juce::Result::fail ("The script nests deeper than " + juce::String (maxScriptNesting) + " levels at line " + juce::String (line)
                                   + " and is not run");
    };

    const auto tooDeep = [&] {
        const auto& top = levels.back();
        return (int) levels.size() - 1 + outerRight + top.rightChain + operatorRun + (outerQuarters + top.quarters()) / 4 > maxScriptNesting;
    };

    auto p = code.getCharPointer();

    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();

        if (c == '\n')
        {
            ++line;
            continue;
        }

        if (juce::CharacterFunctions::isWhitespace (c))
            continue;

        if (c == '/' && *p == '/')
        {
            while (! p.isEmpty() && *p != '\n')
                ++p;

            continue;
        }

        if (c == '/' && *p == '*')
        {
            ++p;

            while (! p.isEmpty() && ! (*p == '*' && p[1] == '/'))
                line += p.getAndAdvance() == '\n' ? 1 : 0;

            if (! p.isEmpty())
                p += 2;

            continue;
        }

        auto& level = levels.back();
        const auto tokenStart = p - 1;
        juce::String word;

        if (juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '$' || (c == '.' && juce::CharacterFunctions::isLetterOrDigit (*p)))
        {
            while (! p.isEmpty() && (juce::CharacterFunctions::isLetterOrDigit (*p) || *p == '_' || *p == '$'))
                ++p;

            word = juce::String (tokenStart, p);
        }

        // A statement that ends without an else after it ends the statements nested in it.
        if (std::exchange (statementEnded, false) && word != "else")
            level.statements = 0;

        if (c == '"' || c == '\'')
        {
            while (! p.isEmpty() && *p != c)
            {
                const auto inner = p.getAndAdvance();
                line += inner == '\n' ? 1 : 0;

                if (inner == '\\' && ! p.isEmpty())
                    ++p;
            }

            if (! p.isEmpty())
                ++p;

            level.startOperand();
            operatorRun = 0;
            afterOperand = true;
            header = Header::none;
        }
        else if (word == callGuardName)
        {
            return juce::Result::fail ("The name " + callGuardName + " at line " + juce::String (line) + " is the dialog's own and cannot be used in a script");
        }
        else if (word.startsWithChar ('.') && ! juce::CharacterFunctions::isDigit (word[1]))
        {
            // A member access reads the name it follows as its parent.
            ++level.suffixes;
            afterOperand = true;
            header = Header::none;
        }
        else if (word.isNotEmpty() && keywords.contains (word))
        {
            if (word == "if" || word == "else" || word == "while" || word == "for" || word == "do")
                ++level.statements;

            // These read the expression after them as their operand.
            if (word == "typeof" || word == "new" || word == "delete" || word == "void" || word == "return" || word == "in")
                ++operatorRun;
            else
                operatorRun = 0;

            afterOperand = false;
            header = word == "function" ? Header::named : Header::none;
        }
        else if (word.isNotEmpty())
        {
            if (! afterOperand)
                level.startOperand();

            operatorRun = 0;
            afterOperand = true;

            if (header != Header::named && header != Header::parameters)
                header = Header::none;
        }
        else if (c == '(' || c == '[' || c == '{')
        {
            // After an operand a bracket calls or subscripts it; otherwise it opens a new one.
            if (afterOperand && c != '{')
                ++level.suffixes;
            else
                level.startOperand();

            if (c == '(' && header == Header::named)
            {
                header = Header::parameters;
                parameterLevel = levels.size();
            }
            else if (c == '{' && header == Header::closed)
            {
                bodyStarts.push_back (offsetOf (p));
                header = Header::none;
            }
            else if (header != Header::parameters)
            {
                header = Header::none;
            }

            outerRight += level.rightChain;
            outerQuarters += level.quarters();
            levels.push_back ({});
            operatorRun = 0;
            afterOperand = false;
        }
        else if (c == ')' || c == ']' || c == '}')
        {
            if (levels.size() > 1)
            {
                levels.pop_back();
                outerRight -= levels.back().rightChain;
                outerQuarters -= levels.back().quarters();
            }

            operatorRun = 0;
            afterOperand = true;
            statementEnded = c == '}';

            if (header == Header::parameters && c == ')' && levels.size() == parameterLevel)
                header = Header::closed;
            else if (header != Header::parameters)
                header = Header::none;
        }
        else if (c == ';' || c == ',')
        {
            level.endExpression();
            operatorRun = 0;
            afterOperand = false;
            statementEnded = c == ';';

            if (header != Header::parameters)
                header = Header::none;
        }
        else
        {
            if (header != Header::parameters)
                header = Header::none;

            juce::String op = juce::String::charToString (c);

            for (const auto& candidate : operators)
            {
                if (tokenStart.compareUpTo (candidate.getCharPointer(), candidate.length()) == 0)
                {
                    op = candidate;
                    p = tokenStart + candidate.length();
                    break;
                }
            }

            if (op == "++" || op == "--")
            {
                // After an operand it wraps that operand; before one it reads it.
                if (afterOperand)
                    ++level.suffixes;
                else
                    ++operatorRun;
            }
            else if (op == "?" || op == "<<" || op == ">>" || op == ">>>" || assignments.contains (op))
            {
                // These read their right side by calling the reader again.
                ++level.rightChain;
                level.startOperand();
                operatorRun = 0;
                afterOperand = false;
            }
            else if (afterOperand && op != ":" && op != "!" && op != "~")
            {
                ++level.leftChain;
                level.startOperand();
                operatorRun = 0;
                afterOperand = false;
            }
            else
            {
                if (op != ":")
                    ++operatorRun;

                afterOperand = false;
            }
        }

        if (tooDeep())
            return refuse();
    }

    if (guarded != nullptr)
    {
        const auto call = " " + callGuardName + "();";
        const auto* bytes = code.toRawUTF8();
        juce::MemoryOutputStream out;
        size_t copied = 0;

        for (const auto start : bodyStarts)
        {
            out.write (bytes + copied, start - copied);
            out << call;
            copied = start;
        }

        out.write (bytes + copied, code.getNumBytesAsUTF8() - copied);
        *guarded = out.toUTF8();
    }

    return juce::Result::ok();
}

juce::JavascriptEngine& State::getScriptEngine()
{
    if (scriptEngine != nullptr)
        return *scriptEngine;

    logMessage (ScriptConsole, "Prepare Javascript execution...");

    scriptEngine = std::make_unique<juce::JavascriptEngine>();
    scriptEngine->registerNativeObject ("Console", new LogFunction (*this));
    scriptEngine->registerNativeObject ("document", new Dom (*this));
    holdCodeBuiltAtRunTime (*scriptEngine);
    pointScriptAtGlobalState();
    return *scriptEngine;
}

namespace
{
constexpr int maxNestedEvaluations = 32;

int& nestedEvaluations()
{
    thread_local int depth = 0;
    return depth;
}
} // namespace

/*  The engine's eval and exec read a text the script built as it ran: it is checked as a script
    text is, and code that evaluates itself stops before the stack runs out. The engine's own
    functions do the work; only the root may set its properties, so a script puts them in place. */
void State::holdCodeBuiltAtRunTime (juce::JavascriptEngine& engine)
{
    auto wrappers = new juce::DynamicObject();

    for (const auto* name : { "eval", "exec" })
    {
        const auto original = engine.getRootObjectProperties()[name].getNativeFunction();

        if (! original)
            continue;

        wrappers->setMethod (name, [original] (const juce::var::NativeFunctionArgs& args) -> juce::var {
            juce::String guarded;

            if (auto r = prepareScript (args.numArguments > 0 ? args.arguments[0].toString() : juce::String(), &guarded); r.failed())
                throw r.getErrorMessage();

            const juce::var text[] = { guarded };

            auto& depth = nestedEvaluations();

            if (depth >= maxNestedEvaluations)
                throw juce::String ("Stopped a script that runs itself again without end");

            const juce::ScopedValueSetter<int> deeper (depth, depth + 1);
            return original (juce::var::NativeFunctionArgs (args.thisObject, text, 1));
        });
    }

    wrappers->setMethod ("guard", guardScriptCall);

    const juce::Identifier holder ("checkedCodeRunners");
    engine.registerNativeObject (holder, wrappers);
    engine.execute ("eval = checkedCodeRunners.eval; exec = checkedCodeRunners.exec; " + callGuardName + " = checkedCodeRunners.guard;");
    engine.registerNativeObject (holder, nullptr);
}

void State::pointScriptAtGlobalState()
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! isMessageThreadOrLocked())
    {
        SafeAsyncCall::call<State> (this, [] (State& s) { s.pointScriptAtGlobalState(); });
        return;
    }

    if (scriptEngine != nullptr)
        scriptEngine->registerNativeObject ("state", getGlobalState().getDynamicObject());
}

void State::adoptAssets (const juce::var& description)
{
    auto* list = description.getProperty (D::Assets, {}).getArray();

    if (list == nullptr || list->isEmpty() || ! getAssets().isEmpty())
        return;

    const auto root = getRootDirectory();
    juce::Array<Asset::Ptr> newAssets;

    for (const auto& a : *list)
        if (auto asset = createAsset (a, root))
            newAssets.add (asset);

    const juce::ScopedLock sl (dataLock);

    if (assets.isEmpty())
        assets = std::move (newAssets);
}

juce::Array<Asset::Ptr> State::getAssets() const
{
    const juce::ScopedLock sl (dataLock);
    return assets;
}

//==============================================================================
UndoableVarAction::UndoableVarAction (const juce::var& t, const juce::Identifier& k, const juce::var& v, StateBase* s)
    : kind (v.isVoid() ? Kind::RemoveProperty : Kind::SetProperty), state (s), target (t), key (k), oldValue (t.getProperty (k, {})), newValue (v)
{
}

UndoableVarAction::UndoableVarAction (const juce::var& targetArray, Kind k, int i, const juce::var& value, StateBase* s)
    : kind (k), state (s), target (targetArray), index (i)
{
    if (kind == Kind::RemoveFromArray)
        oldValue = value;
    else
        newValue = value;
}

bool UndoableVarAction::perform()
{
    return change ([this] { return apply(); });
}

bool UndoableVarAction::undo()
{
    return change ([this] { return takeBack(); });
}

// The action holds both values, so a change frees nothing inside the state's scope.
bool UndoableVarAction::change (const std::function<bool()>& f)
{
    if (state == nullptr)
        return f();

    auto done = false;
    state->writeValues ([&] { done = f(); });
    return done;
}

bool UndoableVarAction::apply()
{
    switch (kind)
    {
        case Kind::SetProperty:
            if (auto* o = target.getDynamicObject())
                o->setProperty (key, newValue);
            return true;
        case Kind::RemoveProperty:
            if (auto* o = target.getDynamicObject())
                o->removeProperty (key);
            return true;
        case Kind::AddToArray:
            if (auto* a = target.getArray())
                a->insert (index, newValue);
            return true;
        case Kind::RemoveFromArray:
        {
            auto* a = target.getArray();

            if (a == nullptr)
                return false;

            // One element goes, at the index it was recorded at, so undo restores the array.
            if (! juce::isPositiveAndBelow (index, a->size()) || (*a)[index] != oldValue)
                index = a->indexOf (oldValue);

            if (index < 0)
                return false;

            a->remove (index);
            return true;
        }
    }

    return false;
}

bool UndoableVarAction::takeBack()
{
    switch (kind)
    {
        case Kind::SetProperty:
        case Kind::RemoveProperty:
            if (auto* o = target.getDynamicObject())
            {
                if (oldValue.isVoid())
                    o->removeProperty (key);
                else
                    o->setProperty (key, oldValue);
            }
            return true;
        case Kind::AddToArray:
            if (auto* a = target.getArray())
            {
                const auto i = juce::isPositiveAndBelow (index, a->size()) && (*a)[index] == newValue ? index : a->indexOf (newValue);

                if (i >= 0)
                    a->remove (i);
            }
            return true;
        case Kind::RemoveFromArray:
            if (auto* a = target.getArray())
                a->insert (index, oldValue);
            return true;
    }

    return false;
}
} // namespace norvo::multipage
