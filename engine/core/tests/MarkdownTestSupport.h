/*
 * Stands in for a holder's link resolvers, image providers, content processor and database with
 * objects that do no real work and leave readable text instead. The processor's factory methods
 * return objects whose names record which method made them and from which folder or tree, and
 * resolverNames() and providerNames() read those names back by index. The database appends a line
 * to a string list owned by the test for loads, item additions and content swaps, so a test can
 * compare a whole sequence as plain text.
 */
#pragma once

#include "engine/core/controller/MarkdownDatabaseHolder.h"

namespace norvo::test
{
/** A link resolver told apart by its name. */
struct NamedResolver : public MarkdownDatabaseHolder::LinkResolver
{
    NamedResolver (int p, juce::String n) : priority (p), name (std::move (n)) {}
    int getPriority() const override { return priority; }

    int priority;
    juce::String name;
};

/** An image provider told apart by its name. */
struct NamedProvider : public MarkdownDatabaseHolder::ImageProvider
{
    NamedProvider (int p, juce::String n) : priority (p), name (std::move (n)) {}
    int getPriority() const override { return priority; }

    int priority;
    juce::String name;
};

/** Stands for a parser's content processor: what it makes is named after its kind and folder. */
struct NamingContentProcessor : public MarkdownDatabaseHolder::ContentProcessor
{
    NamingContentProcessor (int defaultPriority = 1, int contentPriority = 2, int imagePriority = 3)
        : priorities { defaultPriority, contentPriority, imagePriority }
    {
    }

    std::unique_ptr<MarkdownDatabaseHolder::LinkResolver> createDefaultLinkResolver() override
    {
        return std::make_unique<NamedResolver> (priorities[0], "default");
    }

    std::unique_ptr<MarkdownDatabaseHolder::LinkResolver> createCachedContentResolver (const juce::File& f) override
    {
        // The full path goes into the name, so folder /a/docs gives "content /a/docs" and stays
        // distinct from /b/docs.
        return std::make_unique<NamedResolver> (priorities[1], "content " + f.getFullPathName());
    }

    std::unique_ptr<MarkdownDatabaseHolder::ImageProvider> createCachedImageProvider (const juce::File& f) override
    {
        return std::make_unique<NamedProvider> (priorities[2], "images " + f.getFullPathName());
    }

    std::unique_ptr<MarkdownDatabaseHolder::LinkResolver> createContentTreeResolver (const juce::ValueTree& t) override
    {
        return std::make_unique<NamedResolver> (priorities[1], "tree " + t.getType().toString());
    }

    std::unique_ptr<MarkdownDatabaseHolder::LinkResolver> createSourceLinkResolver (const juce::File& f) override
    {
        return std::make_unique<NamedResolver> (priorities[1], "pages " + f.getFullPathName());
    }

    std::unique_ptr<MarkdownDatabaseHolder::ImageProvider> createSourceImageProvider (const juce::File& f) override
    {
        return std::make_unique<NamedProvider> (priorities[2], "image files " + f.getFullPathName());
    }

    std::unique_ptr<MarkdownDatabaseHolder::ImageProvider> createWebImageProvider (const juce::File& f) override
    {
        return std::make_unique<NamedProvider> (priorities[2], "web images " + f.getFullPathName());
    }

    // The cast is unchecked: call this only while the registered resolvers are NamedResolver
    // objects.
    juce::StringArray resolverNames() const
    {
        juce::StringArray names;

        for (int i = 0; i < getNumLinkResolvers(); ++i)
            names.add (static_cast<NamedResolver*> (getLinkResolver (i))->name);

        return names;
    }

    // Has the same precondition as resolverNames(), here with NamedProvider.
    juce::StringArray providerNames() const
    {
        juce::StringArray names;

        for (int i = 0; i < getNumImageProviders(); ++i)
            names.add (static_cast<NamedProvider*> (getImageProvider (i))->name);

        return names;
    }

    // Slot 0 serves the default resolver, slot 1 the content, tree and pages resolvers, slot 2 the
    // three image providers. Objects from the same slot tie on priority, and then only their names
    // tell them apart.
    int priorities[3];
};

/** Writes down what the holder asks of its database; an empty cache file counts as broken. */
struct LoggingDatabase : public MarkdownDatabaseHolder::Database
{
    // The list is borrowed, so it must outlive this database and those made from it by
    // createEmpty().
    explicit LoggingDatabase (juce::StringArray& l) : log (l) {}

    // The new database writes to the same list, so calls on it and on its maker appear together in
    // call order.
    std::unique_ptr<MarkdownDatabaseHolder::Database> createEmpty() const override { return std::make_unique<LoggingDatabase> (log); }
    void takeContentFrom (MarkdownDatabaseHolder::Database&) override { log.add ("swap"); }
    // Logs the last path part only, while loadCachedContent() logs the full path; expected strings
    // have to follow suit.
    void addItems (MarkdownDatabaseHolder::ItemGenerator&, const juce::File& root) override { log.add ("items " + root.getFileName()); }

    juce::Result loadContentTree (const juce::ValueTree& t) override
    {
        log.add ("tree " + t.getType().toString());
        return juce::Result::ok();
    }

    std::unique_ptr<MarkdownDatabaseHolder::ItemGenerator> createFolderItemGenerator (const juce::File&) const override
    {
        return std::make_unique<MarkdownDatabaseHolder::ItemGenerator>();
    }

    juce::Result loadCachedContent (const juce::File& f) override
    {
        // Logged before the outcome is known, so a failed load leaves its entry too. JUCE reports
        // size 0 for a file that does not exist, so that fails like an empty one.
        log.add ("load " + f.getFullPathName());
        return f.getSize() > 0 ? juce::Result::ok() : juce::Result::fail ("content.dat is empty");
    }

    juce::StringArray& log;
};
} // namespace norvo::test
