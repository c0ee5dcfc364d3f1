#pragma once

#include "engine/core/controller/MarkdownDatabaseHolder.h"
#include "ui/docs/markdown/DocumentationLink.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <set>
#include <vector>

namespace norvo
{
/** The documentation database: a tree of items that generators fill from markdown folders or
    that is read from the cached "content.dat". A rebuild fills a fresh database and hands it
    over; the hand-over, the lookups and the loads take the database's lock, so any thread may
    look things up. */
class MarkdownDataBase : public MarkdownDatabaseHolder::Database
{
public:
    /** One entry of the table of contents. Copies copy the children; every child points at the
        item that holds it. */
    struct Item
    {
        Item() = default;

        /** An item for a page: its link built from the root and the file's relative path. */
        Item (const juce::File& root, const juce::File& f, const juce::StringArray& keywordList, const juce::String& desc);

        Item (const Item& other);
        Item (Item&& other) noexcept;
        Item& operator= (const Item& other);
        Item& operator= (Item&& other) noexcept;

        /** Visits the item, then its children depth first; stops at the first true. */
        bool callRecursive (const std::function<bool (Item&)>& f);

        /** The weight handed to each child: the search weight less 10, kept within an int. */
        int getChildWeight() const noexcept;

        /** What ranks the item in a search: its weight (the absolute one when set) plus its delta,
            kept within an int. */
        int getSearchWeight() const noexcept;

        /** Sets the weight and recomputes the children's, down the tree. */
        void setWeight (int newWeight);

        /** Fills unset (transparent) colours down the tree. */
        void applyColour (juce::Colour c);

        /** Appends a copy of the item, then of its children, depth first. */
        static void addToFlatList (const Item& item, juce::Array<Item>& list);

        void addChild (Item child);
        void sortChildren();

        /** The table of contents of the HTML export: "URL", "Title", "Colour" and "Children". */
        juce::var toTocJson() const;

        /** The tree form of the cache: an "Item" node per item, children nested. */
        juce::ValueTree toValueTree() const;

        /** Reads the tree form into this default item; missing properties keep their defaults
            and a child without its own link type takes this item's. */
        void fromValueTree (const juce::ValueTree& v);

        juce::String tocString;
        DocumentationLink link;
        juce::StringArray keywords;
        juce::String description;
        bool alwaysOpen = false;
        juce::Colour colour;
        juce::String icon;
        int index = -1;
        int deltaWeight = 0;
        int absoluteWeight = -1;
        int weight = 100;
        Item* parent = nullptr;
        std::vector<Item> children;

    private:
        void adoptChildren() noexcept;
    };

    /** The base of generators: asked for the root item on every rebuild. */
    class ItemGeneratorBase : public MarkdownDatabaseHolder::ItemGenerator
    {
    public:
        explicit ItemGeneratorBase (juce::File root) : rootDirectory (std::move (root)) {}

        virtual Item createRootItem (MarkdownDataBase& database) = 0;

        juce::Colour colour;
        juce::File rootDirectory;

        /** Where the lines about pages that could not be read go; the default logger by default. */
        std::function<void (const juce::String&)> logFunction = [] (const juce::String& s) { juce::Logger::writeToLog (s); };
    };

    /** Builds the tree of a folder: folders and pages become items, a folder's readme gives it
        its title, headlines become items pointing into their page. */
    class DirectoryItemGenerator : public ItemGeneratorBase
    {
    public:
        DirectoryItemGenerator (const juce::File& folder, juce::Colour c);

        Item createRootItem (MarkdownDataBase& database) override;

        /** Fills the item from a page, or from a folder and what it holds. A folder the walk
            has been in already, under any name a link gives it, leaves the item empty. */
        void addFileRecursive (Item& item, const juce::File& f);
        void createItemForFile (const juce::File& root, Item& item, const juce::File& page, juce::Colour c);

        juce::File startDirectory;

    private:
        // The real paths of the folders this walk has read.
        std::set<juce::String> walkedFolders;
    };

    MarkdownDataBase() = default;

    std::unique_ptr<MarkdownDatabaseHolder::Database> createEmpty() const override;
    void takeContentFrom (MarkdownDatabaseHolder::Database& built) override;
    void addItems (MarkdownDatabaseHolder::ItemGenerator& generator, const juce::File& rootFolder) override;

    /** Reads the item tree of a cached "content.dat"; a file that does not expand leaves the
        database as it was and fails with the reader's message. */
    juce::Result loadCachedContent (const juce::File& contentFile) override;

    /** Reads an item tree of the cached form; one that is not an "Item" tree fails. */
    juce::Result loadContentTree (const juce::ValueTree& contentTree) override;

    /** A directory generator over the folder, in opaque white. */
    std::unique_ptr<MarkdownDatabaseHolder::ItemGenerator> createFolderItemGenerator (const juce::File& folder) const override;

    /** The database's link for the text: a page link nothing could resolve takes the link of the
        item with the same path and anchor. */
    DocumentationLink getLink (const juce::String& linkText) const;

    /** Every item in pre-order, the root first; made once per rebuild. */
    juce::Array<Item> getFlatList() const;

    /** The search index of the HTML export: a "key", "url", "weight" and "color" for every
        titled child of a titled item, methods of the scripting reference as "Class.method()". */
    juce::var getHtmlSearchDatabaseDump() const;

    /** A copy of the item tree, taken under the lock: an update reads it on its worker while
        the message thread may hand a rebuild over. */
    Item getRootItem() const;
    const juce::File& getRootFolder() const noexcept { return rootFolder; }

private:
    const juce::Array<Item>& getFlatListLocked() const;

    juce::CriticalSection lock;
    Item rootItem;
    juce::File rootFolder;
    mutable juce::Array<Item> flatList;
};
} // namespace norvo
