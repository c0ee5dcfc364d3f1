/*
 * Lets several components render through one OpenGL context, each with its own viewport. The
 * message thread records each client's visibility and area in the list; the render thread compares
 * that with what was active in the last pass, makes the creating and closing calls that follow
 * from it, and draws. A pass takes the render lock, then the list lock, then the context lock, and
 * code that needs more than one must keep that order. Removal goes in steps that end with waiting
 * for a running pass.
 */
#include "ui/toolkit/views/GlContextHolder.h"

#include <algorithm>

namespace norvo
{
// Tells the holder when the client or one of its parents moved or changed size. Message thread.
struct GlContextHolder::AreaWatcher : public juce::ComponentMovementWatcher
{
    AreaWatcher (GlContextHolder& h, juce::Component& c) : ComponentMovementWatcher (&c), holder (h), client (c) {}

    void componentMovedOrResized (bool, bool) override { holder.updateArea (client); }
    // Left empty, as visibility changes reach the holder through its own listener on the client.
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}

    GlContextHolder& holder;
    juce::Component& client;
};

GlContextHolder::GlContextHolder (juce::Component& topLevelComponent) : topLevel (topLevelComponent)
{
    juce::OpenGLPixelFormat format (8, 8, 16, 0);
    // JUCE wants the format, the renderer and component painting set before attachTo, which lets
    // the render thread start.
    context.setPixelFormat (format);
    context.setRenderer (this);
    context.setContinuousRepainting (true);
    context.setComponentPaintingEnabled (true);
    context.attachTo (topLevel);
    attached = true;

    // Its height places every client's viewport, which no client's own watcher hears of.
    topLevel.addComponentListener (this);
}

GlContextHolder::~GlContextHolder()
{
    detach();
}

void GlContextHolder::detach()
{
    for (auto* c : clientComponents())
        c->removeComponentListener (this);

    topLevel.removeComponentListener (this);
    watchers.clear();

    // A subclass may have called detach() before the destructor does; the flag makes the second
    // run skip this part.
    if (attached)
    {
        // The render thread gives every active client its closing call before this returns.
        context.detach();
        // Has to follow the detaching, since JUCE allows no change of renderer while the context
        // is attached.
        context.setRenderer (nullptr);
        attached = false;
    }

    // Deaf to the clients from here on, so none may stay listed: one deleted later would leave
    // its address behind for the next detach, the destructor's, to reach into.
    const std::lock_guard<std::recursive_mutex> sl (listLock);
    clients.clear();
}

bool GlContextHolder::registerOpenGlRenderer (juce::Component* client)
{
    auto* renderer = dynamic_cast<juce::OpenGLRenderer*> (client);

    if (renderer == nullptr || findClient (client) >= 0)
        return false;

    {
        // Visibility and area are measured now, because no callback comes until something changes.
        // The entry starts inactive, so the next pass that finds it visible makes the creating
        // call.
        const std::lock_guard<std::recursive_mutex> sl (listLock);
        clients.add ({ client, renderer, 0, isShownInTopLevel (*client) ? 1 : 0, topLevel.getLocalArea (client, client->getLocalBounds()),
                       topLevel.getHeight() });
    }

    client->addComponentListener (this);
    watchers.push_back (std::make_unique<AreaWatcher> (*this, *client));
    return true;
}

void GlContextHolder::unregisterOpenGlRenderer (juce::Component* client)
{
    if (client != nullptr)
        removeClient (*client, true);
}

int GlContextHolder::getNumClients() const
{
    const std::lock_guard<std::recursive_mutex> sl (listLock);
    return clients.size();
}

juce::Rectangle<int> GlContextHolder::getClientViewport (juce::Rectangle<int> b, double scale, int topLevelHeight) noexcept
{
    // Bounds of (5, 5, 11, 11) at scale 1.5 in a height of 101: the height becomes 152, left and
    // top 7, right and bottom 24, so the viewport is (7, 128, 17, 17).
    const auto height = (int) std::ceil ((double) topLevelHeight * scale);
    const auto left = (int) std::floor ((double) b.getX() * scale);
    const auto top = (int) std::floor ((double) b.getY() * scale);
    const auto right = (int) std::ceil ((double) b.getRight() * scale);
    const auto bottom = (int) std::ceil ((double) b.getBottom() * scale);
    return { left, height - bottom, right - left, bottom - top };
}

//==============================================================================
bool GlContextHolder::isShownInTopLevel (juce::Component& c) const
{
    if (! c.isVisible())
        return false;

    // Climbs until it meets a direct child of the top-level component, so a client at any depth
    // below counts, while the top-level component itself does not.
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (p->getParentComponent() == &topLevel)
            return true;

    return false;
}

int GlContextHolder::findClient (juce::Component* c) const
{
    const std::lock_guard<std::recursive_mutex> sl (listLock);

    for (int i = 0; i < clients.size(); ++i)
        if (clients.getReference (i).component == c)
            return i;

    return -1;
}

void GlContextHolder::updateVisibility (juce::Component& c)
{
    // The index stays good after findClient has let go of the list lock, because the list is
    // changed on the message thread, where this runs too.
    const auto index = findClient (&c);

    if (index < 0)
        return;

    const auto shown = isShownInTopLevel (c) ? 1 : 0;
    const std::lock_guard<std::recursive_mutex> sl (contextLock);
    clients.getReference (index).visible = shown;
}

void GlContextHolder::updateArea (juce::Component& c)
{
    const auto index = findClient (&c);

    if (index < 0)
        return;

    // The component tree is read before the lock is taken, which keeps the time the render thread
    // may have to wait short.
    const auto area = topLevel.getLocalArea (&c, c.getLocalBounds());
    const std::lock_guard<std::recursive_mutex> sl (contextLock);
    clients.getReference (index).area = area;
    // Stored together with the area under one lock, since the viewport's y is worked out from both
    // and a pass must not see one new and one old.
    clients.getReference (index).topLevelHeight = topLevel.getHeight();
}

void GlContextHolder::componentVisibilityChanged (juce::Component& c)
{
    updateVisibility (c);
}

void GlContextHolder::componentParentHierarchyChanged (juce::Component& c)
{
    // Being moved into or out of the window changes whether a client is shown, even when its own
    // flag stays.
    updateVisibility (c);
}

void GlContextHolder::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    // a client's own moves reach its watcher
    if (&c != &topLevel || ! wasResized)
        return;

    for (auto* client : clientComponents())
        updateArea (*client);
}

juce::Array<juce::Component*> GlContextHolder::clientComponents() const
{
    juce::Array<juce::Component*> components;
    const std::lock_guard<std::recursive_mutex> sl (listLock);

    for (const auto& c : clients)
        if (c.component != nullptr)
            components.add (c.component);

    return components;
}

void GlContextHolder::componentBeingDeleted (juce::Component& c)
{
    removeClient (c, false);
}

// Hides the client, has the render thread close it, takes it off the list and waits for a running
// pass. Each lock is let go before the next step: the closing pass takes all three on the render
// thread, so waiting for it with one held would block both threads.
void GlContextHolder::removeClient (juce::Component& c, bool giveClosingCall)
{
    auto index = findClient (&c);

    if (index < 0)
        return;

    {
        // With visible at 0, a pass finds an active client no longer wanted and makes its closing
        // call; one that was not active gets no call.
        const std::lock_guard<std::recursive_mutex> sl (contextLock);
        clients.getReference (index).visible = 0;
    }

    c.removeComponentListener (this);
    watchers.erase (std::remove_if (watchers.begin(), watchers.end(), [&c] (const auto& w) { return &w->client == &c; }), watchers.end());

    // The closing call is made on the render thread, while the component still exists. A context
    // that never came up, or is going, runs no job: waiting for one would never end.
    if (giveClosingCall && attached && contextLive.load())
        context.executeOnGLThread ([this] (juce::OpenGLContext&) { updateClients (false, false); }, true);

    {
        const std::lock_guard<std::recursive_mutex> sl (listLock);
        // Looked up afresh, as the list lock was not held since the first search.
        index = findClient (&c);

        if (index >= 0)
        {
            clients.getReference (index).component = nullptr;
            clients.getReference (index).renderer = nullptr;
            clients.remove (index);
        }
    }

    // A pass that took the client before it left the list may still be calling it; passes
    // after this see no entry.
    const std::lock_guard<std::mutex> waitForPass (renderLock);
}

//==============================================================================
void GlContextHolder::updateClients (bool isClosing, bool isDrawing)
{
    // Render thread.
    const std::lock_guard<std::mutex> pass (renderLock);
    // Copies of the entries, so that the creating and drawing calls run without the list and
    // context locks and the message thread can go on updating areas during a slow frame.
    juce::Array<Client> toDraw, toCreate;

    {
        const std::lock_guard<std::recursive_mutex> sl (listLock);
        const std::lock_guard<std::recursive_mutex> cl (contextLock);

        for (auto& entry : clients)
        {
            if (entry.component == nullptr)
                continue;

            // When the context closes, no client is wanted, whatever its visible flag says.
            const auto wanted = isClosing ? 0 : entry.visible;

            // active still holds the outcome of the last pass here. The closing call is made right
            // in this loop, with all three locks held, so a client must not wait for the message
            // thread in it.
            if (entry.active != 0 && wanted != 0)
                toDraw.add (entry);
            else if (entry.active != 0)
                entry.renderer->openGLContextClosing();
            else if (wanted != 0)
                toCreate.add (entry);

            // Written after the comparison. A closing pass leaves 0 everywhere, so visible clients
            // get their creating call again if a new context is made.
            entry.active = wanted;
        }
    }

    for (auto& c : toCreate)
        c.renderer->newOpenGLContextCreated();

    // Passes for a new or closing context, or for a removal, change the states and stop here.
    if (! isDrawing || toDraw.isEmpty())
        return;

    using namespace juce::gl;
    // Areas are kept in the component's units; this factor turns them into physical pixels.
    const auto scale = context.getRenderingScale();

    for (auto& c : toDraw)
    {
        const auto v = getClientViewport (c.area, scale, c.topLevelHeight);
        glViewport (v.getX(), v.getY(), v.getWidth(), v.getHeight());
        clearBuffers();
        c.renderer->renderOpenGL();
    }
}

void GlContextHolder::clearBuffers()
{
    using namespace juce::gl;
    glClearColor (backgroundColour.getFloatRed(), backgroundColour.getFloatGreen(), backgroundColour.getFloatBlue(),
                  backgroundColour.getFloatAlpha());
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void GlContextHolder::newOpenGLContextCreated()
{
    // Goes back to false when the context closes, and removeClient reads it before waiting for a
    // render-thread job. contextCameUp stays true.
    contextLive = true;
    contextCameUp = true;
    // Clients already visible get their creating call here, so the first frame can draw them.
    updateClients (false, false);
}

void GlContextHolder::renderOpenGL()
{
    clearBuffers();
    updateClients (false, true);
}

void GlContextHolder::openGLContextClosing()
{
    // The clients are told while the context can still be used, so that they can free their GL
    // objects.
    updateClients (true, false);
    contextLive = false;
}

//==============================================================================
GlContextHolder::Registration::Registration (GlContextHolder& h, juce::Component& c) : holder (&h), client (&c)
{
    registered = h.registerOpenGlRenderer (&c);
}

GlContextHolder::Registration::~Registration()
{
    // Both pointers are weak, so holder and client may go in either order: without a holder
    // nothing happens, and a deleted client arrives as null, which the call ignores.
    if (auto* h = holder.get(); h != nullptr && registered)
        h->unregisterOpenGlRenderer (client.getComponent());
}

//==============================================================================
TopLevelWindowWithOptionalOpenGL::~TopLevelWindowWithOptionalOpenGL() = default;

GlContextHolder* TopLevelWindowWithOptionalOpenGL::findHolderFor (juce::Component* c)
{
    // The search starts at c itself and ends at the nearest such window, even when that one has no
    // holder and the result is null.
    for (auto* p = c; p != nullptr; p = p->getParentComponent())
        if (auto* w = dynamic_cast<TopLevelWindowWithOptionalOpenGL*> (p))
            return w->getGlContextHolder();

    return nullptr;
}
} // namespace norvo
