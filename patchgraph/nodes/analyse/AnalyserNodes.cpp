/*
 * Converts a note's pitch to a period in samples, which the oscilloscope uses as its buffer's
 * fixed read length.
 */
#include "patchgraph/nodes/analyse/AnalyserNodes.h"

namespace patchgraph::analyse
{
double getCycleLengthForNote (const norvo::NorvoEvent& e, double sampleRate)
{
    const auto semitones = e.getCoarseDetune(), cents = e.getFineDetune();
    const auto pitchFactor = (semitones == 0 && cents == 0) ? 1.0 : std::pow (2.0, (semitones + cents / 100.0) / 12.0);
    const auto note = (double) (unsigned) e.getNoteNumber() + e.getTransposeAmount();
    // Note 69 without detune gives 440 Hz, about 100.2 samples at 44100 Hz; 12 semitones of coarse
    // detune halve that.
    const auto frequency = 440.0 * std::pow (2.0, (note - 69.0) / 12.0) * pitchFactor;
    return sampleRate / frequency;
}
} // namespace patchgraph::analyse
