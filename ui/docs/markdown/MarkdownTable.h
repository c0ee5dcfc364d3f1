#pragma once

#include "ui/docs/markdown/MarkdownElements.h"

#include <vector>

namespace norvo
{
/** A table: a header row, body rows, and column widths from its divider line, relative weights
    or (above 100000) fixed pixel widths plus 100000. Every cell keeps its column. */
class MarkdownParser::MarkdownTable : public MarkdownParser::Element
{
public:
    struct Cell
    {
        juce::AttributedString content;
        MarkdownLayout l { {}, 0.0f };
        DocumentationLink imageURL;
        int index = 0;
        juce::Rectangle<float> area;
        int widthValue = 0;
        juce::Image img;
        juce::Array<HyperLink> cellLinks;
    };

    struct Row
    {
        float cellPadding = 8.0f;
        std::vector<Cell> columns;
        int rowIndex = -1;
        float totalHeight = -1.0f;
        int sumOfRelativeWidths = 0;
    };

    MarkdownTable (MarkdownParser* p, int line, Row header, std::vector<Row> body);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    float getTopMargin() override { return 10.0f; }
    void addImageLinks (juce::Array<DocumentationLink>& links) override;
    juce::String getTextToCopy() const override { return "Table"; }

    /** A table with the header cells in "thead" and one "tr" per body row; image cells of
        either part as "img". Link placeholders count through the whole table. */
    juce::String generateHtml() const override;

    /** The pixel width of a cell's content in a row of the table width. */
    static float getCellWidth (const Row& row, const Cell& cell, float tableWidth);

    // Space above and below the grid inside the element.
    static constexpr float tableInset = 10.0f;

    Row headers;
    std::vector<Row> rows;
    float lastWidth = -1.0f;
    float totalHeight = -1.0f;
    StyleData styleData;

private:
    void layoutRow (Row& row, float& y, float width);

    /** The header cells, then the body's, row by row. */
    template <typename Function>
    void forEachCell (Function&& f) const
    {
        for (const auto& c : headers.columns)
            f (c);

        for (const auto& r : rows)
            for (const auto& c : r.columns)
                f (c);
    }
    void drawRow (juce::Graphics& g, const Row& row, juce::Rectangle<float> rowArea) const;
};
} // namespace norvo
