#pragma once

#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/widgets/PopupHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** A small window inside a layout's root tile that shows one component next to the component
    that asked for it, with an arrow at a point of that component. Its move button detaches it:
    it then stays where it is and can be dragged. The root tile creates and owns it
    (FloatingTile::showComponentAsPopup); keep it by weak reference. Message thread. */
class FloatingTilePopup : public juce::Component,
                          public juce::Button::Listener,
                          public juce::ComponentListener,
                          public PopupHost::Popup
{
public:
    /** Round, with a cross. */
    class CloseButton : public juce::Button
    {
    public:
        CloseButton();
        void resized() override;
        void paintButton (juce::Graphics& g, bool isOver, bool isDown) override;

    private:
        juce::Path cross;
    };

    /** The move icon for every name. */
    class Factory : public PathFactory
    {
    public:
        juce::Path createPath (const juce::String& name) override;
    };

    static constexpr int margin = 20;
    static constexpr int titleHeight = 22;
    static constexpr int fadeMs = 150;

    FloatingTilePopup (juce::Component* content, juce::Component* attachedComponent, juce::Point<int> attachPoint);
    ~FloatingTilePopup() override;

    /** Follows the attach point in the tile, or closes when the attached component is gone. */
    void updatePosition();

    /** The title strip is there when the content has a name of more than blanks. */
    int getTitleHeight() const;
    juce::Rectangle<int> getPopupSize() const;

    juce::Component* getContent() const noexcept { return content.get(); }
    juce::Component* getAttachedComponent() const noexcept { return attachedComponent.getComponent(); }
    int getArrowX() const noexcept { return arrowX; }
    bool isArrowAtBottom() const noexcept { return arrowAtBottom; }
    bool isDetached() const { return moveButton->getToggleState(); }
    juce::Button& getMoveButton() noexcept { return *moveButton; }
    juce::Button& getCloseButton() noexcept { return *closeButton; }

    /** Forgets the attached component and so closes. */
    void close();

    void resized() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void buttonClicked (juce::Button* b) override;
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& c) override;

private:
    void rebuildOutline();
    void listenToAttached (bool shouldListen);

    juce::Component::SafePointer<juce::Component> attachedComponent;
    juce::Point<int> attachPoint;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<CloseButton> closeButton;
    Factory factory;
    std::unique_ptr<NorvoShapeButton> moveButton;
    int arrowX = -1;
    bool arrowAtBottom = false;
    bool dragging = false;
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;
    juce::Path outline;
    juce::Image shadow;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FloatingTilePopup)
};
} // namespace norvo
