#pragma once

#include "ui/docs/browser/MarkdownHelpButton.h"
#include "ui/docs/database/DatabaseCrawler.h"
#include "ui/toolkit/dialogs/DialogWindowWithBackgroundThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace norvo
{
class ResourceHost;

/** Keeps the offline documentation current and exports it. In normal mode a dialog offers to
    rebuild the cache files from the markdown repository, download them from the documentation
    server, or write an HTML site from the repository's templates. In fast mode it starts at
    once, without controls, and downloads the caches when the internet can be reached.

    A downloaded file replaces the cached one only once it read as a cache tree; a file that did
    not keeps its old hash, so the next run fetches it again. Cancel and the dialog's deletion
    end a download or a hash request under way within one poll.

    The worker uses the holder. A dialog may outlive it, hidden after its window closed, so the
    holder keeps a watch of the dialog: a holder that goes first stops and joins the worker
    before anything of it is gone, and the dialog touches the holder no more.

    Message thread, except run() and the steps it calls (the worker). */
class DocUpdater : public DialogWindowWithBackgroundThread,
                   public MarkdownContentProcessor,
                   public DatabaseCrawler::Logger,
                   public juce::ComboBox::Listener
{
public:
    enum Outcome
    {
        ImageReplaced = 1,
        ContentReplaced = 2,
        Compared = 4,
        Failed = 8,
        Aborted = 16
    };

    enum Action
    {
        UpdateLocalCache = 0,
        UpdateFromServer,
        CreateHtml,
        CreateSnippetDatabase
    };

    static inline const juce::String hashFileName { "hash.json" };
    static inline const juce::String bufferFileName { "temp.dat" };
    static inline const juce::Identifier contentHash { "content-hash" };
    static inline const juce::Identifier imageHash { "image-hash" };
    // A stop request ends a request under way within this time.
    static constexpr int pollIntervalMs = 500;

    // The hash file holds two numbers; a longer reply is no hash file.
    static constexpr int maxHashReplyBytes = 64 * 1024;

    /** The root of the public online documentation: the base-URL field's first text. */
    static inline const juce::String onlineDocumentationRoot { "https://docs.brindle.audio/" };

    /** The addresses the fast mode tries, in order, to learn whether the internet can be reached. */
    static juce::StringArray& connectionCheckAddresses();

    /** The instance whose dialogs a holder's users show: the controller of the project's
        documentation holder, when it is an instance; null otherwise. */
    static ResourceHost* findResourceHost (MarkdownDatabaseHolder& holder);

    DocUpdater (MarkdownDatabaseHolder& holder, bool fastMode, bool editingAllowed);
    ~DocUpdater() override;

    /** A fast-mode update that nobody shows: the holder keeps it and deletes it once it
        ended, or stops and deletes it when the holder goes first. */
    static void startInBackground (MarkdownDatabaseHolder& holder, bool editingAllowed);

    void comboBoxChanged (juce::ComboBox* b) override;
    void logMessage (const juce::String& message) override;

    int getResult() const noexcept { return result; }

    /** The closing text of an outcome; files that failed are named. */
    juce::String getResultMessage() const;

    bool isFastMode() const noexcept { return fastMode; }
    bool isEditingAllowed() const noexcept { return editingAllowed; }

    /** The closing message the completion step showed last, title and text. */
    juce::String lastMessageTitle, lastMessageText;

    /** A cache file the server sends that is longer than this is not downloaded. */
    juce::int64 maxDownloadBytes = (juce::int64) 256 * 1024 * 1024;

protected:
    // Without its holder the dialog has nothing left to update.
    bool canStartThread() override;
    void prepareTask() override;
    void run() override;
    void threadFinished() override;

private:
    struct Failure
    {
        juce::String fileName, reason;
    };

    // What the user chose in the dialog when the worker started; the worker reads only this.
    struct Choices
    {
        int action = UpdateLocalCache;
        juce::File htmlFolder; // none unless the field held a full path
        juce::String baseUrl;
    };

    class ExitWatcher;
    class HolderWatch;

    // Message thread: the holder is going; the worker ends before this returns.
    void holderIsGoing();

    // Message thread: for an update the holder keeps itself, or one that goes first.
    void releaseHolderWatch();

    bool stopRequested() const;
    void status (const juce::String& message);
    std::atomic<double>& progressValue() noexcept { return DialogWindowWithBackgroundThread::progress; }

    void checkConnectionAndUpdate();
    void updateLocalCache();
    void updateFromServer();
    void downloadAndCheckFile (const juce::String& fileName);
    void createHtmlFiles();
    void stopWithStatus (const juce::String& message);

    // The body of a 2xx answer of at most maxHashReplyBytes, else empty; statusCode gets the
    // server's answer, 0 for none.
    juce::String readText (const juce::URL& url, int* statusCode = nullptr);

    // Sends the request on a stream that a stop request cancels and hands a 2xx answer to
    // readBody; false when there was no such answer, the body failed or the worker was stopped.
    bool request (const juce::URL& url, int& statusCode, const std::function<bool (juce::WebInputStream&)>& readBody);
    void showMessage (bool isError, const juce::String& title, const juce::String& message);

    juce::URL getCacheUrl (const juce::String& childPath) const;

    juce::Component::SafePointer<MarkdownHelpButton> actionHelp, baseUrlHelp;
    const bool fastMode;
    const bool editingAllowed;
    MarkdownDatabaseHolder& holder;

    // Kept by the holder while both exist, unless the holder keeps the update itself. Message
    // thread, as is the flag.
    HolderWatch* holderWatch = nullptr;
    bool holderGone = false;
    std::unique_ptr<juce::FilenameComponent> markdownRepository, htmlDirectory;
    std::unique_ptr<DatabaseCrawler> crawler;
    Choices choices;
    int result = 0;
    juce::Array<Failure> failures;
    juce::String localCacheError;

    // What a stop request cancels at once: the request under way. A download task would not
    // do: it connects before it hands itself out, and nothing can cancel that.
    std::mutex streamLock;
    juce::WebInputStream* currentStream = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DocUpdater)
    JUCE_DECLARE_NON_COPYABLE (DocUpdater)
};
} // namespace norvo
