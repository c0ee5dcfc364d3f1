#include "engine/resources/ProjectDocDatabaseHolder.h"

#include "engine/core/controller/MainController.h"
#include "engine/resources/FileHandlerBase.h"

namespace norvo
{

ProjectDocDatabaseHolder::ProjectDocDatabaseHolder (MainController& mc)
    : ControlledObject (&mc)
{
}

ProjectDocDatabaseHolder::~ProjectDocDatabaseHolder()
{
    deleteKeptProcessors();
}

void ProjectDocDatabaseHolder::addResolversTo (ContentProcessor& p)
{
    p.addLinkResolver (p.createDefaultLinkResolver());

    if (const auto embedded = getEmbeddedContent(); embedded.isValid())
    {
        p.addLinkResolver (p.createContentTreeResolver (embedded));
        return;
    }

    const auto* holder = p.getDatabaseHolder();
    const auto folder = holder != nullptr ? holder->getCachedDocumentationFolder() : getCachedDocumentationFolder();

    p.addLinkResolver (p.createCachedContentResolver (folder));
    p.addImageProvider (p.createCachedImageProvider (folder));
}

juce::File ProjectDocDatabaseHolder::getCachedDocumentationFolder() const
{
    return getAppDataDirectory().getChildFile (folderName);
}

MarkdownDatabaseHolder& ProjectDocDatabaseHolder::getOrCreate (MainController& mc, std::unique_ptr<Database> database)
{
    auto* existing = mc.getProjectDocHolder();

    if (existing != nullptr && (existing->getDatabase() != nullptr || database == nullptr))
        return *existing;

    auto& holder = existing != nullptr ? *existing : mc.setProjectDocHolder (std::make_unique<ProjectDocDatabaseHolder> (mc));
    holder.setDatabase (std::move (database));
    const auto r = holder.rebuildDatabase();

    if (r.failed())
        mc.postConsoleMessage ("The project documentation could not be read: " + r.getErrorMessage(),
                               ProcessorModelHost::ConsoleLevel::Error, nullptr);

    return holder;
}

} // namespace norvo
