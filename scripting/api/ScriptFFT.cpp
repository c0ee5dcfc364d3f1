/*
 * Cuts a script's audio buffers into overlapping frames, transforms each frame and hands its
 * magnitudes and phases to script callbacks, then optionally turns the edited values back into
 * audio. prepare must run before process, since it creates the window, the channel buffers and the
 * transform; later changes to the window, the callbacks or the inverse switch run it again. One
 * thread at a time may process, which processingThread records, and setters called from a callback
 * of that run are refused. The read-write lock guards what prepare replaces, while a separate spin
 * lock covers the spectrogram images swapped in for display.
 */
#include "scripting/api/ScriptFFT.h"

#include "base/SaturatingCast.h"
#include "engine/data/DataIdentifiers.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptFile.h"
#include "scripting/api/ScriptObjectEngine.h"

#include <cmath>
#include <optional>

namespace norvo::ScriptingObjects
{
namespace
{
ScriptFFT& self (ApiClass& c) { return static_cast<ScriptFFT&> (c); }

const char* const spectrumLengthChanged = "The FFT's spectrum buffers can't change their length while it processes";

/** The channels of process's input: a buffer, or an array of buffers whose first element may
    itself be an array of buffers. Anything else inside the array is refused. */
std::optional<juce::Array<VariantBuffer*>> channelsOf (const juce::var& data)
{
    juce::Array<VariantBuffer*> result;

    if (auto* b = VariantBuffer::getBuffer (data))
    {
        result.add (b);
        return result;
    }

    auto* given = data.getArray();

    // A value that is neither a buffer nor an array gives an empty list, not a refusal: process
    // then runs with a length of zero and no frames.
    if (given == nullptr)
        return result;

    // Two holders are needed because list may refer to the first one while the inner array is
    // being walked.
    juce::Array<juce::var> ordered, orderedInner;
    const auto* list = &SharedArrays::forWalk (*given, ordered);

    for (int i = 0; i < list->size(); ++i)
    {
        const auto& element = list->getReference (i);

        // Nesting is accepted at index 0 only: [[L, R]] gives two channels and [[L, R], M] gives
        // three, while [L, [R]] is refused.
        if (auto* inner = element.getArray(); inner != nullptr && i == 0)
        {
            for (auto& c : SharedArrays::forWalk (*inner, orderedInner))
            {
                if (auto* b = VariantBuffer::getBuffer (c))
                    result.add (b);
                else
                    return std::nullopt;
            }
        }
        else if (auto* b = VariantBuffer::getBuffer (element))
        {
            result.add (b);
        }
        else
        {
            return std::nullopt;
        }
    }

    return result;
}

// Read while the caller holds the write side itself (a script function that the write side's
// holder runs) without waiting for it.
struct ReadUnlessWriting
{
    // Waiting for the read side on the thread that holds the write side would never end. In that
    // case the scope stays empty, and the write side already keeps other threads out.
    explicit ReadUnlessWriting (SpinReadWriteLock& l)
    {
        if (! l.isWrittenByCurrentThread())
            scope.emplace (l);
    }

    std::optional<SpinReadWriteLock::ReadScope> scope;
};
} // namespace

// The base class is told of seven constants, matching the addConstant calls below; their values
// are what setWindowType takes. Both callbacks start without a function and take two arguments,
// the frame's values and its offset.
ScriptFFT::ScriptFFT (Processor* owner)
    : ConstScriptingObject (owner, 7),
      parameters (new Spectrum2D::Parameters()),
      magnitudeFunction (owner, nullptr, {}, 2),
      phaseFunction (owner, nullptr, {}, 2)
{
    using A = const juce::var*;

    addConstant ("Rectangle", 0);
    addConstant ("Triangle", 1);
    addConstant ("Hamming", 2);
    addConstant ("Hann", 3);
    addConstant ("BlackmanHarris", 4);
    addConstant ("Kaiser", 5);
    addConstant ("FlatTop", 6);

    // Whole numbers from the script go through saturatingInt, because C++ leaves the plain
    // conversion of a double outside int's range undefined.
    addFunction ("setWindowType", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setWindowType (saturatingInt (a[0])); return {}; });
    addFunction ("prepare", 2, [] (ApiClass& c, A a) -> juce::var { self (c).prepare (saturatingInt (a[0]), saturatingInt (a[1])); return {}; });
    addFunction ("setOverlap", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setOverlap ((double) a[0]); return {}; });
    addFunction ("process", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).process (a[0]); });
    addFunction ("setMagnitudeFunction", 2, [] (ApiClass& c, A a) -> juce::var { self (c).setMagnitudeFunction (a[0], (bool) a[1]); return {}; });
    addFunction ("setPhaseFunction", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setPhaseFunction (a[0]); return {}; });
    addFunction ("setEnableSpectrum2D", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setEnableSpectrum2D ((bool) a[0]); return {}; });
    addFunction ("setEnableInverseFFT", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setEnableInverseFFT ((bool) a[0]); return {}; });
    addFunction ("setSpectrum2DParameters", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setSpectrum2DParameters (a[0]); return {}; });
    addFunction ("getSpectrum2DParameters", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getSpectrum2DParameters(); });
    addFunction ("dumpSpectrum", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).dumpSpectrum (a[0], (bool) a[1]); });
}

ScriptFFT::~ScriptFFT() = default;

// True for a call made on the processing thread itself, which means from inside a callback. That
// thread already holds the read side, so taking the write side in prepare would make it wait for
// itself. A setter on another thread passes this test and waits at the lock instead. When nothing
// is processed, the stored id is the empty one, which no running thread has.
bool ScriptFFT::refusedInsideProcess() const
{
    // the buffers and the engine that the running frame loop reads stay as they are
    if (processingThread.load() != std::this_thread::get_id())
        return false;

    reportScriptError (getOwningProcessor(), "The FFT can't be changed while it processes");
    return true;
}

void ScriptFFT::reportNoWindow (const char* method, int type) const
{
    reportScriptError (getOwningProcessor(), juce::String (method) + ": there is no window of type " + juce::String (type));
}

// Before the first prepare, a setter just stores its value. Afterwards the buffers have to be
// rebuilt, and the size and channel count are those the script last asked for.
void ScriptFFT::prepareAgainIfPrepared()
{
    if (isPrepared())
        prepare (requestedSize, requestedChannels);
}

void ScriptFFT::setWindowType (int type)
{
    if (refusedInsideProcess())
        return;

    // A type without a window would silence every frame.
    if (! Spectrum2D::isWindowType (type))
    {
        reportNoWindow ("setWindowType", type);
        return;
    }

    // Kept twice: windowType shapes the frames of process, and the copy in parameters shapes the
    // spectrogram. The frame window is a table computed by prepare, so the change needs a new
    // prepare to take effect.
    windowType = type;
    parameters->windowType = type;
    prepareAgainIfPrepared();
}

void ScriptFFT::prepare (int size, int numChannels)
{
    if (refusedInsideProcess())
        return;

    sampleRate = 44100.0;
    // Stored as given, before any limit is applied, so that prepareAgainIfPrepared repeats the
    // script's own request.
    requestedSize = size;
    requestedChannels = numChannels;

    if (size < 2 || size > maxSize || ! juce::isPowerOfTwo (size))
    {
        reportScriptError (getOwningProcessor(), "powerOfTwoSize must be ... a power of two!");
        return;
    }

    // The exponent of the size, for example 10 for 1024. Rounding protects against a logarithm
    // that lands just below the whole number.
    const auto order = juce::roundToInt (std::log2 ((double) size));
    // The channel count is limited without a report: 0 becomes 1, and a number above maxChannels
    // becomes maxChannels.
    const auto numRecords = juce::jlimit (1, maxChannels, numChannels);
    // The inverse transform reads both magnitudes and phases, so it needs both buffers even if the
    // script set one callback. Without it, each buffer exists only for its own callback, and
    // process tests for null before it fills one.
    const bool needsMagnitudes = inverseEnabled || ! magnitudeFunction.isEmpty();
    const bool needsPhases = inverseEnabled || ! phaseFunction.isEmpty();

    // Everything a running process reads is replaced under the write side.
    const SpinReadWriteLock::WriteScope sl (lock);

    // Twice the frame size, like the work buffers it is multiplied with. The first half is set to
    // ones so that applying the window leaves the window's own values there; the second half stays
    // zero.
    windowBuffer.setSize (1, 2 * size);
    windowBuffer.clear();
    juce::FloatVectorOperations::fill (windowBuffer.getWritePointer (0), 1.0f, size);
    Spectrum2D::applyWindow (windowType, windowBuffer.getWritePointer (0), size, false);

    parameters->setFFTOrder (order);
    fftSize = size;

    // New buffers are made rather than old ones resized, so a script that kept a buffer from an
    // earlier prepare still has it, but later frames no longer write to it.
    channels.clear();

    for (int i = 0; i < numRecords; ++i)
    {
        ChannelData c;
        // JUCE's real-only transform works in place and needs room for 2 * size floats: size
        // samples going in, size pairs of real and imaginary parts coming out.
        c.work = new VariantBuffer (2 * size);
        c.inverseWork = inverseEnabled ? new VariantBuffer (2 * size) : nullptr;
        c.magnitudes = needsMagnitudes ? new VariantBuffer (size) : nullptr;
        c.phases = needsPhases ? new VariantBuffer (size) : nullptr;

        // A script may keep these and read them on another thread while frames are processed.
        for (auto* b : { c.magnitudes.get(), c.phases.get() })
            if (b != nullptr)
                b->setWrittenElsewhere();

        channels.push_back (c);
    }

    fft = std::make_unique<juce::dsp::FFT> (order);
}

// NaN would slip through jlimit, so it is replaced by 0 first. The upper limit of 0.99 keeps 1 -
// overlap above zero, for the division here and for getHop. The spectrogram's factor is rounded up
// to a power of two: 0.75 gives 4, and 0.9 gives 10, which becomes 16.
void ScriptFFT::setOverlap (double newOverlap)
{
    overlap = std::isnan (newOverlap) ? 0.0 : juce::jlimit (0.0, 0.99, newOverlap);
    parameters->oversamplingFactor = juce::nextPowerOfTwo ((int) (1.0 / (1.0 - overlap)));
}

int ScriptFFT::getHop() const noexcept
{
    return juce::jmax (1, (int) std::nearbyint ((1.0 - overlap) * (double) fftSize));
}

void ScriptFFT::setMagnitudeFunction (const juce::var& function, bool convertToDecibels)
{
    if (refusedInsideProcess())
        return;
    WeakCallbackHolder holder (getOwningProcessor(), getScriptEngineOf (getOwningProcessor()), function, 2);

    // A value that is no function leaves the present callback and its decibel setting in place, so
    // this call cannot be used to remove a callback.
    if (holder.isEmpty())
        return;

    // A function written directly in the script's call may have no other owner, so the holder has
    // to keep it alive itself.
    holder.keepCountedReference();

    {
        // The function and its scale change together under the write side, so a run on another
        // thread sees both old or both new. The block ends before prepare takes the write side
        // again.
        const SpinReadWriteLock::WriteScope sl (lock);
        decibels = convertToDecibels;
        magnitudeFunction = holder;
    }

    // Needed for more than the callback: the magnitude buffers may not exist until a function is
    // set.
    prepareAgainIfPrepared();
}

void ScriptFFT::setPhaseFunction (const juce::var& function)
{
    if (refusedInsideProcess())
        return;
    WeakCallbackHolder holder (getOwningProcessor(), getScriptEngineOf (getOwningProcessor()), function, 2);

    if (holder.isEmpty())
        return;

    holder.keepCountedReference();

    {
        const SpinReadWriteLock::WriteScope sl (lock);
        phaseFunction = holder;
    }

    // Creates the phase buffers if this is the first phase callback and the inverse transform is
    // off.
    prepareAgainIfPrepared();
}

void ScriptFFT::setEnableInverseFFT (bool shouldBeEnabled)
{
    if (refusedInsideProcess())
        return;

    // Setting the present value again skips the rebuild, so buffers a script has kept remain the
    // ones in use.
    if (inverseEnabled == shouldBeEnabled)
        return;

    inverseEnabled = shouldBeEnabled;
    prepareAgainIfPrepared();
}

void ScriptFFT::setSpectrum2DParameters (const juce::var& object)
{
    // the dialog's values, which another thread writes, are read in a copy taken in their order
    const auto members = SharedValuesObject::forWalk (object);

    if (auto* o = members.getDynamicObject())
    {
        // Members that the object lacks keep their value, and a refused member is reported without
        // stopping the others, so one call can change part of the set.
        for (auto& id : Spectrum2D::Parameters::getAllIds())
        {
            if (! o->hasProperty (id))
                continue;

            // A type without a window would clear every frame of the spectrogram; a scheme
            // without colours would be reported back as one.
            const auto index = saturatingInt (o->getProperty (id));

            if (id == SpectrumKeys::WindowType && ! Spectrum2D::isWindowType (index))
                reportNoWindow ("setSpectrum2DParameters", index);
            else if (id == SpectrumKeys::ColourScheme && ! Spectrum2D::LookupTable::isScheme (index))
                reportScriptError (getOwningProcessor(), "setSpectrum2DParameters: there is no colour scheme " + juce::String (index));
            else
                parameters->set (id, o->getProperty (id));
        }
    }

    // Sent once after all members, and also when the value was no object or every member was
    // refused.
    parameters->notifier.sendMessage (juce::sendNotificationAsync, juce::Identifier ("Allofem"), 0);
}

// Uses the same ids as setSpectrum2DParameters, so a script can read the object, change a member
// and pass it back.
juce::var ScriptFFT::getSpectrum2DParameters() const
{
    auto* o = new juce::DynamicObject();

    for (auto& id : Spectrum2D::Parameters::getAllIds())
        o->setProperty (id, parameters->get (id));

    return juce::var (o);
}

bool ScriptFFT::dumpSpectrum (const juce::var& file, bool output) const
{
    auto* f = ScriptFile::fromVar (file);
    const auto& image = output ? outputSpectrum : inputSpectrum;

    // deleting the target first would take an empty folder or a read-only file with it
    if (f == nullptr || ! ScriptFile::mayReplace (f->getFile()) || ! image.isValid())
        return false;

    // juce::FileOutputStream appends to an existing file, so without the deletion a second dump
    // would put its PNG data behind the first.
    f->getFile().deleteFile();
    juce::FileOutputStream out (f->getFile(), 16384);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// The temporary Spectrum2D shares this object's parameters instead of its own defaults, so the
// image follows the script's settings. Audio that yields no spectrum gives an invalid image, which
// dumpSpectrum turns into false.
juce::Image ScriptFFT::spectrumOf (const juce::AudioSampleBuffer& audio)
{
    Spectrum2D s (this, audio);
    s.parameters = parameters;
    const auto spectrum = s.createSpectrumBuffer();
    return spectrum.getNumChannels() > 0 ? s.createSpectrumImage (spectrum) : juce::Image();
}

// Returns the resynthesised audio when the inverse transform is on, one buffer for one channel or
// an array for several, and undefined otherwise. The checks run in order: calling thread,
// callback, other threads, prepare, then the input's shape, so nothing shared is touched before
// the claim is held.
juce::var ScriptFFT::process (const juce::var& data)
{
    ApiHelpers::refuseOnAudioThread (*this, "process");

    // a process inside a callback would replace the outputs and frames the running one still writes
    if (refusedInsideProcess())
        return {};

    // So would one on another thread (a background task runs the engine beside the script's
    // thread): the outputs, frames and scratch are the object's, so one thread processes at a time.
    struct Claim
    {
        explicit Claim (std::atomic<std::thread::id>& t) : thread (t)
        {
            auto none = std::thread::id();
            // Test and set are one atomic step from the empty id to this thread's id, so of two
            // threads arriving together one gets the claim.
            got = thread.compare_exchange_strong (none, std::this_thread::get_id());
        }

        ~Claim()
        {
            // A thread that failed to get the claim must not clear it, or it would release the run
            // of the other thread.
            if (got)
                thread.store (std::thread::id());
        }

        std::atomic<std::thread::id>& thread;
        bool got = false;
    };

    // Held until process returns by any path, including the spectrogram work after the lock is
    // released.
    const Claim claim (processingThread);

    if (! claim.got)
    {
        reportScriptError (getOwningProcessor(), "The FFT processes on another thread");
        return {};
    }

    if (channels.empty() || fft == nullptr || fftSize == 0)
    {
        reportScriptError (getOwningProcessor(), "You must call prepare before process");
        return {};
    }

    const auto channelList = channelsOf (data);

    if (! channelList.has_value())
    {
        reportScriptError (getOwningProcessor(), "Illegal nested arrays");
        return {};
    }

    const auto& input = *channelList;
    // The first channel sets the length for all: longer channels are cut there and shorter ones
    // are followed by silence. With no input the channel count is still 1, so the single-channel
    // paths below have an element to take.
    const int total = input.isEmpty() ? 0 : input.getFirst()->getSize();
    const int numChannels = juce::jmax (1, input.size());

    if (spectrumEnabled && ! input.isEmpty())
    {
        // Copied before the callbacks run, so the input image shows the audio as it was given.
        // Clearing first leaves zeros behind a channel shorter than the first.
        spectrumInput.setSize (input.size(), total);
        spectrumInput.clear();

        for (int c = 0; c < input.size(); ++c)
            if (auto n = juce::jmin (total, input[c]->getSize()); n > 0)
                input[c]->copySamplesTo (spectrumInput.getWritePointer (c), 0, n);

        setSpectrum (inputSpectrum, spectrumOf (spectrumInput));
    }

    juce::var result;

    {
        // Held across all frames and callbacks, so a prepare or a new callback from another thread
        // waits until the run is over.
        const ReadUnlessWriting sl (lock);

        // With no callback there is nothing to compute, even with the inverse transform on. If the
        // spectrogram is enabled, its input image is already drawn and this is no error.
        if (magnitudeFunction.isEmpty() && phaseFunction.isEmpty())
        {
            if (! spectrumEnabled)
                reportScriptError (getOwningProcessor(), "the process function is not defined");

            return {};
        }

        // Fewer channels than prepared are accepted and leave the remaining records unused; more
        // would read past the end of channels.
        if (numChannels > (int) channels.size())
        {
            reportScriptError (getOwningProcessor(), "channel mismatch");
            return {};
        }

        const int n = fftSize;
        const int hop = getHop();

        if (inverseEnabled)
        {
            // New buffers for each run, so a result the script kept from an earlier call is not
            // overwritten. The result refers to these same buffers and can be set before the
            // frames are added to them.
            outputs.clear();

            for (int c = 0; c < numChannels; ++c)
                outputs.add (juce::var (new VariantBuffer (total)));

            result = numChannels == 1 ? outputs.getFirst() : juce::var (outputs);
        }

        // The frames are written and read through raw pointers for fftSize samples; a callback's
        // script can change a buffer's length (a text of another length), which must not reach them.
        auto keepTheirLength = [&] {
            for (int c = 0; c < numChannels; ++c)
                for (auto* b : { channels[(size_t) c].magnitudes.get(), channels[(size_t) c].phases.get() })
                    if (b != nullptr && b->getSize() != n)
                        return false;

            return true;
        };

        // Checked before the first frame as well, because a script may have changed a buffer it
        // kept since the last run.
        if (! keepTheirLength())
        {
            reportScriptError (getOwningProcessor(), spectrumLengthChanged);
            return {};
        }

        bool lengthChanged = false;
        const auto* window = windowBuffer.getReadPointer (0);

        // The member pointer selects magnitudes or phases, so both callbacks share this code. One
        // channel is passed as the buffer itself and several as an array of buffers, followed by
        // the frame's first sample position. The call is synchronous: what the script writes into
        // the buffers is what the inverse transform reads.
        auto callFunction = [&] (WeakCallbackHolder& function, VariantBuffer::Ptr ChannelData::*buffer, int offset) {
            if (function.isEmpty())
                return;

            callbackData.clearQuick();

            for (int c = 0; c < numChannels; ++c)
                callbackData.add (juce::var ((channels[(size_t) c].*buffer).get()));

            const juce::var args[2] = { numChannels == 1 ? callbackData.getFirst() : juce::var (callbackData), offset };

            // A callback's own error (a change of its frame's length the buffer refuses) is the script's to see.
            if (const auto r = function.callSync (args, 2); r.failed())
                reportScriptError (getOwningProcessor(), r.getErrorMessage());
        };

        {
            // With 2048 samples, a size of 1024 and a hop of 512, frames start at 0, 512, 1024 and
            // 1536. The last one has 512 samples left and is filled up with zeros.
            for (int offset = 0; offset < total; offset += hop)
            {
                for (int c = 0; c < numChannels; ++c)
                {
                    auto& ch = channels[(size_t) c];
                    auto* work = ch.work->getWritePointer();
                    // Work still holds the spectrum of the previous frame, so it is cleared before
                    // the samples are copied; this also gives a short last frame its zeros.
                    juce::FloatVectorOperations::clear (work, 2 * n);

                    // Negative when this channel is shorter than the first and has already ended;
                    // the frame is then silence.
                    const int available = juce::jmin (n, input[c]->getSize() - offset);

                    if (available > 0)
                        input[c]->copySamplesTo (work, offset, available);

                    // The first frame keeps its first half unwindowed, so the signal does not fade in.
                    const int windowStart = offset == 0 ? n / 2 : 0;
                    // With a size of 1024 the first frame is multiplied from index 512 over 1536
                    // floats, and later frames from 0 over 2048.
                    juce::FloatVectorOperations::multiply (work + windowStart, window + windowStart, 2 * n - windowStart);

                    // Replaces the samples by pairs: work[2 * k] is the real part and work[2 * k +
                    // 1] the imaginary part of bin k. All n bins are filled, the upper ones
                    // mirroring the lower.
                    fft->performRealOnlyForwardTransform (work);

                    // Each piece is stored whole, scaled, so a reader elsewhere sees one frame's values.
                    if (ch.phases != nullptr)
                        ch.phases->changeSamples (0, n, [work] (int done, float* phases, int count) {
                            for (int k = 0; k < count; ++k)
                                phases[k] = std::atan2 (work[2 * (done + k) + 1], work[2 * (done + k)]);
                        });

                    if (ch.magnitudes != nullptr)
                        ch.magnitudes->changeSamples (0, n, [this, work, n] (int done, float* magnitudes, int count) {
                            // The values may arrive in pieces: done is where the piece starts in
                            // the frame, while k counts inside the piece, so the spectrum is read
                            // at done + k.
                            for (int k = 0; k < count; ++k)
                                magnitudes[k] = std::hypot (work[2 * (done + k)], work[2 * (done + k) + 1]);

                            Spectrum2D::scaleMagnitudes (magnitudes, count, n, decibels, false);
                        });
                }

                // Called after all channels are analysed, so a callback can compare channels of
                // the same frame. The phase callback runs second and can rely on what the
                // magnitude callback did.
                callFunction (magnitudeFunction, &ChannelData::magnitudes, offset);
                callFunction (phaseFunction, &ChannelData::phases, offset);

                // Has to come after both callbacks and before the inverse transform, which reads n
                // values from each buffer.
                if (! keepTheirLength())
                {
                    lengthChanged = true;
                    break;
                }

                if (! inverseEnabled)
                    continue;

                for (int c = 0; c < numChannels; ++c)
                {
                    auto& ch = channels[(size_t) c];
                    auto* inverse = ch.inverseWork->getWritePointer();
                    const auto* phases = ch.phases.get();

                    // The script's frames are read, not scaled back in place: it may still read them.
                    ch.magnitudes->readSamples (0, n, [this, inverse, phases, n] (int done, const float* m, int count) {
                        // The phases are read in pieces of their own inside each piece of
                        // magnitudes, so three offsets add up to the bin: done 512, within 0, from
                        // 256 and k 3 give bin 771.
                        phases->readSamples (done, count, [&] (int within, const float* ph, int num) {
                            // A small stack buffer takes the magnitudes in steps of at most 256,
                            // so they can be scaled back to linear values without an allocation.
                            float scaled[256];

                            for (int from = 0; from < num; from += 256)
                            {
                                const int piece = juce::jmin (256, num - from);
                                juce::FloatVectorOperations::copy (scaled, m + within + from, piece);
                                Spectrum2D::scaleMagnitudes (scaled, piece, n, decibels, true);

                                for (int k = 0; k < piece; ++k)
                                {
                                    const int bin = done + within + from + k;
                                    // Turns magnitude and phase back into the real and imaginary
                                    // parts, in the pair layout that the inverse transform
                                    // expects.
                                    inverse[2 * bin] = scaled[k] * std::cos (ph[from + k]);
                                    inverse[2 * bin + 1] = scaled[k] * std::sin (ph[from + k]);
                                }
                            }
                        });
                    });

                    fft->performRealOnlyInverseTransform (inverse);

                    auto* out = VariantBuffer::getBuffer (outputs[c]);
                    // Cut at the end of the output: with a total of 2048 and a size of 1024, the
                    // frame at 1536 adds 512 values. Frames are added, not stored, because
                    // overlapping frames share samples.
                    const int count = juce::jmin (2 * n, total - offset);

                    if (count > 0)
                        juce::FloatVectorOperations::add (out->getWritePointer() + offset, inverse, count);
                }
            }
        }

        // The outputs are incomplete at this point, so the script gets undefined instead of a
        // partly filled buffer.
        if (lengthChanged)
        {
            reportScriptError (getOwningProcessor(), spectrumLengthChanged);
            return {};
        }
    }

    if (spectrumEnabled)
    {
        // The inverse switch is tested too, because outputs is cleared only in runs with the
        // inverse on and may still hold buffers from an earlier one. The image shows the first
        // channel. Without the inverse, input of several channels leaves the former output image
        // in place.
        if (! outputs.isEmpty() && inverseEnabled)
        {
            auto* first = VariantBuffer::getBuffer (outputs.getFirst());
            const int n = first->getSize();
            setSpectrum (outputSpectrum, n > 0 ? spectrumOf (first->getAudioBuffer (n)) : juce::Image());
        }
        else if (input.size() == 1 && total > 0)
        {
            // A display's samples are drawn from the copy above, as the tick stores them meanwhile.
            const auto* only = input.getFirst();
            setSpectrum (outputSpectrum, only->isWrittenElsewhere() ? spectrumOf (spectrumInput) : spectrumOf (only->getAudioBuffer (only->getSize())));
        }
    }

    return result;
}
// The image is drawn before the call, so the spin lock covers just the exchange and a reader on
// another thread does not wait for the drawing.
void ScriptFFT::setSpectrum (juce::Image& target, juce::Image image)
{
    const juce::SpinLock::ScopedLockType sl (spectrumLock);
    target = std::move (image);
}

// juce::Image is a counted handle, so the copy made under the lock is cheap and stays valid after
// a later run puts a new image in its place.
juce::Image ScriptFFT::getInputSpectrum() const
{
    const juce::SpinLock::ScopedLockType sl (spectrumLock);
    return inputSpectrum;
}

juce::Image ScriptFFT::getOutputSpectrum() const
{
    const juce::SpinLock::ScopedLockType sl (spectrumLock);
    return outputSpectrum;
}
} // namespace norvo::ScriptingObjects
