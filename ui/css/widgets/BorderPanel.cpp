/*
 * Paints a panel from the first source that applies: the current animation frame, recorded draw
 * actions, a style sheet, or plain colours with a border. It also listens to its draw handler and
 * close button, and keeps a registration with the OpenGL holder of the window it sits in. That
 * registration follows the panel whenever its parents change, and the destructor undoes all three
 * links.
 */
#include "ui/css/widgets/BorderPanel.h"

#include "ui/toolkit/ScreenLimits.h"

#include "ui/css/StyleSheetLookAndFeel.h"

namespace norvo
{
namespace
{
// A light cross in a circle, drawn once.
juce::Image createCloseIcon()
{
    juce::Image icon (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (icon);
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.drawEllipse (4.0f, 4.0f, 40.0f, 40.0f, 3.0f);
    g.drawLine (16.0f, 16.0f, 32.0f, 32.0f, 3.0f);
    g.drawLine (32.0f, 16.0f, 16.0f, 32.0f, 3.0f);
    return icon;
}
} // namespace

BorderPanel::BorderPanel (DrawActions::Handler* handler) : drawHandler (handler)
{
    const auto icon = createCloseIcon();
    // One image serves all three states. Only the overlay differs: none at rest, white at about 5%
    // (0x0D of 255) under the mouse and about 10% (0x1A) when pressed. The final 0 makes the whole
    // rectangle clickable, not just the drawn strokes.
    closeButton.setImages (true, true, true, icon, 1.0f, juce::Colours::transparentBlack, icon, 1.0f,
                           juce::Colour (0x0DFFFFFF), icon, 1.0f, juce::Colour (0x1AFFFFFF), 0.0f);
    addAndMakeVisible (closeButton);

    if (handler != nullptr)
        handler->addDrawActionListener (this);

    closeButton.addListener (this);
}

BorderPanel::~BorderPanel()
{
    if (auto* h = drawHandler.get())
        h->removeDrawActionListener (this);

    closeButton.removeListener (this);
    // The registration was given a reference to this panel, so it goes while the panel is still
    // whole, before members and base classes are torn down.
    openGlRegistration.reset();
}

void BorderPanel::parentHierarchyChanged()
{
    MouseCallbackComponent::parentHierarchyChanged();

    auto* holder = TopLevelWindowWithOptionalOpenGL::findHolderFor (this);

    // Moving within the same window, or from no holder to no holder, leaves things as they are.
    if (holder == getGlContextHolder())
        return;

    // Released before the new one is made. Assigning straight over it would construct the second
    // registration while the first still existed.
    openGlRegistration.reset();

    if (holder != nullptr)
        openGlRegistration = std::make_unique<GlContextHolder::Registration> (*holder, *this);
}

GlContextHolder* BorderPanel::getGlContextHolder() const noexcept
{
    return openGlRegistration != nullptr ? openGlRegistration->holder.get() : nullptr;
}

juce::Rectangle<float> BorderPanel::getPlainArea() const
{
    // A stroke is centred on its outline, so the area is inset by half the border. At width 100
    // and border 4 it starts at 2 and is 96 wide, and the stroke reaches exactly from 0 to 100. A
    // popup loses 12 more on each side, giving 14 and 72. Sizes stop at 0, which paintPlain takes
    // as nothing to draw.
    const auto border = screenLength (borderSize);
    auto area = juce::Rectangle<float> (border * 0.5f, border * 0.5f, juce::jmax (0.0f, (float) getWidth() - border),
                                        juce::jmax (0.0f, (float) getHeight() - border));

    if (isPopupPanel)
        area = { area.getX() + 12.0f, area.getY() + 12.0f, juce::jmax (0.0f, area.getWidth() - 24.0f),
                 juce::jmax (0.0f, area.getHeight() - 24.0f) };

    return area;
}

void BorderPanel::paint (juce::Graphics& g)
{
    if (auto* a = animation.get())
    {
        if (auto frame = a->renderCurrentFrame(); frame.isValid())
            g.drawImage (frame, a->getBounds().toFloat());

        // Returns even when the frame was not valid, so the other sources never show through while
        // an animation is set.
        return;
    }

    if (isUsingCustomPaintRoutine)
    {
        // Nothing behind an opaque component gets painted, so it has to cover all its pixels
        // before the actions draw.
        if (isOpaque())
            g.fillAll (juce::Colours::black);

        DrawActions::Handler::Iterator it (drawHandler.get());
        it.render (g, *this);
        return;
    }

    if (auto* root = simple_css::StyleSheetLookAndFeel::findStyledRoot (*this))
    {
        if (auto sheet = root->css.getForComponent (this))
        {
            simple_css::StylePainter painter (*root, this);
            root->stateWatcher.checkChanges (this, -1, sheet, simple_css::getPseudoClassState (this));
            painter.drawBackground (g, sheet, simple_css::PseudoElementType::None, getLocalBounds().toFloat());

            if (const auto text = sheet->getText ({}, {}); text.isNotEmpty())
                painter.drawText (g, text, sheet, simple_css::PseudoElementType::None, 0, getLocalBounds().toFloat(), true);

            return;
        }
    }

    paintPlain (g);
}

void BorderPanel::paintPlain (juce::Graphics& g)
{
    const auto area = getPlainArea();

    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    // The gradient spans the full height of the component, not the inset area, so a popup's fill
    // begins a little way into it.
    if (colour1 == colour2)
        g.setColour (colour1);
    else
        g.setGradientFill (juce::ColourGradient (colour1, 0.0f, 0.0f, colour2, 0.0f, (float) getHeight(), false));

    // Whoever set them, a border or a radius past what a screen shows is drawn at that limit.
    const auto border = screenLength (borderSize), radius = screenLength (borderRadius);

    if (border > 0.0f)
    {
        if (radius > 0.0f)
            g.fillRoundedRectangle (area, radius);
        else
            g.fillRect (area);

        // Replaces the fill colour or gradient, so the fill has to come first. The stroke then
        // covers the outer edge of the fill.
        g.setColour (borderColour);
        g.drawRoundedRectangle (area, radius, border);
        return;
    }

    if (radius > 0.0f)
        g.fillRoundedRectangle (area, radius);
    else
        g.fillAll();
}

void BorderPanel::resized()
{
    // A script that moves the panel with setPosition tells its animation nothing: the view
    // brings the animation to its own size.
    if (auto* a = animation.get(); a != nullptr && a->getBounds() != getLocalBounds())
        a->setSize (getWidth(), getHeight());

    // The 24 pixel button is centred 12 pixels in from the top and right edges, on the corner of a
    // popup's inset area when there is no border.
    if (isPopupPanel)
        closeButton.setBounds (getWidth() - 24, 0, 24, 24);

    // The constructor shows the button for every panel, and this hides it again on those that are
    // not popups.
    closeButton.setVisible (isPopupPanel);
}

void BorderPanel::buttonClicked (juce::Button* b)
{
    if (b == &closeButton && onClose)
        onClose();
}

} // namespace norvo
