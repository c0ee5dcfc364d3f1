#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace norvo::simple_css
{
/** The style-sheet vocabulary: keyword values per property, value functions, the element,
    property, pseudo-class, at-rule and expression names, and the inherited properties. One
    table for the process, made by its first holder and deleted by its last under one spin
    lock; its contents never change, so readers take no lock. */
class KeywordTable
{
public:
    enum class Kind
    {
        Type = 0,
        Property,
        PseudoClass,
        AtRule,
        Keywords,
        Expression,
        numKinds
    };

    /** Joins the shared table, making it when nobody holds it. */
    static KeywordTable* acquire();
    static void release();

    /** A scoped hold on the table. */
    struct Holder
    {
        Holder() : table (acquire()) {}
        ~Holder() { release(); }
        KeywordTable* const table;
        JUCE_DECLARE_NON_COPYABLE (Holder)
    };

    /** The keyword values of a known property, else its value functions, else nothing. */
    const juce::StringArray& getKeywords (const juce::String& propertyName) const;
    const juce::StringArray& getNames (Kind k) const { return names[(int) k]; }
    const juce::StringArray& getInheritedProperties() const { return inherited; }

    static juce::String getKindName (Kind k);

private:
    KeywordTable();

    std::map<juce::String, juce::StringArray> keywords;
    std::map<juce::String, juce::StringArray> functions;
    juce::StringArray names[(int) Kind::numKinds];
    juce::StringArray inherited;
    juce::StringArray empty;
};
} // namespace norvo::simple_css
