/*
 * Plays a looping audio file into a stereo block, either through a time stretcher or by plain
 * resampling. Binding a file or preparing builds a complete stretcher off the audio thread and
 * publishes it through an atomic pointer; process() swaps it in at the start of a block and play()
 * does the reading. Pending, current and retired pass ownership in a ring, so the audio thread
 * frees nothing. Setters and the tempo syncer leave atomics and one-shot request flags, which
 * play() consumes in a fixed order: reset, transport, gate, then reading. The play position counts
 * samples of the file, not of the network.
 */
#include "patchgraph/nodes/core/StretchPlayer.h"

#include "engine/data/DataIdentifiers.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/control/ControlParameters.h"
#include "patchgraph/nodes/core/CoreNodeIds.h"

namespace patchgraph::core
{
namespace
{
// File samples added to the synced position when a transport start meets a stretched loop; play()
// wraps the sum into the loop.
constexpr double transportJump = 4096.0;
constexpr double tonalityLimit = 0.17;

/** The loop's two channels and its length; 0 without audio. F is the file or its played content. */
template <typename F>
int sourceOf (const F& f, const float* (&channels)[2]) noexcept
{
    // The shorter of range and buffer bounds the loop, so a range longer than the buffer cannot
    // lead reads past its end.
    const auto& b = f.getBuffer();
    const auto n = juce::jmin (f.getCurrentRange().getLength(), b.getNumSamples());

    // On a return of 0 the channel pointers stay as the caller set them, so callers test the
    // length before using them.
    if (b.getNumChannels() == 0 || n <= 0 || f.isXYZ())
        return 0;

    channels[0] = b.getReadPointer (0);
    // A mono file yields index 0 here too, so both pointers share its one channel and later code
    // can assume stereo.
    channels[1] = b.getReadPointer (juce::jmin (2, b.getNumChannels()) - 1);
    return n;
}

// Brings a position into the loop: with a length of 1000, 2500 becomes 500 and -100 becomes 900,
// since fmod keeps the sign. An unusable length or position gives 0.
double wrapInto (double p, double length) noexcept
{
    if (! (length > 0.0) || ! std::isfinite (p))
        return 0.0;

    p = std::fmod (p, length);
    return p < 0.0 ? p + length : p;
}
} // namespace

void stretch_player::tempo_syncer::mapIntoLoop (double ppq)
{
    const auto q = quarters.load(), length = sourceLength.load();

    if (! (q > 0.0) || ! (length > 0.0) || ! std::isfinite (ppq))
        return;

    // Maps quarter notes to file samples. With 4 quarters over 88200 samples, ppq 5 gives 1/4 of
    // the loop, 22050. A ppq of -1, as in a pre-roll, gives -22050, which the added length and
    // second fmod turn into 66150.
    const auto p = (float) std::fmod (std::fmod (ppq, q) / q * length + length, length);

    // An unchanged position raises no request, so a repeated resync to the same spot causes no
    // jump. The position is stored before the flag, so a reader that sees the flag finds the new
    // position.
    if (p != syncPosition.load())
    {
        syncPosition.store (p);
        resyncPending.store (true);
    }
}

void stretch_player::tempo_syncer::onTransportChange (bool isPlaying, double ppq)
{
    playing.store (isPlaying);

    if (isPlaying)
        mapIntoLoop (ppq);
}

void stretch_player::tempo_syncer::onResync (double ppq)
{
    mapIntoLoop (ppq);
}

stretch_player::stretch_player() : polyphonic_base (NodeIds::stretch_player, true) {}

stretch_player::~stretch_player()
{
    // These are owning raw pointers, and current is not atomic, so no block may be running by now.
    // A stretcher still held in prepared is freed by its unique_ptr.
    delete current;
    delete pending.exchange (nullptr);
    delete retired.exchange (nullptr);
}

void stretch_player::initialise (NodeBase* n)
{
    syncer.initialise (n);
    slot.initialise (n);
}

void stretch_player::prepare (ProcessSpecs specs)
{
    // Stored first, because both the build and its key read the specs from here.
    lastSpecs = specs;

    if (auto* f = file.load())
    {
        // The read lock holds the samples still while the build may copy a short loop out of them.
        const norvo::SpinReadWriteLock::ReadScope sl (f->getDataLock());
        setUpStretcher();
    }
    else
        setUpStretcher();

    syncer.join (specs);
}

void stretch_player::reset()
{
    // Only leaves a request: position and stretcher belong to the audio thread, which applies it
    // in the next block that has audio to play.
    resetRequested.store (true);
}

void stretch_player::bindExternalData (const plexo::ExternalData& d, int index)
{
    data::base::bindExternalData (d, index);
    auto* f = dynamic_cast<norvo::MultiChannelAudioBuffer*> (d.obj);

    if (f != nullptr)
        f->setDisabledXYZProviders ({ norvo::XYZProviderIds::SampleMap, norvo::XYZProviderIds::SFZ });

    file.store (f);

    const float* channels[2] = { nullptr, nullptr };
    const auto n = f != nullptr ? sourceOf (*f, channels) : 0;

    // The rate must be stored before setUpStretcher() reads it. A file without audio leaves the
    // former rate and tempo in place, and play() then returns early on its zero length.
    if (n > 0)
    {
        sourceRate.store (f->getSampleRate());
        updateLoopTempo (n, f->getSampleRate());
    }

    // The slot holds the file's write lock: its samples are safe to read here.
    setUpStretcher();
    reset();
}

// Fits the loop to the nearest power of two of quarters, measured on a log scale. Three seconds at
// a host tempo of 120 are 6 quarters; log2 is 2.58, rounded to 3, so 8 quarters and a loop tempo
// of 160. The host tempo is read here once per binding; later changes alter the playing ratio, not
// the quarter count.
void stretch_player::updateLoopTempo (int numSamples, double rate)
{
    if (numSamples <= 0 || ! (rate > 0.0))
        return;

    const auto seconds = numSamples / rate;
    const auto quarter = 60.0 / syncer.hostTempo.load();
    const auto q = std::pow (2.0f, std::round (std::log2 ((float) (seconds / quarter))));

    // A host tempo of 0 ends up as q = 0 and a negative one as NaN; both are refused and the
    // previous fit stays.
    if (! std::isfinite (q) || ! (q > 0.0f))
        return;

    syncer.quarters.store ((double) q);
    syncer.sourceTempo.store (60.0 / (seconds / (double) q));
    syncer.sourceLength.store ((double) numSamples);
}

// The key that decides whether a stretcher built ahead still fits. Content is compared by the
// address of its first channel, or null without audio, together with length, rates and block
// layout.
stretch_player::BuiltFor stretch_player::builtFor (norvo::MultiChannelAudioBuffer* f, double source) const
{
    const float* channels[2] = { nullptr, nullptr };
    const auto n = f != nullptr ? sourceOf (*f, channels) : 0;
    return { n > 0 ? channels[0] : nullptr, n, source, lastSpecs.sampleRate, lastSpecs.blockSize, lastSpecs.numChannels };
}

std::unique_ptr<stretch_player::Stretcher> stretch_player::buildStretcher (norvo::MultiChannelAudioBuffer* f, double source) const
{
    const auto rate = lastSpecs.sampleRate;
    const auto blockSize = lastSpecs.blockSize;

    // Before the first preparation, or without a known file rate, there is nothing to size for;
    // callers take null as no new stretcher.
    if (! (rate > 0.0) || ! (source > 0.0) || blockSize <= 0 || lastSpecs.numChannels <= 0)
        return {};

    auto s = std::make_unique<Stretcher>();
    s->rateRatio = source / rate;
    s->pitch = pitch.load();

    // Its pitch is a parameter the audio thread applies.
    s->wrapper.prepareForPitchChanges();
    s->wrapper.configure (lastSpecs.numChannels, source);
    s->wrapper.setOutputRatio (s->rateRatio);
    s->wrapper.setTransposeSemitones (s->pitch, tonalityLimit);

    // play() uses at most half of this for one block's input. With 512 frames and equal rates that
    // is 2052 / 2 = 1026, enough for the top ratio of 2 (1024) plus the carried remainder.
    s->work.setSize (2, (int) std::ceil (blockSize * s->rateRatio) * 4 + 4);
    s->work.clear();

    const float* channels[2] = { nullptr, nullptr };
    const auto n = f != nullptr ? sourceOf (*f, channels) : 0;

    int primeLength = 0;

    // Takes the longest priming need among these three ratios, because the ratio can change after
    // the build.
    for (const double r : { 0.5, 1.0, 2.0 })
        primeLength = juce::jmax (primeLength, (int) std::ceil (s->wrapper.getLatency (r)) + norvo::time_stretch_wrapper::prerollChunk);

    if (n > 0 && n < primeLength)
    {
        s->primeSource.setSize (2, primeLength);

        // Repeats the loop by index: if priming needs 2500 samples, a loop of 1000 is written two
        // and a half times, so the preroll can read straight through.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < primeLength; ++i)
                s->primeSource.setSample (c, i, channels[c][i % n]);
    }

    return s;
}

void stretch_player::prepareToBind (const plexo::ExternalData& d, int)
{
    auto* f = dynamic_cast<norvo::MultiChannelAudioBuffer*> (d.obj);
    const float* channels[2] = { nullptr, nullptr };

    if (f == nullptr || sourceOf (*f, channels) <= 0)
        return;

    // The slow build runs outside publishLock, which guards just the move. If the file or the
    // preparation changes before the binding, the key no longer matches and setUpStretcher()
    // builds afresh.
    auto next = buildStretcher (f, f->getSampleRate());
    const auto key = builtFor (f, f->getSampleRate());
    const std::lock_guard<std::mutex> sl (publishLock);
    prepared = std::move (next);
    preparedFor = key;
}

void stretch_player::setUpStretcher()
{
    auto* f = file.load();
    const auto source = sourceRate.load();
    const auto key = builtFor (f, source);
    std::unique_ptr<Stretcher> next;

    {
        // The one built before the binding took its locks, when it was built for what plays now.
        const std::lock_guard<std::mutex> sl (publishLock);

        if (prepared != nullptr && preparedFor == key)
            next = std::move (prepared);

        // One that did not match is dropped here too, so a later call cannot pick up an outdated
        // stretcher.
        prepared.reset();
    }

    if (next == nullptr)
        next = buildStretcher (f, source);

    // Nothing is published when the build was refused, so the stretcher in use stays.
    if (next == nullptr)
        return;

    const std::lock_guard<std::mutex> sl (publishLock);

    // One the audio thread never took is dropped for the newer one.
    delete pending.exchange (next.release());

    // Freed after the new one is pending: once this is empty, the next block takes that.
    delete retired.exchange (nullptr);
}

bool stretch_player::hasStretcherBuiltFor (double rate)
{
    // Keeps setUpStretcher() from freeing or replacing either stretcher during the check. It does
    // not hold off the audio thread, which takes no mutex.
    const std::lock_guard<std::mutex> sl (publishLock);
    auto* p = pending.load();
    return (p != nullptr && p->wrapper.getSampleRate() == rate) || (prepared != nullptr && prepared->wrapper.getSampleRate() == rate);
}

void stretch_player::takeNewStretcher() noexcept
{
    // Storing over an unfreed retired stretcher would lose its only pointer, so the new one waits
    // in pending for a later block. On the first take current is null, which leaves retired empty.
    if (retired.load() != nullptr)
        return;

    if (auto* next = pending.exchange (nullptr))
    {
        retired.store (current);
        current = next;
    }
}

double stretch_player::getEffectiveRatio() const noexcept
{
    const auto tempo = syncer.sourceTempo.load();

    if (syncer.clockSync.load() && tempo > 0.0)
    {
        // A host's tempo of 0 or below would stop the read; a stretcher plays no slower than its slowest.
        const auto ratio = syncer.hostTempo.load() / tempo;
        return std::isnan (ratio) ? 1.0 : juce::jlimit (1.0 / norvo::signal_smith_stretcher::maxTimeRatio, 2.0, ratio);
    }

    return timeRatio.load();
}

// Expects p at or above 0, as the cast truncates, and at least one sample in data. For n = 4 and p
// = 3.5 it reads indices 2, 3, 0 and 1 with t = 0.5; at t = 0 the result is x0 itself.
float stretch_player::cubicRead (const float* data, int n, double p) noexcept
{
    n = juce::jmax (n, 1);
    const auto i = (int) p;
    const auto t = (double) (float) (p - i);
    auto at = [data, n] (int k) { return (double) data[((k % n) + n) % n]; };
    const auto xm1 = at (i - 1), x0 = at (i), x1 = at (i + 1), x2 = at (i + 2);
    const auto c1 = 0.5 * (x1 - xm1);
    const auto c2 = xm1 - 2.5 * x0 + 2.0 * x1 - 0.5 * x2;
    const auto c3 = 0.5 * (x2 - xm1) + 1.5 * (x0 - x1);
    return (float) (((c3 * t + c2) * t + c1) * t + x0);
}

void stretch_player::prime (Stretcher& s, const float* const* source, int length) noexcept
{
    const bool fromCopy = s.primeSource.getNumSamples() > 0;
    const float* channels[2] = { fromCopy ? s.primeSource.getReadPointer (0) : source[0], fromCopy ? s.primeSource.getReadPointer (1) : source[1] };
    const auto fed = s.wrapper.prerollUnshared (channels, getEffectiveRatio());
    // Playing goes on after the samples the preroll consumed, so the next block does not feed them
    // again. In a short loop that count can exceed the length: 2500 fed into 1000 continues at
    // 500.
    position = wrapInto ((double) fed, (double) length);
    remainder = 0.0;
    s.primePending = false;
}

void stretch_player::process (BlockData& d) noexcept
{
    // Comes before the early return, so a waiting stretcher is taken even when this block plays
    // nothing.
    takeNewStretcher();
    auto* f = file.load();

    if (d.numChannels != 2 || f == nullptr || current == nullptr)
        return;

    // The pitch changes were made room for when the stretcher was built.
    if (const auto p = pitch.load(); p != current->pitch)
    {
        current->pitch = p;
        current->wrapper.setTransposeSemitones (p, tonalityLimit);
    }

    f->readPlayedContent ([&] (const norvo::MultiChannelAudioBuffer::PlayedContent& c) { play (c, *f, d); });
}

void stretch_player::play (const norvo::MultiChannelAudioBuffer::PlayedContent& content, norvo::MultiChannelAudioBuffer& f, BlockData& d) noexcept
{
    const float* source[2] = { nullptr, nullptr };
    const auto length = sourceOf (content, source);

    // This return, like those for a closed gate, leaves the block as it came in, so the input
    // passes through.
    if (length <= 0)
        return;

    const bool stretching = enabled.load();
    auto open = gate.load();

    auto& s = *current;

    if (resetRequested.exchange (false))
    {
        position = remainder = 0.0;
        s.wrapper.resetUnshared();
        s.primePending = true;
    }

    if (syncer.clockSync.load())
    {
        const auto playing = syncer.playing.load();

        // With clock sync the transport overrides the gate, and a difference between the two marks
        // a start or a stop.
        if (open != playing)
        {
            gate.store (playing);
            open = playing;

            if (! open)
                return;

            // This start places the loop itself. A leftover open request would prime from the
            // loop's start further down and overwrite the transport's position.
            syncer.resyncPending.store (false);
            openRequested.store (false);
            position = (double) syncer.syncPosition.load();

            if (stretching)
            {
                s.wrapper.resetUnshared();
                s.primePending = false;
                position += transportJump;
            }
        }
        else if (! open)
            return;
        else if (syncer.resyncPending.exchange (false))
            position = (double) syncer.syncPosition.load();
    }
    else if (! open)
        return;

    // An opened gate starts from the loop's start, the stretcher primed with it; so does a new
    // or reset stretcher (with clock sync the transport places the loop instead).
    if (openRequested.exchange (false))
    {
        if (stretching)
            prime (s, source, length);
        else
            position = 0.0;
    }
    else if (stretching && s.primePending && ! syncer.clockSync.load())
        prime (s, source, length);

    // The position may lie outside the loop here: after the transport jump, or when a shorter file
    // replaced the one it was counted in.
    position = wrapInto (position, (double) length);
    float* out[2] = { d.getChannel (0), d.getChannel (1) };

    if (stretching)
    {
        const auto numOut = (int) std::nearbyint (d.numSamples * s.rateRatio);
        // Carries the rounding error between blocks so that the speed holds on average. With 512
        // frames, equal rates and a ratio of 0.7, 358.4 feeds 358 and keeps 0.4; the next block's
        // 358.8 feeds 359 and keeps -0.2.
        const auto exact = numOut * getEffectiveRatio() + remainder;
        const auto numIn = juce::jlimit (0, s.work.getNumSamples() / 2, (int) std::round ((float) exact));
        remainder = exact - numIn;
        const auto start = (int) position;

        // Input that fits before the loop's end is read in place, without a copy. Otherwise, with
        // start 900, 300 samples and a length of 1000, 100 come from the end and 200 from the
        // start.
        if (start + numIn > length)
        {
            // The loop's end and its start, as often as a short loop needs, in the work buffer.
            auto* w0 = s.work.getWritePointer (0);
            auto* w1 = s.work.getWritePointer (1);

            for (int i = 0; i < numIn; ++i)
            {
                const auto k = (start + i) % length;
                w0[i] = source[0][k];
                w1[i] = source[1][k];
            }

            const float* in[2] = { w0, w1 };
            s.wrapper.processUnshared (in, numIn, out, d.numSamples);
        }
        else
        {
            const float* in[2] = { source[0] + start, source[1] + start };
            s.wrapper.processUnshared (in, numIn, out, d.numSamples);
        }

        position = wrapInto (position + numIn, (double) length);
    }
    else
    {
        // Without stretching the position advances by the rate ratio alone; "TimeRatio" and
        // "Pitch" have no effect here. A 44100 Hz file in a 48000 Hz network moves 0.91875 samples
        // per frame.
        const auto ratio = s.rateRatio;

        for (int i = 0; i < d.numSamples; ++i)
        {
            // Equal rates copy whole samples and skip the interpolation.
            if (ratio == 1.0)
            {
                const auto k = juce::jlimit (0, length - 1, (int) position);
                out[0][i] = source[0][k];
                out[1][i] = source[1][k];
                position += 1.0;
            }
            else
            {
                out[0][i] = cubicRead (source[0], length, position);
                out[1][i] = cubicRead (source[1], length, position);
                position += ratio > 0.0 ? ratio : 1.0;
            }

            if (position >= length)
                position = wrapInto (position - length, (double) length);
        }
    }

    f.sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::DisplayPosition, position, juce::sendNotificationAsync);
    // mapIntoLoop() compares against this value, so it has to follow what was really played.
    syncer.syncPosition.store ((float) position);
    syncer.resyncPending.store (false);
}

void stretch_player::setGate (double v)
{
    const bool open = v > 0.5;

    // Only the step from closed to open restarts the loop; setting an open gate again changes
    // nothing.
    if (gate.exchange (open) != open && open)
        openRequested.store (true);
}

void stretch_player::setTimeRatio (double v)
{
    // The finite test comes first because clamping does not turn a NaN into a number.
    timeRatio.store (std::isfinite (v) ? juce::jlimit (0.5, 2.0, v) : 1.0);
}

void stretch_player::setPitch (double v)
{
    // Accepts two octaves either way, wider than the 12 semitones the "Pitch" parameter offers.
    const auto p = std::isfinite (v) ? juce::jlimit (-24.0, 24.0, v) : 0.0;

    pitch.store (p);
}

void stretch_player::setEnable (double v)
{
    enabled.store (v > 0.5);
}

void stretch_player::setClockSync (double v)
{
    const bool on = v > 0.5;
    syncer.clockSync.store (on);

    // Makes the next block take the synced position if the transport is running and the gate is
    // already open.
    if (on)
        syncer.resyncPending.store (true);
}

void stretch_player::createParameters (ParameterSpecList& list)
{
    using control::makeControlParameter;
    // Names for the two steps of the switch parameters, whose setters split at 0.5.
    const juce::StringArray onOff { "Off", "On" };
    list.add (makeControlParameter<stretch_player, &stretch_player::setGate> (*this, 0, "Gate", 0.0, 1.0, 1.0, 1.0, onOff));
    nodes::addParameter<&stretch_player::setTimeRatio> (list, *this, 1, "TimeRatio", nodes::centredRange (0.5, 2.0, 0.0, 1.0), 1.0f);
    list.add (makeControlParameter<stretch_player, &stretch_player::setPitch> (*this, 2, "Pitch", -12.0, 12.0, 0.0, 0.0));
    list.add (makeControlParameter<stretch_player, &stretch_player::setEnable> (*this, 3, "Enable", 0.0, 1.0, 1.0, 1.0, onOff));
    list.add (makeControlParameter<stretch_player, &stretch_player::setClockSync> (*this, 4, "ClockSync", 0.0, 1.0, 1.0, 0.0, onOff));
}
} // namespace patchgraph::core
