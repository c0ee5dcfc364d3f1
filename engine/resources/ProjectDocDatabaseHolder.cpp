/*
 * Decides where a controller's documentation is read from and wires a content processor to that
 * source. Three sources are tried in a fixed order: the embedded content tree, a chosen repository
 * folder, then the cache folder. usesCachedDatabase() draws the line between the repository and
 * the other two and so steers the resolvers and the item generators alike. getOrCreate() ties the
 * holder to its controller and runs the rebuild once a database is set.
 */
#include "engine/resources/ProjectDocDatabaseHolder.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/GlobalSettingManager.h"

namespace norvo
{

ProjectDocDatabaseHolder::ProjectDocDatabaseHolder (MainController& mc)
    : ControlledObject (&mc)
{
    // A controller without settings, or a stored path that is empty or relative, leaves the
    // repository empty, so the cache folder becomes the root.
    if (auto* manager = dynamic_cast<GlobalSettingManager*> (&mc))
        if (auto* settings = manager->getSettingsObject())
            if (const auto path = settings->getSetting (SettingsKeys::DocRepository).toString(); juce::File::isAbsolutePath (path))
                setRepositoryFolder (path);
}

ProjectDocDatabaseHolder::~ProjectDocDatabaseHolder()
{
    deleteKeptProcessors();
}

void ProjectDocDatabaseHolder::setRepositoryFolder (const juce::File& folder)
{
    const juce::SpinLock::ScopedLockType sl (repositoryLock);
    repository = folder;
}

juce::File ProjectDocDatabaseHolder::getRepository() const
{
    const juce::SpinLock::ScopedLockType sl (repositoryLock);
    return repository;
}

void ProjectDocDatabaseHolder::addResolversTo (ContentProcessor& p)
{
    p.addLinkResolver (p.createDefaultLinkResolver());

    // The embedded tree ends the search: no file resolver or image provider is added after it.
    if (const auto embedded = getEmbeddedContent(); embedded.isValid())
    {
        p.addLinkResolver (p.createContentTreeResolver (embedded));
        return;
    }

    if (! usesCachedDatabase())
    {
        const auto root = getDocumentationRootFolder();
        const auto webImages = root.getChildFile (webImageFolderName);

        if (! webImages.isDirectory())
            webImages.createDirectory();

        p.addLinkResolver (p.createSourceLinkResolver (root));
        p.addImageProvider (p.createSourceImageProvider (root));
        p.addImageProvider (p.createWebImageProvider (webImages));
        return;
    }

    // The processor may be attached to another holder, whose cache folder then wins over this
    // one's.
    const auto* holder = p.getDatabaseHolder();
    const auto folder = holder != nullptr ? holder->getCachedDocumentationFolder() : getCachedDocumentationFolder();

    p.addLinkResolver (p.createCachedContentResolver (folder));
    p.addImageProvider (p.createCachedImageProvider (folder));
}

void ProjectDocDatabaseHolder::addItemGenerators()
{
    if (auto* db = getDatabase(); db != nullptr && ! usesCachedDatabase())
        addItemGenerator (db->createFolderItemGenerator (getDocumentationRootFolder()));
}

juce::File ProjectDocDatabaseHolder::getCachedDocumentationFolder() const
{
    return getAppDataDirectory().getChildFile (folderName);
}

juce::File ProjectDocDatabaseHolder::getDocumentationRootFolder() const
{
    // One locked copy is taken, so the check and the returned value concern the same folder even
    // when another thread sets a new one in between.
    const auto folder = getRepository();
    return folder.isDirectory() ? folder : getCachedDocumentationFolder();
}

bool ProjectDocDatabaseHolder::usesCachedDatabase() const
{
    // The comparison also covers a repository that has vanished, since the root then falls back to
    // the cache folder. The base class decides only for a repository that exists apart from the
    // cache.
    if (getEmbeddedContent().isValid() || getDocumentationRootFolder() == getCachedDocumentationFolder())
        return true;

    return MarkdownDatabaseHolder::usesCachedDatabase();
}

MarkdownDatabaseHolder& ProjectDocDatabaseHolder::getOrCreate (MainController& mc, std::unique_ptr<Database> database)
{
    auto* existing = mc.getProjectDocHolder();

    if (existing != nullptr && (existing->getDatabase() != nullptr || database == nullptr))
        return *existing;

    auto& holder = existing != nullptr ? *existing : mc.setProjectDocHolder (std::make_unique<ProjectDocDatabaseHolder> (mc));
    holder.setDatabase (std::move (database));
    const auto r = holder.rebuildDatabase();

    // A failed rebuild is only reported. The caller still gets the holder, and once it has a
    // database later calls return it without another rebuild.
    if (r.failed())
        mc.postConsoleMessage ("The project documentation could not be read: " + r.getErrorMessage(),
                               ProcessorModelHost::ConsoleLevel::Error, nullptr);

    return holder;
}

} // namespace norvo
