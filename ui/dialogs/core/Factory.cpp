#include "ui/dialogs/core/Factory.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/core/PageBase.h"
#include "ui/dialogs/core/Constants.h"
#include "ui/dialogs/elements/ConstantElements.h"
#include "ui/dialogs/elements/ArchiveTasks.h"
#include "ui/dialogs/elements/ContentElements.h"
#include "ui/dialogs/elements/CopyTasks.h"
#include "ui/dialogs/elements/ExternalTasks.h"
#include "ui/dialogs/elements/FileElements.h"
#include "ui/dialogs/elements/HtmlElement.h"
#include "ui/dialogs/elements/NavigationActions.h"
#include "ui/dialogs/elements/TagList.h"
#include "ui/dialogs/elements/Container.h"
#include "ui/dialogs/elements/Tasks.h"
#include "ui/dialogs/elements/TextPages.h"
#include "ui/dialogs/elements/HttpRequest.h"
#include "ui/dialogs/elements/JavascriptFunction.h"
#include "ui/dialogs/elements/Loggers.h"
#include "ui/dialogs/elements/Button.h"
#include "ui/dialogs/elements/Choice.h"
#include "ui/dialogs/elements/CodeEditor.h"
#include "ui/dialogs/elements/ColourChooser.h"
#include "ui/dialogs/elements/FileSelector.h"
#include "ui/dialogs/elements/Placeholder.h"
#include "ui/dialogs/elements/Table.h"
#include "ui/dialogs/elements/TextInput.h"

namespace norvo::multipage
{
namespace
{
struct TypeEntry
{
    const char* name;
    const char* category;
    bool isContainer;
};

// The page types in their registration order; "CoallascatedTask" is the registered spelling.
constexpr TypeEntry pageTypes[] = {
    { "Branch", "Layout", true },
    { "FileSelector", "UI Elements", false },
    { "Choice", "UI Elements", false },
    { "ColourChooser", "UI Elements", false },
    { "Column", "Layout", true },
    { "Spacer", "Layout", false },
    { "Image", "Layout", false },
    { "HtmlElement", "Layout", false },
    { "List", "Layout", true },
    { "SimpleText", "Layout", false },
    { "MarkdownText", "Layout", false },
    { "Placeholder", "Layout", false },
    { "Button", "UI Elements", false },
    { "TextInput", "UI Elements", false },
    { "Skip", "Actions", false },
    { "Launch", "Actions", false },
    { "DummyWait", "Actions", false },
    { "LambdaTask", "Actions", false },
    { "DownloadTask", "Actions", false },
    { "UnzipTask", "Actions", false },
    { "CommandLineTask", "Actions", false },
    { "VexaDecoder", "Actions", false },
    { "AppDataFileWriter", "Actions", false },
    { "RelativeFileLoader", "Constants", false },
    { "HttpRequest", "Actions", false },
    { "CodeEditor", "UI Elements", false },
    { "FileAction", "Actions", false },
    { "ProjectInfo", "Constants", false },
    { "PluginDirectories", "Constants", false },
    { "PersistentSettings", "Constants", false },
    { "CopyAsset", "Actions", false },
    { "CopySiblingFile", "Actions", false },
    { "OperatingSystem", "Constants", false },
    { "EventLogger", "Layout", false },
    { "FileLogger", "Constants", false },
    { "JavascriptFunction", "Actions", false },
    { "Table", "UI Elements", false },
    { "TagList", "UI Elements", false },
    { "DirectoryScanner", "Constants", false },
    { "ClipboardLoader", "Actions", false },
    { "CoallascatedTask", "Actions", false },
};
template <typename PageType>
Dialog::CreatorFunction creatorOf()
{
    return [] (Dialog& d, int width, const juce::var& description) -> Dialog::PageBase* { return new PageType (d, width, description); };
}

// The element types that are built; the others make no page yet.
Dialog::CreatorFunction findCreator (const juce::String& name)
{
    using namespace factory;

    static const std::pair<const char*, Dialog::CreatorFunction> creators[] = {
        { "Branch", creatorOf<Branch>() },
        { "Column", creatorOf<Column>() },
        { "Spacer", creatorOf<Spacer>() },
        { "Image", creatorOf<factory::Image>() },
        { "List", creatorOf<List>() },
        { "SimpleText", creatorOf<SimpleText>() },
        { "DummyWait", creatorOf<DummyWait>() },
        { "LambdaTask", creatorOf<LambdaTask>() },
        { "ProjectInfo", creatorOf<ProjectInfo>() },
        { "OperatingSystem", creatorOf<factory::OperatingSystem>() },
        { "DirectoryScanner", creatorOf<DirectoryScanner>() },
        { "ClipboardLoader", creatorOf<ClipboardLoader>() },
        { "CoallascatedTask", creatorOf<CoallascatedTask>() },
        { "PersistentSettings", creatorOf<PersistentSettings>() },
        { "AppDataFileWriter", creatorOf<AppDataFileWriter>() },
        { "FileAction", creatorOf<FileAction>() },
        { "CopySiblingFile", creatorOf<CopySiblingFile>() },
        { "CopyAsset", creatorOf<CopyAsset>() },
        { "UnzipTask", creatorOf<UnzipTask>() },
        { "VexaDecoder", creatorOf<VexaDecoder>() },
        { "DownloadTask", creatorOf<DownloadTask>() },
        { "CommandLineTask", creatorOf<CommandLineTask>() },
        { "Launch", creatorOf<Launch>() },
        { "Skip", creatorOf<Skip>() },
        { "RelativeFileLoader", creatorOf<RelativeFileLoader>() },
        { "TagList", creatorOf<TagList>() },
        { "HtmlElement", creatorOf<HtmlElement>() },
        { "PluginDirectories", creatorOf<PluginDirectories>() },
        { "MarkdownText", creatorOf<MarkdownText>() },
        { "JavascriptFunction", creatorOf<JavascriptFunction>() },
        { "HttpRequest", creatorOf<HttpRequest>() },
        { "FileLogger", creatorOf<FileLogger>() },
        { "EventLogger", creatorOf<EventLogger>() },
        { "TextInput", creatorOf<factory::TextInput>() },
        { "Button", creatorOf<factory::Button>() },
        { "Choice", creatorOf<factory::Choice>() },
        { "ColourChooser", creatorOf<factory::ColourChooser>() },
        { "FileSelector", creatorOf<factory::FileSelector>() },
        { "CodeEditor", creatorOf<factory::CodeEditor>() },
        { "Placeholder", creatorOf<factory::Placeholder<factory::DummyContent>>() },
        { "Table", creatorOf<factory::Table>() },
    };

    for (const auto& [typeName, creator] : creators)
        if (name == typeName)
            return creator;

    return {};
}
} // namespace

Factory::Factory()
{
    items.reserve (std::size (pageTypes));

    for (const auto& t : pageTypes)
        items.push_back ({ t.isContainer, juce::Identifier (t.name), juce::Identifier (t.category), findCreator (t.name) });
}

juce::String Factory::getCategory (const juce::String& typeName) const
{
    if (typeName.isEmpty())
        return {};

    const juce::Identifier typeId (typeName);

    for (const auto& item : items)
        if (item.id == typeId)
            return item.category.toString();

    return {};
}

juce::Path Factory::createPath (const juce::String&)
{
    juce::Path p;
    p.setUsingNonZeroWinding (true);
    return p;
}

Dialog::PageInfo::Ptr Factory::create (const juce::var& description) const
{
    const auto type = description.getProperty (DialogKeys::Type, {}).toString();

    if (type.isEmpty())
        return nullptr;

    Dialog::PageInfo::Ptr info (new Dialog::PageInfo());
    info->data = description;

    // Identifiers compare case-sensitively: "list" is no "List".
    const juce::Identifier typeId (type);

    for (const auto& item : items)
    {
        if (item.id == typeId)
        {
            info->pageCreator = item.creator;
            break;
        }
    }

    return info;
}

juce::StringArray Factory::getIdList() const
{
    juce::StringArray names;

    for (const auto& item : items)
        names.add (item.id.toString());

    return names;
}
} // namespace norvo::multipage
