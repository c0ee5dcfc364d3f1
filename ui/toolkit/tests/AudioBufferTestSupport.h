/*
 * Gives tests audio without sample files: a provider that generates sine buffers by name, a buffer
 * already wired to it and to an undo manager, and helpers that count drawn pixels and fill a
 * buffer from a function. A name has to be added to the provider before it is loaded; the samples
 * are made at load time.
 */
#pragma once

#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/VariantBuffer.h"

#include <functional>
#include <map>

namespace norvo::test
{
// Buffers of generated audio by name, and absolute paths read as files.
class GeneratedAudioProvider : public MultiChannelAudioBuffer::DataProvider
{
public:
    GeneratedAudioProvider() { formats.registerBasicFormats(); }

    // Notes the size and loop; a second add under the same name replaces the first. Names must not
    // start with '/', which marks a file path.
    void add (const juce::String& name, int numChannels, int numSamples, juce::Range<int> loop = {})
    {
        entries[name] = { numChannels, numSamples, loop };
    }

    MultiChannelAudioBuffer::SampleReference::Ptr loadReference (const juce::String& ref) override
    {
        if (ref.startsWithChar ('/'))
            return loadAbsoluteFile (formats, juce::File (ref), ref);

        auto it = entries.find (ref);

        // An unknown name loads as null.
        if (it == entries.end())
            return nullptr;

        MultiChannelAudioBuffer::SampleReference::Ptr s = new MultiChannelAudioBuffer::SampleReference (true, ref);
        s->buffer.setSize (it->second.channels, it->second.samples);

        // Each channel has its own frequency, so they can be told apart: channel 0 advances by
        // 0.01 radians per sample, channel 1 by 0.02.
        for (int c = 0; c < it->second.channels; ++c)
            for (int i = 0; i < it->second.samples; ++i)
                s->buffer.setSample (c, i, std::sin ((float) i * 0.01f * (float) (c + 1)));

        s->sampleRate = 44100.0;
        s->loopRange = it->second.loop;
        return s;
    }

    juce::File resolveFile (const juce::String& ref) override
    {
        // Generated audio has no file behind it and resolves to an empty File.
        return ref.startsWithChar ('/') ? juce::File (ref) : juce::File();
    }

private:
    struct Entry
    {
        int channels = 1;
        int samples = 0;
        juce::Range<int> loop;
    };

    juce::AudioFormatManager formats;
    std::map<juce::String, Entry> entries;
};

// A buffer with the generated provider and an undo manager.
struct BufferWithUndo
{
    BufferWithUndo()
    {
        buffer->setProvider (provider);
        buffer->setUndoManager (&undo);
    }

    // The buffer is reference counted and may outlive this struct, while the undo manager can't,
    // so the buffer lets go of it first.
    ~BufferWithUndo() { buffer->setUndoManager (nullptr); }

    juce::UndoManager undo;
    juce::ReferenceCountedObjectPtr<GeneratedAudioProvider> provider = new GeneratedAudioProvider();
    MultiChannelAudioBuffer::Ptr buffer = new MultiChannelAudioBuffer();
};

// Counts pixels with any alpha at all, so faint antialiased edges are included; the image has to
// start out transparent.
inline int countDrawnPixels (const juce::Image& image)
{
    int n = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    return n;
}

// A buffer of samples given by a function of the index, in a var.
inline juce::var samples (int n, const std::function<float (int)>& f)
{
    VariantBuffer::Ptr b = new VariantBuffer (n);

    for (int i = 0; i < n; ++i)
        b->setSample (i, f (i));

    // The var takes its own reference, which keeps the buffer alive after b goes out of scope.
    return juce::var (b.get());
}
} // namespace norvo::test
