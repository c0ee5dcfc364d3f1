#pragma once

#include "ui/docs/database/MarkdownDataBase.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace norvo::test
{
// The PNG with one byte of its pixel data changed, so its checksum no longer matches.
inline juce::MemoryBlock damaged (juce::MemoryBlock png)
{
    auto* bytes = static_cast<char*> (png.getData());
    const char type[] = "IDAT";
    auto* data = std::search (bytes, bytes + png.getSize(), type, type + 4);

    if (data + 8 < bytes + png.getSize())
        data[8] ^= 0x40;

    return png;
}

// A documentation folder of its own below the temporary folder, removed afterwards.
struct DocFolder
{
    explicit DocFolder (const juce::String& name) : root (base.getChildFile (name)) { root.createDirectory(); }
    ~DocFolder() { base.deleteRecursively(); }

    void write (const juce::String& path, const juce::String& text) const
    {
        const auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
    }

    juce::File base { juce::File::createTempFile ("docs") };
    juce::File root;
};

// A holder over a folder that can change, giving every processor the resolvers of the folder
// it read last.
struct FolderHolder : public MarkdownDatabaseHolder
{
    explicit FolderHolder (juce::File f) : folder (std::move (f)) {}

    void addResolversTo (ContentProcessor& p) override
    {
        p.addLinkResolver (p.createDefaultLinkResolver());
        p.addLinkResolver (p.createCachedContentResolver (folder));
        p.addImageProvider (p.createCachedImageProvider (folder));
    }

    void addItemGenerators() override
    {
        auto g = std::make_unique<MarkdownDataBase::DirectoryItemGenerator> (folder, juce::Colours::white);
        g->logFunction = [this] (const juce::String& s) { logged.add (s); };
        addItemGenerator (std::move (g));
    }

    // Gives the holder a documentation database and builds it; null when the build failed.
    MarkdownDataBase* buildDatabase()
    {
        setDatabase (std::make_unique<MarkdownDataBase>());
        return rebuildDatabase().wasOk() ? dynamic_cast<MarkdownDataBase*> (getDatabase()) : nullptr;
    }

    juce::File getCachedDocumentationFolder() const override { return folder.getChildFile ("cache"); }
    juce::File getDocumentationRootFolder() const override { return folder; }

    juce::File folder;
    juce::StringArray logged;
};
} // namespace norvo::test
