#pragma once

#include "ui/css/StyleSheet.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace norvo::simple_css
{
/** The first sheet whose selectors name the selector alone (a universal one only when no other
    does), or null. */
StyleSheet::Ptr findSheetForSelector (const juce::Array<StyleSheet::Ptr>& sheets, const Selector& s);

/** The sheets made from one style-sheet text and the merged sheets of selectors and components
    built from them, cached per component. Cache entries hold components weakly: an entry whose
    component is gone never answers again and is pruned by the next look-up. Message thread. */
class StyleSheet::Collection
{
public:
    /** Answers the images a url() value names, and the fonts and texts at-rules name. */
    struct DataProvider
    {
        virtual ~DataProvider() = default;
        virtual juce::Image loadImage (const juce::String& url) = 0;

        /** The font an "@font-face" rule declares, from its family and the file its "src" names;
            nothing when the provider has none. */
        virtual std::optional<juce::Font> loadFont (const juce::String& family, const juce::String& url)
        {
            juce::ignoreUnused (family, url);
            return std::nullopt;
        }

        /** The text an "@import" rule names; empty when the provider has none. */
        virtual juce::String importStyleSheet (const juce::String& url)
        {
            juce::ignoreUnused (url);
            return {};
        }

        /** The imported text did not parse: the message says why. */
        virtual void importFailed (const juce::String& url, const juce::String& message) { juce::ignoreUnused (url, message); }
    };

    Collection() = default;
    explicit Collection (const juce::Array<StyleSheet::Ptr>& sheets);

    /** The merged sheet of all simple rules for the selector in the context's scope, or null. */
    StyleSheet::Ptr getForSelector (juce::Component* context, const Selector& s);

    /** The merged sheet of a component: inherited properties of the universal rule and the
        parent, then the matching rules by specificity (descendant rules last), or null. */
    StyleSheet::Ptr getForComponent (juce::Component* c);

    /** Loads the fonts of "@font-face" rules into the font list (once per family and font) and
        replaces each "@import" rule by the sheets of the text it names, in its place. An import
        that does not parse contributes the rules read before its error, and the provider hears
        of the error. */
    void resolveAtRules (DataProvider& provider);

    const juce::Array<StyleSheet::Ptr>& getSheets() const noexcept { return sheets; }

    /** Drops a component's cached sheet, or both caches with null. */
    void clearCache (juce::Component* c = nullptr);

    void setAnimator (Animator* a);
    void setPropertyVariable (const juce::Identifier& name, const juce::var& value);

    /** Sheets that apply only to one component and what it holds, replacing those it was given
        before, with the name of the style sheet they came from (empty: none). */
    void addComponentSheets (juce::Component* c, const juce::Array<StyleSheet::Ptr>& list, const juce::String& sheetName = {});

    /** The style-sheet name a component's sheets were registered with; empty when none. */
    juce::String getComponentSheetName (juce::Component* c) const;

    /** The text dump of a component's last look-up (empty when none or the debug flag was off). */
    juce::String getDebugText (juce::Component* c) const;

    /** Calls f for every sheet held, the cached ones included. */
    void forEach (const std::function<void (StyleSheet&)>& f);

    /** The cached sheets that can still answer a look-up: entries of deleted components wait
        for the next pruning but never count. */
    int getNumCachedEntries() const;

    /** A number that changes whenever a look-up may answer otherwise than before: a new
        collection, a dropped cache, new variables, sheets or fonts. A container whose sheets
        were read at this number needs no new layout for them. */
    std::uint64_t getGeneration() const noexcept { return generation; }

    bool componentSheetsOnly = false;
    bool writeDebugText = true;
    juce::Array<StyleSheet::FontEntry> customFonts;

private:
    struct WeakKey
    {
        WeakKey (juce::Component* c) : component (c), hadComponent (c != nullptr) {}

        bool isDead() const { return hadComponent && component.get() == nullptr; }
        bool refersTo (juce::Component* c) const { return ! isDead() && component.get() == c; }

        juce::WeakReference<juce::Component> component;
        bool hadComponent;
    };

    struct SelectorEntry
    {
        WeakKey key;
        Selector selector;
        StyleSheet::Ptr sheet;
    };

    /** What a component's debug text is written from when it is asked for: the hierarchy as it
        stood at the look-up, and the merged sheets. Writing it at every look-up would cost more
        than the look-up itself. */
    struct DebugRecord
    {
        // One line per component from the top down, and the texts that stand for the
        // selectors in the rules, in the order they were first met. Both take linear time to
        // make, so that a deep tree does not pay its depth again at every level.
        juce::StringArray hierarchy;
        std::vector<std::pair<juce::String, juce::String>> replacements;
        juce::Array<StyleSheet::Ptr> sources;
    };

    struct ComponentEntry
    {
        WeakKey key;
        StyleSheet::Ptr sheet;
        std::optional<DebugRecord> debug;
    };

    struct ComponentSheets
    {
        WeakKey key;
        juce::Array<StyleSheet::Ptr> sheets;
        juce::String name;
    };

    struct Match
    {
        int ids = 0, classes = 0, types = 0;
        bool hasParent = false;
        StyleSheet::Ptr sheet;
    };

    /** Where the sheets that a look-up could match stand in the list: a look-up visits only the
        sheets filed under its own selectors, so its cost follows the rules that could apply,
        not the size of the whole text. */
    struct SheetIndex
    {
        void build (const juce::Array<StyleSheet::Ptr>& sheets);

        /** Ascending positions of the universal sheets, the ones with a rule keyed by none of
            its entries, and those filed under one of the selectors (all when one is "*"). */
        std::vector<int> find (const juce::Array<Selector>& keys, bool universalOnly) const;

        std::vector<int> universal, unkeyed;
        std::unordered_map<std::string, std::vector<int>> byKey;
        int numSheets = 0;
    };

    /** Drops the entries of deleted components once the caches have doubled since the last
        time, so that look-ups stay constant on average however many components there are. */
    void pruneDeadEntries();
    juce::Array<StyleSheet::Ptr> getCandidates (juce::Component* c, bool firstListOnly, const juce::Array<Selector>& keys,
                                                bool universalOnly) const;
    static DebugRecord createDebugRecord (juce::Component* c, const juce::Array<StyleSheet::Ptr>& sources);
    static juce::String printDebugRecord (const DebugRecord& record, const StyleSheet& result);

    static std::uint64_t nextGeneration() noexcept;

    juce::Array<StyleSheet::Ptr> sheets;
    SheetIndex index;
    std::uint64_t generation = nextGeneration();
    std::vector<ComponentSheets> componentSheets;

    // Keyed by the component's address; an entry whose component is gone answers no new
    // component at that address.
    std::unordered_map<const juce::Component*, std::vector<SelectorEntry>> selectorCache;
    std::unordered_map<const juce::Component*, ComponentEntry> componentCache;
    size_t numSelectorEntries = 0;
    size_t pruneAt = 0;
    Animator* animator = nullptr;
};
} // namespace norvo::simple_css
