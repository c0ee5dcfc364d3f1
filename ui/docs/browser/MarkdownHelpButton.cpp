/*
 * Keeps a small button placed beside or over an owner component by listening to it, and turns a
 * markdown text into popup content on a click. createForComponent links button and owner and loads
 * the renderer; the owner's callbacks then move, hide or delete the button. A click goes through
 * buttonClicked to createPopupContent, which measures the text and picks a picture, live drawing
 * or an empty box, and the result is handed to a call-out box.
 */
#include "ui/docs/browser/MarkdownHelpButton.h"

#include "ui/toolkit/views/DrawingHelpers.h"

namespace norvo
{
void MarkdownHelpButton::MarkdownHelp::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF333333));

    if (img.isValid())
        g.drawImageAt (img, popupMargin, popupMargin);
    else if (liveText != nullptr)
        liveText->draw (g, getLocalBounds().reduced (popupMargin).toFloat(), g.getClipBounds());
}

void MarkdownHelpButton::MarkdownHelp::mouseDown (const juce::MouseEvent&)
{
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

MarkdownHelpButton::MarkdownHelpButton()
    : juce::ShapeButton ("?", juce::Colours::white.withAlpha ((juce::uint8) 0xB2), juce::Colours::white, juce::Colours::white)
{
    setWantsKeyboardFocus (false);
    setShape (createHelpIcon(), false, true, true);
    setSize (buttonSize, buttonSize);
    addListener (this);
}

MarkdownHelpButton::~MarkdownHelpButton()
{
    if (auto* o = owner.getComponent())
        o->removeComponentListener (this);
}

// JUCE parents do not own their children, so the plain new is matched by the delete in
// componentBeingDeleted. With a null owner the button gets its text but no parent and no listener,
// and nothing here deletes it.
MarkdownHelpButton* MarkdownHelpButton::createForComponent (juce::Component* o, const juce::String& markdownText)
{
    auto* b = new MarkdownHelpButton();
    b->owner = o;

    if (o != nullptr)
    {
        // As a sibling of its owner the button shares its coordinate space, which
        // componentMovedOrResized relies on.
        if (auto* parent = o->getParentComponent())
            parent->addAndMakeVisible (b);

        b->setVisible (o->isVisible());
        o->addComponentListener (b);
        b->componentMovedOrResized (*o, true, true);
    }

    // Ownership is shared because a popup that draws a long text live may outlast the button.
    b->renderer = std::make_shared<MarkdownRenderer> (juce::String());
    b->renderer->setStyleData (b->styleData);
    b->renderer->setNewText (markdownText);
    return b;
}

void MarkdownHelpButton::componentMovedOrResized (juce::Component& c, bool, bool)
{
    auto r = c.getBounds();

    if (c.isTransformed())
        r = r.transformedBy (c.getTransform());

    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // The inside placements centre the button in a strip at most 20 wide: with x = 100 and w =
    // 200, InsideRight gives 300 - 20 + 2 = 282.
    const auto edge = juce::jmin (w, 20);

    switch (placement)
    {
        case Centre: setBounds (x + (w - buttonSize) / 2, y + (h - buttonSize) / 2, buttonSize, buttonSize); break;
        case InsideLeft: setBounds (x + (edge - buttonSize) / 2, y + (h - buttonSize) / 2, buttonSize, buttonSize); break;
        case InsideRight: setBounds (x + w - edge + (edge - buttonSize) / 2, y + (h - buttonSize) / 2, buttonSize, buttonSize); break;
        case AboveTopRight: setBounds (x + w - buttonSize, y - buttonSize, buttonSize, buttonSize); break;
        case OutsideLeft: setBounds (x - 20, y + 2, buttonSize, buttonSize); break;
    }
}

void MarkdownHelpButton::componentVisibilityChanged (juce::Component& c)
{
    setVisible (c.isVisible());
}

void MarkdownHelpButton::componentBeingDeleted (juce::Component& c)
{
    c.removeComponentListener (this);
    // Cleared so that the destructor does not deregister a second time; the delete must stay last,
    // as no member may be touched after it.
    owner = nullptr;

    if (auto* p = getParentComponent())
        p->removeChildComponent (this);

    delete this;
}

std::unique_ptr<juce::Component> MarkdownHelpButton::createPopupContent()
{
    auto help = std::make_unique<MarkdownHelp>();
    const auto h = renderer->getHeightForWidth ((float) popupWidth, false);
    // Past a million pixels a help text is cut off rather than given a size no int holds.
    const auto height = (int) juce::jlimit (0.0f, 1.0e6f, h);

    if (popupWidth > 0 && height > 0 && height <= maxPictureHeight)
    {
        help->img = juce::Image (juce::Image::ARGB, popupWidth, height, true);
        juce::Graphics g (help->img);
        renderer->draw (g, help->img.getBounds().toFloat(), {});
        help->setSize (popupWidth + 2 * popupMargin, height + 2 * popupMargin);
    }
    else if (popupWidth > 0 && height > 0)
    {
        // A picture of the whole of a long text would take gigabytes; the popup shows only a
        // part of it at a time anyway.
        help->liveText = renderer;
        help->setSize (popupWidth + 2 * popupMargin, height + 2 * popupMargin);
    }
    else
    {
        help->setSize (2 * popupMargin, 2 * popupMargin);
    }

    // The limit includes both margins: a text 660 high gives 700 and needs no viewport, one of 661
    // does.
    if (help->getHeight() <= maxPopupHeight)
        return help;

    auto viewport = std::make_unique<juce::Viewport>();
    // Read before release() empties the pointer.
    const auto helpWidth = help->getWidth();
    viewport->setViewedComponent (help.release(), true);
    viewport->setScrollBarsShown (true, false, true, false);
    viewport->setSize (helpWidth + viewport->getScrollBarThickness(), maxPopupHeight);
    return viewport;
}

void MarkdownHelpButton::buttonClicked (juce::Button*)
{
    if (renderer == nullptr)
        return;

    if (auto* box = dynamic_cast<juce::CallOutBox*> (currentPopup.getComponent()))
    {
        // dismiss() closes the box later, so the pointer is cleared now and the next click opens a
        // new popup.
        box->dismiss();
        currentPopup = nullptr;
        return;
    }

    // The popup belongs to the window the button is in; a button in no window shows nothing.
    auto* top = getTopLevelComponent();

    if (top == this || ! top->isOnDesktop())
        return;

    const auto area = top->getLocalArea (getParentComponent(), getBounds());
    auto& box = juce::CallOutBox::launchAsynchronously (createPopupContent(), area, top);
    // The box deletes itself once dismissed, hence the weak pointer.
    currentPopup = &box;
    box.setAlwaysOnTop (true);
    box.setWantsKeyboardFocus (true);
}
} // namespace norvo
