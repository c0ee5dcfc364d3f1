#include "ui/toolkit/views/GlContextHolder.h"
#include "tests/support/GlDrivers.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace norvo::test
{
TEST (GlContextHolderTest, AClientsViewportIsCountedFromTheWindowBottomInPhysicalPixels)
{
    struct Case
    {
        juce::Rectangle<int> bounds;
        double scale;
        juce::Rectangle<int> expected;
    };

    const Case cases[] = {
        { { 10, 20, 100, 50 }, 1.0, { 10, 230, 100, 50 } },
        { { 10, 20, 100, 50 }, 2.0, { 20, 460, 200, 100 } },
        { { 0, 280, 50, 40 }, 1.0, { 0, -20, 50, 40 } },
        // Edges go outwards: 3 * 1.5 = 4.5 -> 4, (3 + 5) * 1.5 = 12; height 300 * 1.5 = 450.
        { { 3, 3, 5, 5 }, 1.5, { 4, 438, 8, 8 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (GlContextHolder::getClientViewport (c.bounds, c.scale, 300), c.expected) << c.bounds.toString() << " at " << c.scale;
}

namespace
{
struct Event
{
    enum Kind
    {
        Created,
        Render,
        Closing
    };

    Kind kind;
    int frame;
    bool onMessageThread;
    juce::Rectangle<int> viewport;
};

struct FrameCountingHolder : public GlContextHolder
{
    using GlContextHolder::GlContextHolder;

    // The render thread calls the overrides below until the context is detached.
    ~FrameCountingHolder() override { detach(); }

    void newOpenGLContextCreated() override
    {
        brindle::test::keepGlDriversLoaded();
        GlContextHolder::newOpenGLContextCreated();
    }

    void renderOpenGL() override
    {
        // The context writes its scale on the render thread, so it is read there.
        renderingScale = getContext().getRenderingScale();
        ++frames;
        GlContextHolder::renderOpenGL();
    }

    std::atomic<int> frames { 0 };
    std::atomic<double> renderingScale { 1.0 };
};

// Outlives the clients, so that what arrives after a client is gone is still seen.
struct Probe
{
    void add (Event::Kind kind, juce::Rectangle<int> viewport = {})
    {
        const std::lock_guard<std::mutex> sl (lock);
        events.push_back ({ kind, holder->frames.load(), juce::MessageManager::getInstance()->isThisTheMessageThread(), viewport });
    }

    std::vector<Event> copy()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return events;
    }

    int count (Event::Kind kind)
    {
        int n = 0;

        for (const auto& e : copy())
            n += e.kind == kind ? 1 : 0;

        return n;
    }

    FrameCountingHolder* holder = nullptr;
    std::mutex lock;
    std::vector<Event> events;
    std::atomic<bool> inRender { false };
    int renderSleepMs = 0;
};

// The renderer base comes first, so that it still answers while the component part is deleted.
struct Client : public juce::OpenGLRenderer,
                public juce::Component
{
    explicit Client (Probe& p) : probe (p) {}
    ~Client() override { registration.reset(); }

    void newOpenGLContextCreated() override { probe.add (Event::Created); }

    void renderOpenGL() override
    {
        probe.inRender = true;
        GLint v[4] = {};
        juce::gl::glGetIntegerv (juce::gl::GL_VIEWPORT, v);
        probe.add (Event::Render, { v[0], v[1], v[2], v[3] });

        if (probe.renderSleepMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (probe.renderSleepMs));

        probe.inRender = false;
    }

    void openGLContextClosing() override { probe.add (Event::Closing); }

    Probe& probe;
    std::unique_ptr<GlContextHolder::Registration> registration;
};

// Shown only once the holder is whole: the context starts rendering when its window shows, and
// its thread calls the holder's overrides, which a holder still being built has not set yet.
struct Window : public juce::Component
{
    Window() { setBounds (0, 0, 400, 300); }

    void show()
    {
        addToDesktop (0);
        setVisible (true);
    }
};

// A shown window with its holder, and clients registered with it at the bounds given.
struct ShownHolder
{
    ShownHolder()
    {
        window.show();
        probe.holder = &holder;
    }

    std::unique_ptr<Client> addClient (juce::Rectangle<int> bounds)
    {
        auto client = std::make_unique<Client> (probe);
        client->setBounds (bounds);
        window.addAndMakeVisible (*client);
        client->registration = std::make_unique<GlContextHolder::Registration> (holder, *client);
        return client;
    }

    Window window;
    FrameCountingHolder holder { window };
    Probe probe;
};

using brindle::test::runMessageLoopUntil;
} // namespace

TEST (GlContextHolderTest, AClientIsDrawnFromTheFrameAfterItsCreatedCallAndClosedOnTheRenderThreadFirst)
{
    ASSERT_TRUE (brindle::test::windowManagerAtomsMade) << "no display";
    ShownHolder shown;
    auto& holder = shown.holder;
    auto& probe = shown.probe;
    auto client = shown.addClient ({ 10, 20, 100, 50 });
    EXPECT_EQ (holder.getNumClients(), 1);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return probe.count (Event::Render) >= 2; }, 10000)) << "no frames on the test display";

    auto events = probe.copy();
    ASSERT_EQ (events[0].kind, Event::Created);
    EXPECT_FALSE (events[0].onMessageThread);
    ASSERT_EQ (events[1].kind, Event::Render);
    EXPECT_GT (events[1].frame, events[0].frame) << "drawn only from the frame after its created call";
    EXPECT_FALSE (events[1].onMessageThread);

    const auto scale = holder.renderingScale.load();
    EXPECT_EQ (events[1].viewport, GlContextHolder::getClientViewport ({ 10, 20, 100, 50 }, scale, 300));

    if (scale == 1.0)
    {
        EXPECT_EQ (events[1].viewport, juce::Rectangle<int> (10, 230, 100, 50));
    }

    // Hidden: one closing call on the render thread, then no frames for it.
    client->setVisible (false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return probe.count (Event::Closing) == 1; }, 5000));
    const auto rendersWhileHidden = probe.count (Event::Render);
    const auto framesAtHiding = holder.frames.load();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return holder.frames.load() > framesAtHiding + 3; }, 5000));
    EXPECT_EQ (probe.count (Event::Render), rendersWhileHidden);
    EXPECT_FALSE (probe.copy().back().onMessageThread);

    client->setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return probe.count (Event::Render) > rendersWhileHidden; }, 5000));
    EXPECT_EQ (probe.count (Event::Created), 2);

    // Deleted: its closing call has come, on the render thread, before the deletion returns.
    client.reset();
    events = probe.copy();
    EXPECT_EQ (events.back().kind, Event::Closing);
    EXPECT_FALSE (events.back().onMessageThread);
    EXPECT_EQ (holder.getNumClients(), 0);

    const auto framesAtDeletion = holder.frames.load();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return holder.frames.load() > framesAtDeletion + 3; }, 5000));
    EXPECT_EQ (probe.copy().size(), events.size());

    holder.detach();
}

TEST (GlContextHolderTest, AClientDeletedWhileRenderingIsNoLongerCalledWhenTheDeletionReturns)
{
    ASSERT_TRUE (brindle::test::windowManagerAtomsMade) << "no display";
    Window window;
    FrameCountingHolder holder (window);
    window.show();
    Probe probe;
    probe.holder = &holder;
    probe.renderSleepMs = 5;

    auto* client = new Client (probe);
    client->setBounds (0, 0, 50, 50);
    window.addAndMakeVisible (client);
    ASSERT_TRUE (holder.registerOpenGlRenderer (client));
    EXPECT_FALSE (holder.registerOpenGlRenderer (client)) << "registered once";

    ASSERT_TRUE (runMessageLoopUntil ([&] { return probe.count (Event::Render) >= 3; }, 10000));

    // Deleted without unregistering, while the render thread is inside its render call.
    const auto start = juce::Time::getMillisecondCounter();

    while (! probe.inRender.load() && juce::Time::getMillisecondCounter() - start < 2000)
        std::this_thread::yield();

    delete client;
    EXPECT_FALSE (probe.inRender.load()) << "the deletion waited for the render call";
    const auto callsAtDeletion = probe.copy().size();
    EXPECT_EQ (holder.getNumClients(), 0);

    const auto framesAtDeletion = holder.frames.load();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return holder.frames.load() > framesAtDeletion + 3; }, 5000));
    EXPECT_EQ (probe.copy().size(), callsAtDeletion);
}

// The message thread moves a client again and again while frames are drawn: each frame draws it
// where it was, and once it stands still the frames draw it at its last place.
TEST (GlContextHolderTest, AClientMovedWhileFramesAreDrawnIsDrawnWhereItStands)
{
    ASSERT_TRUE (brindle::test::windowManagerAtomsMade) << "no display";
    ShownHolder shown;
    auto client = shown.addClient ({ 0, 0, 50, 50 });
    auto& holder = shown.holder;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shown.probe.count (Event::Render) >= 2; }, 10000)) << "no frames on the test display";

    const auto framesAtStart = holder.frames.load();

    for (int i = 0; holder.frames.load() < framesAtStart + 40 && i < 200000; ++i)
        client->setBounds (i % 300, (i * 7) % 200, 40 + i % 50, 30 + i % 40);

    client->setBounds (30, 40, 60, 70);
    const auto rendersAtRest = shown.probe.count (Event::Render);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shown.probe.count (Event::Render) > rendersAtRest + 2; }, 10000));

    EXPECT_EQ (shown.probe.copy().back().viewport, GlContextHolder::getClientViewport ({ 30, 40, 60, 70 }, holder.renderingScale.load(), 300));

    // A taller window moves every client's viewport, though no client moved inside it.
    shown.window.setSize (shown.window.getWidth(), 400);
    const auto rendersAfterResize = shown.probe.count (Event::Render);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shown.probe.count (Event::Render) > rendersAfterResize + 2; }, 10000));

    EXPECT_EQ (shown.probe.copy().back().viewport, GlContextHolder::getClientViewport ({ 30, 40, 60, 70 }, holder.renderingScale.load(), 400));
    client.reset();
    holder.detach();
}

TEST (GlContextHolderTest, OnlyRenderersAreTakenAndRemovingAStrangerDoesNothing)
{
    juce::Component window;
    window.setSize (100, 100);
    GlContextHolder holder (window);
    Probe probe;
    Client client (probe);
    juce::Component plain;

    EXPECT_FALSE (holder.registerOpenGlRenderer (&plain));
    EXPECT_FALSE (holder.registerOpenGlRenderer (nullptr));
    holder.unregisterOpenGlRenderer (&client);
    holder.unregisterOpenGlRenderer (&plain);
    EXPECT_EQ (holder.getNumClients(), 0);

    // A window without a display never makes a context: removal does not wait for it.
    EXPECT_TRUE (holder.registerOpenGlRenderer (&client));
    holder.unregisterOpenGlRenderer (&client);
    EXPECT_EQ (holder.getNumClients(), 0);
    EXPECT_TRUE (probe.copy().empty());
}

// The editor detaches its holder first and deletes its children after: the holder, deleted
// last, must not reach back into clients it no longer hears of.
TEST (GlContextHolderTest, AClientDeletedAfterTheDetachIsNotTouchedWhenTheHolderGoes)
{
    for (const bool detachFirst : { false, true })
    {
        juce::Component window;
        window.setSize (100, 100);
        auto holder = std::make_unique<GlContextHolder> (window);
        Probe probe;
        auto client = std::make_unique<Client> (probe);
        window.addAndMakeVisible (*client);
        ASSERT_TRUE (holder->registerOpenGlRenderer (client.get()));

        if (detachFirst)
            holder->detach();

        client.reset();
        EXPECT_EQ (holder->getNumClients(), 0) << (detachFirst ? "detached first" : "attached");
        holder.reset();
        EXPECT_TRUE (probe.copy().empty());
    }
}

// A second registration of a client that is already known is refused, and going it leaves the
// first one standing.
TEST (GlContextHolderTest, ARegistrationThatWasRefusedUnregistersNothingWhenItGoes)
{
    juce::Component window;
    window.setSize (100, 100);
    GlContextHolder holder (window);
    Probe probe;
    Client client (probe);
    window.addAndMakeVisible (client);

    auto first = std::make_unique<GlContextHolder::Registration> (holder, client);
    auto second = std::make_unique<GlContextHolder::Registration> (holder, client);
    EXPECT_EQ (holder.getNumClients(), 1);

    second.reset();
    EXPECT_EQ (holder.getNumClients(), 1) << "the first registration still holds the client";

    first.reset();
    EXPECT_EQ (holder.getNumClients(), 0);
}

TEST (GlContextHolderTest, TheOptionalHolderIsFoundFromAnyComponentInsideItsWindow)
{
    struct OptionalWindow : public juce::Component,
                            public TopLevelWindowWithOptionalOpenGL
    {
        explicit OptionalWindow (bool withOpenGL)
        {
            setSize (100, 100);

            if (withOpenGL)
                contextHolder = std::make_unique<GlContextHolder> (*this);
        }
    };

    OptionalWindow on (true), off (false);
    juce::Component inner, deeper, outside;
    on.addAndMakeVisible (inner);
    inner.addAndMakeVisible (deeper);

    EXPECT_EQ (TopLevelWindowWithOptionalOpenGL::findHolderFor (&deeper), on.getGlContextHolder());
    EXPECT_NE (on.getGlContextHolder(), nullptr);
    EXPECT_EQ (TopLevelWindowWithOptionalOpenGL::findHolderFor (&off), nullptr);
    EXPECT_EQ (TopLevelWindowWithOptionalOpenGL::findHolderFor (&outside), nullptr);
    inner.removeChildComponent (&deeper);
    on.removeChildComponent (&inner);
}
} // namespace norvo::test
