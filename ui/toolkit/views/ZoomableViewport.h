#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace norvo
{
/** Shows a large content component (the node-graph canvas, module editors) scaled by a zoom
    factor and scrolled by two bars, with a floating window above a darkened content, content
    changes with a short transition, and edge scrolling while something is dragged. Components
    inside find it among their parents. Message thread. */
class ZoomableViewport : public juce::Component, private juce::ScrollBar::Listener, private juce::Timer
{
public:
    /** Hears every zoom change. */
    class ZoomListener
    {
    public:
        virtual ~ZoomListener() = default;
        virtual void zoomChanged (float newZoomFactor) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ZoomListener)
    };

    /** The floating window: a blurred snapshot of what lies behind it, a title bar with the
        content's name, and the content below it; dragged by its background. */
    class Holder : public juce::Component, private juce::ComponentListener
    {
    public:
        Holder (juce::Component* content, juce::Rectangle<int> targetArea);
        ~Holder() override;

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        /** Centres the holder in its parent (through its transform) and tells the viewport. */
        void updatePosition();

        juce::Component* getContent() const noexcept { return content.get(); }

        static constexpr int margin = 10;
        static constexpr int titleHeight = 32;

        juce::Image background;
        juce::Rectangle<int> targetArea;

    private:
        void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;

        void updateViewportAreas();

        std::unique_ptr<juce::Component> content;
        bool placed = false;
        juce::ComponentDragger dragger;
    };

    ZoomableViewport();
    ~ZoomableViewport() override;

    /** Takes the content at zoom 1, scrolled to its top left. */
    void setContent (std::unique_ptr<juce::Component> newContent);
    juce::Component* getContentComponent() const noexcept { return content.get(); }

    /** At most maxZoom (callers clamp the lower end); a centre of (0, 0) keeps the scroll
        positions, any other centre (content coordinates) is scrolled to the middle. */
    void setZoomFactor (float newZoom, juce::Point<float> centre);
    float getZoomFactor() const noexcept { return zoomFactor; }

    /** The zoom that fits the area (viewport coordinates): between 0.25 and maxZoom; an empty
        area keeps the current zoom. */
    float getZoomToFit (juce::Rectangle<float> area) const;

    /** Fits the whole content and centres it; an empty content keeps the zoom. */
    void zoomToFitContent();

    /** Shows the component in a floating window (taking it) or closes the window on null. */
    void showFloatingComponent (juce::Component* c, juce::Rectangle<int> targetArea);
    Holder* getFloatingHolder() const noexcept { return floatingHolder.get(); }

    /** Edge scrolling for a drag position in the source's coordinates; stop ends it. */
    static void scrollToShow (juce::Point<int> position, juce::Component* source, bool stop);

    /** Snapshots the content and starts fading it out at the start scale. */
    void startContentTransition (float startScale);

    /** Replaces the content: after 300 ms zooms to the target (or the old content), after 500 ms
        installs the new content and fits it. */
    void setNewContent (juce::Component* newContent, juce::Component* zoomTarget);

    void addZoomListener (ZoomListener* l) { zoomListeners.addIfNotAlreadyThere (l); }
    void removeZoomListener (ZoomListener* l) { zoomListeners.removeAllInstancesOf (l); }

    /** Called with the new content once setNewContent installed it. */
    std::function<void (juce::Component&)> contentFunction;

    juce::Point<double> getScrollPosition() const;
    void setScrollPosition (juce::Point<double> p);

    int getEdgeScrollDeltaX() const noexcept { return dx; }
    int getEdgeScrollDeltaY() const noexcept { return dy; }

    juce::Rectangle<float> getTargetArea() const noexcept { return targetArea; }
    juce::Rectangle<int> getHolderArea() const noexcept { return holderArea; }
    bool isDarkOverlayShown() const noexcept { return darkOverlay.isVisible() && darkOverlay.getParentComponent() == this; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    float maxZoom = 3.0f;
    static constexpr float minZoom = 0.25f;
    static constexpr int scrollBarThickness = 12;

private:
    struct DarkOverlay : public juce::Component
    {
        explicit DarkOverlay (ZoomableViewport& v) : viewport (v) {}
        void paint (juce::Graphics& g) override;
        ZoomableViewport& viewport;
    };

    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void timerCallback() override;
    void placeContent();
    void installPendingContent();
    juce::Rectangle<int> getVisibleArea() const;

    std::unique_ptr<juce::Component> content, pendingContent;
    juce::Image transitionImage;
    juce::Rectangle<int> transitionBounds;
    float transitionScale = 1.0f, transitionAlpha = 0.0f;

    float zoomFactor = 1.0f;
    juce::ScrollBar horizontalBar { false }, verticalBar { true };
    juce::Array<juce::WeakReference<ZoomListener>> zoomListeners;

    DarkOverlay darkOverlay { *this };
    juce::Rectangle<float> targetArea;
    juce::Rectangle<int> holderArea;
    std::unique_ptr<Holder> floatingHolder;

    int dx = 0, dy = 0;
    double xVelocity = 0.0, yVelocity = 0.0;
    bool arrived = false;
    int dragButton = -1;
    juce::Point<double> dragStart;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ZoomableViewport)
};
} // namespace norvo
