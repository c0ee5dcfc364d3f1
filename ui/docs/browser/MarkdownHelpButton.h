#pragma once

#include "ui/docs/markdown/MarkdownRenderer.h"

namespace norvo
{
/** A small "?" that sits on another component (its owner), follows it (moves, hides and goes
    with it) and, clicked, shows its markdown help text rendered in a call-out box. The button
    lives in the owner's parent and deletes itself with the owner. Message thread. */
class MarkdownHelpButton : public juce::ShapeButton,
                           private juce::Button::Listener,
                           private juce::ComponentListener
{
public:
    enum Placement
    {
        Centre = 0,
        InsideLeft,
        InsideRight,
        AboveTopRight,
        OutsideLeft
    };

    /** The rendered help text with a 20 pixel margin; a click on it closes the popup. A text
        taller than one picture may be is drawn straight from its renderer, a part at a time. */
    class MarkdownHelp : public juce::Component
    {
    public:
        MarkdownHelp() { setWantsKeyboardFocus (false); }

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent&) override;

        juce::Image img;
        std::shared_ptr<MarkdownRenderer> liveText;
    };

    ~MarkdownHelpButton() override;

    /** Attaches a new button to the owner. Hold the pointer weakly: the owner's deletion
        deletes the button. */
    static MarkdownHelpButton* createForComponent (juce::Component* owner, const juce::String& markdownText);

    static constexpr int buttonSize = 16;
    static constexpr int popupMargin = 20;
    static constexpr int maxPopupHeight = 700;
    static constexpr int maxPictureHeight = 8192;

    MarkdownRenderer* getRenderer() const noexcept { return renderer.get(); }
    juce::Component* getCurrentPopup() const noexcept { return currentPopup.getComponent(); }

    /** The popup's content for the current text: the help, or a viewport around a tall one. */
    std::unique_ptr<juce::Component> createPopupContent();

    int popupWidth = 400;

private:
    MarkdownHelpButton();

    void buttonClicked (juce::Button*) override;
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component& c) override;
    void componentBeingDeleted (juce::Component& c) override;

    MarkdownLayout::StyleData styleData;
    juce::Component::SafePointer<juce::Component> currentPopup;
    std::shared_ptr<MarkdownRenderer> renderer;
    juce::Component::SafePointer<juce::Component> owner;
    Placement placement = AboveTopRight;
};
} // namespace norvo
