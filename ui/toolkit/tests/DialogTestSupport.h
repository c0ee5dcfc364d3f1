#pragma once

#include "tests/support/MessageLoop.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/toolkit/dialogs/ModalBaseWindow.h"

#include <gtest/gtest.h>

#include <atomic>

namespace norvo::test
{
// A top-level component that hosts dialogs, on the desktop so that clicks go through its peer.
struct TestModalWindow : public juce::Component, public ModalBaseWindow
{
    explicit TestModalWindow (int w = 600, int h = 400, bool onDesktop = true)
    {
        setSize (w, h);

        if (onDesktop)
        {
            addToDesktop (0);
            setVisible (true);
        }
    }

    ~TestModalWindow() override { closeModalComponent(); }
};

// A dialog that notes when it goes.
struct TestDialog : public juce::Component, public QuasiModalComponent
{
    TestDialog (bool* deletedFlag, int w = 200, int h = 100) : deleted (deletedFlag) { setSize (w, h); }
    ~TestDialog() override
    {
        if (deleted != nullptr)
            *deleted = true;
    }

    bool* deleted;
};

// Runs the loop until everything posted before now has been delivered.
inline void deliverPosted()
{
    ASSERT_TRUE (brindle::test::deliverPostedMessages());
}

// A left click at the position, in the component's peer's coordinates.
inline void clickAt (juce::Component& top, juce::Point<float> position)
{
    auto* peer = top.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto t = (juce::int64) juce::Time::getMillisecondCounter();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, 0.0f, t);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys::noModifiers,
                            juce::MouseInputSource::defaultPressure, 0.0f, t + 20);
}
} // namespace norvo::test
