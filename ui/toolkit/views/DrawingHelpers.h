#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** Scales the path uniformly to fit the area and centres it there. A path or an area that is no
    finite number is left alone, and so is one with no positive width or height. */
void scalePathToFit (juce::Path& path, juce::Point<float> topLeft, juce::Point<float> size);

/** A copy of the path fitted into the area; empty when there is nothing to draw. */
juce::Path getFittedCopy (const juce::Path& path, juce::Rectangle<float> area);

/** Paints a cable between two pins of the node-graph editor and the pins themselves; the pin
    lying higher is the source. Returns the cable's midpoint when asked, else (0, 0). */
juce::Point<float> paintCable (juce::Graphics& g, juce::Colour cableColour, juce::Colour pinColour, bool computeMidpoint,
                               bool curved, juce::Rectangle<float> pin1, juce::Rectangle<float> pin2, float alpha,
                               juce::Point<float> offset);

/** The area that paintCable with these pins and this curve may touch, plugs and strokes included:
    a paint whose clip misses it can skip the cable. */
juce::Rectangle<float> getCableBounds (bool curved, juce::Rectangle<float> pin1, juce::Rectangle<float> pin2, juce::Point<float> offset);

/** The help icon: a ring with a question mark inside, in a 16 by 16 square. */
juce::Path createHelpIcon();

/** The framework's light text-editor style: dark text on a translucent white field. */
void applyLightTextEditorStyle (juce::TextEditor& editor);

/** Adds grain to the colour channels of every pixel (alpha stays), by up to amount × 128. */
void addImageNoise (juce::Image::BitmapData& pixels, float amount);

/** Draws a spectrogram (one image row per time step, one column per frequency bin) turned a
    quarter turn counter-clockwise and stretched over the area: time runs left to right, the
    lowest bin lies at the bottom. resamplingQuality is the framework's 0 (low) to 2 (high). */
void drawRotatedSpectrumImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area, int resamplingQuality);

/** The pixel ranges within which the edges of a waveform's sample area may move, from the
    sample positions allowed for each edge. `constrained` is false when both ranges are empty;
    then the pixel ranges mean nothing. */
struct AllowedPixelRanges
{
    bool constrained = false;
    juce::Range<int> leftEdge, rightEdge;
};

/** Turns the allowed sample ranges into pixel positions across a display `displayWidth` pixels
    wide showing `totalLength` × `lengthFactor` samples. A display of one sample or fewer gives no
    position to divide by: then nothing is constrained. */
AllowedPixelRanges getAllowedPixelRanges (juce::Range<int> leftEdgeSamples, juce::Range<int> rightEdgeSamples,
                                          double totalLength, double lengthFactor, int displayWidth);
} // namespace norvo
