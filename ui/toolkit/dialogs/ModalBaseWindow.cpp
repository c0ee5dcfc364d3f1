/*
 * Shows one dialog at a time inside a host window, with a shadow and an optional dark backdrop,
 * and controls how the dialog is deleted. Showing a dialog passes its ownership to the window;
 * closing, replacing and destroying it all end in dispose(). That deletes an idle component at
 * once, but hides a busy one and hands it to the WorkerReaper until its background work has ended.
 */
#include "ui/toolkit/dialogs/ModalBaseWindow.h"

#include "engine/core/threading/WorkerReaper.h"

namespace norvo
{
ModalBaseWindow::ModalBaseWindow() = default;

ModalBaseWindow::~ModalBaseWindow()
{
    shadower.reset();
    backdrop.reset();
    // Released into dispose() instead of being deleted by the pointer, because the dialog's worker
    // may still be using it.
    QuasiModalComponent::dispose (modalComponent.release());
    masterReference.clear();
}

juce::Component* ModalBaseWindow::asComponent()
{
    // Null when the concrete window class is not also a Component, so callers check the result.
    return dynamic_cast<juce::Component*> (this);
}

// The search starts with c itself, then climbs through its parents.
ModalBaseWindow* ModalBaseWindow::findFor (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* w = dynamic_cast<ModalBaseWindow*> (c))
            return w;

    return nullptr;
}

void ModalBaseWindow::closeModalComponent()
{
    backdrop.reset();
    shadower.reset();
    QuasiModalComponent::dispose (modalComponent.release());
}

void ModalBaseWindow::centreModalComponent()
{
    if (auto* c = asComponent(); c != nullptr && modalComponent != nullptr)
        modalComponent->setCentrePosition (c->getLocalBounds().getCentre());
}

ModalBaseWindow::DarkBackdrop::DarkBackdrop (ModalBaseWindow& w, bool close)
    : juce::ComponentMovementWatcher (w.asComponent()), window (w), closeOnClick (close)
{
}

void ModalBaseWindow::DarkBackdrop::mouseDown (const juce::MouseEvent&)
{
    if (! closeOnClick)
        return;

    // The backdrop is part of what goes, so it cannot go while its own click runs.
    juce::WeakReference<ModalBaseWindow> safe (&window);
    // The weak reference covers a window that is deleted before the message is delivered.
    juce::MessageManager::callAsync ([safe] {
        if (auto* w = safe.get())
            w->closeModalComponent();
    });
}

void ModalBaseWindow::DarkBackdrop::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (colour));
}

void ModalBaseWindow::DarkBackdrop::componentMovedOrResized (bool, bool wasResized)
{
    // A mere move leaves the local bounds as they were, so there is nothing to lay out.
    if (! wasResized)
        return;

    if (auto* c = window.asComponent())
        setBounds (c->getLocalBounds());

    window.centreModalComponent();
}

void QuasiModalComponent::showInModalBaseWindow (juce::Component* start)
{
    auto* window = ModalBaseWindow::findFor (start);
    auto* self = dynamic_cast<juce::Component*> (this);

    // Nothing has been taken over at this point, so the caller still owns the dialog.
    if (window == nullptr || self == nullptr)
        return;

    auto* host = window->asComponent();
    self->setWantsKeyboardFocus (true);

    // Showing the same dialog again must not dispose of it; only a different one is replaced.
    if (window->modalComponent != nullptr && window->modalComponent.get() != self)
    {
        window->shadower.reset();
        dispose (window->modalComponent.release());
    }

    window->shadower = std::make_unique<juce::DropShadower> (window->shadow);

    // From here on the window owns the dialog.
    if (window->modalComponent == nullptr)
        window->modalComponent.reset (self);

    // A backdrop left from a replaced dialog is kept, along with its click behaviour.
    if (window->backdrop == nullptr && showDarkBackdrop)
    {
        window->backdrop = std::make_unique<ModalBaseWindow::DarkBackdrop> (*window, closeOnBackdropClick);
        host->addAndMakeVisible (*window->backdrop);
        window->backdrop->setBounds (host->getLocalBounds());
        window->backdrop->toFront (false);
    }

    // Added after the backdrop so that the dialog lies above it.
    host->addAndMakeVisible (self);
    window->centreModalComponent();
    window->shadower->setOwner (self);

    shownQuasiModally = true;
    owner = window;
    self->grabKeyboardFocus();
}

void QuasiModalComponent::destroy()
{
    // Put aside already: the reaper deletes it once its work ended.
    if (disposed)
        return;

    auto* self = dynamic_cast<juce::Component*> (this);

    // The window that owns the dialog deletes it, even when it was moved to another parent.
    if (auto* window = owner.get(); shownQuasiModally && window != nullptr && window->modalComponent.get() == self)
    {
        window->closeModalComponent();
        return;
    }

    dispose (self);
}

void QuasiModalComponent::dispose (juce::Component* c)
{
    if (c == nullptr)
        return;

    auto* q = dynamic_cast<QuasiModalComponent*> (c);

    // The reaper already holds this one, so a second delete must not happen.
    if (q != nullptr && q->disposed)
        return;

    if (q == nullptr || ! q->isBusyInBackground())
    {
        delete c;
        return;
    }

    // Set before the work is told to stop, so that a destroy() call from here on returns without
    // effect.
    q->disposed = true;
    q->shownQuasiModally = false;
    q->owner = nullptr;
    q->stopBackgroundWork();
    c->setVisible (false);

    if (c->isOnDesktop())
        c->removeFromDesktop();

    if (auto* parent = c->getParentComponent())
        parent->removeChildComponent (c);

    // The shared pointer takes over ownership. q points into the same object, so the check may use
    // it for as long as the reaper keeps the component.
    WorkerReaper::keepUntilEnded (std::shared_ptr<juce::Component> (c), [q] { return ! q->isBusyInBackground(); });
}
} // namespace norvo
