#pragma once

#include "engine/core/controller/OverlayMessageBroadcaster.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
class MainController;

/** What the editor lays over its whole content while the instance's overlay reports a state
    that stops it from working normally (no application folder, samples not installed or not
    found, a wrong buffer size, a script's error or information): the message of the most
    important active state over a blurred, darkened picture of the editor, with the buttons that
    state needs. The editor is photographed once per showing. Clearing the last state lets the
    overlay fade for one tick before it hides. Message thread. */
class DeactiveOverlay : public juce::Component,
                        private juce::Button::Listener,
                        private juce::Timer,
                        private juce::AsyncUpdater,
                        public OverlayMessageBroadcaster::Listener
{
public:
    using State = OverlayMessageBroadcaster::State;

    static constexpr int activeDimLevel = 10;
    static constexpr int hideTickMs = 30;
    static constexpr int buttonWidth = 200;
    static constexpr int buttonHeight = 32;

    explicit DeactiveOverlay (MainController& mc);
    ~DeactiveOverlay() override;

    /** The broadcaster's notification: keeps a script's message and sets the state. */
    void overlayStateChanged (int state, const juce::String& message) override;

    /** Sets or clears one state and shows, hides or lays out the overlay for what is active. A
        number that is none of the states with a message is ignored. */
    void setStateFlag (int state, bool on);

    bool isStateActive (int state) const { return activeStates[state]; }
    bool hasActiveState() const { return ! activeStates.isZero(); }
    int getDimLevel() const noexcept { return dimLevel; }
    bool isHiding() const { return isTimerRunning(); }

    juce::Label& getMessageLabel() noexcept { return *messageLabel; }
    juce::TextButton& getInstallButton() noexcept { return *installButton; }
    juce::TextButton& getFolderButton() noexcept { return *folderButton; }
    juce::TextButton& getDismissButton() noexcept { return *dismissButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    void refreshMessage();
    void openSampleImporter();
    void chooseSampleFolder();

    MainController& mc;
    juce::String customMessage;
    int dimLevel = 0;
    juce::Image cachedSnapshot, backgroundImage;
    std::unique_ptr<juce::LookAndFeel> ownLookAndFeel;
    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::TextButton> installButton, folderButton, dismissButton;
    juce::BigInteger activeStates;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeactiveOverlay)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeactiveOverlay)
};
} // namespace norvo
