#include "ui/toolkit/views/MarkdownDisplay.h"

#include "engine/core/CompiledTypefaces.h"

namespace norvo
{
MarkdownDisplay::StyleData::StyleData()
    : normalFont (juce::Font (CompiledTypefaces::getLatoRegular()).withHeight (13.0f)),
      codeFont (juce::Font (CompiledTypefaces::getCodeRegular()).withHeight (14.0f)),
      headlineFont (14.0f, juce::Font::bold)
{
}

PlainTextDisplay::PlainTextDisplay (const juce::String& t) : text (t) {}

void PlainTextDisplay::setStyleData (const StyleData& s)
{
    style = s;
}

juce::TextLayout PlainTextDisplay::createLayout (float width) const
{
    juce::AttributedString s;
    s.append (text, style.normalFont.withHeight (style.fontSize), style.textColour);
    s.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    layout.createLayout (s, juce::jmax (1.0f, width));
    return layout;
}

float PlainTextDisplay::getHeightForWidth (float width)
{
    return createLayout (width).getHeight();
}

void PlainTextDisplay::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    createLayout (area.getWidth()).draw (g, area);
}
} // namespace norvo
