#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo::simple_css
{
/** A component whose height follows its width, such as wrapped text; the flex layout asks it
    when its sheet leaves the height unset. Message thread. */
class HeightForWidth
{
public:
    virtual ~HeightForWidth() = default;

    virtual float getHeightForWidth (float width) = 0;

    /** The height of plain text in the font, wrapped at the width. */
    static float getPlainTextHeight (const juce::String& text, const juce::Font& font, float width)
    {
        if (text.isEmpty() || width <= 0.0f)
            return 0.0f;

        juce::AttributedString s;
        s.append (text, font);
        juce::TextLayout layout;
        layout.createLayout (s, width);
        return std::ceil (layout.getHeight());
    }
};
} // namespace norvo::simple_css
