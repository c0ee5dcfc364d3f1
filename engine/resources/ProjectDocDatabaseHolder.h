#pragma once

#include "engine/core/controller/MarkdownDatabaseHolder.h"
#include "engine/core/processors/ControlledObject.h"

namespace norvo
{
class MainController;

/** The product's own documentation: the packed documentation tree when the instance has one,
    else the cached database files in the "Documentation" folder of the application-data
    folder; never built from markdown files. Message thread.
*/
class ProjectDocDatabaseHolder : public MarkdownDatabaseHolder,
                                 public ControlledObject
{
public:
    explicit ProjectDocDatabaseHolder (MainController& mc);

    // The updates it keeps read this holder's folders and address: they end before those go.
    ~ProjectDocDatabaseHolder() override;

    juce::URL getBaseUrl() const override { return baseUrl; }

    // The documentation server the updater downloads the caches from.
    void setBaseUrl (const juce::URL& url) { baseUrl = url; }
    void addResolversTo (ContentProcessor& p) override;

    /** The cached database is all there is, so nothing generates items. */
    void addItemGenerators() override {}

    juce::File getCachedDocumentationFolder() const override;
    juce::File getDocumentationRootFolder() const override { return getCachedDocumentationFolder(); }
    bool usesCachedDatabase() const override { return true; }
    juce::ValueTree getEmbeddedContent() const override { return embeddedContent; }

    // The packed documentation: an item tree with its pages, read in place of the cache.
    void setEmbeddedContent (const juce::ValueTree& contentTree) { embeddedContent = contentTree; }

    /** What a documentation panel asks for: the controller's holder, which the first caller
        creates with its database, hands to the controller and has rebuilt. A holder made at
        instance creation gets the first caller's database then; later callers get the same
        holder and their database is not used. A broken cache is reported on the console. */
    static MarkdownDatabaseHolder& getOrCreate (MainController& mc, std::unique_ptr<Database> database);

    static inline const juce::String folderName { "Documentation" };

private:
    juce::URL baseUrl;
    juce::ValueTree embeddedContent;
};

} // namespace norvo
