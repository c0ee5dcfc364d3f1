/*
 * Turns folders of markdown pages, or the cached tree of an earlier build, into one tree of items
 * that can be searched by link or exported as JSON. A directory generator walks the folders and
 * fills items from page headers and headlines; addItems hangs the result under the root item,
 * while the loading methods replace the root. Weights and unset colours flow down from the parent
 * once it is known. The flat list is a copy derived from the tree, so code that changes the tree
 * empties it under the lock and the next lookup builds it again.
 */
#include "ui/docs/database/MarkdownDataBase.h"

#include "base/ContainedPath.h"
#include "base/NumberLiteralText.h"
#include "base/SaturatingCast.h"
#include "ui/docs/database/DatabaseCrawler.h"
#include "ui/docs/database/DocumentationIds.h"
#include "ui/docs/markdown/MarkdownElements.h"

namespace norvo
{
namespace
{
using Item = MarkdownDataBase::Item;

// The mark in the weight text picks the field, and '!' is looked for first: "50!" sets the
// absolute weight to 50, "+20" a delta of 20, "-20" a delta of -20, and a bare "50" changes
// nothing. Both fields feed getChildWeight, so this runs before children are weighted.
void readIndexAndWeight (Item& item, const MarkdownParser& p)
{
    if (const auto index = p.getHeaderValue ("index"); index.isNotEmpty())
        item.index = leadingInt (index);

    const auto weight = p.getHeaderValue ("weight");

    if (weight.containsChar ('!'))
        item.absoluteWeight = leadingInt (weight.upToFirstOccurrenceOf ("!", false, false));
    else if (weight.containsChar ('+'))
        item.deltaWeight = leadingInt (weight.fromFirstOccurrenceOf ("+", false, false));
    else if (weight.containsChar ('-'))
        item.deltaWeight = -leadingInt (weight.fromFirstOccurrenceOf ("-", false, false));
}

// A page that cannot be read, or is not UTF-8 text, gives no item; the reason is logged.
bool readPage (const juce::File& f, juce::String& text, const std::function<void (const juce::String&)>& log)
{
    juce::MemoryBlock data;

    if (! f.hasReadAccess() || ! f.loadFileAsData (data))
    {
        log ("Skipped the documentation page " + f.getFullPathName() + ": it cannot be read");
        return false;
    }

    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data.getData()), (int) data.getSize()))
    {
        log ("Skipped the documentation page " + f.getFullPathName() + ": it is not UTF-8 text");
        return false;
    }

    text = juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize());
    return true;
}
} // namespace

//==============================================================================
MarkdownDataBase::Item::Item (const juce::File& root, const juce::File& f, const juce::StringArray& keywordList, const juce::String& desc)
    : link (root, f.getRelativePathFrom (root)), keywords (keywordList), description (desc)
{
}

// The parent stays null, because a copy belongs to no tree until it is added to one. The copied
// children start without a parent too, so they are pointed at this item.
MarkdownDataBase::Item::Item (const Item& o)
    : tocString (o.tocString), link (o.link), keywords (o.keywords), description (o.description), alwaysOpen (o.alwaysOpen), colour (o.colour),
      icon (o.icon), index (o.index), deltaWeight (o.deltaWeight), absoluteWeight (o.absoluteWeight), weight (o.weight), children (o.children)
{
    adoptChildren();
}

// Keeps the parent, so siblings stay linked when their vector grows and moves them. The children's
// buffer changes hands without moving the children, so only their own parent pointers need the new
// address. Being noexcept lets std::vector move items as it reallocates; a copy would lose the
// parent.
MarkdownDataBase::Item::Item (Item&& o) noexcept
    : tocString (std::move (o.tocString)), link (std::move (o.link)), keywords (std::move (o.keywords)), description (std::move (o.description)),
      alwaysOpen (o.alwaysOpen), colour (o.colour), icon (std::move (o.icon)), index (o.index), deltaWeight (o.deltaWeight),
      absoluteWeight (o.absoluteWeight), weight (o.weight), parent (o.parent), children (std::move (o.children))
{
    adoptChildren();
}

MarkdownDataBase::Item& MarkdownDataBase::Item::operator= (const Item& o)
{
    if (this != &o)
    {
        // The copy is finished before the old children are destroyed, so an item can be assigned
        // from one of its own descendants.
        auto copy = o;
        *this = std::move (copy);
    }

    return *this;
}

// Leaves the parent alone: the target keeps its place in its tree and takes over the content.
// Sorting siblings depends on this, as it assigns items to each other under one parent.
MarkdownDataBase::Item& MarkdownDataBase::Item::operator= (Item&& o) noexcept
{
    tocString = std::move (o.tocString);
    link = std::move (o.link);
    keywords = std::move (o.keywords);
    description = std::move (o.description);
    alwaysOpen = o.alwaysOpen;
    colour = o.colour;
    icon = std::move (o.icon);
    index = o.index;
    deltaWeight = o.deltaWeight;
    absoluteWeight = o.absoluteWeight;
    weight = o.weight;
    children = std::move (o.children);
    adoptChildren();
    return *this;
}

void MarkdownDataBase::Item::adoptChildren() noexcept
{
    for (auto& c : children)
        c.parent = this;
}

bool MarkdownDataBase::Item::callRecursive (const std::function<bool (Item&)>& f)
{
    if (f (*this))
        return true;

    for (auto& c : children)
        if (c.callRecursive (f))
            return true;

    return false;
}

namespace
{
// Weights come from front matter and downloaded caches, and add up down the tree: they stop at
// the int's ends instead of overflowing.
int weightSum (const Item& item, int offset) noexcept
{
    // An absolute weight of -1 means none is set, so the inherited one counts. With absolute
    // weight 50, delta 5 and offset -10 the sum is 45. 64 bits hold the sum of three ints, so the
    // clamp sees the true value.
    const auto sum = (juce::int64) (item.absoluteWeight != -1 ? item.absoluteWeight : item.weight) + item.deltaWeight + offset;
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), sum);
}
} // namespace

int MarkdownDataBase::Item::getChildWeight() const noexcept
{
    return weightSum (*this, -10);
}

int MarkdownDataBase::Item::getSearchWeight() const noexcept
{
    return weightSum (*this, 0);
}

// Each level loses 10 before its own fields count: an item at 100 gives its children 90, and a
// child there with a delta of 5 gives its own children 85. A later change to a delta or an
// absolute weight needs another call to reach the children.
void MarkdownDataBase::Item::setWeight (int newWeight)
{
    weight = newWeight;

    for (auto& c : children)
        c.setWeight (getChildWeight());
}

void MarkdownDataBase::Item::applyColour (juce::Colour c)
{
    if (colour.getAlpha() == 0)
        colour = c;

    // Passes on this item's own colour, not the argument, so a coloured folder tints the unset
    // items beneath it.
    for (auto& child : children)
        child.applyColour (colour);
}

void MarkdownDataBase::Item::addToFlatList (const Item& item, juce::Array<Item>& list)
{
    auto copy = item;
    copy.children.clear();
    list.add (std::move (copy));

    for (const auto& c : item.children)
        addToFlatList (c, list);
}

void MarkdownDataBase::Item::addChild (Item child)
{
    // The vector may reallocate here, so pointers to earlier children do not survive; the move
    // constructor repairs the parent pointers one level further down.
    children.push_back (std::move (child));
    children.back().parent = this;
}

void MarkdownDataBase::Item::sortChildren()
{
    // Items with an index come first in rising order, and the rest follow by title: indices 2, -1
    // and 0 end up as 0, 2, -1. No pair may compare as less both ways, which std::sort requires.
    std::sort (children.begin(), children.end(), [] (const Item& a, const Item& b) {
        if (a.index != -1 || b.index != -1)
            return a.index != -1 && (b.index == -1 || a.index < b.index);

        return a.tocString.compareNatural (b.tocString, false) < 0;
    });
}

namespace
{
juce::String htmlPathOf (const DocumentationLink& link)
{
    return link.toString (DocumentationLink::HtmlPath);
}

juce::String webColour (juce::Colour c)
{
    // The alpha is left out: 0xFF12AB34 becomes "#12AB34".
    return "#" + c.toDisplayString (false).toUpperCase();
}
} // namespace

juce::var MarkdownDataBase::Item::toTocJson() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("URL", htmlPathOf (link));
    o->setProperty ("Title", tocString);
    o->setProperty ("Colour", webColour (colour));

    juce::Array<juce::var> list;

    for (const auto& c : children)
        list.add (c.toTocJson());

    o->setProperty ("Children", list);
    return juce::var (o);
}

// The computed weight is not stored, since fromValueTree works it out again from the parent's. The
// link's type is stored beside its URL, because the link is rebuilt there without a root folder.
juce::ValueTree MarkdownDataBase::Item::toValueTree() const
{
    namespace Ids = DocumentationIds;

    juce::ValueTree v (Ids::Item);
    v.setProperty (Ids::Description, description, nullptr);
    v.setProperty (Ids::Keywords, keywords.joinIntoString (";"), nullptr);
    v.setProperty (Ids::URL, link.toString (DocumentationLink::PathAnchorExtra), nullptr);
    v.setProperty (Ids::LinkType, (int) link.type, nullptr);
    v.setProperty (Ids::TocString, tocString, nullptr);
    v.setProperty (Ids::Colour, juce::String::toHexString ((juce::int64) colour.getARGB()), nullptr);
    v.setProperty (Ids::Icon, icon, nullptr);
    v.setProperty (Ids::AlwaysOpen, alwaysOpen, nullptr);
    v.setProperty (Ids::Index, index, nullptr);
    v.setProperty (Ids::DeltaWeight, deltaWeight, nullptr);
    v.setProperty (Ids::AbsoluteWeight, absoluteWeight, nullptr);

    for (const auto& c : children)
        v.appendChild (c.toValueTree(), nullptr);

    return v;
}

void MarkdownDataBase::Item::fromValueTree (const juce::ValueTree& v)
{
    namespace Ids = DocumentationIds;

    keywords = juce::StringArray::fromTokens (v[Ids::Keywords].toString(), ";", "");
    keywords.removeEmptyStrings();
    description = v[Ids::Description].toString();
    link = DocumentationLink ({}, v[Ids::URL].toString());
    link.type = (DocumentationLink::Type) saturatingInt (v.getProperty (Ids::LinkType, (int) DocumentationLink::Unresolved));
    tocString = v[Ids::TocString].toString();
    colour = juce::Colour ((juce::uint32) v[Ids::Colour].toString().getHexValue32());
    icon = v[Ids::Icon].toString();
    alwaysOpen = (bool) v.getProperty (Ids::AlwaysOpen, false);
    // The delta and absolute weight must be read before the children, whose weights come from
    // getChildWeight.
    deltaWeight = saturatingInt (v.getProperty (Ids::DeltaWeight, 0));
    absoluteWeight = saturatingInt (v.getProperty (Ids::AbsoluteWeight, -1));
    index = saturatingInt (v.getProperty (Ids::Index, -1));

    children.clear();
    children.reserve ((size_t) v.getNumChildren());

    for (const auto& childTree : v)
    {
        Item child;
        child.fromValueTree (childTree);
        // Reweights the child's whole subtree, which was computed from the child's default weight
        // of 100 while it was being read.
        child.setWeight (getChildWeight());

        if (child.link.type == DocumentationLink::Unresolved)
            child.link.type = link.type;

        addChild (std::move (child));
    }
}

//==============================================================================
MarkdownDataBase::DirectoryItemGenerator::DirectoryItemGenerator (const juce::File& folder, juce::Colour c)
    : ItemGeneratorBase (folder), startDirectory (folder)
{
    colour = c;
}

MarkdownDataBase::Item MarkdownDataBase::DirectoryItemGenerator::createRootItem (MarkdownDataBase& database)
{
    // Links are relative to the database's root folder, which need not be the folder where the
    // walk starts. addItems sets that root before it calls this.
    rootDirectory = database.getRootFolder();

    Item root;
    // Folders left over from an earlier walk would be skipped as already seen.
    walkedFolders.clear();
    addFileRecursive (root, startDirectory);

    if (root.colour.getAlpha() > 0)
        colour = root.colour;

    // Pages took the generator's colour during the walk, so with an opaque one this fill reaches
    // the folders and the headlines of their own pages.
    root.applyColour (colour);
    return root;
}

void MarkdownDataBase::DirectoryItemGenerator::addFileRecursive (Item& item, const juce::File& f)
{
    if (! f.isDirectory())
    {
        // The folder's own page is read along with its folder, so as a file it yields no item; the
        // caller drops a child whose link is still Invalid.
        if (f.getFileName().toLowerCase() != "readme.md")
            createItemForFile (rootDirectory, item, f, colour);

        return;
    }

    // A link back up to a folder the walk is in would be followed without end.
    if (const auto real = ContainedPath::realPath (f); real.isEmpty() || ! walkedFolders.insert (real).second)
        return;

    item.link = DocumentationLink (rootDirectory, f.getRelativePathFrom (rootDirectory));
    const auto page = item.link.toFile (DocumentationLink::MarkdownSource);
    juce::String pageText;

    if (page.existsAsFile() && readPage (page, pageText, logFunction))
    {
        MarkdownParser p (pageText.replace ("\r\n", "\n"));
        p.parse();

        item.keywords = p.getHeaderValues ("keywords");
        // Without keywords the title is empty, as StringArray gives an empty string for an index
        // out of range.
        item.tocString = item.keywords[0];
        item.description = p.getHeaderValue ("summary");
        item.icon = p.getHeaderValue ("icon");

        // Drops the first character, such as '#', and takes the colour only with an alpha byte:
        // "#FF336699" is above 0xFFFFFF and counts, while "#336699" leaves the colour unset.
        const auto c = (juce::uint32) p.getHeaderValue ("colour").substring (1).getHexValue32();

        if (c > 0xFFFFFF)
            item.colour = juce::Colour (c);

        readIndexAndWeight (item, p);

        // The page is parsed again as an ordinary page to get its headline items, which go over to
        // the folder; the page item itself is thrown away.
        Item pageItem;
        createItemForFile (rootDirectory, pageItem, page, item.colour);

        if (pageItem.link.type != DocumentationLink::Invalid)
        {
            item.description = pageItem.description;
            item.keywords = pageItem.keywords;

            // Returning false keeps the visit going to the end. Each link becomes the folder's
            // link plus the old anchor, so a headline leads into the folder's page, and index 0
            // sorts headlines ahead of children with a higher index or none.
            pageItem.callRecursive ([&item] (Item& i) {
                i.index = 0;
                i.link = item.link.withAnchor (i.link.toString (DocumentationLink::AnchorName));
                return false;
            });

            for (auto c2 : pageItem.children)
            {
                c2.setWeight (item.getChildWeight());

                if (c2.link.type == DocumentationLink::Unresolved)
                    c2.link.type = item.link.type;

                item.addChild (std::move (c2));
            }
        }
    }

    auto entries = f.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    // The order from the file system varies, and it decides under which name a folder reached
    // twice is kept. Sorting by path makes that repeatable; sortChildren sets the final order.
    std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b) { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    for (const auto& e : entries)
    {
        if (! e.isDirectory() && ! e.getFileExtension().equalsIgnoreCase (".md"))
            continue;

        Item child;
        addFileRecursive (child, e);

        if (child.link.type == DocumentationLink::Invalid)
            continue;

        // The child's own fields are known by now, so its subtree can be weighted from this
        // folder. This folder's weight is still the default and is settled when its own caller
        // does the same.
        child.setWeight (item.getChildWeight());

        if (child.link.type == DocumentationLink::Unresolved)
            child.link.type = item.link.type;

        item.addChild (std::move (child));
    }

    item.sortChildren();
}

void MarkdownDataBase::DirectoryItemGenerator::createItemForFile (const juce::File& root, Item& item, const juce::File& page, juce::Colour c)
{
    juce::String text;

    if (! readPage (page, text, logFunction))
    {
        // Resets the item, so the callers' test for an Invalid link leaves the page out.
        item = Item();
        return;
    }

    MarkdownParser p (text);
    p.parse();

    // Replaces every field except the parent, weight included, so colour, title and icon have to
    // be set after it.
    item = Item (root, page, p.getHeaderValues ("keywords"), p.getHeaderValue ("summary"));
    item.colour = c;
    item.tocString = item.keywords[0];
    item.icon = p.getHeaderValue ("icon");
    readIndexAndWeight (item, p);

    for (auto* e : p.getElements())
    {
        auto* h = dynamic_cast<MarkdownParser::Headline*> (e);

        if (h == nullptr)
            continue;

        const auto headline = h->getContent().getText();

        if (headline.trim() == item.tocString)
            continue;

        // The whole headline names its anchor, colons included.
        Item child;
        child.link = item.link.withAnchor (h->getAnchor());
        child.keywords = item.keywords;
        child.description = headline;
        child.colour = c;
        // Headlines of level 3 and deeper get no title, which keeps them out of the search dump,
        // yet they stay in the flat list, so getLink can find their anchors. Whatever its level, a
        // headline becomes a direct child of the page.
        child.tocString = h->level >= 3 ? juce::String() : headline;
        child.setWeight (item.getChildWeight());

        if (child.link.type == DocumentationLink::Unresolved)
            child.link.type = item.link.type;

        item.addChild (std::move (child));
    }
}

//==============================================================================
std::unique_ptr<MarkdownDatabaseHolder::Database> MarkdownDataBase::createEmpty() const
{
    return std::make_unique<MarkdownDataBase>();
}

std::unique_ptr<MarkdownDatabaseHolder::ItemGenerator> MarkdownDataBase::createFolderItemGenerator (const juce::File& folder) const
{
    return std::make_unique<DirectoryItemGenerator> (folder, juce::Colours::white);
}

void MarkdownDataBase::takeContentFrom (MarkdownDatabaseHolder::Database& built)
{
    // Another kind of database is ignored, and so is this one itself, whose tree the reset below
    // would wipe.
    auto* other = dynamic_cast<MarkdownDataBase*> (&built);

    if (other == nullptr || other == this)
        return;

    // Both locks stay held to the end, so no lookup in either database meets a half-moved tree.
    const juce::ScopedLock otherLock (other->lock);
    const juce::ScopedLock sl (lock);
    rootItem = std::move (other->rootItem);
    rootFolder = other->rootFolder;
    flatList.clearQuick();
    // A moved-from item has no dependable content, so the source gets a fresh default root.
    other->rootItem = Item();
    other->flatList.clearQuick();
}

void MarkdownDataBase::addItems (MarkdownDatabaseHolder::ItemGenerator& generator, const juce::File& folder)
{
    auto* g = dynamic_cast<ItemGeneratorBase*> (&generator);

    if (g == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    rootFolder = folder;
    flatList.clearQuick();

    auto item = g->createRootItem (*this);
    item.setWeight (rootItem.getChildWeight());

    if (item.link.type == DocumentationLink::Unresolved)
        item.link.type = rootItem.link.type;

    // Adds to the root instead of replacing it, so several generators can fill one database.
    rootItem.addChild (std::move (item));
}

juce::Result MarkdownDataBase::loadCachedContent (const juce::File& contentFile)
{
    juce::ValueTree tree;
    const auto r = DatabaseCrawler::readDataFile (contentFile, tree);

    if (r.failed())
        return r;

    // On failure the old content stays in place, and the message is swapped for one that names the
    // file.
    if (const auto loaded = loadContentTree (tree); loaded.failed())
        return juce::Result::fail ("The documentation file " + contentFile.getFullPathName() + " holds no item tree");

    const juce::ScopedLock sl (lock);
    rootFolder = contentFile.getParentDirectory();
    return juce::Result::ok();
}

juce::Result MarkdownDataBase::loadContentTree (const juce::ValueTree& contentTree)
{
    if (! contentTree.hasType (DocumentationIds::Item))
        return juce::Result::fail ("The documentation holds no item tree");

    // Built before the lock is taken, so lookups wait for the move and not for the reading.
    Item root;
    root.fromValueTree (contentTree);

    const juce::ScopedLock sl (lock);
    rootItem = std::move (root);
    flatList.clearQuick();
    return juce::Result::ok();
}

juce::var MarkdownDataBase::getHtmlSearchDatabaseDump() const
{
    const juce::ScopedLock sl (lock);
    const DocumentationLink reference (rootFolder, "/scripting/scripting-api/");
    const auto referencePath = reference.toString (DocumentationLink::Path);
    const auto isReference = reference.type == DocumentationLink::Folder || reference.type == DocumentationLink::Unresolved;

    juce::Array<juce::var> entries;

    // A std::function, because the visit calls itself. Entries are made from the parent's side,
    // since the key needs both titles: the root gets none, and an untitled item is still searched
    // for titled items further down.
    const std::function<void (const Item&)> visit = [&] (const Item& item) {
        if (item.tocString.isNotEmpty())
        {
            for (const auto& c : item.children)
            {
                if (c.tocString.isEmpty())
                    continue;

                auto key = item.tocString + ": " + c.tocString;

                // A child with an anchor under the reference path counts as a method: "Array" and
                // "push" give "Array.push()", elsewhere "Array: push".
                if (isReference && c.link.anchor.isNotEmpty() && c.link.toString (DocumentationLink::Path).startsWith (referencePath))
                    key = item.tocString + "." + c.tocString + "()";

                auto* e = new juce::DynamicObject();
                e->setProperty ("key", key);
                e->setProperty ("url", htmlPathOf (c.link));
                e->setProperty ("weight", c.getSearchWeight());
                e->setProperty ("color", webColour (c.colour));
                entries.add (juce::var (e));
            }
        }

        for (const auto& c : item.children)
            visit (c);
    };

    visit (rootItem);
    return entries;
}

MarkdownDataBase::Item MarkdownDataBase::getRootItem() const
{
    const juce::ScopedLock sl (lock);
    return rootItem;
}

juce::Array<MarkdownDataBase::Item> MarkdownDataBase::getFlatList() const
{
    const juce::ScopedLock sl (lock);
    return getFlatListLocked();
}

// The caller must hold the lock for as long as it uses the reference. An empty list means not
// built yet, which is unambiguous because the root alone already gives one entry.
const juce::Array<MarkdownDataBase::Item>& MarkdownDataBase::getFlatListLocked() const
{
    if (flatList.isEmpty())
        Item::addToFlatList (rootItem, flatList);

    return flatList;
}

DocumentationLink MarkdownDataBase::getLink (const juce::String& linkText) const
{
    const DocumentationLink link ({}, linkText);

    if (link.type != DocumentationLink::Unresolved)
        return link;

    const auto key = link.toString (DocumentationLink::PathAnchor);
    const juce::ScopedLock sl (lock);

    // The first match in pre-order wins when items share a path and anchor; without a match the
    // unresolved link goes back to the caller.
    for (const auto& item : getFlatListLocked())
        if (item.link.toString (DocumentationLink::PathAnchor) == key)
            return item.link;

    return link;
}
} // namespace norvo
