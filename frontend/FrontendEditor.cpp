#include "frontend/FrontendEditor.h"

#include "base/SaturatingCast.h"
#include "frontend/SuspendUpdater.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/updates/DelayedFunctionCaller.h"
#include "ui/toolkit/dialogs/DialogLookAndFeel.h"
#include "ui/toolkit/widgets/PendingXEvents.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/content/ScriptingApiContent.h"
#include "panels/FloatingTile.h"
#include "panels/InterfaceContentPanel.h"
#include "panels/PanelIds.h"
#include "panels/PanelTypes.h"
#include "ui/dialogs/DeactiveOverlay.h"
#include "patchgraph/editor/DataEditors.h"
#include "patchgraph/editor/NodeEditors.h"
#include "panels/debug/DebugViews.h"
#include "panels/NodeDataPropertyEditor.h"

#include <limits>

namespace norvo
{
FrontendProcessorEditor::FrontendProcessorEditor (FrontendProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), debugLogStrip (p.getDebugLogger(), p), openGLEnabled (p.useOpenGL.load())
{
    if (openGLEnabled)
        contextHolder = std::make_unique<GlContextHolder> (*this);

    // JUCE's own timers ask the display things while a click comes in; the click must not wait
    // for the next event the server sends.
    PendingXEvents::watch();
    registerViews();

    processor.addScaleFactorListener (this);
    processor.getSuspendUpdater().editorOpened();

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel.get());

    addAndMakeVisible (contentHolder);

    // Below the overlay and the log strip, which are added after it.
    auto* description = new juce::DynamicObject();
    description->setProperty (PanelIds::Type, PanelIds::InterfacePanel.toString());
    rootTile = std::make_unique<FloatingTile> (&processor, nullptr, juce::var (description));
    contentHolder.addAndMakeVisible (*rootTile);

    // Hidden until the queue gives it a task's window.
    loaderOverlay = std::make_unique<ThreadWithQuasiModalProgressWindow::Overlay> (&getDialogLookAndFeel (&processor, dialogLookAndFeel));
    contentHolder.addChildComponent (*loaderOverlay);
    ThreadWithQuasiModalProgressWindow::Holder::getFor (processor).setOverlay (loaderOverlay.get());

    shadow = juce::DropShadow (juce::Colour (0x80000000), 10, {});

    // The interface's and the engine's ticks ride on the display's refreshes while the editor
    // shows, and rest with it while they have no work.
    processor.getGlobalUIUpdater()->followDisplayOf (*this);
    processor.getEngineUpdater()->followDisplayOf (*this);

    contentHolder.addChildComponent (debugLogStrip);
    debugLogStrip.setVisible (processor.getDebugLogger().isLogging());

    // Over the interface and below the log strip; it shows itself while a state is active.
    if (processor.isUsingDefaultOverlay())
    {
        deactiveOverlay = std::make_unique<DeactiveOverlay> (processor);
        contentHolder.addChildComponent (*deactiveOverlay);
        deactiveOverlay->toBehind (&debugLogStrip);
    }

    // A stored factor the editor would refuse leaves the interface unscaled.
    if (const auto global = (float) processor.getGlobalScaleFactor(); isUsableScaleFactor (global))
        scaleFactor = global;

    // Read held: a script's builder may delete the interface on its thread meanwhile. The
    // script's later size changes arrive on the message thread.
    bool hasInterface = false;

    JavascriptMidiProcessor::forFirstFrontInterface (&processor, [this, &hasInterface] (JavascriptMidiProcessor& front) {
        if (auto* content = dynamic_cast<ScriptingApi::Content*> (front.getScriptingContent()))
        {
            hasInterface = true;
            interfaceWidth = content->width;
            interfaceHeight = content->height;
            sizeSource = &front;
            content->interfaceSizeBroadcaster.addListener (
                *this, [] (FrontendProcessorEditor& e, int w, int h) { e.setInterfaceSize (w, h); }, false);
        }
    });

    if (hasInterface)
    {
        // A settings file's factor may be any positive number: one no editor size holds leaves
        // the interface unscaled.
        if (! fitsScaledSize (interfaceWidth, interfaceHeight, scaleFactor))
            scaleFactor = 1.0f;

        applyScaleFactor (true, scaleFactor);
    }

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        if (needsDisplayFit (display->scale, display->userArea.getHeight(), getHeight()))
            applyScaleFactor (false, displayFitScaleFactor);
}

void FrontendProcessorEditor::registerViews()
{
    // Modules, scripts and nodes show their tables, packs and buffers only through the registry.
    registerDataEditors();
    registerDebugViews();
    patchgraph::registerNodeEditors();
    registerPanelTypes();
    registerNodeDataPropertyEditor();
}

FrontendProcessorEditor::~FrontendProcessorEditor()
{
    if (contextHolder != nullptr)
        contextHolder->detach();

    processor.getGlobalUIUpdater()->stopFollowingDisplayOf (*this);
    processor.getEngineUpdater()->stopFollowingDisplayOf (*this);
    processor.getSuspendUpdater().editorClosed();
    processor.removeScaleFactorListener (this);
    stopFollowingInterfaceSize();

    if (watchedWindow != nullptr)
        watchedWindow->removeComponentListener (&windowWatch);

    closeModalComponent();
    contentHolder.removeAllChildren();
    deactiveOverlay.reset();
    loaderOverlay.reset();
    masterReference.clear();
}

InterfaceContentPanel& FrontendProcessorEditor::getInterfacePanel() noexcept
{
    // The root tile is made with this panel and nothing in the editor replaces it.
    return *dynamic_cast<InterfaceContentPanel*> (rootTile->getCurrentFloatingPanel());
}

bool FrontendProcessorEditor::fitsScaledSize (int width, int height, float scale) noexcept
{
    constexpr auto largest = (double) std::numeric_limits<int>::max();
    return (double) width * (double) scale <= largest && (double) height * (double) scale <= largest;
}

juce::Rectangle<int> FrontendProcessorEditor::getScaledSize (int width, int height, float scale) noexcept
{
    return { saturatingCast<int> ((float) width * scale), saturatingCast<int> ((float) height * scale) };
}

bool FrontendProcessorEditor::needsDisplayFit (double displayScale, int usableHeight, int editorHeight) noexcept
{
    return displayScale == 1.0 && usableHeight > 0 && usableHeight - editorHeight <= displayFitMargin;
}

void FrontendProcessorEditor::setInterfaceSize (int width, int height)
{
    interfaceWidth = width;
    interfaceHeight = height;
    applyScaleFactor (true, scaleFactor);
}

void FrontendProcessorEditor::stopFollowingInterfaceSize()
{
    // Held, as a script's builder may delete the interface on its thread meanwhile; one being
    // deleted takes its listeners with its content.
    const ModuleJobGate::ScopedJob job (sizeSource);

    if (auto* front = dynamic_cast<JavascriptMidiProcessor*> (job.getModule()))
        if (auto* content = dynamic_cast<ScriptingApi::Content*> (front->getScriptingContent()))
            content->interfaceSizeBroadcaster.removeListener (*this);
}

void FrontendProcessorEditor::parentHierarchyChanged()
{
    watchWindow();
    checkOpenGLContext();
}

void FrontendProcessorEditor::watchWindow()
{
    auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());

    if (window == watchedWindow.getComponent())
        return;

    if (watchedWindow != nullptr)
        watchedWindow->removeComponentListener (&windowWatch);

    watchedWindow = window;

    if (window != nullptr)
        window->addComponentListener (&windowWatch);
}

void FrontendProcessorEditor::keepWindowAroundEditor()
{
    auto* window = watchedWindow.getComponent();
    auto* content = window != nullptr ? window->getContentComponent() : nullptr;

    // A host's window, or one the user may resize, is left as it is.
    if (content == nullptr || window->isResizable() || ! content->isParentOf (this))
        return;

    // The content holds the editor at its bottom right, under anything the window shows above it.
    const auto editorArea = content->getLocalArea (this, getLocalBounds());

    if (editorArea.getBottomRight() != juce::Point<int> (content->getWidth(), content->getHeight()))
    {
        window->setContentComponentSize (editorArea.getRight(), editorArea.getBottom());
        return;
    }

    if (! window->isOnDesktop())
        return;

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds()))
    {
        const auto bounds = window->getBounds();
        const auto onScreen = bounds.constrainedWithin (display->userArea);

        if (onScreen.getPosition() != bounds.getPosition())
            window->setTopLeftPosition (onScreen.getPosition());
    }
}

void FrontendProcessorEditor::visibilityChanged()
{
    checkOpenGLContext();
}

void FrontendProcessorEditor::checkOpenGLContext()
{
    // A context that came up once works on this display; a check already waiting goes on.
    if (contextHolder == nullptr || contextHolder->hasContextComeUp() || openGLCheckRunning)
        return;

    openGLCheckRunning = true;
    pollOpenGLContext (openGLWaitMs / openGLPollMs);
}

void FrontendProcessorEditor::pollOpenGLContext (int checksLeft)
{
    // The context attaches after the visibility callback, and its native context comes from the
    // render thread later still: only a shown editor whose context stays without one for the
    // whole wait paints without it.
    DelayedFunctionCaller::call (openGLPollMs, [safeThis = juce::Component::SafePointer<FrontendProcessorEditor> (this), checksLeft] {
        auto* e = safeThis.getComponent();

        if (e == nullptr)
            return;

        auto* holder = e->contextHolder.get();

        if (holder == nullptr || holder->hasContextComeUp() || ! e->isShowing() || ! holder->getContext().isAttached())
        {
            // A hidden editor is checked again when it shows.
            e->openGLCheckRunning = false;
            return;
        }

        if (checksLeft > 0)
        {
            e->pollOpenGLContext (checksLeft - 1);
            return;
        }

        e->openGLCheckRunning = false;
        e->processor.getDebugLogger().logMessage (noOpenGLMessage);
        holder->detach();
        e->contextHolder.reset();
        e->repaint();
    });
}

void FrontendProcessorEditor::scaleFactorChanged (float newScaleFactor)
{
    applyScaleFactor (false, newScaleFactor);
}

void FrontendProcessorEditor::applyScaleFactor (bool force, float newScale)
{
    if (! isUsableScaleFactor (newScale) || ! fitsScaledSize (interfaceWidth, interfaceHeight, newScale)
        || (newScale == scaleFactor && ! force))
        return;

    scaleFactor = newScale;
    contentHolder.setTransform (juce::AffineTransform::scale (newScale));
    const auto size = getScaledSize (interfaceWidth, interfaceHeight, newScale);

    // Whoever holds the editor may not give it another size: the interface would not fill it.
    setResizeLimits (size.getWidth(), size.getHeight(), size.getWidth(), size.getHeight());
    setSize (size.getWidth(), size.getHeight());
    resized();

    // The transform repainted only what the old size showed; the area a zoom adds is drawn now
    // too, not when the mouse next moves over it.
    repaint();
}

void FrontendProcessorEditor::resized()
{
    contentHolder.setBounds (0, 0, interfaceWidth, interfaceHeight);
    rootTile->setBounds (0, 0, interfaceWidth, interfaceHeight);
    loaderOverlay->setBounds (0, 0, interfaceWidth, interfaceHeight);
    debugLogStrip.setBounds (0, interfaceHeight - debugLogStripHeight, interfaceWidth, debugLogStripHeight);

    if (deactiveOverlay != nullptr)
        deactiveOverlay->setBounds (0, 0, interfaceWidth, interfaceHeight);
}

bool FrontendProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    auto* view = getInterfacePanel().getContentView();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // A key from inside the view was offered to it on its way here.
    if (view == nullptr || focused == view || view->isParentOf (focused))
        return false;

    return view->keyPressed (key);
}

void FrontendProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
} // namespace norvo
