/*
 * Plays a Lottie animation in a component and puts that into a developer panel with a text editor,
 * a timeline and a Play button. Two timers run during playback: the preview's advances
 * frameCounter, and the panel's copies that counter to the timeline. Moving the timeline goes the
 * other way and sets the counter, which paint hands to the animation. Loading and compressing
 * leave the editor's text as it was when they fail.
 */
#include "ui/toolkit/RLottieComponent.h"

#include "base/CheckedJson.h"
#include "base/SaturatingCast.h"
#include "codec/zstd/ZCompressor.h"

namespace norvo
{
RLottieComponent::RLottieComponent (RLottieManager* m) : manager (m)
{
}

void RLottieComponent::setAnimation (std::unique_ptr<RLottieAnimation> a)
{
    animation = std::move (a);
    frameCounter = 0;
    resized();
    repaint();
}

void RLottieComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    if (animation == nullptr)
        return;

    animation->setFrame (frameCounter);

    // The image may have more pixels than the component: at scale 2, a size of 300 by 200 gives
    // 600 by 400, drawn into 300 by 200. It is null when the manager is gone or not ready.
    if (auto frame = animation->renderCurrentFrame(); frame.isValid())
        g.drawImage (frame, animation->getBounds().toFloat());
}

void RLottieComponent::resized()
{
    if (animation != nullptr)
        animation->setSize (getWidth(), getHeight());
}

void RLottieComponent::timerCallback()
{
    if (animation != nullptr && animation->getNumFrames() > 0)
    {
        // With 60 frames, 59 is followed by 0. The check for more than 0 frames keeps the
        // remainder from dividing by zero.
        frameCounter = (frameCounter + 1) % animation->getNumFrames();
        repaint();
    }
}

RLottieDevComponent::RLottieDevComponent (RLottieManager* m) : manager (m), preview (m)
{
    setLookAndFeel (&laf);

    for (auto* c : std::initializer_list<juce::Component*> { &preview, &editor, &loadButton, &applyButton, &playButton,
                                                             &timeline, &compressButton })
        addAndMakeVisible (c);

    editor.setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xFF333333));
    timeline.setSliderStyle (juce::Slider::LinearBar);
    timeline.setRange (0.0, 1.0, 0.001);
    timeline.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    timeline.setColour (juce::Slider::thumbColourId, juce::Colour (0xFF888888));
    playButton.setClickingTogglesState (true);

    loadButton.onClick = [this] { loadFromText (juce::SystemClipboard::getTextFromClipboard()); };
    compressButton.onClick = [this] { compressEditorText(); };

    playButton.onClick = [this] {
        const bool playing = playButton.getToggleState();
        timeline.setEnabled (! playing);
        playButton.setButtonText (playing ? "Stop" : "Play");

        if (! playing)
        {
            stopTimer();
            preview.stopTimer();
            return;
        }

        startTimer (50);

        // 30 frames a second give 33 ms. The floor of 1 is for rates above 2000, where rounding
        // gives 0; an animation that is not loaded has rate 0 and starts no timer.
        if (auto* a = preview.getAnimation(); a != nullptr && a->getFrameRate() > 0.0)
            preview.startTimer (juce::jmax (1, saturatingRound<int> (1000.0 / a->getFrameRate())));
    };

    timeline.onValueChange = [this] {
        // If Play was on, this runs its onClick at once, which stops both timers before the
        // counter is set.
        playButton.setToggleState (false, juce::sendNotificationSync);

        // With 60 frames, 0.5 gives 30 and 1.0 gives 60, one past the last; setFrame brings that
        // back to 59 in paint.
        if (auto* a = preview.getAnimation())
            preview.frameCounter = juce::roundToInt (timeline.getValue() * a->getNumFrames());

        preview.repaint();
    };

    const auto status = getStatusText();

    // The children would otherwise cover the message that paint draws.
    if (status.isNotEmpty())
        for (auto* c : getChildren())
            c->setVisible (false);
}

RLottieDevComponent::~RLottieDevComponent()
{
    // laf is destroyed before the Component base, which must not still point at it.
    setLookAndFeel (nullptr);
}

juce::String RLottieDevComponent::getStatusText() const
{
    if (auto* m = manager.get())
        return m->getInitResult().getErrorMessage();

    return "No animation manager";
}

void RLottieDevComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF555555));

    if (const auto status = getStatusText(); status.isNotEmpty())
    {
        g.setColour (juce::Colours::white);
        g.drawText (status, getLocalBounds(), juce::Justification::centred);
    }
}

void RLottieDevComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // At height 600 the editor starts at 400 and the button row at 372. At height 30 this is -8,
    // hence the floor on the preview's height.
    const int rowY = h - h / 3 - 28;

    editor.setBounds (0, h - h / 3, w, h / 3);
    loadButton.setBounds (0, rowY, 100, 28);
    applyButton.setBounds (100, rowY, 100, 28);
    compressButton.setBounds (w - 80, rowY, 80, 28);
    playButton.setBounds (w - 160, rowY, 80, 28);
    timeline.setBounds (205, rowY + 2, juce::jmax (0, w - 370), 24);
    preview.setBounds (5, 0, w - 5, juce::jmax (0, rowY));
}

void RLottieDevComponent::timerCallback()
{
    auto* a = preview.getAnimation();
    const auto frames = a != nullptr ? a->getNumFrames() : 0;
    // No notification, or onValueChange would switch playback off as the timeline moves.
    timeline.setValue (frames > 0 ? (double) preview.frameCounter / frames : 0.0, juce::dontSendNotification);
}

juce::Result RLottieDevComponent::loadFromText (const juce::String& text)
{
    const auto json = RLottieAnimation::decompressAnimationData (text);
    juce::var parsed;
    juce::String error;

    // Text that could not be unpacked comes back unchanged, so it is refused here, before the
    // editor or preview is touched.
    if (parseCheckedJson (json, parsed, error) != JsonFailure::none || ! parsed.isObject())
    {
        lastError = "The clipboard holds no Lottie animation (neither JSON nor packed JSON)";
        return juce::Result::fail (lastError);
    }

    auto animation = std::make_unique<RLottieAnimation> (manager.get(), json);

    if (! animation->isLoaded())
    {
        lastError = "The clipboard's JSON is no Lottie animation";
        return juce::Result::fail (lastError);
    }

    document.replaceAllContent (juce::JSON::toString (parsed, false, 15));
    animation->setScaleFactor (2.0f);
    preview.setAnimation (std::move (animation));
    lastError = {};
    return juce::Result::ok();
}

juce::Result RLottieDevComponent::compressEditorText()
{
    juce::var parsed;
    juce::String error;

    if (parseCheckedJson (document.getAllContent(), parsed, error) != JsonFailure::none)
        return juce::Result::fail (error);

    juce::MemoryBlock packed;
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;

    // Packs the JSON on one line, without the indents the editor shows.
    if (const auto r = compressor.compress (juce::JSON::toString (parsed, true, 15), packed); r.failed())
        return r;

    document.replaceAllContent (juce::Base64::toBase64 (packed.getData(), packed.getSize()));
    return juce::Result::ok();
}
} // namespace norvo
