#pragma once

#include "engine/core/controller/MarkdownDatabaseHolder.h"
#include "engine/core/processors/ControlledObject.h"

namespace norvo
{
class MainController;

/** The product's own documentation: the packed documentation tree when the instance has one,
    else the cached database files in the "Documentation" folder of the application-data
    folder. Once an author has chosen a documentation repository (the "DocRepository" setting),
    that folder is the root: unless the cache is forced, the database is built from its markdown
    files and pages and images are read from it, so edits and a rebuilt cache come from there.
    Message thread, except the folder queries (any thread: the updater's worker asks them).
*/
class ProjectDocDatabaseHolder : public MarkdownDatabaseHolder,
                                 public ControlledObject
{
public:
    /** Takes the repository of the controller's saved settings, when it holds an absolute path. */
    explicit ProjectDocDatabaseHolder (MainController& mc);

    // The updates it keeps read this holder's folders and address: they end before those go.
    ~ProjectDocDatabaseHolder() override;

    juce::URL getBaseUrl() const override { return baseUrl; }

    // The documentation server the updater downloads the caches from.
    void setBaseUrl (const juce::URL& url) { baseUrl = url; }
    void addResolversTo (ContentProcessor& p) override;

    /** The repository's markdown files when the database is built from them; none else. */
    void addItemGenerators() override;

    juce::File getCachedDocumentationFolder() const override;

    /** The chosen repository while it is a folder, else the cache folder. */
    juce::File getDocumentationRootFolder() const override;

    /** The packed tree and a holder without a repository read only cached content; with one,
        as every holder: the cache when forced or when the repository is gone. */
    bool usesCachedDatabase() const override;
    juce::ValueTree getEmbeddedContent() const override { return embeddedContent; }

    // The packed documentation: an item tree with its pages, read in place of the cache.
    void setEmbeddedContent (const juce::ValueTree& contentTree) { embeddedContent = contentTree; }

    /** The repository the author chose, which the next rebuild reads; an empty File chooses
        none. Saving the choice is the caller's. */
    void setRepositoryFolder (const juce::File& folder);

    /** What a documentation panel asks for: the controller's holder, which the first caller
        creates with its database, hands to the controller and has rebuilt. A holder made at
        instance creation gets the first caller's database then; later callers get the same
        holder and their database is not used. A broken cache is reported on the console. */
    static MarkdownDatabaseHolder& getOrCreate (MainController& mc, std::unique_ptr<Database> database);

    static inline const juce::String folderName { "Documentation" };

    // Below the repository: where pictures of web links are kept.
    static inline const juce::String webImageFolderName { "images/web" };

private:
    juce::File getRepository() const;

    juce::URL baseUrl;
    juce::ValueTree embeddedContent;

    // The worker reads it while the message thread may choose another.
    mutable juce::SpinLock repositoryLock;
    juce::File repository;
};

} // namespace norvo
