/*
 * Builds its sound from short overlapping grains of an audio file and adds them to a stereo
 * signal. Note and pedal events maintain a list of held notes; while it has entries, a rendered
 * frame can start one new grain, and it then sums the grains in progress. A grain slot passes
 * through states 0 (fade in), 1 (full level), 2 (fade out) and 3 (free). Setters store clamped
 * values from which updateTiming derives grain length, distance and level. A new file leaves a
 * silence request, which handleEvent, process and processFrame carry out before anything else.
 */
#include "patchgraph/nodes/core/Granulator.h"

#include "patchgraph/nodes/NodeCreation.h"

namespace patchgraph::core
{
granulator::granulator()
{
    updateTiming();
}

void granulator::prepare (ProcessSpecs specs)
{
    // A rate of 0 keeps the previous one, because the rate is a divisor in each grain's increment.
    if (specs.sampleRate > 0.0)
        sampleRate.store (specs.sampleRate);

    updateTiming();
}

// Forgets the held notes, so no new grain starts; grains in progress still play to their end.
void granulator::reset() noexcept
{
    held.fill ({});
    numHeld = 0;
}

void granulator::bindExternalData (const plexo::ExternalData& d, int index)
{
    data::base::bindExternalData (d, index);
    // The cast is valid only for the AudioFile type; other data leaves no object, and rendering
    // then adds nothing.
    object = d.dataType == plexo::ExternalData::DataType::AudioFile ? static_cast<norvo::MultiChannelAudioBuffer*> (d.obj) : nullptr;

    if (d.sampleRate != 0.0)
        sourceRate.store (d.sampleRate);

    // Grains are not touched here but at the next event or render call. Several bindings before
    // that merge into one request.
    silenceRequested.store (true);
    updateTiming();
}

void granulator::takeRequests() noexcept
{
    if (! silenceRequested.exchange (false))
        return;

    for (auto& g : grains)
        g.state = 3;

    reset();
}

void granulator::handleEvent (norvo::NorvoEvent& e) noexcept
{
    takeRequests();

    if (e.isController() && e.getControllerNumber() == 64)
    {
        // Exactly 64 still counts as pedal up.
        pedalDown = e.getControllerValue() > 64;

        if (! pedalDown)
        {
            // pedalDown is already false here, so handleNoteOff takes its removing branch and does
            // not write to the list being walked.
            for (int i = 0; i < numSustained; ++i)
                handleNoteOff (sustained[(size_t) i]);

            sustained.fill ({});
            numSustained = 0;
        }
    }
    else if (e.isAllNotesOff())
    {
        numHeld = 0;
        sustained.fill ({});
        numSustained = 0;
    }
    else if (e.isNoteOff())
        handleNoteOff (e);
    else if (e.isNoteOn())
    {
        held[(size_t) numHeld] = e;
        // The count stops at maxNotes - 1, so the index written above never exceeds that value.
        numHeld = juce::jmin (numHeld, maxNotes - 2) + 1;
    }
}

void granulator::handleNoteOff (const norvo::NorvoEvent& e) noexcept
{
    for (auto& h : held)
    {
        if (h.getEventId() != e.getEventId() || h.isEmpty())
            continue;

        // With the pedal down the note stays held and keeps feeding grains; its note-off is stored
        // once, to be replayed when the pedal rises.
        if (pedalDown)
        {
            const auto end = sustained.begin() + numSustained;

            if (std::find (sustained.begin(), end, e) == end)
            {
                sustained[(size_t) numSustained] = e;
                numSustained = juce::jmin (numSustained, maxNotes - 2) + 1;
            }
        }
        else
        {
            // Fills the gap with the last held note, so the list stays dense for the modulo choice
            // in startGrainIfDue: A, B, C without A becomes C, B.
            numHeld = juce::jmax (numHeld - 1, 0);
            h = held[(size_t) numHeld];
            held[(size_t) numHeld] = {};
        }
    }
}

// Returns the number of readable samples, or 0 with both pointers null. A negative item means
// plain audio, otherwise it is an index into the multi-sample items.
int granulator::findSource (const norvo::MultiChannelAudioBuffer::PlayedContent& file, int item, const float*& left, const float*& right) noexcept
{
    left = right = nullptr;
    const juce::AudioSampleBuffer* b = nullptr;
    int n = 0;

    if (item < 0)
    {
        if (file.isXYZ())
            return 0;

        b = &file.getBuffer();
        n = juce::jmin (file.getCurrentRange().getLength(), b->getNumSamples());
    }
    else
    {
        const auto& items = file.getXYZItems();

        if (! file.isXYZ() || item >= items.size() || items.getReference (item).data == nullptr)
            return 0;

        b = &items.getReference (item).data->buffer;
        n = b->getNumSamples();
    }

    if (b->getNumChannels() == 0 || n <= 0)
        return 0;

    left = b->getReadPointer (0);
    // Mono audio gives the same channel to both sides.
    right = b->getReadPointer (juce::jmin (1, b->getNumChannels() - 1));
    return n;
}

// Must run inside each read of the content before grains are rendered, since it renews their
// sample pointers for that content.
bool granulator::pointGrainsAtFile (const norvo::MultiChannelAudioBuffer::PlayedContent& file) noexcept
{
    const bool hasAudio = file.isXYZ() ? ! file.getXYZItems().isEmpty() : file.getBuffer().getNumChannels() > 0 && ! file.getCurrentRange().isEmpty();

    // A grain whose samples the file no longer holds ends: it reads nothing that is gone.
    for (auto& g : grains)
    {
        if (g.state == 3)
            continue;

        const float *l, *r;

        // A grain's length is at least 1, so a result of 0 always ends it and the null pointers
        // are never used.
        if (findSource (file, g.item, l, r) < g.start + g.length)
            g.state = 3;
        else
        {
            g.left = l + g.start;
            g.right = r + g.start;
        }
    }

    return hasAudio;
}

// Needs numHeld above 0, as the note is chosen modulo that count; renderFrame checks it.
void granulator::startGrainIfDue (const norvo::MultiChannelAudioBuffer::PlayedContent& file) noexcept
{
    const auto distance = grainDistance.load();

    if (++sampleCounter - nextStart <= distance)
        return;

    // Shifts the next start by up to 15 % either way: a distance of 400 gives gaps of roughly 340
    // to 460 samples. As this is set before the exits below, a grain that can't start is skipped,
    // not retried on the next frame.
    nextStart = (int) (sampleCounter + distance * (random.nextDouble() - 0.5) * 0.3);

    const auto note = held[(size_t) (nextNote % numHeld)];
    VoiceSampleSlot s;
    s.fill (&file, note);
    // Plain audio has its root at note 64, so note 76 plays at twice the speed.
    const auto root = file.isXYZ() ? s.rootNote : 64.0;
    const auto noteRatio = std::pow (2.0, (s.noteNumber - root) / 12.0);
    nextNote = (int) (random.nextFloat() * 190.0f);

    if (s.isEmpty())
        return;

    const auto n = s.numSamples[0];
    const auto length = grainLength.load();
    const auto l = (int) length;
    // Two lengths are kept free, one for the grain and one for the spread offset. With n = 44100
    // and length = 3528, position 1 gives 37044; full spread adds up to 3528, and 40572 + 3528
    // just reaches the end.
    const auto baseStart = (int) ((n - 2.0 * length) * position.load());
    auto start = (int) (random.nextDouble() * spread.load() * length + baseStart);
    start -= start % 4;

    // Audio shorter than the grain's reach: the grain starts where it still finds its samples.
    start = juce::jlimit (0, juce::jmax (0, n - l), start);
    const auto viewLength = juce::jmin (l, n - start);

    auto increment = pitch.load() * sourceRate.load() / sampleRate.load() * noteRatio;
    auto g = std::find_if (grains.begin(), grains.end(), [] (const Grain& x) { return x.state == 3; });

    if (g == grains.end() || viewLength <= 0)
        return;

    g->state = 0;
    g->envelope = 0.0f;
    g->position = 0.0;
    g->item = s.item;
    g->start = start;
    g->length = viewLength;
    g->left = s.channels[0] + start;
    g->right = s.channels[1] + start;
    g->fadeLength = l / 4;
    // Below 4 samples the fade length is 0, so the step is set to 1 instead of dividing by it.
    g->envelopeStep = l > -4 && l < 4 ? 1.0f : 1.0f / (float) g->fadeLength;
    g->gain = 1.0f;

    const auto pan = (random.nextFloat() - 0.5f) * 2.0f;
    const auto sp = spread.load();
    // The two gains always add up to 2: pan 0.5 at full spread gives 1.5 and 0.5, and spread 0
    // gives 1 and 1.
    g->leftGain = 1.0f + pan * sp;
    g->rightGain = 1.0f - pan * sp;

    // Detune 1 shifts the grain by up to an octave either way; 0 leaves the factor at 1.
    increment *= std::pow (2.0, detune.load() * (2.0 * random.nextDouble() - 1.0));
    g->increment = increment;
}

void granulator::renderFrame (const norvo::MultiChannelAudioBuffer::PlayedContent& file, float& left, float& right) noexcept
{
    if (numHeld != 0)
        startGrainIfDue (file);

    double l = 0.0, r = 0.0;

    for (auto& g : grains)
    {
        if (g.state == 3)
            continue;

        const auto w = g.envelope * g.envelope * g.gain;
        const auto i = (int) g.position;
        const auto f = (double) (float) (g.position - i);
        const auto last = g.length < 2 ? 0 : g.length - 1;
        // Clamping both indices makes the last sample interpolate with itself instead of reading
        // past the grain.
        const auto i0 = juce::jlimit (0, last, i), i1 = juce::jlimit (0, last, i + 1);
        const auto lv = (float) (g.left[i0] + f * (g.left[i1] - g.left[i0]));
        const auto rv = (float) (g.right[i0] + f * (g.right[i1] - g.right[i0]));

        l += lv * w * g.leftGain;
        r += rv * w * g.rightGain;

        g.position += g.increment;
        const auto n = (int) g.position;
        const auto c = g.length, fade = g.fadeLength;
        // The state is the number of limits passed. For length 3528 and fade 882 it becomes 1 at
        // 882, 2 at 2646 and 3 at 3528.
        g.state = (n >= fade ? 1 : 0) + (n >= c - fade ? 1 : 0) + (n >= c ? 1 : 0);

        if (g.state == 0)
            g.envelope += g.envelopeStep * (float) g.increment;
        else if (g.state == 1)
            g.envelope = 1.0f;
        else if (g.state == 2)
            g.envelope -= g.envelopeStep * (float) g.increment;
    }

    const auto comp = gainCompensation.load();
    left += comp * (float) l;
    right += comp * (float) r;
}

void granulator::process (BlockData& d) noexcept
{
    // Comes before the exits below, so a request is carried out even when no file is bound.
    takeRequests();
    auto* file = object.get();

    if (file == nullptr || d.numChannels != 2)
        return;

    file->readPlayedContent ([&] (const norvo::MultiChannelAudioBuffer::PlayedContent& c) {
        if (! pointGrainsAtFile (c))
            return;

        auto* l = d.getChannel (0);
        auto* r = d.getChannel (1);

        for (int i = 0; i < d.numSamples; ++i)
            renderFrame (c, l[i], r[i]);
    });
}

void granulator::processFrame (FrameData& f) noexcept
{
    takeRequests();
    auto* file = object.get();

    if (file == nullptr || f.size() != 2)
        return;

    file->readPlayedContent ([&] (const norvo::MultiChannelAudioBuffer::PlayedContent& c) {
        if (pointGrainsAtFile (c))
            renderFrame (c, f[0], f[1]);
    });
}

int granulator::getNumPlayingGrains() const noexcept
{
    return (int) std::count_if (grains.begin(), grains.end(), [] (const Grain& g) { return g.state != 3; });
}

void granulator::updateTiming() noexcept
{
    const auto length = grainSize.load() * 0.001 * sampleRate.load();
    // At 44100 Hz, 80 ms is 3528 samples; density 0 and pitch 1 give a distance of 1764 and a
    // compensation of 0.5^0.3, about 0.81. Density 0.99 would give 17, so the floor of 400
    // applies. Closer grains overlap more, hence the lower level.
    const auto d = (int) ((1.0 - density.load()) * ((1.0 / pitch.load()) * length));
    const auto distance = juce::jmax (400, d / 2);
    grainLength.store (length);
    grainDistance.store (distance);
    gainCompensation.store (std::pow ((float) distance / (float) length, 0.3f));
}

void granulator::setPosition (double v)
{
    // NaN needs its own test, because jlimit's comparisons would let it through.
    const auto p = std::isnan (v) ? 0.0 : juce::jlimit (0.0, 1.0, v);
    position.store (p);

    if (auto* file = object.get(); file != nullptr && ! externalData.isXYZ)
        file->sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::DisplayPosition,
                                    (double) (float) (externalData.numSamples * p - grainLength.load()), juce::sendNotificationAsync);
}

void granulator::setPitch (double v)
{
    // The lower limit also keeps the division by pitch in updateTiming finite.
    pitch.store (std::isfinite (v) ? juce::jlimit (0.5, 2.0, v) : 1.0);
    updateTiming();
}

void granulator::setGrainSize (double v)
{
    grainSize.store (std::isnan (v) ? 80 : (int) juce::jlimit (20.0, 800.0, v));
    updateTiming();
}

void granulator::setDensity (double v)
{
    density.store (std::isnan (v) ? 0.0 : juce::jlimit (0.0, 0.99, v));
    updateTiming();
}

void granulator::setSpread (double v)
{
    // Within its range: a spread past a float's range pans a grain to an infinite gain.
    spread.store (std::isfinite (v) ? (float) juce::jlimit (0.0, 1.0, v) : 0.0f);
}

void granulator::setDetune (double v)
{
    detune.store (std::isnan (v) ? 0.0 : juce::jlimit (0.0, 1.0, v));
}

// The defaults equal the values the setters fall back to on NaN. Density's range ends at 1, but
// its setter stops at 0.99.
void granulator::createParameters (ParameterSpecList& list)
{
    using nodes::addParameter;
    using nodes::centredRange;
    addParameter<&granulator::setPosition> (list, *this, 0, "Position", { 0.0, 1.0 }, 0.0f);
    addParameter<&granulator::setPitch> (list, *this, 1, "Pitch", centredRange (0.5, 2.0, 0.0, 1.0), 1.0f);
    addParameter<&granulator::setGrainSize> (list, *this, 2, "GrainSize", { 20.0, 800.0 }, 80.0f);
    addParameter<&granulator::setDensity> (list, *this, 3, "Density", { 0.0, 1.0 }, 0.0f);
    addParameter<&granulator::setSpread> (list, *this, 4, "Spread", { 0.0, 1.0 }, 0.0f);
    addParameter<&granulator::setDetune> (list, *this, 5, "Detune", { 0.0, 1.0 }, 0.0f);
}
} // namespace patchgraph::core
