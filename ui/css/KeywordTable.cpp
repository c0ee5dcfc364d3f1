/*
 * Holds the CSS words the style code knows: keywords and functions by property, and names by kind.
 * One table is shared by its holders, built by the first acquire() and deleted by the last
 * release().
 */
#include "ui/css/KeywordTable.h"

namespace norvo::simple_css
{
namespace
{
// Guards both the pointer and the count, which have to change together.
juce::SpinLock tableLock;
KeywordTable* sharedTable = nullptr;
int numHolders = 0;

juce::StringArray words (const char* text)
{
    // Splits at spaces with no quote characters, so a single entry cannot contain a space.
    return juce::StringArray::fromTokens (text, " ", "");
}
} // namespace

// Pair each call with one release(), or the count never returns to 0 and the table is not deleted.
KeywordTable* KeywordTable::acquire()
{
    const juce::SpinLock::ScopedLockType sl (tableLock);

    // Built while the lock is held, so a second caller waits and cannot see a null pointer.
    if (numHolders++ == 0)
        sharedTable = new KeywordTable();

    return sharedTable;
}

void KeywordTable::release()
{
    KeywordTable* toDelete = nullptr;

    {
        const juce::SpinLock::ScopedLockType sl (tableLock);

        // The swap leaves the shared pointer null, so a later acquire() builds a new table. The
        // old one is deleted after the lock is released, which keeps the spin lock short.
        if (--numHolders == 0)
            std::swap (toDelete, sharedTable);
    }

    delete toDelete;
}

KeywordTable::KeywordTable()
{
    // The order within a list carries meaning, because layout code works with positions as
    // numbers: "absolute" is 2 here, and "column" is 2 in the next list. Add or move words only
    // together with the enums and tables that match them.
    keywords["position"] = words ("initial relative absolute fixed");
    keywords["flex-direction"] = words ("row row-reverse column column-reverse");
    keywords["flex-wrap"] = words ("nowrap wrap wrap-reverse");
    keywords["justify-content"] = words ("flex-start flex-end center space-between space-around");
    keywords["align-items"] = words ("stretch flex-start flex-end center");
    keywords["align-content"] = words ("stretch flex-start flex-end center");
    keywords["align-self"] = words ("auto flex-start flex-end center stretch");
    keywords["font-weight"] = words ("default normal unset 400 bold bolder 500 600 700 800 900");
    keywords["font-style"] = words ("normal italic");
    keywords["cursor"] = words ("default pointer wait crosshair text copy grabbing");
    keywords["box-sizing"] = words ("initial content-box border-box");
    keywords["transition"] = words ("linear ease ease-in ease-in-out");
    keywords["text-transform"] = words ("none capitalize uppercase lowercase");
    keywords["object-fit"] = words ("fill contain cover none scale-down");
    keywords["background-size"] = words ("fill contain cover none scale-down");

    functions["transform"] = words ("none matrix translate translateX translateY translateZ scale scaleX scaleY scaleZ "
                                    "rotate rotateX rotateY rotateZ skew skewX skewY");
    functions["color"] = words ("rgba rgb hsl linear-gradient color-mix");

    names[(int) Kind::Type] = words ("button body div select img input hr label table th tr td p progress scrollbar "
                                     "h1 h2 h3 h4");
    names[(int) Kind::PseudoClass] = words ("hover active focus disabled hidden before after root checked "
                                            "first-child last-child");
    names[(int) Kind::AtRule] = words ("@font-face @import");
    names[(int) Kind::Expression] = words ("calc clamp min max");
    names[(int) Kind::Property] = words (
        "::selection align-items align-content align-self background background-color background-size "
        "background-position background-image border border-width border-style border-color border-radius "
        "border-top-left-radius border-top-right-radius border-bottom-left-radius border-bottom-right-radius bottom "
        "box-shadow box-sizing color content caret-color cursor display flex-wrap flex-direction flex-grow "
        "flex-shrink flex-basis font-family font-size font-style font-weight font-stretch gap height "
        "justify-content left letter-spacing margin margin-top margin-left margin-right margin-bottom min-width "
        "max-width min-height max-height opacity object-fit order overflow padding padding-top padding-left "
        "padding-right padding-bottom position right text-align text-transform text-shadow transition transform top "
        "vertical-align width");

    inherited = words ("color cursor font-family font-size font-style font-variant font-weight font letter-spacing "
                       "opacity text-align text-transform");
}

// A name must be a known property before its values are looked up, and keywords come before
// functions. So "transform" gives its functions, while "width" is known but has neither and gives
// the empty list. The reference points into the table, so it is valid only while the table is
// held.
const juce::StringArray& KeywordTable::getKeywords (const juce::String& propertyName) const
{
    if (! names[(int) Kind::Property].contains (propertyName))
        return empty;

    if (auto k = keywords.find (propertyName); k != keywords.end())
        return k->second;

    if (auto f = functions.find (propertyName); f != functions.end())
        return f->second;

    return empty;
}

juce::String KeywordTable::getKindName (Kind k)
{
    static const char* const kindNames[] = { "type", "property", "pseudo-class", "at-rule",
                                             "keywords", "expression", "numKeywords" };
    // The names follow the order of Kind, and numKinds has an entry too. Values outside that range
    // give "undefined" instead of reading past the array.
    const auto i = (int) k;
    return i >= 0 && i <= (int) Kind::numKinds ? kindNames[i] : "undefined";
}
} // namespace norvo::simple_css
