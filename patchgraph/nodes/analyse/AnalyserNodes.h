#pragma once

#include "engine/core/events/NorvoEvent.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/NodeDataBase.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>

namespace patchgraph::analyse
{
namespace NodeIds
{
inline const juce::Identifier fft { "fft" };
inline const juce::Identifier oscilloscope { "oscilloscope" };
inline const juce::Identifier goniometer { "goniometer" };
inline const juce::Identifier specs { "specs" };
} // namespace NodeIds

/** The three analysers' ring-buffer property objects: the display class of their buffer, the
    sizes it may take, how many channels a block hands it and whether note-ons lock the picture
    to the note's period. Message thread, except the static members. */
namespace Helpers
{
/** The spectrum analyser: one channel of (1 + overlap) x FFT size samples, turned into a
    smoothed magnitude spectrum when a display reads it. The FFT size is a power of two from
    1,024 to 32,768. */
class FFT : public norvo::SimpleRingBuffer::PropertyObject
{
public:
    static constexpr int classIndex = 3001;
    static constexpr int numChannelsWritten = 1;
    static constexpr bool syncsToNotes = false;
    static constexpr int minSize = 1024, maxSize = 32768, defaultSize = 8192;
    static juce::String getDescription() { return "A FFT analyser"; }

    FFT();

    int getClassIndex() const override { return classIndex; }
    bool validateInt (const juce::Identifier& id, int& value) const override;
    void setRingBuffer (norvo::SimpleRingBuffer* b) override;
    juce::var getProperty (const juce::Identifier& id) const override;
    void setProperty (const juce::Identifier& id, const juce::var& newValue) override;
    void transformReadBuffer (juce::AudioSampleBuffer& b) override;
    juce::Path createPath (juce::Range<int> sampleRange, juce::Range<float> valueRange, juce::Rectangle<float> targetBounds,
                           double startValue) const override;

    int getFFTSize() const noexcept { return fftSize; }
    float getOverlap() const noexcept { return overlap; }
    juce::Range<float> getDecibelRange() const noexcept { return { dbMin, dbMax }; }

private:
    int getBufferLengthFor (int size) const noexcept;
    int getSizeOfBuffer (int bufferLength) const noexcept;
    void resizeBuffer();
    void updateWindow();
    void postRedraw();

    int windowType = 4;
    bool useLogarithmicAxis = true, useDecibelScale = true, usePeakDecay = false;
    float dbMin = -100.0f, dbMax = 0.0f, gamma = 1.0f, decay = 0.7f, overlap = 0.0f;
    int fftSize = defaultSize;
    juce::AudioSampleBuffer window, accumulated;
    std::unique_ptr<juce::dsp::FFT> fft;
};

/** The oscilloscope: up to two channels of 128 to 65,536 samples, the picture locked to the
    period of each note-on. */
class Oscilloscope : public norvo::SimpleRingBuffer::PropertyObject
{
public:
    static constexpr int classIndex = 3002;
    static constexpr int numChannelsWritten = 2;
    static constexpr bool syncsToNotes = true;
    static juce::String getDescription() { return "an oscilloscope with optional MIDI input sync"; }

    using PropertyObject::PropertyObject;

    int getClassIndex() const override { return classIndex; }
    bool validateInt (const juce::Identifier& id, int& value) const override;
    void setRingBuffer (norvo::SimpleRingBuffer* b) override;

    /** Each channel in its own half of the bounds, one point per run of samples; one note
        period while the buffer is synced. The ranges are not used. */
    juce::Path createPath (juce::Range<int> sampleRange, juce::Range<float> valueRange, juce::Rectangle<float> targetBounds,
                           double startValue) const override;
};

/** The stereo correlation display: always two channels of 512 to 32,768 samples. */
class GonioMeter : public norvo::SimpleRingBuffer::PropertyObject
{
public:
    static constexpr int classIndex = 3003;
    static constexpr int numChannelsWritten = 2;
    static constexpr bool syncsToNotes = false;
    static juce::String getDescription() { return "A goniometer (stereo correlation display)."; }

    using PropertyObject::PropertyObject;

    int getClassIndex() const override { return classIndex; }
    bool validateInt (const juce::Identifier& id, int& value) const override;
};

/** Lets ring buffers of the three class indices build these objects. */
void registerPropertyObjects();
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
