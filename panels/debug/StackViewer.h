#pragma once

#include "engine/core/updates/PooledUIUpdater.h"
#include "norvoscript/ComponentForDebugInformation.h"
#include "norvoscript/fixobj/Stack.h"

#include <vector>
#include "ui/toolkit/views/ComponentWithPreferredSize.h"

namespace norvo::fixobj
{
/** A table of a stack's elements, one row each: the rows in use are lit, and a cell whose
    value changed lights up and fades out over 20 ticks of the pooled UI updater. It reads the
    stack under the holder's read lock and keeps its last rows when the stack has gone.
    Message thread. */
class Stack::Viewer : public juce::Component,
                      public ComponentWithPreferredSize,
                      public ComponentForDebugInformation,
                      public PooledUIUpdater::SimpleTimer
{
public:
    explicit Viewer (Stack& stack);
    ~Viewer() override;

    static constexpr int indexColumnWidth = 32;
    static constexpr int columnWidth = 100;
    static constexpr int rowHeight = 24;
    static constexpr int maxVisibleRows = 16;
    static constexpr float fadePerTick = 0.05f;

    /** The size the view asks for: one column per member, at most 16 rows. */
    int getPreferredWidth() const override { return preferredWidth; }
    int getPreferredHeight() const override { return preferredHeight; }

    struct Row
    {
        juce::Array<int> types;
        bool used = false;
        int index = 0;
        juce::Array<juce::var> values;
        juce::Array<float> highlights;
    };

    const std::vector<Row>& getRows() const noexcept { return rows; }

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

private:
    juce::StringArray columnNames;
    std::vector<Row> rows;
    int preferredWidth = 0, preferredHeight = 0;
};
} // namespace norvo::fixobj
