#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
class MainController;

/** The mix-in of a top-level component (the plug-in editor) that hosts one quasi-modal dialog
    centred over it, optionally above a dark backdrop that takes every click. A plug-in has no
    modal loop of its own, so this stands in for one. The class that mixes it in must be a
    juce::Component. Message thread. */
class ModalBaseWindow
{
public:
    ModalBaseWindow();
    virtual ~ModalBaseWindow();

    /** The controller of the instance the window shows; dialogs find their controller here
        rather than through any process-wide pointer. */
    virtual MainController* getMainControllerForDialogs() const { return nullptr; }

    /** The translucent layer under the dialog: paints 0xAA161616, swallows clicks (or closes the
        dialog after the click when asked to) and follows the window's size. */
    class DarkBackdrop : public juce::Component, private juce::ComponentMovementWatcher
    {
    public:
        DarkBackdrop (ModalBaseWindow& window, bool closeOnClick);

        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        static constexpr juce::uint32 colour = 0xAA161616;

    private:
        void componentPeerChanged() override {}
        void componentVisibilityChanged() override {}
        void componentMovedOrResized (bool wasMoved, bool wasResized) override;

        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;

        ModalBaseWindow& window;
        const bool closeOnClick;
    };

    juce::Component* getModalComponent() const noexcept { return modalComponent.get(); }
    DarkBackdrop* getBackdrop() const noexcept { return backdrop.get(); }

    /** Deletes the backdrop, the shadow and the dialog, in that order. */
    void closeModalComponent();

    /** The window as a component; the window itself when the mixing class is one. */
    juce::Component* asComponent();

    /** The nearest window at or above the component; null when there is none. */
    static ModalBaseWindow* findFor (juce::Component* c);

    juce::DropShadow shadow { juce::Colour (0x80000000), 10, {} };

private:
    friend class QuasiModalComponent;

    void centreModalComponent();

    std::unique_ptr<juce::Component> modalComponent;
    std::unique_ptr<DarkBackdrop> backdrop;
    std::unique_ptr<juce::DropShadower> shadower;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModalBaseWindow)
};

/** The mix-in of a component that can be shown quasi-modally inside a ModalBaseWindow (the task
    dialogs, message boxes). The class that mixes it in must be a juce::Component. Message
    thread. */
class QuasiModalComponent
{
public:
    virtual ~QuasiModalComponent() = default;

    /** Shows this component centred in the nearest window at or above the start; replaces (and
        deletes) a dialog that window shows and keeps its backdrop. Without a window nothing
        happens and the component stays with its caller. */
    void showInModalBaseWindow (juce::Component* start);

    /** Closes the dialog: the window deletes it with its backdrop and shadow. A dialog on the
        desktop, or one that lost its window, deletes itself. Nothing may touch the component
        afterwards. */
    void destroy();

    bool isShownQuasiModally() const noexcept { return shownQuasiModally; }

    /** True while work the component started still runs on another thread. */
    virtual bool isBusyInBackground() const { return false; }

    /** Deletes the component: at once, or while it is busy in the background hidden and
        detached, once that work ended. A busy one is first asked to stop its work; from then
        on it is no longer shown, so destroy() and dispose() leave it to end. */
    static void dispose (juce::Component* c);

    bool closeOnBackdropClick = false;
    bool showDarkBackdrop = false;

protected:
    /** Asked when the component goes while it is busy: the work should stop soon and, when it
        ends, must not reach the component's window or owner any more. */
    virtual void stopBackgroundWork() {}

private:
    bool shownQuasiModally = false;
    bool disposed = false;
    juce::WeakReference<ModalBaseWindow> owner;
};
} // namespace norvo
