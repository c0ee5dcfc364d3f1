#pragma once

#include "ui/toolkit/RLottieAnimation.h"
#include "ui/toolkit/views/GlContextHolder.h"
#include "ui/toolkit/widgets/DrawActions.h"
#include "ui/toolkit/widgets/MouseCallbackComponent.h"

namespace norvo
{
/** The view of a script panel. Paints, first that applies: a Lottie animation, the panel's
    recorded drawing, the style sheet of the root above it, or a plain gradient rectangle with a
    border. A popup panel shows a close button at its top right, which reports through the
    callback its wrapper installs. Inside a window that paints through OpenGL it is a client of
    the window's context holder while it lies in that window. Message thread. */
class BorderPanel : public MouseCallbackComponent,
                    public juce::SettableTooltipClient,
                    public juce::Button::Listener,
                    public juce::OpenGLRenderer,
                    public DrawActions::Handler::Listener
{
public:
    explicit BorderPanel (DrawActions::Handler* handler);
    ~BorderPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void drawActionsPublished (int) override { repaint(); }
    void parentHierarchyChanged() override;

    // Its drawing reaches the context through the component painting.
    void newOpenGLContextCreated() override {}
    void renderOpenGL() override {}
    void openGLContextClosing() override {}

    /** The holder it is registered with, or null. */
    GlContextHolder* getGlContextHolder() const noexcept;

    /** The area the plain look fills: half the border inside, 12 more for a popup. */
    juce::Rectangle<float> getPlainArea() const;

    juce::Colour colour1 { 0xFFFFFFFF }, colour2 { 0xFFFFFFFF }, borderColour { 0xFF000000 };
    juce::WeakReference<RLottieAnimation> animation;
    float borderRadius = 0.0f, borderSize = 1.0f;
    bool isUsingCustomPaintRoutine = false;
    bool isPopupPanel = false;
    juce::ImageButton closeButton;

    /** What the close button reports to: the wrapper clears the script panel's popup flag. */
    std::function<void()> onClose;

private:
    void paintPlain (juce::Graphics& g);

    juce::WeakReference<DrawActions::Handler> drawHandler;
    std::unique_ptr<GlContextHolder::Registration> openGlRegistration;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BorderPanel)
};

} // namespace norvo
