#pragma once

#include "ui/toolkit/RLottieAnimation.h"
#include "ui/toolkit/lookandfeel/NvPropertyPanelLookAndFeel.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace norvo
{
/** Plays an animation frame by frame from its timer, over a background colour. Message thread. */
class RLottieComponent : public juce::Component, public juce::Timer
{
public:
    explicit RLottieComponent (RLottieManager* manager);

    void setAnimation (std::unique_ptr<RLottieAnimation> a);
    RLottieAnimation* getAnimation() const noexcept { return animation.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    juce::Colour backgroundColour { 0xFF000000 };
    int frameCounter = 0;

private:
    std::unique_ptr<RLottieAnimation> animation;
    juce::WeakReference<RLottieManager> manager;
};

/** A developer panel: previews an animation pasted from the clipboard, shows its JSON and packs
    it as Base64 of a zstd frame for embedding. Message thread. */
class RLottieDevComponent : public juce::Component, public juce::Timer
{
public:
    explicit RLottieDevComponent (RLottieManager* manager);
    ~RLottieDevComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** "Load": the clipboard's text, unpacked when packed, into the editor and the preview. A
        text that is no animation is reported and changes nothing. */
    juce::Result loadFromText (const juce::String& text);

    /** "Compress": the editor's JSON, packed. */
    juce::Result compressEditorText();

    juce::String getEditorText() const { return document.getAllContent(); }
    juce::String getStatusText() const;

    NvPropertyPanelLookAndFeel laf;
    juce::WeakReference<RLottieManager> manager;
    RLottieComponent preview;
    juce::CodeDocument document;
    juce::CodeEditorComponent editor { document, nullptr };
    juce::TextButton loadButton { "Load" }, applyButton { "Apply changes" };
    juce::Slider timeline;
    juce::TextButton playButton { "Play" }, compressButton { "Compress" };
    juce::String lastError;
};
} // namespace norvo
