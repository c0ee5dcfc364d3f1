#pragma once

#include "engine/core/controller/MarkdownDatabaseHolder.h"
#include "ui/docs/markdown/DocumentationLink.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace norvo
{
/** The documentation database: a tree of items that generators fill from markdown folders.
    Any thread, one at a time. */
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

        /** The weight handed to each child. */
        int getChildWeight() const noexcept;

        /** Sets the weight and recomputes the children's, down the tree. */
        void setWeight (int newWeight);

        /** Fills unset (transparent) colours down the tree. */
        void applyColour (juce::Colour c);

        /** Appends a copy of the item, then of its children, depth first. */
        static void addToFlatList (const Item& item, juce::Array<Item>& list);

        void addChild (Item child);
        void sortChildren();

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

        void addFileRecursive (Item& item, const juce::File& f);
        void createItemForFile (const juce::File& root, Item& item, const juce::File& page, juce::Colour c);

        juce::File startDirectory;
    };

    MarkdownDataBase() = default;

    void clear() override;
    void addItems (MarkdownDatabaseHolder::ItemGenerator& generator, const juce::File& rootFolder) override;

    /** The cache reader comes with the documentation browser; until then a cache cannot be read. */
    juce::Result loadCachedContent (const juce::File& contentFile) override;

    /** The database's link for the text: a page link nothing could resolve takes the link of the
        item with the same path and anchor. */
    DocumentationLink getLink (const juce::String& linkText) const;

    /** Every item in pre-order, the root first; cached until the next rebuild. */
    const juce::Array<Item>& getFlatList() const;

    const Item& getRootItem() const noexcept { return rootItem; }
    const juce::File& getRootFolder() const noexcept { return rootFolder; }

private:
    Item rootItem;
    juce::File rootFolder;
    mutable juce::Array<Item> flatList;
};
} // namespace norvo
