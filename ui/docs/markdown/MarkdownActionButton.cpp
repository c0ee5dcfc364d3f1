/*
 * Shows a link as a push button and follows it through the parser when clicked. The button is
 * built at the first createComponent call and handed out again at later ones; the element owns it
 * and callers get a plain pointer.
 */
#include "ui/docs/markdown/MarkdownActionButton.h"

#include "engine/core/controller/WorkerMessageLock.h"

namespace norvo
{
MarkdownParser::ActionButton::ActionButton (MarkdownParser* p, int line, const juce::String& caption, const juce::String& target)
    : Element (p, line), laf (*p), text (caption), url (target)
{
}

MarkdownParser::ActionButton::~ActionButton()
{
    // The button points to this listener and to laf, so it goes while both still exist.
    button.reset();
}

float MarkdownParser::ActionButton::getHeightForWidth (float)
{
    const auto& s = parent->getStyleData();
    // Cut to whole pixels, so the layout height equals the integer height given to the button.
    return (float) (int) s.normalFont.withHeight (s.fontSize).getHeight() + 20.0f;
}

juce::Component* MarkdownParser::ActionButton::createComponent (int maxWidth)
{
    if (button != nullptr)
        return button.get();

    const norvo::WorkerMessageLock lock;
    button = std::make_unique<juce::TextButton> (text);
    button->addListener (this);
    button->setLookAndFeel (&laf);
    button->setSize (juce::jmin (maxWidth, 200), (int) getHeightForWidth (0.0f));
    return button.get();
}

void MarkdownParser::ActionButton::buttonClicked (juce::Button*)
{
    // Following the link may replace the page and delete this element, so the posted call holds a
    // weak parser reference and a copy of the target, not this.
    juce::WeakReference<MarkdownParser> parser (parent);
    const auto target = url;

    juce::MessageManager::callAsync ([parser, target]() {
        if (auto* p = parser.get())
            p->resolveLinkText (DocumentationLink ({}, target));
    });
}

void MarkdownParser::ActionButton::ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool isOver, bool isDown)
{
    const auto area = b.getLocalBounds();
    g.setColour (parser.getStyleData().linkBgColour);
    g.fillRect (area);
    g.setColour (juce::Colour (0x1A000000));

    // The two layers add up: hovering darkens by about 10%, pressing while hovering by about 19%.
    if (isOver)
        g.fillRect (area);

    if (isDown)
        g.fillRect (area);
}

void MarkdownParser::ActionButton::ButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    const auto& s = parser.getStyleData();
    g.setFont (s.normalFont.withHeight (s.fontSize));
    g.setColour (s.textColour);
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, true);
}
} // namespace norvo
