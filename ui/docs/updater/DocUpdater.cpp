/*
 * Brings the cached documentation up to date, either from the local markdown files or from a
 * server, and exports it as HTML. In the dialog, prepareTask copies the user's choices, run does
 * the chosen action on the worker thread and threadFinished reports it; in fast mode the
 * constructor starts a quiet server update at once. The actions share the bits in result and the
 * list of failures, from which getResultMessage builds its text. The updater and its holder may go
 * in either order: HolderWatch tells the updater when the holder goes first, and from then on the
 * holder is not touched.
 */
#include "ui/docs/updater/DocUpdater.h"

#include "ui/docs/database/DocumentationIds.h"
#include "ui/docs/database/MarkdownDataBase.h"
#include "ui/docs/markdown/DocumentationLink.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ControlledObject.h"
#include "base/CheckedJson.h"
#include "engine/resources/PresetHandler.h"
#include "engine/resources/ResourceHost.h"

#include <optional>
#include <utility>

namespace norvo
{
namespace
{
// The position in this list is the action's number: prepareTask stores the selected index and run
// compares it with the enum values, so the two must keep the same order.
const juce::StringArray actionNames { "Update local cached file", "Update docs from server", "Create local HTML offline docs",
                                      "Create Snippet database files" };

juce::String actionHelpText()
{
    juce::String s;
    s << "### Action\n";
    s << "There are three actions available here:  \n";
    s << "- You can create the cached files from the markdown files on your system\n";
    s << "- You can choose to download the cached files from the server.\n";
    s << "- You can create an HTML version of your documentation using the supplied templates\n";
    s << "- creates a list of markdown files from the NORVO Snippet database\n";
    return s;
}

juce::String baseUrlHelpText()
{
    juce::String s;
    s << "### BaseURL\n";
    s << "You can specify a Base URL that will be used in the generated HTML files to resolve relative links.  \n";
    s << "If you want it to work on your local computer, leave it empty to use the html link to your specified html folder:  \n";
    s << "`file::///{PATH}/`  \n";
    s << "otherwise just add your root URL for the online docs, eg.:  \n";
    s << "`" << DocUpdater::onlineDocumentationRoot << "`  \n";
    s << "> Important: The Base URL **must** end with a slash (`/`), otherwise the links won't work.  \n";
    s << "Also your template header has to have this wildcard (which will be replaced before creating the HTML files...:  \n";
    s << "\n";
    s << "```\n";
    s << "<base href=\"{BASE_URL}\"/>\n";
    s << "```\n";
    return s;
}

// A hash written as an unsigned 64-bit number reads as a double past the int64 range, which no
// cast to an integer may take: hashes are compared as the numbers they are.
juce::var readHash (const juce::var& object, const juce::Identifier& key)
{
    // A missing key or a value of another type, such as text, reads as 0. A file whose hash is
    // known to the server but not locally therefore compares as different and is downloaded.
    const auto v = object.getProperty (key, 0);
    return v.isInt() || v.isInt64() || v.isDouble() ? v : juce::var (0);
}

// A hash file that does not read, locally or from the server, holds no hashes.
juce::var readHashes (const juce::String& text)
{
    // The error text is dropped on purpose of the return value: a caller that must tell a bad
    // reply from a good one asks isObject().
    juce::var hashes;
    juce::String error;
    parseCheckedJson (text, hashes, error);
    return hashes;
}

juce::String displayName (const juce::String& fileName)
{
    return fileName == MarkdownDatabaseHolder::contentFileName ? "Content.dat" : "Image.dat";
}

// Folders deeper than this in a template are left out of its copy.
constexpr int maxTemplateDepth = 64;

// The template's files and folders, never through a link to a folder: one that leads back into
// the template or above it would copy it again and again. False when a part was not copied.
bool copyTemplate (const juce::File& source, const juce::File& target, int depth = 0)
{
    // The template itself has depth 0, so folders down to depth 64 are copied and one at 65 makes
    // the whole call return false.
    if (depth > maxTemplateDepth || ! target.createDirectory().wasOk())
        return false;

    bool copied = true;

    for (const auto& f : source.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        // The copy stands to the left of "&& copied", so the remaining files are still copied
        // after one has failed. A link to a folder is skipped and counts as copied, so it does not
        // turn the result false.
        if (f.isDirectory())
            copied = (f.isSymbolicLink() || copyTemplate (f, target.getChildFile (f.getFileName()), depth + 1)) && copied;
        else
            copied = f.copyFileTo (target.getChildFile (f.getFileName())) && copied;
    }

    return copied;
}

// An export into the documentation's own folder fills the author's header in place; the pages
// hold the filled text once they are written, and the author's file comes back.
class HeaderKeeper
{
public:
    // kept is true only if the file could be read; otherwise the destructor would put an empty
    // file in its place.
    explicit HeaderKeeper (const juce::File& f) : file (f) { kept = file.loadFileAsData (original); }
    ~HeaderKeeper()
    {
        if (kept)
            file.replaceWithData (original.getData(), original.getSize());
    }

private:
    const juce::File file;
    juce::MemoryBlock original;
    bool kept = false;

    JUCE_DECLARE_NON_COPYABLE (HeaderKeeper)
};
} // namespace

// Cancels the request under way the moment the worker is asked to stop, so neither Cancel nor
// the dialog's deletion waits for a server that does not answer.
class DocUpdater::ExitWatcher : public juce::Thread::Listener
{
public:
    // Listens to the thread it is constructed on, so it has to be created on the worker. On a
    // thread that JUCE did not start the pointer is null and nothing is watched.
    ExitWatcher (DocUpdater& u) : updater (u), thread (juce::Thread::getCurrentThread())
    {
        if (thread != nullptr)
            thread->addListener (this);
    }

    ~ExitWatcher() override
    {
        if (thread != nullptr)
            thread->removeListener (this);
    }

    // Runs on the thread that asks for the stop, not on the worker, so currentStream is read under
    // the lock that request holds when it sets and clears it.
    void exitSignalSent() override
    {
        const std::lock_guard<std::mutex> sl (updater.streamLock);

        if (updater.currentStream != nullptr)
            updater.currentStream->cancel();
    }

private:
    DocUpdater& updater;
    juce::Thread* thread;
};

// Kept by the holder: a holder deletes what it keeps before it goes, which stops the worker
// while the holder still works. It only watches, so it takes no resolvers and no rebuilds.
class DocUpdater::HolderWatch : public MarkdownContentProcessor
{
public:
    HolderWatch (MarkdownDatabaseHolder& h, DocUpdater& u) : MarkdownContentProcessor (h), updater (&u)
    {
        h.removeDatabaseListener (this);
        h.removeContentProcessor (this);
        removeAllResolvers();
    }

    ~HolderWatch() override
    {
        if (updater != nullptr)
            updater->holderIsGoing();
    }

    // Cleared by an updater that goes first.
    DocUpdater* updater;
};

// Hands out the list itself, so a change applies to later updates in the whole process. The worker
// walks it without a lock, so it must not be changed while an update runs.
juce::StringArray& DocUpdater::connectionCheckAddresses()
{
    static juce::StringArray addresses { "http://www.debian.org", "http://www.wikipedia.org", "http://www.example.com",
                                         "https://www.debian.org", "https://www.wikipedia.org", "https://www.example.com" };
    return addresses;
}

// Null when the holder is no ControlledObject or its controller is no ResourceHost; showMessage
// then just stores its text.
ResourceHost* DocUpdater::findResourceHost (MarkdownDatabaseHolder& h)
{
    auto* c = dynamic_cast<ControlledObject*> (&h);
    return c != nullptr ? dynamic_cast<ResourceHost*> (c->getMainController()) : nullptr;
}

// In fast mode the dialog gets no fields, no help buttons and no registered crawler. Code that
// runs in both modes must therefore not expect the combo box, the text editor or the two folder
// fields to exist.
DocUpdater::DocUpdater (MarkdownDatabaseHolder& h, bool fast, bool editing)
    : DialogWindowWithBackgroundThread ("Update documentation", nullptr),
      MarkdownContentProcessor (h),
      fastMode (fast),
      editingAllowed (editing),
      holder (h),
      crawler (std::make_unique<DatabaseCrawler> (h))
{
    holder.addContentProcessor (this);

    // The holder owns the watch and the updater keeps a plain pointer, taken before the move
    // empties the unique_ptr.
    auto watch = std::make_unique<HolderWatch> (holder, *this);
    holderWatch = watch.get();
    holder.keepProcessor (std::move (watch));

    if (fastMode)
    {
        addStandardComponents (false);
        // The worker starts inside the constructor, so whatever it reads has to be set above this
        // line.
        runThread();
        return;
    }

    holder.addContentProcessor (crawler.get());

    addComboBox ("action", actionNames, "Action");
    auto* action = getComboBoxComponent ("action");
    action->addListener (this);
    actionHelp = MarkdownHelpButton::createForComponent (action, actionHelpText());

    if (! editingAllowed)
        action->setSelectedItemIndex (UpdateFromServer, juce::dontSendNotification);

    addTextEditor ("baseURL", onlineDocumentationRoot, "Base URL");
    baseUrlHelp = MarkdownHelpButton::createForComponent (getTextEditor ("baseURL"), baseUrlHelpText());

    const auto repository = holder.getDocumentationRootFolder();
    markdownRepository = std::make_unique<juce::FilenameComponent> ("Markdown Repository", repository, false, true, false, juce::String(),
                                                                    juce::String(), "No markdown repository specified");
    markdownRepository->setSize (400, 32);

    htmlDirectory = std::make_unique<juce::FilenameComponent> ("Target directory", repository.getParentDirectory().getChildFile ("html_build"),
                                                               true, true, true, juce::String(), juce::String(),
                                                               "Select a HTML target directory");
    htmlDirectory->setSize (400, 32);
    htmlDirectory->setEnabled (false);

    addCustomComponent (markdownRepository.get());
    addCustomComponent (htmlDirectory.get());

    // Both write into this dialog's progress value from here on, which is why the destructor has
    // to take the holder's target away again.
    crawler->setProgressTarget (&progressValue(), 0);
    holder.setProgressTarget (&progressValue());

    addStandardComponents (true);
}

DocUpdater::~DocUpdater()
{
    // The worker uses the crawler and the holder's progress target, which go before the base
    // would stop it; the stop request cancels its request, so this wait is short.
    if (auto* w = getWorker())
    {
        w->signalThreadShouldExit();
        // A timeout of -1 waits for as long as the worker needs; with a limit JUCE would kill the
        // thread in the middle of its work.
        w->stopThread (-1);
    }

    // The folder fields belong to this class, so the dialog has to let go of them before they are
    // deleted. Counting down keeps the remaining indices right when one is removed.
    for (auto* c : { markdownRepository.get(), htmlDirectory.get() })
        for (int i = getNumCustomComponents(); --i >= 0;)
            if (getCustomComponent (i) == c)
                removeCustomComponent (i);

    // A dialog that a window kept may outlive the holder.
    if (! holderGone)
    {
        releaseHolderWatch();
        holder.setProgressTarget (nullptr);
        holder.removeContentProcessor (this);

        if (crawler != nullptr)
            holder.removeContentProcessor (crawler.get());
    }

    crawler.reset();
}

// The watch's pointer is cleared before the holder releases it, because its destructor would
// otherwise call holderIsGoing and mark a living holder as gone. The member is emptied in the same
// step, so a second call, as from the destructor after startInBackground, does nothing.
void DocUpdater::releaseHolderWatch()
{
    if (holderWatch == nullptr)
        return;

    holderWatch->updater = nullptr;
    holder.releaseProcessor (std::exchange (holderWatch, nullptr));
}

// Called from the watch's destructor, so the pointer is just forgotten and not released. Waiting
// for the worker here keeps the holder alive until its last use, and holderGone then stops new
// runs, the final report and the clean-up in the destructor.
void DocUpdater::holderIsGoing()
{
    holderWatch = nullptr;
    holderGone = true;

    if (auto* w = getWorker())
    {
        w->signalThreadShouldExit();
        w->stopThread (-1);
    }
}

void DocUpdater::startInBackground (MarkdownDatabaseHolder& h, bool editing)
{
    auto updater = std::make_unique<DocUpdater> (h, true, editing);
    // The holder is going to own the updater, so the dialog must not delete itself when it is
    // done.
    updater->destroyWhenFinished = false;

    // The holder keeps this update itself and deletes it before it goes.
    updater->releaseHolderWatch();

    // Released on a later message: the dialog is still inside its own callback here.
    juce::WeakReference<MarkdownDatabaseHolder> safeHolder (&h);
    juce::WeakReference<MarkdownDatabaseHolder::ContentProcessor> self (updater.get());
    // Both references are weak because either object may be gone when the message arrives; the
    // holder is looked up then and not captured as a plain pointer.
    updater->finishCallback = [safeHolder, self] {
        juce::MessageManager::callAsync ([safeHolder, self] {
            if (auto* holder = safeHolder.get())
                holder->releaseProcessor (self.get());
        });
    };

    // Ownership moves last, since updater is empty afterwards and the callback has to be in place
    // by then.
    h.keepProcessor (std::move (updater));
}

bool DocUpdater::stopRequested() const
{
    return threadShouldExit();
}

// Silent in fast mode, unlike logMessage, which shows its text in both modes.
void DocUpdater::status (const juce::String& message)
{
    if (! fastMode)
        showStatusMessage (message);
}

void DocUpdater::comboBoxChanged (juce::ComboBox* b)
{
    if (b->getSelectedItemIndex() == CreateHtml && htmlDirectory != nullptr)
        htmlDirectory->setEnabled (true);
}

void DocUpdater::logMessage (const juce::String& message)
{
    showStatusMessage (message);
}

juce::URL DocUpdater::getCacheUrl (const juce::String& childPath) const
{
    return holder.getBaseUrl().getChildURL (childPath);
}

bool DocUpdater::canStartThread()
{
    return ! holderGone;
}

// Copies the fields into choices before the work starts, so the worker reads plain values and no
// components. Fast mode has no fields to read.
void DocUpdater::prepareTask()
{
    if (fastMode)
        return;

    choices.action = getComboBoxComponent ("action")->getSelectedItemIndex();

    // The field makes any text a folder below the host's working folder; only a full path is
    // a folder the user chose.
    const auto target = htmlDirectory->getCurrentFileText().trim();
    // A relative entry such as "html_build" becomes an empty File, which createHtmlFiles refuses
    // with a message, while "/home/docs/html" is taken as it is.
    choices.htmlFolder = juce::File::isAbsolutePath (target) ? juce::File (target) : juce::File();
    choices.baseUrl = getTextEditorContents ("baseURL");
}

void DocUpdater::run()
{
    result = 0;
    failures.clear();
    localCacheError = {};
    // Lives until run returns, so the requests of all actions can be cancelled. The results above
    // are reset first because the same dialog may run more than once.
    const ExitWatcher watcher (*this);

    if (fastMode)
    {
        checkConnectionAndUpdate();
        return;
    }

    switch (choices.action)
    {
        case UpdateLocalCache: updateLocalCache(); break;
        case UpdateFromServer: updateFromServer(); break;
        case CreateHtml: createHtmlFiles(); break;
        default: break;
    }
}

// Watchers hear (true, false) at the start and one closing call with false as the first argument.
// Without a connection that call is made here; otherwise updateFromServer makes it on each way
// out, so a return added there needs it too.
void DocUpdater::checkConnectionAndUpdate()
{
    holder.notifyDownloadWatchers (true, false);

    bool connected = false;

    for (const auto& address : connectionCheckAddresses())
    {
        if (stopRequested())
            break;

        // An answer of any kind proves the connection.
        int statusCode = 0;
        readText (juce::URL (address), &statusCode);

        // The code stays 0 when nothing answered. A 404 counts as connected although readText
        // returns an empty string for it.
        if (statusCode > 0)
        {
            connected = true;
            break;
        }
    }

    if (! connected)
    {
        // Offline, someone who may edit goes back from the cached database to the uncached one.
        // Without editing rights the current state is left alone.
        if (editingAllowed && holder.isForcingCachedDatabase())
        {
            holder.setForceCachedDatabase (false);
            holder.rebuildDatabase();
        }

        holder.notifyDownloadWatchers (false, false);
        return;
    }

    holder.setProgressTarget (&progressValue());
    updateFromServer();

    // Readers are held to the cached database and editors are not. This runs after a failed update
    // too, and the database is rebuilt only if the setting changes.
    const auto force = ! editingAllowed;

    if (holder.isForcingCachedDatabase() != force)
    {
        holder.setForceCachedDatabase (force);
        holder.rebuildDatabase();
    }
}

// Returns true only for a 2xx status whose body readBody accepted, with no stream error and no
// stop request. statusCode is also set when the answer is refused, which is how callers tell a 404
// from no answer at all.
bool DocUpdater::request (const juce::URL& url, int& statusCode, const std::function<bool (juce::WebInputStream&)>& readBody)
{
    statusCode = 0;
    juce::WebInputStream stream (url, false);
    stream.withConnectionTimeout (2000);

    {
        // The stop flag is checked and the stream published under one lock. JUCE raises the flag
        // before it calls the listeners, so either the flag is seen here or ExitWatcher finds the
        // stream and cancels it; without the lock a stop could fall in between and be missed.
        const std::lock_guard<std::mutex> sl (streamLock);

        if (stopRequested())
            return false;

        currentStream = &stream;
    }

    auto ok = stream.connect (nullptr) && ! stopRequested();

    if (ok)
    {
        statusCode = stream.getStatusCode();
        ok = statusCode >= 200 && statusCode < 300 && readBody (stream) && ! stream.isError();
    }

    // The stream is a local that dies when this function returns, so the pointer is cleared under
    // the lock before ExitWatcher could reach a dead object.
    const std::lock_guard<std::mutex> sl (streamLock);
    currentStream = nullptr;
    return ok && ! stopRequested();
}

// Gives an empty string on any failure, so an empty reply and a failed one look the same; the
// status code tells more if the caller asks for it.
juce::String DocUpdater::readText (const juce::URL& url, int* statusCode)
{
    int code = 0;
    juce::MemoryOutputStream body;
    const auto ok = request (url, code, [&body] (juce::WebInputStream& s) {
        // The total length is -1 when the server does not state it, which passes the first test.
        // Reading one byte more than allowed then shows that a body is too long, where stopping at
        // the limit would accept it cut short.
        return s.getTotalLength() <= maxHashReplyBytes && body.writeFromInputStream (s, maxHashReplyBytes + 1) <= maxHashReplyBytes;
    });

    if (statusCode != nullptr)
        *statusCode = code;

    return ok ? body.toString() : juce::String();
}

void DocUpdater::updateLocalCache()
{
    status ("Rebuilding index");
    holder.rebuildDatabase();

    status ("Create Content cache");

    // Registering hands the crawler the holder's resolvers anew under the holder's list lock,
    // where the message thread's rebuilds swap them too: the worker never swaps them outside it.
    holder.addContentProcessor (crawler.get());

    auto* database = dynamic_cast<MarkdownDataBase*> (holder.getDatabase());

    if (database == nullptr)
    {
        localCacheError = "There is no documentation database to cache";
        result = Failed;
        return;
    }

    // The content tree is built only if the crawler does not hold one yet. The number of items is
    // set as the progress total before they are resolved.
    if (! crawler->getContentTree().isValid())
    {
        const auto items = database->getFlatList();
        crawler->setProgressTarget (&progressValue(), items.size());
        crawler->setContentTree (database->getRootItem().toValueTree());
        crawler->resolveContentRecursive (crawler->getContentTree());
        crawler->log ("Resolved URLs: " + juce::String (crawler->getNumResolved()));
        crawler->log ("unresolved URLs: " + juce::String (crawler->getNumUnresolved()));
    }

    if (stopRequested())
        return;

    status ("Create Image cache");
    crawler->createImageTree();

    if (stopRequested())
        return;

    // The caches are only said to be updated once both files are on disk.
    if (auto r = crawler->writeDataFiles (holder.getCachedDocumentationFolder()); r.failed())
    {
        localCacheError = r.getErrorMessage();
        result = Failed;
    }
}

// Fetches the server's hashes, downloads the files whose hash differs or that are missing locally,
// then writes the new hash file and rebuilds the database. The hash file comes after the
// downloads, so a stop halfway leaves the old hashes and the next run compares again.
void DocUpdater::updateFromServer()
{
    status ("Fetching hash from server");
    const auto serverText = readText (getCacheUrl ("cache/hash.json"));

    if (stopRequested())
    {
        holder.notifyDownloadWatchers (false, false);
        result = Aborted | Failed;
        return;
    }

    const auto serverHashes = readHashes (serverText);

    // A reply that is not a JSON object, such as an error page sent with status 200, counts as a
    // failed connection: Failed alone reads as "Can't connect to server".
    if (serverText.isEmpty() || ! serverHashes.isObject())
    {
        holder.notifyDownloadWatchers (false, false);
        result = Failed;
        return;
    }

    result = Compared;
    const auto cacheFolder = holder.getCachedDocumentationFolder();
    const auto localFile = cacheFolder.getChildFile (hashFileName);
    // A local hash file above the size limit is not loaded and counts as empty, so files with a
    // server hash other than 0 are fetched again.
    const auto localHashes = readHashes (localFile.getSize() <= maxHashReplyBytes ? localFile.loadFileAsString() : juce::String());

    const std::pair<juce::String, juce::Identifier> files[] = { { MarkdownDatabaseHolder::contentFileName, contentHash },
                                                                { DatabaseCrawler::imageFileName, imageHash } };

    for (const auto& [name, key] : files)
    {
        if (stopRequested())
            break;

        // Equal hashes are not enough: a cache file that was deleted is fetched even if its hash
        // is still on record.
        if (readHash (serverHashes, key) != readHash (localHashes, key) || ! cacheFolder.getChildFile (name).existsAsFile())
            downloadAndCheckFile (name);
    }

    if (stopRequested())
    {
        holder.notifyDownloadWatchers (false, false);
        result = Aborted | Failed;
        return;
    }

    // A file that failed keeps its old hash, so that the next run fetches it again.
    auto written = serverHashes.getDynamicObject()->clone();

    // With 5 stored locally and 7 on the server, a failed download leaves 5 in the written file,
    // so the next run sees a difference. If there was no local hash, the key is removed and reads
    // as 0 next time.
    for (const auto& f : failures)
    {
        const auto& key = f.fileName == MarkdownDatabaseHolder::contentFileName ? contentHash : imageHash;

        if (localHashes.hasProperty (key))
            written->setProperty (key, localHashes[key]);
        else
            written->removeProperty (key);
    }

    cacheFolder.createDirectory();
    localFile.replaceWithText (juce::JSON::toString (juce::var (written.get()), false, 15), false, false, "\n");

    status ("Rebuilding indexes");
    holder.rebuildDatabase();
    // Watchers are told of success when no download failed, which includes a run where nothing had
    // to be fetched.
    holder.notifyDownloadWatchers (false, failures.isEmpty());
}

// Downloads into a buffer file beside the target and moves it over the target only after it has
// been read as a cache tree, so a broken download leaves the old cache in place. Failures go into
// result and failures; the caller goes on with the next file.
void DocUpdater::downloadAndCheckFile (const juce::String& fileName)
{
    status ("Downloading " + fileName);

    const auto cacheFolder = holder.getCachedDocumentationFolder();

    if (! cacheFolder.isDirectory())
        cacheFolder.createDirectory();

    const auto target = cacheFolder.getChildFile (fileName);
    const auto buffer = cacheFolder.getChildFile (bufferFileName);
    const auto bit = fileName == MarkdownDatabaseHolder::contentFileName ? ContentReplaced : ImageReplaced;

    // Replaces the bits collected so far instead of adding to them, because getResultMessage
    // recognises an abort by exactly this value.
    const auto abort = [&] {
        result = Aborted | Failed;
        buffer.deleteFile();
    };

    if (stopRequested())
        return abort();

    int httpStatus = 0;
    bool tooLarge = false;
    const auto downloaded = request (getCacheUrl ("cache/" + fileName), httpStatus, [this, &buffer, &tooLarge] (juce::WebInputStream& s) {
        // A FileOutputStream appends to an existing file, so remains of an earlier download have
        // to go first.
        buffer.deleteFile();
        juce::FileOutputStream out (buffer);

        if (out.failedToOpen())
            return false;

        // A negative total means that the server did not state a length; the size is then limited
        // by the running count alone and no progress is shown.
        const auto total = s.getTotalLength();
        juce::HeapBlock<char> chunk (0x8000);
        juce::int64 received = 0;

        const auto refuse = [&tooLarge] {
            tooLarge = true;
            return false;
        };

        if (total > maxDownloadBytes)
            return refuse();

        while (! s.isExhausted() && ! stopRequested())
        {
            const auto n = s.read (chunk.get(), 0x8000);

            if (n <= 0)
                break;

            // Tested before the chunk is written, so the buffer file never grows past the limit
            // even if the stated length was missing or too small.
            if (received + n > maxDownloadBytes)
                return refuse();

            if (! out.write (chunk.get(), (size_t) n))
                return false;

            received += n;

            if (total > 0)
                progressValue().store ((double) received / (double) total);
        }

        out.flush();
        // A connection that breaks early can end the loop without an error. With 1000 bytes
        // announced and 600 received the download is refused here; without a stated length this
        // cannot be told, and the check of the tree has to find it.
        return out.getStatus().wasOk() && (total < 0 || received == total);
    });

    if (stopRequested())
        return abort();

    // The bit says that this file was attempted, not that it succeeded. getResultMessage looks
    // into failures to tell the two apart.
    result |= bit | Compared;

    if (! downloaded)
    {
        result |= Failed;
        // The size comes first because an oversized file arrives with a good status. A 404 gives
        // "the server answered 404", and a refused connection or a failed write ends in the
        // general text.
        const auto reason = tooLarge            ? "it is larger than " + juce::File::descriptionOfSizeInBytes (maxDownloadBytes)
                            : httpStatus >= 300 ? "the server answered " + juce::String (httpStatus)
                                                : juce::String ("the download failed");
        failures.add ({ fileName, reason });
        buffer.deleteFile();
        return;
    }

    status ("Check file integrity");
    juce::ValueTree tree;

    // The old cache is replaced only by a file that reads as a cache tree.
    if (DatabaseCrawler::readDataFile (buffer, tree).failed() || ! tree.isValid() || ! buffer.moveFileTo (target))
    {
        result |= Failed;
        // getResultMessage compares the reason with this exact word to choose its sentence, so
        // both places have to change together.
        failures.add ({ fileName, "corrupt" });
    }

    buffer.deleteFile();
}

// Leaves result at 0, so threadFinished opens no message window and the reason appears in the
// dialog's status line alone.
void DocUpdater::stopWithStatus (const juce::String& message)
{
    showStatusMessage (message);
    discardThreadWhenDone = true;
    progressValue().store (0.0);
}

// Checks the choices and the header first, then copies the template, writes the pictures and at
// last the pages. The pages come after the template because they are built with its filled header.
void DocUpdater::createHtmlFiles()
{
    status ("Create local HTML files");

    const auto exportFolder = choices.htmlFolder;

    if (exportFolder == juce::File())
        return stopWithStatus ("The HTML export needs a target directory given as a full path");

    if (choices.baseUrl.isNotEmpty() && ! choices.baseUrl.endsWithChar ('/'))
        return stopWithStatus ("The base URL needs to end with a slash!");

    // An empty base URL is the export folder's own.
    auto baseUrl = choices.baseUrl.isNotEmpty() ? choices.baseUrl : juce::URL (exportFolder).toString (false);

    if (! baseUrl.endsWithChar ('/'))
        baseUrl << "/";

    const auto templateSource = holder.getDocumentationRootFolder().getChildFile ("template");
    // Read before the copy, so the filled header is made from the source text. A missing file
    // gives an empty string and fails the wildcard test below.
    const auto header = templateSource.getChildFile ("header.html").loadFileAsString();

    // The wildcard is checked before anything is copied, so a bad template writes nothing.
    if (! header.contains ("{BASE_URL}"))
        return stopWithStatus ("Your header file doesn't contain the {BASE_URL} wildcard");

    const auto templateTarget = exportFolder.getChildFile ("template");
    const bool intoTheSources = templateTarget == templateSource;
    std::optional<HeaderKeeper> authorsHeader;

    // Restores the header on every way out of this function, including a failed copy, and is left
    // empty when the export goes to another folder.
    if (intoTheSources)
        authorsHeader.emplace (templateSource.getChildFile ("header.html"));

    if (! copyTemplate (templateSource, templateTarget))
        return stopWithStatus ("The template folder could not be copied to " + templateTarget.getFullPathName());

    templateTarget.getChildFile ("header.html").replaceWithText (header.replace ("{BASE_URL}", baseUrl), false, false, "\n");

    auto* database = dynamic_cast<MarkdownDataBase*> (holder.getDatabase());
    const auto cacheFolder = holder.getCachedDocumentationFolder();

    {
        // This crawler lives in its own block, so the loaded pictures are released before the
        // second one loads the data for the pages.
        DatabaseCrawler images (holder);
        images.setLogger (this);
        images.setProgressTarget (&progressValue(), 0);
        images.loadDataFiles (cacheFolder);

        const auto imageFolder = exportFolder.getChildFile ("images");
        const auto tree = images.getImageTree();

        for (int n = 0; n < tree.getNumChildren() && ! stopRequested(); ++n)
        {
            progressValue().store ((double) n / (double) tree.getNumChildren());
            const auto child = tree.getChild (n);
            // The pages name a picture by its path below the export folder, "images/" included.
            const DocumentationLink link (exportFolder, child.getProperty (DocumentationIds::URL).toString());
            const auto file = link.toFile (DocumentationLink::AssetFile);

            // A URL from downloaded data may lead anywhere: only the image folder is written.
            if (! file.isAChildOf (imageFolder))
            {
                logMessage ("Skipping image outside the image folder: " + child.getProperty (DocumentationIds::URL).toString());
                continue;
            }

            // In the documentation's own folder a picture there is the author's, which the pages
            // show as it is.
            if (intoTheSources && file.exists())
                continue;

            const auto* data = child.getProperty (DocumentationIds::Data).getBinaryData();

            // An entry without binary data, or one that does not decode below, is left out and the
            // export goes on.
            if (data == nullptr)
                continue;

            file.getParentDirectory().createDirectory();

            // SVG data is written byte for byte, as it is no bitmap to decode; other pictures are
            // decoded and stored as PNG.
            if (link.type == DocumentationLink::SvgImage)
            {
                file.replaceWithData (data->getData(), data->getSize());
                continue;
            }

            const auto img = DatabaseCrawler::decodeImage (*data);

            if (! img.isValid())
                continue;

            logMessage ("Writing image file " + file.getFullPathName());
            juce::MemoryOutputStream out;
            juce::PNGImageFormat().writeImageToStream (img, out);
            file.replaceWithData (out.getData(), out.getDataSize());
        }
    }

    // The pictures come from the cache files alone, but the pages need the database, so without
    // one the export ends here.
    if (database == nullptr || stopRequested())
        return;

    DatabaseCrawler pages (holder);
    pages.setLogger (this);
    pages.loadDataFiles (cacheFolder);
    pages.setDatabase (database);
    pages.setHtmlRootFolder (exportFolder);
    pages.setProgressTarget (&progressValue(), database->getFlatList().size());

    // A failed dump is logged and does not keep the pages from being written.
    if (auto r = pages.writeJsonDumps(); r.failed())
        logMessage (r.getErrorMessage());

    pages.log ("Create HTML files");

    for (const auto& child : pages.getContentTree())
        pages.createHtmlFilesRecursive (child);
}

// The cases match whole bit combinations, so a Failed bit beside others falls through to the list
// below. If the content arrived and the image file was corrupt, the text is "Updated Content blob"
// followed by "The Image.dat file is corrupt".
juce::String DocUpdater::getResultMessage() const
{
    if (! localCacheError.isEmpty())
        return localCacheError;

    switch (result)
    {
        case Compared: return "Everything is up to date";
        case Compared | ImageReplaced: return "Updated Image blob";
        case Compared | ContentReplaced: return "Updated Content blob";
        case Compared | ContentReplaced | ImageReplaced:
            if (failures.isEmpty())
                return "Updated Content and Image blob";
            break;
        case Failed: return "Can't connect to server";
        case Aborted | Failed: return "Operation aborted by user";
        default: break;
    }

    juce::StringArray lines;

    for (const auto& f : failures)
    {
        if (f.reason == "corrupt")
            lines.add ("The " + displayName (f.fileName) + " file is corrupt");
        else
            lines.add ("The " + displayName (f.fileName) + " file could not be downloaded: " + f.reason);
    }

    for (const auto& [name, bit] : { std::pair<juce::String, int> { MarkdownDatabaseHolder::contentFileName, ContentReplaced },
                                     std::pair<juce::String, int> { DatabaseCrawler::imageFileName, ImageReplaced } })
    {
        const auto failed = std::any_of (failures.begin(), failures.end(), [&] (const Failure& f) { return f.fileName == name; });

        // Successes are inserted at the front, ahead of the failures already in the list.
        if ((result & bit) != 0 && ! failed)
            lines.insert (0, "Updated " + juce::String (bit == ContentReplaced ? "Content" : "Image") + " blob");
    }

    return lines.joinIntoString ("\n");
}

// The text is stored before a host is looked for, so it can be read back even when there is nobody
// to show it.
void DocUpdater::showMessage (bool isError, const juce::String& title, const juce::String& message)
{
    lastMessageTitle = title;
    lastMessageText = message;

    if (auto* host = findResourceHost (holder))
        host->showMessageWindow (title, message, isError ? PresetHandler::Error : PresetHandler::Notice);
}

// The holder has to be checked first, since both the rebuild and showMessage use it.
void DocUpdater::threadFinished()
{
    if (holderGone)
        return;

    if (! fastMode && choices.action == UpdateLocalCache && localCacheError.isEmpty())
    {
        showMessage (false, "Cache was updated", "Press OK to rebuild the indexes");

        // Switches to the cached database, so that the files just written are the ones in use; if
        // it is forced already, no rebuild happens here.
        if (! holder.isForcingCachedDatabase())
        {
            holder.setForceCachedDatabase (true);
            holder.rebuildDatabase();
        }
    }

    // A local cache update that worked leaves result at 0 and has been reported above, so it gets
    // no second message; one that failed has Failed set and shows localCacheError.
    if (result == 0 || fastMode)
        return;

    showMessage ((result & Failed) != 0, "Update finished", getResultMessage());
}
} // namespace norvo
