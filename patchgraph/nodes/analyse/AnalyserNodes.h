#pragma once

#include "engine/core/events/NorvoEvent.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/NodeDataBase.h"

#include <cmath>

namespace patchgraph::analyse
{
namespace NodeIds
{
inline const juce::Identifier fft { "fft" };
inline const juce::Identifier oscilloscope { "oscilloscope" };
inline const juce::Identifier goniometer { "goniometer" };
inline const juce::Identifier specs { "specs" };
} // namespace NodeIds

/** What tells the three analysers apart: the display class of their buffer, how many channels
    a block hands it and whether note-ons lock the picture to the note's period. */
namespace Helpers
{
/** The spectrum analyser: its display reads the first channel. */
struct FFT
{
    static constexpr int classIndex = 3001;
    static constexpr int numChannelsWritten = 1;
    static constexpr bool syncsToNotes = false;
    static juce::String getDescription() { return "A FFT analyser"; }
};

/** The oscilloscope: both channels, the picture locked to the period of each note-on. */
struct Oscilloscope
{
    static constexpr int classIndex = 3002;
    static constexpr int numChannelsWritten = 2;
    static constexpr bool syncsToNotes = true;
    static juce::String getDescription() { return "an oscilloscope with optional MIDI input sync"; }
};

/** The stereo correlation display: both channels. */
struct GonioMeter
{
    static constexpr int classIndex = 3003;
    static constexpr int numChannelsWritten = 2;
    static constexpr bool syncsToNotes = false;
    static juce::String getDescription() { return "A goniometer (stereo correlation display)."; }
};
} // namespace Helpers

/** The samples of one period of the note, at the given rate. */
double getCycleLengthForNote (const norvo::NorvoEvent& e, double sampleRate);

/** Copies every block into the display buffer of its slot and leaves the audio as it is. */
template <typename T>
class analyse_base : public data::display_buffer_base<true>
{
public:
    static constexpr bool isProcessingNorvoEvent = T::syncsToNotes;

    static juce::String getDescription() { return T::getDescription(); }

    void initialise (NodeBase* node) { slot.initialise (node); }

    void reset()
    {
        if (rb != nullptr)
            rb->clear();
    }

    // Audio thread: the buffer's write gives up when another thread holds its lock. Only the
    // channels the block has are handed over, so a one-channel goniometer reads nothing past it.
    void process (BlockData& d) noexcept
    {
        if (rb == nullptr || ! rb->isActive())
            return;

        rb->write (const_cast<const float**> (d.channels), juce::jmin (T::numChannelsWritten, d.numChannels), d.numSamples);
    }

    void handleEvent (norvo::NorvoEvent& e)
    {
        if constexpr (T::syncsToNotes)
        {
            if (rb == nullptr || ! e.isNoteOn())
                return;

            rb->setFixedReadLength (getCycleLengthForNote (e, rb->getSamplerate()));
            rb->resetFixedLengthWritePosition();
        }
    }

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }

    // The slot rebinds through here too, so both ways give the buffer its display's properties.
    void bindExternalData (const plexo::ExternalData& d, int index) override
    {
        display_buffer_base::bindExternalData (d, index);

        if (rb != nullptr)
            rb->refreshPropertyObject();
    }

    void initialiseRingBuffer (norvo::SimpleRingBuffer* b) override { b->setRequestedClassIndex (T::classIndex); }

    data::dynamic::displaybuffer& getSlot() noexcept { return slot; }

private:
    // Last: binding its embedded buffer calls back into this node.
    data::dynamic::displaybuffer slot { *this, 0 };
};
} // namespace patchgraph::analyse
