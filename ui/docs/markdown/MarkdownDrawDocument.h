#pragma once

#include "ui/docs/markdown/MarkdownRenderer.h"
#include "ui/toolkit/widgets/DrawActions.h"

namespace norvo
{
/** A renderer's elements as a recorded markdown action draws them. Called under the action's
    lock, on the thread that replays the recording. */
class MarkdownDrawDocument : public DrawActions::MarkdownDocument
{
public:
    explicit MarkdownDrawDocument (const juce::String& markdownText, MarkdownParser::StringWidthFunction measure = {});

    int getNumElements() const override { return renderer.getElements().size(); }
    float getHeightForWidth (int element, float width) override;
    float getTopMargin (int element) const override;
    void drawElement (int element, juce::Graphics& g, juce::Rectangle<float> area) override;
    void layoutDrawn() override {}

    MarkdownRenderer& getRenderer() noexcept { return renderer; }

private:
    MarkdownRenderer renderer;
};
} // namespace norvo
