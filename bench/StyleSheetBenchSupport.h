#pragma once

#include "ui/css/CSSRootComponent.h"
#include "ui/css/StyleSheet.h"

#include <initializer_list>
#include <utility>

namespace norvo::simple_css::bench
{
struct Root : public juce::Component, public CSSRootComponent
{
};

// A sheet for the selector with the given properties in their stored text form.
inline StyleSheet::Ptr rule (const Selector& s, std::initializer_list<std::pair<const char*, const char*>> values)
{
    auto sheet = StyleSheet::forSelector (s);

    for (const auto& [name, text] : values)
        sheet->setPropertyValue ({ name }, text);

    return sheet;
}
} // namespace norvo::simple_css::bench
