#pragma once

#include "ui/toolkit/views/MarkdownDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** The content of the message boxes: an icon on the left (information, warning, question or
    error; any other type shows none) and the message on the right, sized to its text: the
    text's width plus 30, at most 600 (wrapping beyond), and as high as the text or the icon.
    An alert window's look-and-feel can draw it by implementing LookAndFeelMethods. Message
    thread. */
class MessageWithIcon : public juce::Component
{
public:
    enum IconType
    {
        information = 0,
        warning = 1,
        question = 2,
        error = 3
    };

    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** The icon at the top left, then the message right of it. */
        virtual void paintMessage (MessageWithIcon& m, juce::Graphics& g);

        /** 14 pixel text in 0xCCFFFFFF. */
        virtual MarkdownDisplay::StyleData getStyleData();

        /** A 74 × 82 glyph for the four types, each in its colour (information green, warning
            amber, question blue, error red); a null image for any other. */
        virtual juce::Image createIcon (int iconType);
    };

    MessageWithIcon (int iconType, juce::LookAndFeel* laf, const juce::String& message);

    void paint (juce::Graphics& g) override;

    int getIconType() const noexcept { return iconType; }
    const juce::Image& getIcon() const noexcept { return icon; }
    MarkdownDisplay& getDisplay() noexcept { return *display; }
    int getTextWidth() const noexcept { return textWidth; }

    static constexpr int textPadding = 30;
    static constexpr int maxTextWidth = 600;

private:
    std::unique_ptr<MarkdownDisplay> display;
    int iconType;
    LookAndFeelMethods defaultMethods;
    juce::Image icon;
    int textWidth = 0;
};
} // namespace norvo
