#pragma once

#include "ui/toolkit/widgets/MouseCallbackComponent.h"

namespace norvo
{
/** The view of a script image: one frame of an image strip at the component's aspect ratio, or
    the image drawn by the "img" style sheet of the root above it. Message thread. */
class ImageComponentWithMouseCallback : public MouseCallbackComponent
{
public:
    ImageComponentWithMouseCallback();
    ~ImageComponentWithMouseCallback() override;

    void paint (juce::Graphics& g) override;

    juce::AffineTransform transform;
    juce::Image image;
    float alpha = 1.0f;
    int offset = 0;
    double scale = 1.0;
};
} // namespace norvo
