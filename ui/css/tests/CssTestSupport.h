#pragma once

#include "ui/css/CSSRootComponent.h"

namespace norvo::simple_css::test
{
/** A real root: a component that owns the collection, animator and state watcher. */
struct TestRoot : public juce::Component, public CSSRootComponent
{
    TestRoot() { setSize (400, 300); }
};

/** One rule: a comma-separated list of complex selectors (descendant parts by a blank), each
    entry "button", ".class", "#id" or "*", with its properties for the plain state. */
inline StyleSheet::Ptr rule (const juce::String& selectorList, std::initializer_list<std::pair<const char*, const char*>> values,
                             int state = 0)
{
    juce::ReferenceCountedArray<ComplexSelector> selectors;

    for (const auto& alternative : juce::StringArray::fromTokens (selectorList, ",", ""))
    {
        auto* cs = new ComplexSelector();
        auto parts = juce::StringArray::fromTokens (alternative.trim(), " ", "");
        parts.removeEmptyStrings();

        for (int i = 0; i < parts.size(); ++i)
            (i + 1 < parts.size() ? cs->parentEntries : cs->targetEntries).push_back ({ Selector::fromText (parts[i]), {} });

        selectors.add (cs);
    }

    StyleSheet::Ptr s = new StyleSheet (selectors);

    for (const auto& [name, text] : values)
        s->setPropertyValue ({ name, { state } }, text);

    return s;
}

/** Each pixel of the image as ARGB. */
inline juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}
} // namespace norvo::simple_css::test
