/*
 * Builds a documentation database on the calling thread, then moves its content into the one in
 * use on the message thread. A rebuild takes its items from the embedded tree if there is one,
 * else from the cached file or the item generators. The hand-over that follows equips the
 * registered content processors before it tells the listeners. Generator sets are guarded by one
 * lock, the weak lists of processors, listeners and watchers by another. Without a database set
 * beforehand, a rebuild loads nothing but still equips the processors.
 */
#include "engine/core/controller/MarkdownDatabaseHolder.h"

#include <juce_events/juce_events.h>

namespace norvo
{
MarkdownDatabaseHolder::ContentProcessor::~ContentProcessor()
{
    // Weak references to this processor read null from here on, before its resolver and provider
    // lists are destroyed.
    masterReference.clear();
}

void MarkdownDatabaseHolder::ContentProcessor::addLinkResolver (std::unique_ptr<LinkResolver> r)
{
    // A null resolver is ignored. With priorities 5, 3, 3, 1 a new 3 lands at index 3, behind its
    // equals, so the earlier one is still found first.
    MarkdownDatabaseHolder::insertByPriority (linkResolvers, std::move (r));
}

void MarkdownDatabaseHolder::ContentProcessor::removeAllResolvers()
{
    imageProviders.clear();
    linkResolvers.clear();
}

void MarkdownDatabaseHolder::ContentProcessor::addImageProvider (std::unique_ptr<ImageProvider> p)
{
    MarkdownDatabaseHolder::insertByPriority (imageProviders, std::move (p));
}

//==============================================================================
MarkdownDatabaseHolder::MarkdownDatabaseHolder()
{
    // The weak references' shared holder is made now: two rebuilds on two threads would each
    // make it at once.
    juce::WeakReference<MarkdownDatabaseHolder> self (this);
}

MarkdownDatabaseHolder::~MarkdownDatabaseHolder()
{
    // Deleted while the lists and weak references of this holder still work, since a processor's
    // destructor may use them.
    deleteKeptProcessors();
    masterReference.clear();
}

void MarkdownDatabaseHolder::keepProcessor (std::unique_ptr<ContentProcessor> p)
{
    if (p != nullptr)
        keptProcessors.add (p.release());
}

void MarkdownDatabaseHolder::releaseProcessor (ContentProcessor* p)
{
    // Taken out before it goes: its destructor may reach back into this holder.
    if (auto index = keptProcessors.indexOf (p); index >= 0)
        std::unique_ptr<ContentProcessor> (keptProcessors.removeAndReturn (index)).reset();
}

void MarkdownDatabaseHolder::deleteKeptProcessors()
{
    // The last entry is looked up afresh each time, because one deletion may release other kept
    // processors too.
    while (! keptProcessors.isEmpty())
        releaseProcessor (keptProcessors.getLast());
}

bool MarkdownDatabaseHolder::shouldAbort() const
{
    // A rebuild on the message thread runs to its end; only a worker thread can be asked to exit.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return false;

    return juce::Thread::currentThreadShouldExit();
}

bool MarkdownDatabaseHolder::usesCachedDatabase() const
{
    return forceCachedDatabase.load() || ! rootFolderExists();
}

bool MarkdownDatabaseHolder::rootFolderExists() const
{
    return getDocumentationRootFolder().isDirectory();
}

void MarkdownDatabaseHolder::setDatabase (std::unique_ptr<Database> newDatabase)
{
    database = std::move (newDatabase);
}

void MarkdownDatabaseHolder::addItemGenerator (std::unique_ptr<ItemGenerator> g)
{
    const juce::ScopedLock sl (generatorLock);

    // Outside a rebuild's addItemGenerators call there is no set to fill, and the generator is
    // deleted on return.
    if (g != nullptr && generatorsBeingMade != nullptr)
        generatorsBeingMade->add (g.release());
}

int MarkdownDatabaseHolder::getNumItemGenerators() const
{
    const juce::ScopedLock sl (generatorLock);
    return itemGenerators != nullptr ? itemGenerators->size() : 0;
}

void MarkdownDatabaseHolder::addContentProcessor (ContentProcessor* p)
{
    if (p == nullptr)
        return;

    const juce::ScopedLock sl (listLock);
    contentProcessors.removeIf ([] (const auto& w) { return w.get() == nullptr; });

    if (! contentProcessors.contains (p))
        contentProcessors.add (p);

    p->holder = this;

    // Before the first hand-over there is nothing to give yet; that hand-over equips every
    // processor registered by then.
    if (built)
        giveResolversTo (*p);
}

void MarkdownDatabaseHolder::removeContentProcessor (ContentProcessor* p)
{
    const juce::ScopedLock sl (listLock);
    contentProcessors.removeIf ([p] (const auto& w) { return w.get() == nullptr || w.get() == p; });
}

void MarkdownDatabaseHolder::addDatabaseListener (Listener* l)
{
    const juce::ScopedLock sl (listLock);

    if (l != nullptr && ! listeners.contains (l))
        listeners.add (l);
}

void MarkdownDatabaseHolder::removeDatabaseListener (Listener* l)
{
    const juce::ScopedLock sl (listLock);
    listeners.removeIf ([l] (const auto& w) { return w.get() == nullptr || w.get() == l; });
}

void MarkdownDatabaseHolder::giveResolversTo (ContentProcessor& p)
{
    // Adding only inserts, so without this each rebuild would pile a second set on top of the old
    // one.
    p.removeAllResolvers();
    addResolversTo (p);
    p.resolversChanged();
}

void MarkdownDatabaseHolder::addDownloadWatcher (DownloadWatcher* w)
{
    const juce::ScopedLock sl (listLock);

    if (w != nullptr && ! downloadWatchers.contains (w))
        downloadWatchers.add (w);
}

void MarkdownDatabaseHolder::removeDownloadWatcher (DownloadWatcher* w)
{
    const juce::ScopedLock sl (listLock);
    downloadWatchers.removeIf ([w] (const auto& r) { return r.get() == nullptr || r.get() == w; });
}

void MarkdownDatabaseHolder::notifyDownloadWatchers (bool started, bool success)
{
    const juce::ScopedLock sl (listLock);

    // A watcher may take itself out as it hears, as the listeners of a rebuild may.
    for (const auto& r : juce::Array<juce::WeakReference<DownloadWatcher>> (downloadWatchers))
    {
        if (auto* w = r.get())
        {
            if (started)
                w->downloadStarted();
            else
                w->downloadFinished (success);
        }
    }
}

void MarkdownDatabaseHolder::writeProgress (double value) const
{
    if (auto* p = progress.load())
        p->store (value);
}

juce::Result MarkdownDatabaseHolder::rebuildDatabase()
{
    const auto cancelled = juce::Result::fail ("The documentation rebuild was cancelled");

    cacheMissing = false;
    writeProgress (0.0);

    // Asked once, as another thread may switch the forced flag meanwhile: folder and source must
    // come from the same answer.
    const auto useCache = usesCachedDatabase();
    const auto rootFolder = useCache ? getCachedDocumentationFolder() : getDocumentationRootFolder();

    auto generators = std::make_shared<ItemGenerators>();

    {
        const juce::ScopedLock sl (generatorLock);
        // Declared after the lock, so the pointer is reset while the lock is still held.
        const juce::ScopedValueSetter<ItemGenerators*> making (generatorsBeingMade, generators.get());
        addItemGenerators();
        itemGenerators = generators;
    }

    if (shouldAbort())
        return cancelled;

    auto result = juce::Result::ok();
    std::shared_ptr<Database> fresh;

    if (database != nullptr)
    {
        // Shared because the posted hand-over needs a copyable capture, and because the tree must
        // outlive a caller that gives up.
        fresh = database->createEmpty();

        if (const auto embedded = getEmbeddedContent(); embedded.isValid())
        {
            result = fresh->loadContentTree (embedded);
        }
        else if (useCache)
        {
            const auto contentFile = rootFolder.getChildFile (contentFileName);

            // A missing file is no failure: the result stays ok and the empty database is handed
            // over.
            if (contentFile.existsAsFile())
                result = fresh->loadCachedContent (contentFile);
            else
                cacheMissing = true;
        }
        else
        {
            for (int i = 0; i < generators->size(); ++i)
            {
                writeProgress ((double) i / (double) generators->size());

                if (shouldAbort())
                    return cancelled;

                fresh->addItems (*generators->getUnchecked (i), rootFolder);
            }
        }

        // A broken cache must not leave what it managed to read.
        if (result.failed())
            fresh = database->createEmpty();
    }

    if (shouldAbort())
        return cancelled;

    writeProgress (0.5);

    // Posting and waiting here would block the very thread that has to run the message. A failed
    // load is handed over as well, as an empty tree.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        handOver (fresh.get());
        return result;
    }

    // The caller goes on with the new tree (an update crawls it next), so it waits for the
    // message thread to take it over. A caller asked to exit meanwhile withdraws the tree
    // instead, unless the message thread has already started on it.
    enum
    {
        pending,
        taken,
        withdrawn
    };

    struct HandOver
    {
        std::atomic<int> state { pending };
        juce::WaitableEvent done;
    };

    // Shared with the message, which may still be queued after a withdrawing caller has returned.
    auto h = std::make_shared<HandOver>();
    juce::WeakReference<MarkdownDatabaseHolder> safeThis (this);

    const auto posted = juce::MessageManager::callAsync ([safeThis, fresh, h] {
        auto expected = (int) pending;

        // Only one side can move the state away from pending, so the tree is either handed over or
        // withdrawn, never both.
        if (! h->state.compare_exchange_strong (expected, taken))
            return;

        if (auto* holder = safeThis.get())
            holder->handOver (fresh.get());

        h->done.signal();
    });

    // Without a queued message nothing would signal the event, and the wait below would not end.
    if (! posted)
        return cancelled;

    // Waits in short slices to notice an exit request. If the message thread is itself waiting for
    // this thread to stop, the message cannot run, and one endless wait would block both.
    while (! h->done.wait (10))
    {
        if (! shouldAbort())
            continue;

        if (auto expected = (int) pending; h->state.compare_exchange_strong (expected, withdrawn))
            return cancelled;

        // The message thread won the exchange and is at work on the tree, so the caller stays
        // until the hand-over is complete.
        h->done.wait();
        break;
    }

    return result;
}

void MarkdownDatabaseHolder::handOver (Database* fresh)
{
    if (database != nullptr && fresh != nullptr)
        database->takeContentFrom (*fresh);

    // Set before the list lock is taken: a processor registered before the walk is in the copied
    // list, and one registered after it sees the flag. Set after the walk, it could miss one in
    // between.
    built = true;

    const juce::ScopedLock sl (listLock);

    // What is told may take itself or another out of the lists: the walk goes over the lists as
    // they were, and the weak references skip what has gone meanwhile.
    const auto processors = contentProcessors;
    // The hand-over covers the second half of the progress. Four processors give steps of 0.125:
    // 0.625, 0.75, 0.875, 1. The lower bound of one avoids a division by zero for an empty list.
    const auto step = 0.5 / (double) juce::jmax (1, processors.size());
    auto done = 0.5;

    for (const auto& w : processors)
    {
        if (auto* p = w.get())
        {
            done += step;
            writeProgress (done);
            giveResolversTo (*p);
        }
    }

    // Expired entries add no step, so the end value is written explicitly.
    writeProgress (1.0);

    for (const auto& w : juce::Array<juce::WeakReference<Listener>> (listeners))
        if (auto* l = w.get())
            l->databaseWasRebuilt();
}
} // namespace norvo
