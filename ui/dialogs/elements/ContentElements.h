#pragma once

#include "ui/css/CSSImage.h"
#include "ui/dialogs/core/PageBase.h"

namespace norvo::multipage::factory
{
/** One picture from a web address or an image asset ("Source": a URL or "${id}"), drawn by an
    "img" view that fills the element. Holds no value. */
class Image : public Dialog::PageBase
{
public:
    Image (Dialog& dialog, int width, const juce::var& description);

    void postInit() override;
    juce::Result checkGlobalState (juce::var) override { return juce::Result::ok(); }

    simple_css::CSSImage& getImageView() noexcept { return imageView; }

private:
    simple_css::CSSImage imageView;
};

/** Takes space in the layout and draws nothing; its style sizes it ("flex-grow: 1" pushes its
    siblings apart). */
class Spacer : public Dialog::PageBase
{
public:
    Spacer (Dialog& dialog, int width, const juce::var& description);

    void paint (juce::Graphics&) override {}
    juce::Result checkGlobalState (juce::var) override { return juce::Result::ok(); }
};
} // namespace norvo::multipage::factory
