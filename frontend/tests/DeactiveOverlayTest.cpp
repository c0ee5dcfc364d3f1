/*
 * Drives the overlay that covers the interface when an instance reports a problem. Tests set state
 * flags, directly or through the processor's message, then read back the text, the buttons, the
 * dim level and the visibility. Clearing the last state starts a fade that ends in the message
 * loop, so tests check some results at once and others after running that loop. The fixture shares
 * one processor and editor, and some tests add overlays of their own beside the editor's.
 */
#include "frontend/FrontendEditor.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "ui/dialogs/DeactiveOverlay.h"
#include "ui/dialogs/MessageBoxWindow.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
using B = OverlayMessageBroadcaster;

// The instance's interface: white all over, so the picture behind the overlay shows its dimming.
struct WhiteInterface : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
};

// Holds an editor whose content is 400 by 300, with a white component behind the overlay.
class DeactiveOverlayTest : public ::testing::Test
{
protected:
    DeactiveOverlayTest()
    {
        // Whatever the instance reported while it was built is delivered before the editor.
        brindle::test::runMessageLoopFor (20);
        editor = std::make_unique<FrontendProcessorEditor> (processor);
        editor->getContentHolder().setBounds (0, 0, 400, 300);
        editor->getContentHolder().addAndMakeVisible (white);
        white.setBounds (0, 0, 400, 300);
        // The overlay is a child of the same holder, so white must go behind it or it would cover
        // the overlay.
        white.toBack();
        overlay().setBounds (0, 0, 400, 300);
    }

    DeactiveOverlay& overlay()
    {
        auto* o = editor->getDeactiveOverlay();
        EXPECT_NE (o, nullptr);
        return *o;
    }

    // Members are destroyed in reverse order: white first, then the editor, then the processor it
    // refers to, and the scratch home last. Keep this order when adding members.
    brindle::test::ScratchHome home;
    FrontendProcessor processor;
    std::unique_ptr<FrontendProcessorEditor> editor;
    WhiteInterface white;
};
} // namespace

TEST_F (DeactiveOverlayTest, TheMostImportantStatesGiveTheMessageAndTheButtons)
{
    struct Case
    {
        std::vector<int> states;
        juce::String message;
        juce::StringArray buttons;
    };

    // The order in which states are set doesn't decide the result: SamplesNotInstalled wins though
    // it comes second, and the critical error wins though it comes first. An error together with
    // an information offers "Ignore", where the information alone offers "OK".
    const Case cases[] = {
        { { B::SamplesNotFound, B::SamplesNotInstalled }, B::getOverlayTextMessage (B::SamplesNotInstalled), { "Install Samples", "Choose Sample Folder" } },
        { { B::SamplesNotFound }, B::getOverlayTextMessage (B::SamplesNotFound), { "Choose Sample Folder", "Ignore" } },
        { { B::CustomErrorMessage, B::CustomInformation }, "custom", { "Ignore" } },
        { { B::CustomInformation }, "custom", { "OK" } },
        { { B::CriticalCustomErrorMessage, B::SamplesNotFound }, "custom", {} },
        { { B::IllegalBufferSize }, B::getOverlayTextMessage (B::IllegalBufferSize), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        DeactiveOverlay fresh (processor);
        // Added as a hidden child, so being visible later can only come from the states set below.
        editor->getContentHolder().addChildComponent (fresh);
        fresh.setBounds (0, 0, 400, 300);

        for (auto s : c.states)
            fresh.overlayStateChanged (s, "custom");

        EXPECT_TRUE (fresh.isVisible());
        EXPECT_EQ (fresh.getMessageLabel().getText(), c.message);

        juce::StringArray shown;

        // The list order fixes the order of the expected texts: install, folder, dismiss. A button
        // with empty bounds counts as not shown, even if its visible flag is set.
        for (auto* b : { &fresh.getInstallButton(), &fresh.getFolderButton(), &fresh.getDismissButton() })
            if (b->isVisible() && ! b->getBounds().isEmpty())
                shown.add (b->getButtonText());

        EXPECT_EQ (shown, c.buttons);
    }
}

// A state number the overlay has no message and no button for (a script's Engine.showOverlay can
// send any) neither shows it nor stays: nothing could dismiss it, and a huge one took memory for
// every bit below it.
TEST_F (DeactiveOverlayTest, AStateItHasNoMessageForNeitherShowsItNorKeepsAnIgnoreFromClearingIt)
{
    for (const int state : { 1, 7, 14, -1, 1 << 20 })
    {
        SCOPED_TRACE (state);
        DeactiveOverlay fresh (processor);
        editor->getContentHolder().addChildComponent (fresh);
        fresh.setBounds (0, 0, 400, 300);

        fresh.overlayStateChanged (state, "custom");
        EXPECT_FALSE (fresh.isVisible());
        EXPECT_FALSE (fresh.hasActiveState());

        // Beside a state it shows, one Ignore still clears everything.
        fresh.overlayStateChanged (B::CustomErrorMessage, "Something broke");
        fresh.overlayStateChanged (state, "custom");
        EXPECT_EQ (fresh.getMessageLabel().getText(), "Something broke");
        // Taken as a plain Component because juce::Button makes its mouse callbacks protected.
        juce::Component& ignore = fresh.getDismissButton();
        const auto centre = ignore.getLocalBounds().getCentre().toFloat();
        ignore.mouseDown (click (ignore, centre));
        ignore.mouseUp (click (ignore, centre, juce::ModifierKeys()));
        EXPECT_FALSE (fresh.hasActiveState());
    }
}

TEST_F (DeactiveOverlayTest, OneIgnoreClearsAnErrorAndAnInformationAndTheOverlayHidesAfterOneTick)
{
    // Goes through the processor instead of the overlay, so the message loop has to run before the
    // overlay is expected to show.
    processor.sendOverlayMessage (B::CustomErrorMessage, "Something broke");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return overlay().isVisible(); }));
    EXPECT_EQ (overlay().getMessageLabel().getText(), "Something broke");

    // Adding the information must not turn the button into "OK" while the error is still active.
    overlay().setStateFlag (B::CustomInformation, true);
    EXPECT_EQ (overlay().getDismissButton().getButtonText(), "Ignore");
    EXPECT_EQ (overlay().getDismissButton().getBounds().getCentre(), overlay().getLocalBounds().getCentre());

    // A press and release, which the button handles at once: a posted click can arrive in the
    // same pass of the message loop as the hide tick on a busy machine.
    juce::Component& ignore = overlay().getDismissButton();
    const auto centre = ignore.getLocalBounds().getCentre().toFloat();
    ignore.mouseDown (click (ignore, centre));
    ignore.mouseUp (click (ignore, centre, juce::ModifierKeys()));
    EXPECT_FALSE (overlay().hasActiveState());
    // The state is already gone but the overlay is still visible at its last dim level; the
    // message loop has to run before it hides.
    EXPECT_EQ (overlay().getDimLevel(), 1);
    EXPECT_TRUE (overlay().isVisible());

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return ! overlay().isVisible(); }));
    EXPECT_FALSE (overlay().isHiding());
}

TEST_F (DeactiveOverlayTest, AStateSetWhileTheOverlayFadesKeepsItShown)
{
    overlay().setStateFlag (B::CustomErrorMessage, true);
    // Clearing the only state starts the fade. The loop doesn't run before the next state is set,
    // so that state arrives in the middle of the fade.
    overlay().setStateFlag (B::CustomErrorMessage, false);
    ASSERT_TRUE (overlay().isHiding());

    overlay().setStateFlag (B::SamplesNotFound, true);
    EXPECT_FALSE (overlay().isHiding());
    EXPECT_EQ (overlay().getDimLevel(), DeactiveOverlay::activeDimLevel);

    // Gives a hide tick left over from the interrupted fade time to arrive and do harm, if it were
    // still pending.
    brindle::test::runMessageLoopFor (150);
    EXPECT_TRUE (overlay().isVisible());
    EXPECT_EQ (overlay().getDimLevel(), DeactiveOverlay::activeDimLevel);

    // Ignore takes the samples as found.
    overlay().getDismissButton().triggerClick();
    // triggerClick posts the click, so the state clears once the message loop has handled it.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return ! overlay().isStateActive (B::SamplesNotFound); }));
    EXPECT_TRUE (processor.getFrontendHandler().areSamplesFound());
}

TEST_F (DeactiveOverlayTest, TheEditorShowsDarkenedAtAlpha168WhileAStateIsActive)
{
    overlay().setStateFlag (B::IllegalBufferSize, true);
    // Takes snapshots until the pixel is clearly brighter than black, so the measurement below
    // doesn't use a picture without the white interface in it.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] {
        auto image = overlay().createComponentSnapshot ({ 0, 0, 400, 300 }, false, 1.0f);
        return image.getPixelAt (20, 20).getBrightness() > 0.1f;
    }));

    // White under black at 168 / 255, give or take the grain.
    const auto image = overlay().createComponentSnapshot ({ 0, 0, 400, 300 }, false, 1.0f);
    // 0.66 * 255 is 168.3, stored as 168, which leaves 255 - 168 = 87 of the white. The tolerance
    // accepts 79 to 95.
    const auto expected = 255 - juce::Colours::black.withAlpha (0.66f).getAlpha();
    EXPECT_EQ (juce::Colours::black.withAlpha (0.66f).getAlpha(), 168);
    EXPECT_NEAR ((int) image.getPixelAt (20, 20).getRed(), expected, 8);
    EXPECT_NEAR ((int) image.getPixelAt (380, 280).getGreen(), expected, 8);
}

// The importer's first step is the box that asks for the archive.
TEST_F (DeactiveOverlayTest, InstallSamplesStartsTheImporterInTheEditor)
{
    overlay().setStateFlag (B::SamplesNotInstalled, true);
    ASSERT_TRUE (overlay().getInstallButton().isVisible());

    overlay().getInstallButton().triggerClick();
    // The click is posted too, so the box can't be modal before the loop runs.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return editor->getModalComponent() != nullptr; }));
    auto* box = dynamic_cast<MessageBoxWindow*> (editor->getModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Choose the Sample Archive");
}

// With two instances, each overlay draws with its own instance's look, not the one made last.
TEST (DeactiveOverlayLook, IsTheLookOfItsOwnInstance)
{
    brindle::test::ScratchHome home;
    FrontendProcessor first;
    auto look = std::make_unique<juce::LookAndFeel_V4>();
    // Kept for comparing addresses only; ownership moves to the first instance in the next
    // statement.
    auto* firstLook = look.get();
    first.setGlobalLookAndFeel (std::move (look));
    FrontendProcessor second;

    DeactiveOverlay overlay (first);
    EXPECT_EQ (&overlay.getDismissButton().getLookAndFeel(), firstLook);
    EXPECT_EQ (&overlay.getFolderButton().getLookAndFeel(), firstLook);
    EXPECT_NE (&overlay.getInstallButton().getLookAndFeel(), second.getGlobalLookAndFeel());
}

TEST (DeactiveOverlayEditor, IsMadeOnlyWhileTheInstanceUsesTheDefaultOverlay)
{
    brindle::test::ScratchHome home;
    FrontendProcessor processor;
    ASSERT_TRUE (processor.isUsingDefaultOverlay());

    {
        // This editor is gone before the setting changes, and a new one is built afterwards to
        // show the setting's effect.
        FrontendProcessorEditor editor (processor);
        ASSERT_NE (editor.getDeactiveOverlay(), nullptr);
        EXPECT_EQ (editor.getDeactiveOverlay()->getParentComponent(), &editor.getContentHolder());
        // The default overlay exists from the start but stays hidden while no state is active.
        EXPECT_FALSE (editor.getDeactiveOverlay()->isVisible());
    }

    processor.setUseDefaultOverlay (false);
    FrontendProcessorEditor editor (processor);
    EXPECT_EQ (editor.getDeactiveOverlay(), nullptr);
}
} // namespace norvo::test
