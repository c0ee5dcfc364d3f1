/*
 * Resolves the style of components and selectors by matching, merging and caching sheets. The
 * collection files its sheets in an index by key selector; a look-up takes candidates from that
 * index and from the sheets registered for single components, keeps those whose selectors match
 * and merges them, weakest first. A component's look-up resolves its parent first, so inherited
 * values flow down the tree. Cached entries hold their component weakly and are checked before
 * they answer. The index stores positions, so it has to be rebuilt after the sheet list changes
 * and before the next look-up.
 */
#include "ui/css/Collection.h"

#include "ui/css/CSSRootComponent.h"
#include "ui/css/ComponentPropertyIds.h"
#include "ui/css/KeywordTable.h"
#include "ui/css/Parser.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <unordered_set>

namespace norvo::simple_css
{
namespace
{
bool isRoot (const juce::Component* c)
{
    return dynamic_cast<const CSSRootComponent*> (c) != nullptr;
}

// One universal selector makes the whole sheet universal, even when its other selectors name a
// class or an id.
bool isUniversalSheet (const StyleSheet& s)
{
    for (auto* cs : s.selectors)
        if (cs->isUniversal())
            return true;

    return false;
}

// Puts the line in the order type, id, classes, whatever order the selectors come in. Classes add
// up, while a later id or type replaces an earlier one.
juce::String describe (juce::Component* c)
{
    juce::String line;
    juce::String classes;
    juce::String id;

    for (const auto& s : getComponentSelectors (c))
    {
        if (s.type == SelectorType::Class)
            classes << " " << s.toString();
        else if (s.type == SelectorType::ID)
            id = s.toString();
        else
            line = s.toString();
    }

    return line + " " + id + classes;
}

// The sheet of one component's own style text, written as the rule of its element selector.
// Null when the text does not give one (a "style" that does not parse counts as none).
StyleSheet::Ptr parseComponentStyle (juce::Component* c, const juce::String& text, bool needsSuccess, Animator* a)
{
    const auto selector = Selector::forComponent (c);
    // The text may leave off its last semicolon: "color: red" gains one, "color: red; " does not,
    // because trailing blanks are ignored.
    const auto end = text.trimEnd().endsWithChar (';') ? "" : ";";
    const auto code = needsSuccess ? selector.toString() + "{ " + text + end + " }" : selector.toString() + "{" + text + end + "}";

    auto outcome = Parser::parseToCollection (code);

    // Only text that needs success is dropped on a parse error; for other text, whatever the
    // parser collected is still searched below.
    if (needsSuccess && outcome.result.failed())
        return nullptr;

    outcome.collection.setAnimator (a);
    return findSheetForSelector (outcome.collection.getSheets(), selector);
}
} // namespace

StyleSheet::Ptr findSheetForSelector (const juce::Array<StyleSheet::Ptr>& sheets, const Selector& s)
{
    const juce::Array<Selector> alone { s };
    StyleSheet::Ptr universal;

    for (auto& sheet : sheets)
    {
        bool matches = false;

        // Parent entries are tested against an empty list, because the selector is looked up
        // without any ancestors.
        for (auto* cs : sheet->selectors)
            matches = matches || (matchEntries (cs->targetEntries, alone) && matchEntries (cs->parentEntries, {}));

        if (! matches)
            continue;

        if (! isUniversalSheet (*sheet))
            return sheet;

        // Held back as a fallback: a later universal sheet replaces it, while the first other
        // match has already returned.
        universal = sheet;
    }

    return universal;
}

StyleSheet::Collection::Collection (const juce::Array<StyleSheet::Ptr>& s) : sheets (s)
{
    // Look-ups reach the sheets only through the index, so it has to exist before the first one.
    index.build (sheets);
}

std::uint64_t StyleSheet::Collection::nextGeneration() noexcept
{
    // Shared by every collection, so that one assigned over another never takes its number.
    static std::atomic<std::uint64_t> counter { 0 };
    // The atomic increment gives each caller its own number, the first being 1.
    return ++counter;
}

namespace
{
// The type number goes in front so that a class and an id of the same name get different keys.
// Filing and look-up both have to build their keys here, or they would miss each other.
std::string keyOf (const Selector& s)
{
    return std::to_string ((int) s.type) + ":" + s.name.toStdString();
}

// The entry a rule cannot match without: its first target entry that is not "*".
const Selector* keyEntryOf (const ComplexSelector& cs)
{
    for (const auto& e : cs.targetEntries)
        if (e.selector.type != SelectorType::All)
            return &e.selector;

    // Reached when the rule has no target entry other than "*". The index files such a rule as
    // unkeyed, so that it is offered whatever keys are asked for.
    return nullptr;
}

// A sheet listed again for every rule that joined it, or matched through several of its
// selectors, is merged once, where it stands last: its values win there either way.
juce::Array<StyleSheet::Ptr> lastOfEach (const juce::Array<StyleSheet::Ptr>& list)
{
    std::unordered_set<const StyleSheet*> seen;
    juce::Array<StyleSheet::Ptr> result;

    // Going backwards, the first insertion of a sheet is its last occurrence. The list A, B, A
    // gives A, B here, and the reversal below makes it B, A.
    for (int i = list.size(); --i >= 0;)
        if (seen.insert (list.getReference (i).get()).second)
            result.add (list.getReference (i));

    std::reverse (result.begin(), result.end());
    return result;
}

void addOnce (std::vector<int>& list, int position)
{
    // Comparing with the last value is enough, because positions arrive in ascending order and a
    // repeat can only stand at the end.
    if (list.empty() || list.back() != position)
        list.push_back (position);
}
} // namespace

void StyleSheet::Collection::SheetIndex::build (const juce::Array<StyleSheet::Ptr>& list)
{
    universal.clear();
    unkeyed.clear();
    byKey.clear();
    // Look-ups assert on this count, which catches a list that grew or shrank without a rebuild.
    numSheets = list.size();

    for (int i = 0; i < list.size(); ++i)
    {
        const auto& sheet = *list.getReference (i);

        // At-rules and sheets without selectors are never filed, so an indexed look-up does not
        // return them.
        if (sheet.getAtRuleName().isNotEmpty() || sheet.selectors.isEmpty())
            continue;

        if (isUniversalSheet (sheet))
        {
            // A universal sheet is filed here alone, even when its other selectors have keys,
            // since every look-up is given this list anyway.
            universal.push_back (i);
            continue;
        }

        // A sheet is filed once for each selector: one written for ".a, #b" stands under both
        // keys, so that either finds it.
        for (auto* cs : sheet.selectors)
        {
            if (auto* key = keyEntryOf (*cs))
                addOnce (byKey[keyOf (*key)], i);
            else
                addOnce (unkeyed, i);
        }
    }
}

std::vector<int> StyleSheet::Collection::SheetIndex::find (const juce::Array<Selector>& keys, bool universalOnly) const
{
    if (universalOnly)
        return universal;

    // A "*" among the keys stands for any selector, so the sheets under every key have to be
    // offered.
    const auto anything = std::any_of (keys.begin(), keys.end(), [] (const Selector& k) { return k.type == SelectorType::All; });

    std::vector<int> result (universal);
    result.insert (result.end(), unkeyed.begin(), unkeyed.end());

    if (anything)
    {
        for (const auto& [key, positions] : byKey)
            result.insert (result.end(), positions.begin(), positions.end());
    }
    else
    {
        for (const auto& k : keys)
            if (auto it = byKey.find (keyOf (k)); it != byKey.end())
                result.insert (result.end(), it->second.begin(), it->second.end());
    }

    // Positions follow the order of the sheet list, which decides between equally strong rules, so
    // the joined lists are sorted back into it. A sheet filed under two of the keys then stands
    // side by side with itself and is reduced to one: 4, 1, 4 becomes 1, 4.
    std::sort (result.begin(), result.end());
    result.erase (std::unique (result.begin(), result.end()), result.end());
    return result;
}

void StyleSheet::Collection::pruneDeadEntries()
{
    // The threshold starts at 0, so the first call sweeps and sets a real one.
    if (componentCache.size() + numSelectorEntries + componentSheets.size() < pruneAt)
        return;

    // An entry made for a null context never counts as dead, so pruning leaves it in place.
    auto dead = [] (const auto& e) { return e.key.isDead(); };

    numSelectorEntries = 0;

    for (auto it = selectorCache.begin(); it != selectorCache.end();)
    {
        auto& list = it->second;
        list.erase (std::remove_if (list.begin(), list.end(), dead), list.end());
        numSelectorEntries += list.size();
        // A list left empty goes together with its key. Erasing returns the next iterator, so the
        // loop must not advance a second time.
        it = list.empty() ? selectorCache.erase (it) : std::next (it);
    }

    for (auto it = componentCache.begin(); it != componentCache.end();)
        it = it->second.key.isDead() ? componentCache.erase (it) : std::next (it);

    componentSheets.erase (std::remove_if (componentSheets.begin(), componentSheets.end(), dead), componentSheets.end());
    // Twice the survivors plus 64: with 100 live entries the next sweep waits for 264, so its cost
    // is spread over the entries added in between.
    pruneAt = 2 * (componentCache.size() + numSelectorEntries + componentSheets.size()) + 64;
}

int StyleSheet::Collection::getNumCachedEntries() const
{
    // The running count of selector entries cannot be used here, because it still includes entries
    // whose component has died since the last sweep.
    int n = 0;

    for (const auto& [component, list] : selectorCache)
        n += (int) std::count_if (list.begin(), list.end(), [] (const auto& e) { return ! e.key.isDead(); });

    for (const auto& [component, entry] : componentCache)
        n += entry.key.isDead() ? 0 : 1;

    return n;
}

// Lists the sheets a look-up has to test, without testing their selectors in full. With
// componentSheetsOnly the index is ignored, and a registered list applies when its owner is the
// component or stands above it, up to the nearest root. Otherwise the indexed sheets come first,
// followed by those registered for ancestors.
juce::Array<StyleSheet::Ptr> StyleSheet::Collection::getCandidates (juce::Component* c, bool firstListOnly,
                                                                    const juce::Array<Selector>& keys, bool universalOnly) const
{
    juce::Array<StyleSheet::Ptr> result;

    if (componentSheetsOnly)
    {
        for (const auto& entry : componentSheets)
        {
            // Without a component every registered list applies, unless only the first is wanted,
            // in which case none does.
            bool applies = c == nullptr && ! firstListOnly;

            for (auto* p = c; p != nullptr && ! applies; p = p->getParentComponent())
            {
                applies = entry.key.refersTo (p);

                // The root is tested before the walk stops, so sheets registered for the root
                // itself still apply.
                if (isRoot (p))
                    break;
            }

            if (applies)
            {
                result.addArray (entry.sheets);

                // First means first in order of registration, not nearest to the component.
                if (firstListOnly)
                    break;
            }
        }

        return result;
    }

    jassert (index.numSheets == sheets.size());

    for (auto i : index.find (keys, universalOnly))
        result.add (sheets.getReference (i));

    // These come after the indexed sheets, so among equally strong rules theirs win: the sort in
    // getForComponent is stable.
    if (c != nullptr)
        for (const auto& entry : componentSheets)
            for (auto* p = c->getParentComponent(); p != nullptr; p = p->getParentComponent())
                if (entry.key.refersTo (p))
                    result.addArray (entry.sheets);

    return result;
}

// Merges the sheets whose rule is this one entry alone and caches the result under the context's
// address. A null answer is not cached, so it is worked out again at each call.
StyleSheet::Ptr StyleSheet::Collection::getForSelector (juce::Component* context, const Selector& s)
{
    pruneDeadEntries();

    if (auto it = selectorCache.find (context); it != selectorCache.end())
    {
        // Entries left by a deleted component at the same address go first.
        auto& cached = it->second;
        const auto before = cached.size();
        cached.erase (std::remove_if (cached.begin(), cached.end(), [] (const auto& e) { return e.key.isDead(); }), cached.end());
        // Pruning decides by this running count, so it has to follow each change to the lists.
        numSelectorEntries -= before - cached.size();

        for (const auto& e : cached)
            if (e.selector == s)
                return e.sheet;
    }

    const bool askUniversal = s.type == SelectorType::All;
    juce::Array<StyleSheet::Ptr> matches;

    for (auto& sheet : getCandidates (context, false, { s }, askUniversal))
    {
        // A universal sheet answers only a look-up of "*", and that look-up takes no other sheet,
        // so the two kinds never mix in one result.
        if (sheet->getAtRuleName().isNotEmpty() || isUniversalSheet (*sheet) != askUniversal)
            continue;

        for (auto* cs : sheet->selectors)
        {
            // Rules that need an ancestor or several entries at once, such as "Button.x", do not
            // describe the selector alone.
            if (! cs->parentEntries.empty() || cs->targetEntries.size() != 1)
                continue;

            const auto& entry = cs->targetEntries[0].selector;

            if (entry.type == SelectorType::All || askUniversal || entry == s)
                matches.add (sheet);
        }
    }

    if (matches.isEmpty())
        return nullptr;

    auto result = StyleSheet::forSelector (s);
    // A sheet was added once for each of its selectors that matched, so the repeats are dropped
    // before merging.
    result->copyPropertiesFrom (lastOfEach (matches));

    result->animator = animator;
    selectorCache[context].push_back ({ WeakKey (context), s, result });
    ++numSelectorEntries;
    return result;
}

// Gathers the universal sheet, the parent's sheet and the matching rules, sorts the rules by
// strength and merges all of them onto the component's base sheet, with the inline style last. The
// call climbs through the parents up to the nearest root, so one look-up can also fill the cache
// for the ancestors.
StyleSheet::Ptr StyleSheet::Collection::getForComponent (juce::Component* c)
{
    if (c == nullptr)
        return nullptr;

    pruneDeadEntries();

    if (auto it = componentCache.find (c); it != componentCache.end())
    {
        if (it->second.key.refersTo (c))
            return it->second.sheet;

        // The address was found but belongs to a deleted component, and c is a new one that took
        // its place. Pruning does not run at every call, so this can still turn up here.
        componentCache.erase (it);
    }

    auto universal = getForSelector (c, { SelectorType::All, "*" });

    StyleSheet::Ptr parentSheet;
    juce::Array<Selector> parentSelectors;

    // Inheritance stops at a root: a root takes nothing from above, while its children still take
    // the root's own sheet. The selector walk ends one step sooner, so the root's selectors are
    // not offered to descendant rules.
    if (! componentSheetsOnly && ! isRoot (c) && c->getParentComponent() != nullptr)
    {
        // This call may insert into the component cache, so no iterator into it is kept across the
        // call.
        parentSheet = getForComponent (c->getParentComponent());

        for (auto* p = c->getParentComponent(); p != nullptr && ! isRoot (p); p = p->getParentComponent())
            parentSelectors.addArray (getComponentSelectors (p));
    }

    const auto own = getComponentSelectors (c);
    std::vector<Match> matches;

    for (auto& sheet : getCandidates (c, true, own, false))
    {
        if (sheet->getAtRuleName().isNotEmpty() || sheet->selectors.isEmpty())
            continue;

        if (isUniversalSheet (*sheet))
        {
            universal = sheet;
            continue;
        }

        for (auto* cs : sheet->selectors)
        {
            if (! matchEntries (cs->targetEntries, own))
                continue;

            if (! cs->parentEntries.empty() && ! matchEntries (cs->parentEntries, parentSelectors))
                continue;

            Match m;
            m.sheet = sheet;
            m.hasParent = ! cs->parentEntries.empty();

            // Ids and types are compared by name with the first target entry of their kind only.
            auto firstOf = [&] (SelectorType t) -> const Selector* {
                for (const auto& e : cs->targetEntries)
                    if (e.selector.type == t)
                        return &e.selector;
                return nullptr;
            };

            // Strength is counted from the component's own selectors. For a component of type
            // Button with the classes x and y, the rule "Button.x" gives 0 ids, 1 class and 1
            // type.
            for (const auto& s : own)
            {
                if (s.type == SelectorType::ID)
                {
                    if (auto* f = firstOf (SelectorType::ID); f != nullptr && f->name == s.name)
                        ++m.ids;
                }
                else if (s.type == SelectorType::Type)
                {
                    if (auto* f = firstOf (SelectorType::Type); f != nullptr && f->name == s.name)
                        ++m.types;
                }
                else if (s.type == SelectorType::Class)
                {
                    for (const auto& e : cs->targetEntries)
                        if (e.selector == s)
                        {
                            ++m.classes;
                            // Each of the component's classes counts once at most, even if the
                            // rule repeats it.
                            break;
                        }
                }
            }

            // A sheet is entered once for each selector that matches. After sorting, lastOfEach
            // keeps only its strongest place.
            matches.push_back (m);
        }
    }

    const auto style = c->getProperties()["style"].toString();
    const auto inlineStyle = c->getProperties()[ComponentPropertyIds::inlineStyle].toString();

    // With nothing to inherit and no style text of its own, a component with one match is handed
    // the rule's sheet itself, not a copy. That sheet is shared by every component answered this
    // way, and the look-up leaves neither a cache entry nor a debug text.
    if (parentSheet == nullptr && universal == nullptr && style.isEmpty() && inlineStyle.isEmpty())
    {
        if (matches.empty())
            return nullptr;

        if (matches.size() == 1 && ! componentSheetsOnly)
            return matches[0].sheet;
    }

    // Weakest first, because the last sheet merged wins. A rule with ancestors goes after every
    // rule without, so ".p .x" beats "#a". Within each group ids are compared first, then classes,
    // then types: 1, 0, 0 stands after 0, 3, 1. Equal rules keep their order, so the later one
    // wins.
    std::stable_sort (matches.begin(), matches.end(), [] (const Match& a, const Match& b) {
        if (a.hasParent != b.hasParent)
            return ! a.hasParent;
        return std::tie (a.ids, a.classes, a.types) < std::tie (b.ids, b.classes, b.types);
    });

    // A style text that does not parse leaves the empty sheet of the component as the base.
    StyleSheet::Ptr result = style.isNotEmpty() ? parseComponentStyle (c, style, true, animator) : nullptr;

    if (result == nullptr)
        result = StyleSheet::forSelector (Selector::forComponent (c));

    const auto& inherited = result->getKeywords().getInheritedProperties();

    // Filled in the order of merging, weakest first; printDebugRecord reads it backwards to find
    // overridden lines.
    juce::Array<StyleSheet::Ptr> sources;

    if (universal != nullptr)
    {
        result->copyPropertiesFrom (universal.get(), true, inherited);
        sources.addIfNotAlreadyThere (universal);
    }

    if (parentSheet != nullptr)
    {
        result->copyPropertiesFrom (parentSheet.get(), true, inherited);
        sources.addIfNotAlreadyThere (parentSheet);
    }

    juce::Array<StyleSheet::Ptr> matched;

    for (auto& m : matches)
        matched.add (m.sheet);

    matched = lastOfEach (matched);
    result->copyPropertiesFrom (matched);

    // The parent's sheet can be a rule's own sheet, through the early return above, and so turn up
    // among the matches as well. It is listed only once.
    for (auto& m : matched)
        if (m != universal && m != parentSheet)
            sources.add (m);

    // Merged after the matching rules, unlike the "style" property, whose sheet is the base they
    // are merged onto.
    if (inlineStyle.isNotEmpty())
    {
        if (auto inlineSheet = parseComponentStyle (c, inlineStyle, false, animator))
        {
            result->copyPropertiesFrom (inlineSheet.get());
            sources.addIfNotAlreadyThere (inlineSheet);
        }
    }

    // The pointer is null when there is no parent sheet, as for a root.
    result->takeInheritedValuesFrom (parentSheet.get());
    result->customFonts = customFonts;
    result->animator = animator;

    std::optional<DebugRecord> debug;

    if (writeDebugText)
        debug = createDebugRecord (c, sources);

    componentCache.insert_or_assign (c, ComponentEntry { WeakKey (c), result, std::move (debug) });
    return result;
}

StyleSheet::Collection::DebugRecord StyleSheet::Collection::createDebugRecord (juce::Component* c,
                                                                               const juce::Array<StyleSheet::Ptr>& sources)
{
    DebugRecord record;
    record.sources = sources;
    std::vector<juce::String> upwards;

    // A selector met again (compared ignoring case) keeps its place and takes the higher line.
    std::unordered_map<std::string, size_t> replacementIndex;

    for (auto* p = c; p != nullptr;)
    {
        // A viewport stands for its parent; one without a parent is the top.
        while (p != c && dynamic_cast<juce::Viewport*> (p) != nullptr)
            p = p->getParentComponent();

        if (p == nullptr)
            break;

        const auto line = describe (p);
        upwards.push_back (line);
        const auto type = getComponentTypeSelector (p);

        // The line was stored before this test, so the top component appears in the hierarchy but
        // gets no replacement.
        if (type.type == SelectorType::All || type.name == "body")
            break;

        const auto key = Selector::forComponent (p).toString();

        if (const auto [it, added] = replacementIndex.try_emplace (key.toLowerCase().toStdString(), record.replacements.size()); added)
            record.replacements.emplace_back (key, line);
        else
            record.replacements[it->second].second = line;

        p = p->getParentComponent();
    }

    // The lines were gathered from the component upwards, while the record holds them from the top
    // down.
    for (auto it = upwards.rbegin(); it != upwards.rend(); ++it)
        record.hierarchy.add (*it);

    return record;
}

juce::String StyleSheet::Collection::printDebugRecord (const DebugRecord& record, const StyleSheet& result)
{
    const auto& sources = record.sources;
    const auto& replacements = record.replacements;
    juce::String text ("/* CSS for component hierarchy: */\n");

    // Each level is indented by one more space, so the third line starts with two.
    for (int i = 0; i < record.hierarchy.size(); ++i)
        text << (i == 0 ? "" : "\n") << juce::String::repeatedString (" ", i) << record.hierarchy[i];

    text << "\n\n/** Component stylesheet: */\n"
         << result.toString() << "\n\n/** Inherited style sheets: */\n";

    juce::String written;

    // The heads ("width[]:") of the lines later sheets wrote; a line whose head is among them was
    // overridden. Heads are compared whole, so "min-width" does not hide "width".
    std::set<juce::String> writtenHeads;

    // Starts with the strongest source, so that its heads are known when the weaker ones are
    // written. If the last source has a "color[]:" line, the same head in an earlier source comes
    // out commented out.
    for (int i = sources.size(); --i >= 0;)
    {
        juce::StringArray sourceLines;
        sourceLines.addLines (sources[i]->toString());
        std::vector<juce::String> heads;

        for (auto& l : sourceLines)
        {
            if (l.containsChar (':'))
            {
                const auto head = l.upToFirstOccurrenceOf (":", true, false).trim();

                if (writtenHeads.count (head) != 0)
                    l = "/*" + l + "*/";

                heads.push_back (head);
            }
        }

        // Added only once the whole sheet is done, so that lines of the same sheet do not mark
        // each other as overridden.
        writtenHeads.insert (heads.begin(), heads.end());
        written << sourceLines.joinIntoString ("\n") << "\n";
    }

    text << written;

    for (const auto& [key, line] : replacements)
        text = text.replace (key, line);

    return text;
}

juce::String StyleSheet::Collection::getDebugText (juce::Component* c) const
{
    if (auto it = componentCache.find (c); it != componentCache.end() && it->second.key.refersTo (c))
        return it->second.debug.has_value() ? printDebugRecord (*it->second.debug, *it->second.sheet) : juce::String();

    return {};
}

void StyleSheet::Collection::clearCache (juce::Component* c)
{
    // Changes even if nothing was cached for the component, so whoever kept the old number looks
    // again.
    generation = nextGeneration();

    if (c == nullptr)
    {
        selectorCache.clear();
        componentCache.clear();
        // Has to be reset along with the selector cache, or pruning would count entries that are
        // gone.
        numSelectorEntries = 0;
        return;
    }

    // Only the component's own merged sheet goes; sheets cached for its children or for selectors
    // in its context stay.
    if (auto it = componentCache.find (c); it != componentCache.end() && it->second.key.refersTo (c))
        componentCache.erase (it);
}

// The list can hold the same sheet several times, so f has to bear being called on it again.
void StyleSheet::Collection::forEach (const std::function<void (StyleSheet&)>& f)
{
    for (auto& s : sheets)
        f (*s);

    for (auto& [component, e] : componentCache)
        if (! e.key.isDead())
            f (*e.sheet);

    for (auto& [component, list] : selectorCache)
        for (auto& e : list)
            f (*e.sheet);
}

void StyleSheet::Collection::setAnimator (Animator* a)
{
    // Kept as well as handed out, because sheets merged later take it from here.
    animator = a;
    forEach ([a] (StyleSheet& s) { s.animator = a; });
}

void StyleSheet::Collection::setPropertyVariable (const juce::Identifier& name, const juce::var& value)
{
    // Cached sheets are changed in place and not dropped, so the new number is what tells a holder
    // that values may differ.
    generation = nextGeneration();
    forEach ([&] (StyleSheet& s) { s.setPropertyVariable (name, value); });
}

void StyleSheet::Collection::resolveAtRules (DataProvider& provider)
{
    for (int i = 0; i < sheets.size(); ++i)
    {
        auto sheet = sheets[i];
        const auto name = sheet->getAtRuleName();

        if (name == "font-face")
        {
            const auto family = sheet->getPropertyValueString ({ "font-family" });
            auto url = sheet->getURLFromProperty ({ "src" });

            if (url.isEmpty())
                url = sheet->getPropertyValueString ({ "src" });

            if (const auto font = provider.loadFont (family, url))
            {
                const auto known = std::any_of (customFonts.begin(), customFonts.end(), [&] (const FontEntry& f) {
                    // Family and font are both compared, so one family can hold several fonts.
                    return f.name == family && f.font == *font;
                });

                if (! known)
                    customFonts.add ({ family, *font });
            }
        }
        else if (name == "import")
        {
            // Written bare or as a url, as a font's source may be.
            auto source = sheet->getURLFromProperty ({ "src" });

            if (source.isEmpty())
                source = sheet->getPropertyValueString ({ "src" });

            const auto text = provider.importStyleSheet (source);

            // The import rule then stays in the list, where the index passes over it as an
            // at-rule.
            if (text.isEmpty())
                continue;

            // The rules read before an error still count.
            Parser parser (text);

            if (auto r = parser.parse(); r.failed())
                provider.importFailed (source, r.getErrorMessage().isNotEmpty() ? r.getErrorMessage() : juce::String ("Unknown Error"));

            const auto imported = parser.createCollection();

            sheets.remove (i);

            // With the import at 2 and three sheets read, they take 2, 3 and 4, and i moves to 4
            // so that the loop goes on at 5. With none read, i steps back to 1, and the sheet that
            // slid into 2 comes next.
            for (int j = 0; j < imported.getSheets().size(); ++j)
                sheets.insert (i + j, imported.getSheets()[j]);

            // The imported sheets are not searched for imports again, so a text that imports
            // itself cannot recurse.
            i += imported.getSheets().size() - 1;
        }
    }

    // Imports shift the positions the index stores, so it is rebuilt once the list is final.
    index.build (sheets);
    generation = nextGeneration();

    // A component that matches one rule reads that rule's sheet itself, so every sheet carries
    // the fonts, not only the merged ones.
    forEach ([this] (StyleSheet& s) {
        s.customFonts = customFonts;
        s.animator = animator;
    });
}

void StyleSheet::Collection::addComponentSheets (juce::Component* c, const juce::Array<StyleSheet::Ptr>& list,
                                                 const juce::String& sheetName)
{
    // A component registered again (a look rebuilt after its sheet changed) holds only the new list.
    pruneDeadEntries();
    componentSheets.erase (std::remove_if (componentSheets.begin(), componentSheets.end(), [c] (const auto& e) { return e.key.refersTo (c); }),
                           componentSheets.end());
    // A component registered again moves to the end, and so behind all others in the order in
    // which getCandidates reads the lists.
    componentSheets.push_back ({ WeakKey (c), list, sheetName });
    generation = nextGeneration();
}

juce::String StyleSheet::Collection::getComponentSheetName (juce::Component* c) const
{
    for (const auto& e : componentSheets)
        if (e.key.refersTo (c))
            return e.name;

    return {};
}
} // namespace norvo::simple_css
