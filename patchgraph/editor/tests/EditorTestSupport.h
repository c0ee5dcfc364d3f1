#pragma once

#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "patchgraph/core/HelpManager.h"
#include "engine/resources/ResourceHost.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "ui/toolkit/dialogs/ModalBaseWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <thread>

namespace patchgraph::test
{
/** An instance whose message boxes are kept, "title: text", in the order they were shown. */
struct MessageKeepingController : public norvo::test::TestController, public norvo::ResourceHost
{
    norvo::FileHandlerBase* getProjectFileHandler() override { return nullptr; }
    void showMessageWindow (const juce::String& title, const juce::String& text, int) override { messages.add (title + ": " + text); }

    // Kept like the messages, and answered with answerOk at once.
    void showOkCancelWindow (const juce::String& title, const juce::String& text, int, OkCancelCallback onAnswer) override
    {
        questions.add (title + ": " + text);

        if (onAnswer)
            onAnswer (answerOk);
    }

    juce::StringArray messages, questions;
    bool answerOk = false;
};

/** A node of the path whose node property starts with the value. */
inline juce::ValueTree withNodeProperty (const juce::String& path, const juce::String& id, const juce::Identifier& propertyId, const juce::var& value)
{
    auto node = makeNode (path, id);
    juce::ValueTree p (Keys::Property);
    p.setProperty (Keys::ID, propertyId.toString(), nullptr);
    p.setProperty (Keys::Value, value, nullptr);
    node.getOrCreateChildWithName (Keys::Properties, nullptr).appendChild (p, nullptr);
    return node;
}

/** Every comment laid out this high while it stands (the markdown layout is not linked into the
    tests); the layout is put back as it goes, so a failed assert leaves later tests their own. */
struct CommentLayoutHeight
{
    explicit CommentLayoutHeight (float height)
    {
        HelpManager::setLayoutFunction ([height] (const juce::String&, juce::Colour, norvo::MarkdownDatabaseHolder*, float) { return height; });
    }

    ~CommentLayoutHeight() { HelpManager::setLayoutFunction ({}); }

    JUCE_DECLARE_NON_COPYABLE (CommentLayoutHeight)
};

/** A window that shows the name questions of the components inside it. */
struct ModalWindow : public juce::Component, public norvo::ModalBaseWindow
{
    ModalWindow() { setSize (1000, 800); }
};

/** A scratch home, an instance and a holder whose networks build the test nodes. */
/** Holds the instance's script lock on a thread of its own, as a running script does. */
inline brindle::test::HeldElsewhere holdScriptLockElsewhere (const norvo::MainController& mc)
{
    return brindle::test::HeldElsewhere ([&mc] (const brindle::test::HeldElsewhere::Hold& hold) {
        const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
        hold();
    });
}

class EditorTest : public ::testing::Test
{
protected:
    EditorTest()
    {
        TestFactory::install();
        routing::GlobalRoutingManager::obtain (&mc);
    }

    DspNetwork* load (juce::ValueTree root)
    {
        auto* n = new DspNetwork (&holder, makeNetworkTree (root[Keys::ID].toString(), root), false);
        holder.addNetwork (n);
        holder.setActiveNetwork (n);
        n->setNumChannels (2);
        n->prepareToPlay (44100.0, 512.0);
        return n;
    }

    /** Runs everything queued so far on the message thread. */
    static void deliver()
    {
        ASSERT_TRUE (brindle::test::deliverPostedMessages());
    }

    static juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> down, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, down, now, clicks,
                                 at != down);
    }

    /** Lets go of the holder's networks on a thread of its own under the script lock, as a
        recompile does, then, once the shown ones went on the message thread, runs the rest of the
        script there; meanwhile the message thread runs its loop, and `between` between its
        messages, until the script is done. */
    void clearNetworksOnAScriptsThread (const std::function<void()>& rest, const std::function<void()>& between)
    {
        std::atomic<bool> started { false }, done { false };
        std::thread script ([&] {
            while (! started.load())
                std::this_thread::yield();

            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            holder.clearAllNetworks();

            // Shown networks go on the message thread, in its loop: the rest runs once they went.
            brindle::test::PostedMarker networksWent;
            networksWent.post();

            for (int waited = 0; ! networksWent.hasRun() && waited < 20000; ++waited)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            EXPECT_TRUE (networksWent.hasRun()) << "the shown networks did not go on the message thread";
            rest();
            done = true;
        });

        started = true;
        EXPECT_TRUE (brindle::test::runMessageLoopUntil (
            [&] {
                between();
                return done.load();
            },
            20000));
        script.join();
    }

    /** The first component of the type below the parent whose node has the id, depth first. */
    template <typename ComponentType>
    static ComponentType* findNodeComponent (juce::Component& parent, const juce::String& id)
    {
        for (auto* c : parent.getChildren())
        {
            if (auto* typed = dynamic_cast<ComponentType*> (c); typed != nullptr && typed->getNode() != nullptr && typed->getNode()->getId() == id)
                return typed;

            if (auto* inner = findNodeComponent<ComponentType> (*c, id))
                return inner;
        }

        return nullptr;
    }

    /** The component with its children, painted into a transparent image of its size. */
    static juce::Image paint (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
        return image;
    }

    /** The pixels of an area painted in near-white, as a slot's "#n" label is. */
    static int whitePixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto p = image.getPixelAt (x, y); p.getAlpha() > 0xC0 && p.getBrightness() > 0.85f && p.getSaturation() < 0.1f)
                    ++n;

        return n;
    }

    static juce::ValueTree connection (const juce::String& nodeId, const juce::String& parameterId)
    {
        juce::ValueTree c (Keys::Connection);
        c.setProperty (Keys::NodeId, nodeId, nullptr);
        c.setProperty (Keys::ParameterId, parameterId, nullptr);
        return c;
    }

    /** A macro parameter of a container, 0..1, with connections to node.parameter pairs. */
    static juce::ValueTree macro (const juce::String& id, std::initializer_list<std::pair<juce::String, juce::String>> targets)
    {
        juce::ValueTree p (Keys::Parameter);
        p.setProperty (Keys::ID, id, nullptr);
        p.setProperty (Keys::Value, 0.0, nullptr);
        juce::ValueTree connections (Keys::Connections);

        for (const auto& [n, param] : targets)
            connections.appendChild (connection (n, param), nullptr);

        p.appendChild (connections, nullptr);
        return p;
    }

    static juce::ValueTree withMacros (juce::ValueTree container, std::initializer_list<juce::ValueTree> macros)
    {
        juce::ValueTree parameters (Keys::Parameters);

        for (auto m : macros)
            parameters.appendChild (m, nullptr);

        container.appendChild (parameters, nullptr);
        return container;
    }

    brindle::test::ScratchHome home;
    MessageKeepingController mc;
    TestHolder holder { mc };
};
} // namespace patchgraph::test
