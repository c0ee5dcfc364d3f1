#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace norvo
{
/** Owns the one OpenGL context of a top-level window. The context paints the window's component
    tree; besides that, every registered client component (which must also be a
    juce::OpenGLRenderer) renders into its own area of that context, counted from the bottom of
    the window as OpenGL does.

    Renderer callbacks run on the context's render thread, registration, removal and the
    component callbacks on the message thread. The list lock guards the client list, the context
    lock the visible flags and the clients' areas; a state pass holds both, in that order. The
    areas are worked out on the message thread as a client or one of its parents moves, as the
    render thread may not read the components. The render lock is held for a
    whole pass, client calls included, so that a removal can wait until the render thread no
    longer holds the client.

    The render thread calls the renderer methods until the context is detached, which the
    destructor does first; a subclass that overrides them calls detach() first in its own
    destructor, or a frame runs in it while its parts go. */
class GlContextHolder : public juce::ComponentListener,
                        public juce::OpenGLRenderer
{
public:
    /** Attaches a context with 8-bit RGBA, a 16-bit depth buffer and no stencil, which repaints
        continuously and paints the components. */
    explicit GlContextHolder (juce::Component& topLevelComponent);
    ~GlContextHolder() override;

    /** Stops listening to every client, lets go of them and detaches the context. */
    void detach();

    /** Adds a client that is also a juce::OpenGLRenderer; others, and clients already known,
        are refused. Its first context-created call comes with the frame after it became visible
        inside the top-level component, and it is drawn from the frame after that. */
    bool registerOpenGlRenderer (juce::Component* client);

    /** Removes a client: its closing call comes first on the render thread when it was active,
        and on return the render thread can no longer call it. A client never registered is
        left alone. A client deleted while still registered gets no closing call (its renderer
        part is gone by then); it is only waited for. */
    void unregisterOpenGlRenderer (juce::Component* client);

    /** Deleting it unregisters the client, while the holder exists. */
    struct Registration
    {
        Registration (GlContextHolder& h, juce::Component& c);
        ~Registration();

        juce::WeakReference<GlContextHolder> holder;
        juce::Component::SafePointer<juce::Component> client;
        // A refused one (the client was known already) leaves the client to whoever holds it.
        bool registered = false;

        JUCE_DECLARE_NON_COPYABLE (Registration)
    };

    /** Whether the native context was made at least once. JUCE makes it on the render thread, at
        its first frame after attaching, so on a busy machine it can come well after the attach.
        Any thread. */
    bool hasContextComeUp() const noexcept { return contextCameUp.load(); }

    juce::OpenGLContext& getContext() noexcept { return context; }
    juce::Component& getTopLevelComponent() const noexcept { return topLevel; }
    int getNumClients() const;

    /** The GL viewport of a client area (bounds in the top-level component) at a rendering
        scale, inside a top-level component of the height given: edges rounded outwards, the
        y taken from the bottom. An area past the bottom edge gets a negative y. */
    static juce::Rectangle<int> getClientViewport (juce::Rectangle<int> boundsInTopLevel, double scale, int topLevelHeight) noexcept;

    juce::Colour backgroundColour { 0xFF000000 };

    void componentVisibilityChanged (juce::Component& c) override;
    void componentParentHierarchyChanged (juce::Component& c) override;
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& c) override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

private:
    struct Client
    {
        juce::Component* component = nullptr;
        juce::OpenGLRenderer* renderer = nullptr;
        int active = 0;
        int visible = 0;
        // Its bounds in the top-level component and that component's height. Message thread.
        juce::Rectangle<int> area;
        int topLevelHeight = 0;
    };

    // the clients' components, taken under the list lock so listeners are changed outside it
    juce::Array<juce::Component*> clientComponents() const;

    struct AreaWatcher;

    void updateClients (bool isClosing, bool isDrawing);
    void updateVisibility (juce::Component& c);
    void updateArea (juce::Component& c);
    bool isShownInTopLevel (juce::Component& c) const;
    int findClient (juce::Component* c) const;
    void removeClient (juce::Component& c, bool giveClosingCall);
    void clearBuffers();

    juce::OpenGLContext context;
    juce::Component& topLevel;
    mutable std::recursive_mutex contextLock, listLock;
    std::mutex renderLock;
    juce::Array<Client> clients;
    std::vector<std::unique_ptr<AreaWatcher>> watchers;
    bool attached = false;
    std::atomic<bool> contextLive { false }, contextCameUp { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlContextHolder)
    JUCE_DECLARE_NON_COPYABLE (GlContextHolder)
};

/** The mixin through which a top-level window owns an optional OpenGL context holder. */
class TopLevelWindowWithOptionalOpenGL
{
public:
    virtual ~TopLevelWindowWithOptionalOpenGL();

    /** Null while OpenGL is off. */
    GlContextHolder* getGlContextHolder() const noexcept { return contextHolder.get(); }

    /** The holder of the window that c lies in, or null. */
    static GlContextHolder* findHolderFor (juce::Component* c);

protected:
    std::unique_ptr<GlContextHolder> contextHolder;
};
} // namespace norvo
