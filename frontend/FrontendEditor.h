#pragma once

#include "frontend/DebugLoggerComponent.h"
#include "frontend/FrontendProcessor.h"
#include "ui/toolkit/dialogs/ModalBaseWindow.h"
#include "panels/ComponentWithBackendConnection.h"
#include "ui/toolkit/dialogs/ThreadWithQuasiModalProgressWindow.h"
#include "ui/toolkit/views/GlContextHolder.h"
#include "ui/toolkit/widgets/EmbeddedKeyboard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace norvo
{
class DeactiveOverlay;
class FloatingTile;
class InterfaceContentPanel;

/** The parent of everything the editor shows. The interface is laid out once at its own size
    inside it; the holder's transform scales it as a whole. */
class FrontendEditorHolder : public juce::Component
{
};

/** The window content a host shows for an instance; several can be open at once. It shows the
    front interface script's interface through its interface panel, laid out at the size the
    script sets, in its root floating tile, scales it by the global scale factor and lays the
    progress overlay of background tasks and the debug-log strip over it; dialogs open
    quasi-modally over it. With the OpenGL setting on, it paints through an OpenGL context. While
    none is open the instance's interface timers rest. Tooltips show in the interface's own
    tooltip bar: the editor keeps no floating tooltip window, which would ask the display where
    the pointer is several times a second even with the pointer elsewhere. Message thread. */
class FrontendProcessorEditor : public juce::AudioProcessorEditor,
                                public ModalBaseWindow,
                                public ComponentWithBackendConnection,
                                public GlobalSettingManager::ScaleFactorListener,
                                public TopLevelWindowWithOptionalOpenGL
{
public:
    explicit FrontendProcessorEditor (FrontendProcessor& p);
    ~FrontendProcessorEditor() override;

    /** The views an interface shows through the registries: the panels of its floating tiles,
        the data and node editors and the debug views. Whatever shows the interface without this
        editor (the workbench) calls it first. Message thread. */
    static void registerViews();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The interface's key commands hold for the whole window: a key that reached the editor
        from a part outside the interface's view (the root tile after a menu's load) goes to it. */
    bool keyPressed (const juce::KeyPress& key) override;

    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    /** A window of fixed size that holds the editor (the Standalone's) keeps the editor's size
        when it is resized by hand, and after a zoom it is moved back onto its display. */
    void keepWindowAroundEditor();

    juce::Component* findBackendWindow() override { return nullptr; }
    juce::Component* findBackendPanel() override { return nullptr; }
    FloatingTile* findRootTile() override { return rootTile.get(); }

    void scaleFactorChanged (float newScaleFactor) override;

    /** Whether the OpenGL setting was on when the editor was made. */
    bool isUsingOpenGL() const noexcept { return openGLEnabled; }

    /** The text logged once when the setting asks for OpenGL and no context can be made. */
    static inline const juce::String noOpenGLMessage { "OpenGL is not available: the interface paints without it" };

    /** Scales the interface; a factor of minimumScaleFactor or less, or one whose size no int
        holds, is ignored, and the current one is applied again only when forced. */
    void applyScaleFactor (bool force, float newScale);

    float getScaleFactor() const noexcept { return scaleFactor; }
    juce::Rectangle<int> getInterfaceBounds() const noexcept { return { interfaceWidth, interfaceHeight }; }
    FrontendEditorHolder& getContentHolder() noexcept { return contentHolder; }
    FloatingTile& getRootTile() noexcept { return *rootTile; }

    /** The root tile's panel. */
    InterfaceContentPanel& getInterfacePanel() noexcept;
    DebugLoggerComponent& getDebugLogStrip() noexcept { return debugLogStrip; }
    ThreadWithQuasiModalProgressWindow::Overlay& getLoaderOverlay() noexcept { return *loaderOverlay; }

    /** Null unless the instance used the default overlay when the editor was made. */
    DeactiveOverlay* getDeactiveOverlay() const noexcept { return deactiveOverlay.get(); }

    MainController* getMainControllerForDialogs() const override { return &processor; }

    //==============================================================================
    // The sizing rules.
    static constexpr double minimumScaleFactor = 0.2;
    static constexpr float displayFitScaleFactor = 0.85f;
    static constexpr int displayFitMargin = 39;
    static constexpr int debugLogStripHeight = 90;
    // How long a shown editor waits for its native context before it paints without OpenGL.
    static constexpr int openGLWaitMs = 3000;
    static constexpr int openGLPollMs = 100;

    // Compared in single precision: 0.2f widened lies just above 0.2 and is still refused.
    static bool isUsableScaleFactor (float newScale) noexcept { return newScale > (float) minimumScaleFactor && std::isfinite (newScale); }

    /** Whether an int holds each side of the interface at that scale. */
    static bool fitsScaledSize (int width, int height, float scale) noexcept;

    /** The editor's size for an interface size and scale, each side truncated (held to an int). */
    static juce::Rectangle<int> getScaledSize (int width, int height, float scale) noexcept;

    /** On an unscaled display whose usable height leaves at most displayFitMargin pixels beside
        the editor, the editor shrinks to displayFitScaleFactor. */
    static bool needsDisplayFit (double displayScale, int usableHeight, int editorHeight) noexcept;

private:
    void setInterfaceSize (int width, int height);
    void stopFollowingInterfaceSize();

    // Once the context attached: without a native context it would paint nothing at all.
    void checkOpenGLContext();
    void pollOpenGLContext (int checksLeft);

    // Follows the window that holds the editor, while it is one of fixed size.
    struct WindowWatch : public juce::ComponentListener
    {
        explicit WindowWatch (FrontendProcessorEditor& e) : editor (e) {}
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            if (wasResized)
                editor.keepWindowAroundEditor();
        }
        FrontendProcessorEditor& editor;
    };

    void watchWindow();

    FrontendProcessor& processor;
    WindowWatch windowWatch { *this };
    juce::Component::SafePointer<juce::ResizableWindow> watchedWindow;
    // One for all open editors: it stays the default while any of them is open.
    juce::SharedResourcePointer<juce::LookAndFeel_V3> lookAndFeel;
    FrontendEditorHolder contentHolder;
    std::unique_ptr<FloatingTile> rootTile;
    std::unique_ptr<juce::LookAndFeel> dialogLookAndFeel;
    std::unique_ptr<ThreadWithQuasiModalProgressWindow::Overlay> loaderOverlay;
    DebugLoggerComponent debugLogStrip;
    std::unique_ptr<DeactiveOverlay> deactiveOverlay;
    // In a host's window, a field that opens asks the host for the keys typed into it.
    EmbeddedKeyboard embeddedKeyboard { *this };

    const bool openGLEnabled;
    bool openGLCheckRunning = false;
    float scaleFactor = 1.0f;
    int interfaceWidth = 0;
    int interfaceHeight = 0;
    // The interface whose size the editor follows, left again when the editor goes.
    juce::WeakReference<Processor> sizeSource;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FrontendProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrontendProcessorEditor)
};
} // namespace norvo
