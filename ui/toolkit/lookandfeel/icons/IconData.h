/*
 * Declares the embedded icon and image bytes that drawing code hands to JUCE's loaders. Each array
 * is paired with a size constant, because an array declared without a bound has no sizeof for the
 * code that includes this header. The two must be passed together and kept in step when data is
 * replaced.
 */
#pragma once

#include <cstddef>

namespace norvo::IconData
{
// The toolkit's icons in JUCE's binary path format, and its two tick-box images as PNG.
extern const unsigned char midi[];
// The extern matters: a const object at namespace scope is otherwise local to its source file, and
// the declaration would not link to a shared definition.
extern const size_t midiSize;
extern const unsigned char gain[];
extern const size_t gainSize;
extern const unsigned char pitch[];
extern const size_t pitchSize;
extern const unsigned char fx[];
extern const size_t fxSize;
extern const unsigned char sampleStart[];
extern const size_t sampleStartSize;
extern const unsigned char groupFade[];
extern const size_t groupFadeSize;
extern const unsigned char speaker[];
extern const size_t speakerSize;
extern const unsigned char fft[];
extern const size_t fftSize;
extern const unsigned char stereo[];
extern const size_t stereoSize;
extern const unsigned char cpu[];
extern const size_t cpuSize;
extern const unsigned char masterEffects[];
extern const size_t masterEffectsSize;
extern const unsigned char script[];
extern const size_t scriptSize;
extern const unsigned char polyphonicEffects[];
extern const size_t polyphonicEffectsSize;
extern const unsigned char voiceStartModulator[];
extern const size_t voiceStartModulatorSize;
extern const unsigned char timeVariantModulator[];
extern const size_t timeVariantModulatorSize;
extern const unsigned char envelope[];
extern const size_t envelopeSize;
extern const unsigned char search[];
extern const size_t searchSize;
extern const unsigned char favoriteOn[];
extern const size_t favoriteOnSize;
extern const unsigned char favoriteOff[];
extern const size_t favoriteOffSize;
extern const unsigned char close[];
extern const size_t closeSize;
extern const unsigned char cablePin[];
extern const size_t cablePinSize;
extern const unsigned char knobRing[];
extern const size_t knobRingSize;
// BlackTextButtonLookAndFeel decodes these two through ImageCache, casting the sizes to the int
// that JUCE expects. They are images, so a path loader cannot read them.
extern const unsigned char tickOn[];
extern const size_t tickOnSize;
extern const unsigned char tickOff[];
extern const size_t tickOffSize;
} // namespace norvo::IconData
