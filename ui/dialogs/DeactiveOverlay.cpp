/*
 * Covers the editor with a message while at least one blocking state is set, and fades out when
 * the last one is cleared. Notifications and buttons lead to setStateFlag, which keeps the states
 * as bits in activeStates, sets the dim level and calls refreshMessage and resized. A resize lays
 * out the buttons and queues handleAsyncUpdate, which builds the blurred background that paint
 * darkens by the same dim level. The timer runs just for the fade and finally drops both pictures,
 * so the next showing photographs the editor again. Work that waits for an answer holds the
 * overlay weakly.
 */
#include "ui/dialogs/DeactiveOverlay.h"

#include "engine/core/controller/MainController.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/FrontendHandler.h"
#include "engine/resources/PresetHandler.h"
#include "engine/resources/ResourceHost.h"
#include "ui/dialogs/SampleDataImporterWindow.h"
#include "ui/toolkit/dialogs/DialogLookAndFeel.h"
#include "ui/toolkit/dialogs/ModalBaseWindow.h"
#include "ui/toolkit/views/DrawingHelpers.h"
#include "ui/toolkit/views/StackBlur.h"

namespace norvo
{
namespace
{
using Broadcaster = OverlayMessageBroadcaster;

bool isCustomState (int state)
{
    return state == Broadcaster::CriticalCustomErrorMessage || state == Broadcaster::CustomErrorMessage
           || state == Broadcaster::CustomInformation;
}

// The states with a message and a layout; any other number (a script can send one) would darken
// the editor with nothing to read and nothing to dismiss it.
bool isShownState (int state)
{
    return state == Broadcaster::AppDataDirectoryNotFound
           || (state >= Broadcaster::CriticalCustomErrorMessage && state <= Broadcaster::CustomInformation);
}

void blur (juce::Image& image, int radius)
{
    StackBlur::apply (image, juce::jlimit (2, 254, radius));
}

void addNoise (juce::Image& image, float amount)
{
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    addImageNoise (pixels, amount);
}

FrontendHandler* frontendHandlerOf (MainController& mc)
{
    // Gives null when the controller is no ResourceHost or its project handler is no
    // FrontendHandler, so callers test the result before use.
    auto* host = dynamic_cast<ResourceHost*> (&mc);
    return host != nullptr ? dynamic_cast<FrontendHandler*> (host->getProjectFileHandler()) : nullptr;
}
} // namespace

DeactiveOverlay::DeactiveOverlay (MainController& m) : mc (m)
{
    // This instance's look: the script's when it set one.
    auto& look = getDialogLookAndFeel (&mc, ownLookAndFeel);

    messageLabel = std::make_unique<juce::Label>();
    addAndMakeVisible (*messageLabel);
    messageLabel->setFont (look.getAlertWindowMessageFont());
    messageLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    messageLabel->setEditable (false);
    messageLabel->setJustificationType (juce::Justification::centredTop);

    folderButton = std::make_unique<juce::TextButton> ("Choose Sample Folder");
    installButton = std::make_unique<juce::TextButton> ("Install Samples");
    dismissButton = std::make_unique<juce::TextButton> ("Ignore");

    for (auto* b : { folderButton.get(), installButton.get(), dismissButton.get() })
    {
        addAndMakeVisible (*b);
        b->setLookAndFeel (&look);
        b->addListener (this);
    }

    // Registered last, because a notification lays out the label and buttons created above.
    mc.addOverlayListener (this);
}

DeactiveOverlay::~DeactiveOverlay()
{
    mc.removeOverlayListener (this);

    for (auto* b : { folderButton.get(), installButton.get(), dismissButton.get() })
        b->setLookAndFeel (nullptr);
}

void DeactiveOverlay::overlayStateChanged (int state, const juce::String& message)
{
    if (! isShownState (state))
        return;

    // Stored before the flag is set, since setStateFlag reads it through refreshMessage. The
    // custom states share this one string, so the latest message replaces an earlier one.
    if (isCustomState (state))
        customMessage = message;

    setStateFlag (state, true);
}

void DeactiveOverlay::setStateFlag (int state, bool on)
{
    if (! isShownState (state))
        return;

    // The change between none and some active states decides what happens: the last one cleared
    // starts the fade, the first one set shows the overlay at full dim, and a change among several
    // states just renews text and layout.
    const auto wasActive = hasActiveState();
    activeStates.setBit (state, on);

    if (wasActive && ! hasActiveState())
    {
        refreshMessage();
        dimLevel = 1;
        startTimer (hideTickMs);
        resized();
        return;
    }

    if (! wasActive && hasActiveState())
    {
        // A state that comes back while the overlay fades keeps it: the fade would hide it.
        stopTimer();
        dimLevel = activeDimLevel;
        setVisible (true);
    }
    else if (! wasActive)
    {
        setVisible (false);
    }

    refreshMessage();
    resized();
}

void DeactiveOverlay::refreshMessage()
{
    if (! hasActiveState())
    {
        messageLabel->setText ({}, juce::dontSendNotification);
        return;
    }

    // The lowest set bit wins, so a state with a smaller number hides the text of a larger one
    // until it is cleared.
    const auto state = activeStates.findNextSetBit (0);
    messageLabel->setText (isCustomState (state) ? customMessage : Broadcaster::getOverlayTextMessage (state),
                           juce::dontSendNotification);
}

void DeactiveOverlay::resized()
{
    installButton->setVisible (false);

    // Deferred because the update hides and shows this component and takes a snapshot of the
    // parent; several resizes before it runs share one update.
    if (getParentComponent() != nullptr && isVisible())
        triggerAsyncUpdate();

    if (hasActiveState())
        messageLabel->setBounds (getLocalBounds().withSizeKeepingCentre (getWidth() - 20, 150));

    const auto setText = [] (juce::TextButton& b, const juce::String& text) {
        if (b.getButtonText() != text)
            b.setButtonText (text);
    };

    // In a 600 by 400 editor this is x 200, y 184; the SamplesNotFound layout then puts the
    // dismiss button at y 184 + 40 = 224, 8 below the folder button.
    const auto centred = getLocalBounds().withSizeKeepingCentre (buttonWidth, buttonHeight);

    // Later layouts win: the first active state of 8, 9, 10, 12, 13 decides.
    if (isStateActive (Broadcaster::CustomInformation) || isStateActive (Broadcaster::CustomErrorMessage))
    {
        folderButton->setVisible (false);
        dismissButton->setVisible (true);
        dismissButton->setBounds (centred);
        setText (*dismissButton, isStateActive (Broadcaster::CustomErrorMessage) ? "Ignore" : "OK");
    }

    if (isStateActive (Broadcaster::SamplesNotFound))
    {
        folderButton->setVisible (true);
        folderButton->setBounds (centred);
        dismissButton->setVisible (true);
        dismissButton->setBounds (centred.withY (folderButton->getY() + 40));
        setText (*dismissButton, "Ignore");
    }

    if (isStateActive (Broadcaster::SamplesNotInstalled))
    {
        const auto x = (getWidth() - buttonWidth) / 2;
        // The 50 is both heights together, 32 + 18, so the pair is centred: at height 400 the
        // install button starts at 175 and the folder button at 207.
        const auto y = (getHeight() - 50) / 2;
        installButton->setVisible (true);
        installButton->setBounds (x, y, buttonWidth, buttonHeight);
        folderButton->setVisible (true);
        folderButton->setBounds (x, y + buttonHeight, buttonWidth, 18);
        dismissButton->setVisible (false);
    }

    // Runs last so that a critical message leaves no button, whatever the layouts above turned on.
    if (isStateActive (Broadcaster::CriticalCustomErrorMessage))
    {
        folderButton->setVisible (false);
        installButton->setVisible (false);
        dismissButton->setVisible (false);
    }
}

void DeactiveOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    if (backgroundImage.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageAt (backgroundImage, 0, 0);

    // Level 10 gives an alpha of 0.66 and the fade's level 1 gives 0.066, so the editor's picture
    // shows through more as the overlay leaves.
    g.fillAll (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, (float) dimLevel * 0.66f / 10.0f)));
}

void DeactiveOverlay::handleAsyncUpdate()
{
    bool photographed = false;

    // The picture is kept until the fade ends, so later updates reuse it and skip the extra
    // effects reserved for the first one.
    if (! cachedSnapshot.isValid())
    {
        if (auto* parent = getParentComponent())
        {
            // Hidden, so that the picture shows the editor and not the overlay.
            setVisible (false);
            cachedSnapshot = parent->createComponentSnapshot (parent->getLocalBounds(), true, 1.0f);
            setVisible (true);
            photographed = true;
        }
    }

    if (! cachedSnapshot.isValid())
    {
        backgroundImage = {};
        return;
    }

    // Every update works on a fresh copy, so the effects never pile up.
    backgroundImage = cachedSnapshot.createCopy();

    // On the first update the order matters: noise of 0.1 at level 10 is smeared by the blurs, and
    // the fine 0.03 added after them stays sharp.
    if (photographed)
    {
        addNoise (backgroundImage, (float) dimLevel * 0.1f / 10.0f);
        blur (backgroundImage, 6);
    }

    if (dimLevel != 0)
        blur (backgroundImage, dimLevel);

    if (photographed)
        addNoise (backgroundImage, 0.03f);

    repaint();
}

void DeactiveOverlay::timerCallback()
{
    // Compares before it decrements: at level 1 the test 1 > 1 fails, so the level ends at 0 and
    // the overlay hides on this tick, while a higher level would take one tick for each step.
    if (dimLevel-- > 1)
    {
        triggerAsyncUpdate();
        return;
    }

    stopTimer();
    setVisible (false);
    cachedSnapshot = {};
    backgroundImage = {};
}

void DeactiveOverlay::buttonClicked (juce::Button* b)
{
    if (b == installButton.get())
    {
        openSampleImporter();
    }
    else if (b == folderButton.get())
    {
        if (! isStateActive (Broadcaster::SamplesNotInstalled))
        {
            chooseSampleFolder();
            return;
        }

        auto* host = dynamic_cast<ResourceHost*> (&mc);

        if (host == nullptr)
            return;

        host->showOkCancelWindow ("Have you installed the samples yet",
                                  "Use this only if you have previously installed and extracted all samples from the .vpk1 file.\n"
                                  "If you don't have installed them yet, press cancel to open the sample install dialogue instead",
                                  2, [safeThis = juce::WeakReference<DeactiveOverlay> (this)] (bool ok) {
                                      if (auto* o = safeThis.get())
                                          ok ? o->chooseSampleFolder() : o->openSampleImporter();
                                  });
    }
    else if (b == dismissButton.get())
    {
        if (isStateActive (Broadcaster::CustomErrorMessage))
            setStateFlag (Broadcaster::CustomErrorMessage, false);

        // An information message ends the press here, so a samples state beneath it stays. An
        // error alone goes on to the samples check, so one press can clear both.
        if (isStateActive (Broadcaster::CustomInformation))
        {
            setStateFlag (Broadcaster::CustomInformation, false);
            return;
        }

        if (isStateActive (Broadcaster::SamplesNotFound))
        {
            if (auto* handler = frontendHandlerOf (mc))
                handler->setSamplesFound (true);

            setStateFlag (Broadcaster::SamplesNotFound, false);
        }
    }
}

void DeactiveOverlay::openSampleImporter()
{
    auto* window = ModalBaseWindow::findFor (this);
    auto* handler = frontendHandlerOf (mc);

    if (window == nullptr || handler == nullptr)
        return;

    SampleDataImporterWindow::open (*window, *handler);
}

void DeactiveOverlay::chooseSampleFolder()
{
    auto* host = dynamic_cast<ResourceHost*> (&mc);

    if (host == nullptr)
        return;

    // The overlay may be gone when the browser answers; host is the object its mc refers to, so it
    // is used just after the weak reference proved alive.
    host->chooseDirectory ("Select Sample Location", [safeThis = juce::WeakReference<DeactiveOverlay> (this), host] (const juce::File& chosen) {
        auto* overlay = safeThis.get();
        auto* handler = overlay != nullptr ? frontendHandlerOf (overlay->mc) : nullptr;

        if (handler == nullptr || chosen.getFullPathName().isEmpty())
            return;

        handler->setSampleLocation (chosen);

        if (! getSampleFolderFromLinkFile().isDirectory())
        {
            overlay->setStateFlag (Broadcaster::SamplesNotFound, true);
            return;
        }

        PresetHandler::checkSampleMapReferences (*handler);
        const auto found = handler->areSamplesFound();

        if (found)
            host->showMessageWindow ("Sample Folder changed",
                                     "The sample folder was relocated, but you might need to open a new instance of this plugin "
                                     "before it can be used.",
                                     0);

        // Both flags follow the one result: a folder with samples clears both, one without sets
        // both, and then the SamplesNotInstalled layout wins.
        overlay->setStateFlag (Broadcaster::SamplesNotFound, ! found);
        overlay->setStateFlag (Broadcaster::SamplesNotInstalled, ! found);
    });
}
} // namespace norvo
