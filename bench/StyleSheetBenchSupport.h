#pragma once

#include "ui/css/CSSRootComponent.h"
#include "ui/css/FlexboxComponent.h"
#include "ui/css/StyleSheet.h"

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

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

// The sheet of bench/flexbox-rows-page.html, word for word: padded rows with space between their
// growing cells.
inline constexpr const char* flexRowsPageSheet = R"(
.top { display: flex; flex-direction: column; gap: 4px; padding-top: 8px; }
.row { display: flex; width: 100%; height: 40px; gap: 2px; padding: 4px 6px; box-sizing: border-box; justify-content: space-between; flex-shrink: 0; }
.leaf { width: 50px; min-height: 20px; flex-grow: 1; }
)";

// Rows of class "row", each a container of plain children of class "leaf", added to a container.
struct FlexRows
{
    FlexRows (FlexboxComponent& container, int numRows, int perRow)
    {
        for (int r = 0; r < numRows; ++r)
        {
            auto* row = rows.emplace_back (std::make_unique<FlexboxComponent> (Selector (SelectorType::Class, "row"))).get();
            container.addFlexItem (*row);

            for (int i = 0; i < perRow; ++i)
            {
                auto* leaf = leaves.emplace_back (std::make_unique<juce::Component>()).get();
                leaf->getProperties().set ("class", "leaf");
                row->addFlexItem (*leaf);
            }
        }
    }

    std::vector<std::unique_ptr<FlexboxComponent>> rows;
    std::vector<std::unique_ptr<juce::Component>> leaves;
};
} // namespace norvo::simple_css::bench
