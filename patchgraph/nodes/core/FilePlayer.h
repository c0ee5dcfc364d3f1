#pragma once

#include "engine/data/MultiChannelAudioBuffer.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/PolyState.h"
#include "patchgraph/nodes/control/ControlParameters.h"
#include "patchgraph/nodes/core/CoreNodeIds.h"
#include "patchgraph/nodes/core/VoiceSampleSlot.h"

#include <atomic>

namespace patchgraph::core
{
/** Plays the audio file of its slot in one of three modes: "Static" plays from the start into
    the loop and round it for ever, added to the signal; "Signal in" reads the first input
    channel as a position from 0 to 1 and replaces the signal by the sample there; "MIDI" is
    "Static" restarted by every note-on at the note's speed: for a multi-sample source the
    item's root-relative speed, for plain audio the note's frequency over "RootFrequency".
    "Gate" starts playback from the start at speed 1 or stops it. A multi-sample source plays
    the item of note 64, velocity 1 outside "MIDI". One playback state per voice in the
    polyphonic form.

    Parameter callbacks and a new file come from any thread: they leave their change in the
    addressed voices as a pending request (and "FreqRatio" as an atomic), which the audio thread
    carries out when it renders the voice next. The audio thread reads the file's published
    content once per block (or frame), without the data lock, and points the voice at its sample
    again in it: a block that meets another thread's change plays the content from before it.
    Audio thread: no allocation, no waiting. */
template <int NV>
class file_player : public data::base,
                    public polyphonic_base
{
public:
    static constexpr bool isPolyphonic = NV > 1;

    enum Mode
    {
        Static,
        SignalIn,
        Midi
    };

    enum Request
    {
        None,
        Reload,
        GateOn,
        GateOff,
        NewFile
    };

    static juce::String getDescription() { return "A simple file player with multiple playback modes"; }

    struct Voice
    {
        double position = 0.0;
        double speed = 0.0;
        RecordField<double> freqRatio { 1.0 };
        RecordField<int> request { None };
    };

    file_player() : polyphonic_base (NodeIds::file_player, true) {}

    void initialise (NodeBase* n) { slot.initialise (n); }

    data::dynamic::audiofile& getSlot() noexcept { return slot; }

    void prepare (ProcessSpecs specs)
    {
        lastSpecs = specs;
        voices.prepare (specs);
        events.prepare (specs);
        updateRateRatio();
        requestIn (Reload);
    }

    void reset() { requestIn (Reload); }

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }

    void bindExternalData (const plexo::ExternalData& d, int index) override
    {
        data::base::bindExternalData (d, index);
        object = d.dataType == plexo::ExternalData::DataType::AudioFile ? static_cast<norvo::MultiChannelAudioBuffer*> (d.obj) : nullptr;
        viewRate.store (d.sampleRate);

        if (lastSpecs.sampleRate > 0.0 && lastSpecs.blockSize > 0 && lastSpecs.numChannels > 0)
            updateRateRatio();

        requestIn (NewFile);
    }

    // Audio thread.
    void handleEvent (norvo::NorvoEvent& e) noexcept
    {
        if (mode.load() != Midi || ! e.isNoteOn())
            return;

        auto& v = voices.getForAudio();
        events.getForAudio() = e;
        v.request = None;
        v.position = 0.0;
        v.speed = noteSpeed (e);

        // A multi-sample source plays the item at its own root.
        if (auto* file = object.get())
            file->readPlayedContent ([&] (const norvo::MultiChannelAudioBuffer::PlayedContent& c) {
                VoiceSampleSlot s;

                if (c.isXYZ() && s.fill (&c, e))
                    v.speed = s.getPitchFactor();
            });
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        if (d.numChannels < 1 || d.numChannels > 2)
            return;

        auto silence = [&d] {
            for (int c = 0; c < d.numChannels; ++c)
                juce::FloatVectorOperations::clear (d.getChannel (c), d.numSamples);
        };

        withVoiceSample (silence, [&] (norvo::MultiChannelAudioBuffer& file, Voice& v, const VoiceSampleSlot& s) {
            auto* l = d.getChannel (0);
            auto* r = d.numChannels > 1 ? d.getChannel (1) : nullptr;

            if (mode.load() == SignalIn)
            {
                postPosition (file, juce::jlimit (0.0f, 1.0f, l[0]) * (float) s.numSamples[0]);

                for (int i = 0; i < d.numSamples; ++i)
                {
                    const auto x = l[i];
                    l[i] = positionalRead (s, 0, x);

                    if (r != nullptr)
                        r[i] = positionalRead (s, 1, x);
                }

                return;
            }

            postPosition (file, (float) wrappedPosition (s, v.position));

            if (v.speed == 0.0)
                return;

            const auto step = v.speed * v.freqRatio.get(), ratio = rateRatio.load();

            for (int i = 0; i < d.numSamples; ++i)
            {
                const auto r0 = v.position;
                v.position = r0 + step;
                float frame[2];
                loopedRead (s, r0 * ratio, frame);
                l[i] += frame[0];

                if (r != nullptr)
                    r[i] += frame[1];
            }
        });
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        auto silence = [&f] {
            for (auto& x : f)
                x = 0.0f;
        };

        const bool post = displayCounter++ >= 1024;

        if (post)
            displayCounter = 0;

        withVoiceSample (silence, [&] (norvo::MultiChannelAudioBuffer& file, Voice& v, const VoiceSampleSlot& s) {
            if (f.size() == 0)
                return;

            if (mode.load() == SignalIn)
            {
                const auto x = f[0];

                if (post)
                    postPosition (file, juce::jlimit (0.0f, 1.0f, x) * (float) s.numSamples[0]);

                for (int c = 0; c < f.size(); ++c)
                    f[c] = positionalRead (s, c == 0 ? 0 : 1, x);

                return;
            }

            if (post)
                postPosition (file, (float) std::fmod (v.position * rateRatio.load(), (double) s.numSamples[0]));

            if (v.speed == 0.0)
                return;

            const auto r0 = v.position;
            v.position = r0 + v.speed * v.freqRatio.get();
            float frame[2];
            loopedRead (s, r0 * rateRatio.load(), frame);

            for (int c = 0; c < f.size(); ++c)
                f[c] += frame[c == 0 ? 0 : 1];
        });
    }

    void setPlaybackMode (double v)
    {
        mode.store (std::isnan (v) ? Static : (int) juce::jlimit (0.0, 2.0, v));
        requestIn (Reload);
    }

    void setGate (double v) { requestIn (v > 0.5 ? GateOn : GateOff); }

    void setRootFrequency (double v) { rootFrequency.store (std::isnan (v) ? 440.0 : juce::jlimit (20.0, 8000.0, v)); }

    void setFreqRatio (double v)
    {
        // Within its range: a huge step moves the read position past what a read can address,
        // and the position stays there after a sound value.
        const auto ratio = std::isfinite (v) ? juce::jlimit (0.0, 2.0, v) : 1.0;
        voices.forEachSelected ([ratio] (Voice& s) { s.freqRatio = ratio; });
    }

    void createParameters (ParameterSpecList& list)
    {
        using control::makeControlParameter;
        list.add (makeControlParameter<file_player, &file_player::setPlaybackMode> (*this, 0, "PlaybackMode", 0.0, 2.0, 1.0, 0.0,
                                                                                    { "Static", "Signal in", "MIDI" }));
        list.add (makeControlParameter<file_player, &file_player::setGate> (*this, 1, "Gate", 0.0, 1.0, 1.0, 1.0));
        list.add (makeControlParameter<file_player, &file_player::setRootFrequency> (*this, 2, "RootFrequency", 20.0, 2000.0, 0.0, 440.0));
        list.add (makeControlParameter<file_player, &file_player::setFreqRatio> (*this, 3, "FreqRatio", 0.0, 2.0, 0.01, 1.0));
    }

    const Voice& getVoice (int index) const noexcept { return voices[index]; }
    double getRootFrequency() const noexcept { return rootFrequency.load(); }
    double getRateRatio() const noexcept { return rateRatio.load(); }

    /** Sample of channel c (0 or 1) at position x from 0 to 1 of the slot's samples. */
    static float positionalRead (const VoiceSampleSlot& s, int c, float x) noexcept
    {
        const auto n = s.numSamples[c];
        const auto* data = s.channels[c];
        const auto last = juce::jmax (n, 1) - 1;
        const auto q = x * (float) n;

        if (! std::isfinite (q))
            return data[q > 0.0f ? last : 0];

        const auto k = (int) juce::jlimit (-2.0f, (float) n + 1.0f, q);
        const auto i0 = juce::jlimit (0, last, k), i1 = juce::jlimit (0, last, k + 1);
        const auto f = q - (float) k;
        return data[i0] + (data[i1] - data[i0]) * f;
    }

    /** The pair at read position r (in file samples) with the slot's loop applied. */
    static void loopedRead (const VoiceSampleSlot& s, double r, float* out) noexcept
    {
        const auto start = s.loopStart;
        const auto length = juce::jmax (s.loopEnd, start) - start;
        const auto i = (juce::int64) r;
        const auto j = i + 1;
        const auto f = (double) (float) (r - (double) i);

        for (int c = 0; c < 2; ++c)
        {
            const auto n = s.numSamples[c];
            const auto cycle = (juce::int64) (length != 0 ? length : juce::jmax (n, 1));
            auto map = [&] (juce::int64 index) {
                const auto k = index < start ? juce::jmax ((juce::int64) 0, index) : start + (index - start) % cycle;
                return (int) juce::jlimit ((juce::int64) 0, (juce::int64) juce::jmax (n - 1, 0), k);
            };

            const auto a = (double) s.channels[c][map (i)], b = (double) s.channels[c][map (j)];
            out[c] = (float) (a + (b - a) * f);
        }
    }

private:
    /** Audio thread: the current voice with its sample, inside a read of the file's published
        content, and silence (in "Signal in") without a sample. */
    template <typename Silence, typename Play>
    void withVoiceSample (Silence&& silence, Play&& play) noexcept
    {
        auto* file = object.get();

        if (file == nullptr)
        {
            if (mode.load() == SignalIn)
                silence();

            return;
        }

        file->readPlayedContent ([&] (const norvo::MultiChannelAudioBuffer::PlayedContent& c) {
            auto& v = voices.getForAudio();
            VoiceSampleSlot s;
            carryOut (v, &c, s);

            if (! s.isEmpty())
                play (*file, v, s);
            else if (mode.load() == SignalIn)
                silence();
        });
    }

    /** Audio thread, inside a read of the content: the voice's pending request, then its sample. */
    void carryOut (Voice& v, const norvo::MultiChannelAudioBuffer::PlayedContent* file, VoiceSampleSlot& s) noexcept
    {
        auto& e = events.getForAudio();

        switch (v.request.exchange (None))
        {
            case NewFile:
                v.position = 0.0;
                v.speed = 0.0;
                reload (v, e, file);
                break;
            case Reload: reload (v, e, file); break;
            case GateOn:
                v.position = 0.0;
                v.speed = 1.0;
                break;
            case GateOff: v.speed = 0.0; break;
            default: break;
        }

        s.fill (file, e);
    }

    void reload (Voice& v, norvo::NorvoEvent& e, const norvo::MultiChannelAudioBuffer::PlayedContent* file) noexcept
    {
        if (mode.load() == Midi)
            return;

        e = norvo::NorvoEvent (norvo::NorvoEvent::Type::NoteOn, 64, 1, 1);
        VoiceSampleSlot s;

        if (s.fill (file, e))
            v.speed = s.getPitchFactor();

        v.position = 0.0;
    }

    /** Any thread: the request, for every voice a call addresses; a new file outranks a reload. */
    void requestIn (Request r) noexcept
    {
        voices.forEachSelected ([r] (Voice& v) {
            if (r != Reload || v.request.get() != NewFile)
                v.request = r;
        });
    }

    double noteSpeed (const norvo::NorvoEvent& e) const noexcept
    {
        const auto note = (double) (e.getNoteNumber() + e.getTransposeAmount());
        const auto semitones = e.getCoarseDetune(), cents = e.getFineDetune();
        const auto p = semitones == 0 && cents == 0 ? 1.0 : std::pow (2.0, (semitones + cents / 100.0) / 12.0);
        return 440.0 * std::pow (2.0, (note - 69.0) / 12.0) * p / rootFrequency.load();
    }

    static double wrappedPosition (const VoiceSampleSlot& s, double position) noexcept
    {
        const auto k = (juce::int64) position;
        const auto start = (juce::int64) s.loopStart;

        if (k < start)
            return (double) juce::jmax ((juce::int64) 0, k);

        const auto cycle = start < s.loopEnd ? (juce::int64) s.loopEnd - start : (juce::int64) juce::jmax (s.numSamples[0], 1);
        return (double) (start + (k - start) % cycle);
    }

    static void postPosition (norvo::MultiChannelAudioBuffer& file, float position) noexcept
    {
        file.sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::DisplayPosition, (double) position, juce::sendNotificationAsync);
    }

    void updateRateRatio() noexcept
    {
        if (lastSpecs.sampleRate > 0.0 && viewRate.load() > 0.0)
            rateRatio.store (viewRate.load() / lastSpecs.sampleRate);
    }

    RecordField<norvo::MultiChannelAudioBuffer*> object { nullptr };
    std::atomic<double> rateRatio { 1.0 }, rootFrequency { 440.0 }, viewRate { 0.0 };
    std::atomic<int> mode { Static };
    int displayCounter = 0;
    ProcessSpecs lastSpecs;
    PerVoiceState<Voice, NV> voices;

    // The event each voice's sample was last chosen for; the sample is found again from it in
    // every read, so no view outlives the read it was taken in.
    PerVoiceState<norvo::NorvoEvent, 256> events;

    // Last: building its embedded buffer hands it to this node.
    data::dynamic::audiofile slot { *this, 0 };
};
} // namespace patchgraph::core
