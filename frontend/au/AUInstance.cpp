/*
 * Adapts a juce::AudioProcessor to a C plug-in interface of properties, parameters, render calls
 * and listeners. Property calls first pass describe, which settles scope, element, size and
 * writability, so the code behind it deals with valid targets. Formats and block size are stored
 * while uninitialised and reach the processor through initialize, which render requires. During a
 * render the instance is also the processor's play head, answering from the current time stamp and
 * the host's callbacks. State travels as a keyed dictionary that is checked in full before the
 * restorer gets its payload.
 */
#include "frontend/au/AUInstance.h"

#include "base/SupportedSampleRates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace norvo
{
namespace
{
// Keys of the state dictionary besides the state itself.
constexpr const char* typeKey = "type";
constexpr const char* subtypeKey = "subtype";
constexpr const char* manufacturerKey = "manufacturer";
constexpr const char* nameKey = "name";
// Longest key accepted when reading, so a corrupt key length is refused before a block is
// allocated for it.
constexpr size_t maxKeySize = 256;

// JUCE's writeInt stores four little-endian bytes on every platform, which matches readInt in
// readStateDictionary.
void writeUInt (juce::MemoryOutputStream& out, uint32_t v)
{
    out.writeInt ((int) v);
}

// An entry is key length, key bytes, value length, value bytes, without terminator or padding. The
// key "type" with a four-byte value takes 4 + 4 + 4 + 4 = 16 bytes.
void writeEntry (juce::MemoryOutputStream& out, const char* key, const void* data, size_t size)
{
    const auto keySize = std::strlen (key);
    writeUInt (out, (uint32_t) keySize);
    out.write (key, keySize);
    writeUInt (out, (uint32_t) size);
    out.write (data, size);
}

// Swapped to little-endian first, so the bytes are the same on every machine and the reader can
// compare them with memcmp.
void writeCodeEntry (juce::MemoryOutputStream& out, const char* key, uint32_t code)
{
    const auto le = juce::ByteOrder::swapIfBigEndian (code);
    writeEntry (out, key, &le, sizeof (le));
}

// Every count but 1 becomes stereo, which fits because setStreamFormat admits 1 and 2 alone.
juce::AudioChannelSet channelSetFor (uint32_t channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

// The host's buffer may be larger than the value but not smaller, and call.size turns from
// capacity into bytes written. For a double, a size of 16 comes back as 8, while 4 is refused with
// nothing written.
template <typename T>
BrindleAUStatus copyOut (BrindleAUPropertyCall& call, const T& value)
{
    if (call.data == nullptr || call.size < sizeof (T))
        return BrindleAUErrorInvalidPropertyValue;

    std::memcpy (call.data, &value, sizeof (T));
    call.size = sizeof (T);
    return BrindleAUNoError;
}

// Unlike copyOut this demands the exact size, so a record with another layout is refused. On
// failure value keeps what it held.
template <typename T>
bool readIn (const BrindleAUPropertyCall& call, T& value)
{
    if (call.data == nullptr || call.size != sizeof (T))
        return false;

    std::memcpy (&value, call.data, sizeof (T));
    return true;
}
} // namespace

// Takes ownership of the processor and registers the instance as its listener and play head. The
// processor then points back at the instance until the destructor removes both links.
AUInstance::AUInstance (std::unique_ptr<juce::AudioProcessor> p, StateRestorer r, void* host)
    : processor (std::move (p)), restorer (std::move (r)), hostInstance (host)
{
    processor->addListener (this);
    processor->setPlayHead (this);
}

AUInstance::~AUInstance()
{
    // Resources are released first, while the processor still has its play head and listener.
    uninitialize();
    processor->setPlayHead (nullptr);
    processor->removeListener (this);
}

//==============================================================================
BrindleAUStatus AUInstance::initialize()
{
    // A second call succeeds without preparing again; reset is the way to a fresh preparation.
    if (initialised)
        return BrindleAUNoError;

    // The host sets the two formats one at a time, so they may differ in between and are compared
    // only here. Render relies on the match, as it uses the output's channel count for both sides.
    // Mono in with stereo out is refused.
    if (inputFormat.channels != outputFormat.channels || inputFormat.sampleRate != outputFormat.sampleRate)
        return BrindleAUErrorFormatNotSupported;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSetFor (inputFormat.channels));
    layout.outputBuses.add (channelSetFor (outputFormat.channels));

    if (! processor->setBusesLayout (layout))
        return BrindleAUErrorFormatNotSupported;

    prepare();
    // Set last, so an instance whose layout was refused stays uninitialised and render keeps
    // turning calls away.
    initialised = true;
    return BrindleAUNoError;
}

// Shared by initialize and reset. The cast to int holds because setProperty refuses block sizes
// above the int maximum.
void AUInstance::prepare()
{
    processor->setRateAndBufferSizeDetails (outputFormat.sampleRate, (int) maximumFrames);
    processor->prepareToPlay (outputFormat.sampleRate, (int) maximumFrames);
    // Reserved ahead of time, so that adding MIDI on the render thread need not allocate until
    // this space is used up.
    midi.ensureSize (2048);
}

// Does nothing on an uninitialised instance, which the destructor relies on. Clearing the flag
// also makes the formats, block size and host callbacks writable again.
BrindleAUStatus AUInstance::uninitialize()
{
    if (initialised)
    {
        initialised = false;
        processor->releaseResources();
    }

    return BrindleAUNoError;
}

// Takes the processor through release and prepare with unchanged formats. On an uninitialised
// instance there is nothing to reset, and that counts as success.
BrindleAUStatus AUInstance::reset()
{
    if (initialised)
    {
        processor->releaseResources();
        prepare();
    }

    return BrindleAUNoError;
}

//==============================================================================
AUInstance::Shape AUInstance::describe (const BrindleAUPropertyCall& call)
{
    // For properties of a bus. Each direction has one bus, so element 0 alone is valid. Scope is
    // checked first: a call wrong in both reports the scope.
    const auto onBus = [&] (uint32_t size, bool writable) -> Shape {
        if (call.scope != BrindleAUScopeInput && call.scope != BrindleAUScopeOutput)
            return { BrindleAUErrorInvalidScope };
        if (call.element != 0)
            return { BrindleAUErrorInvalidElement };
        return { BrindleAUNoError, size, writable };
    };

    // For properties of the whole instance, which accept the global scope with element 0.
    const auto global = [&] (uint32_t size, bool writable) -> Shape {
        if (call.scope != BrindleAUScopeGlobal)
            return { BrindleAUErrorInvalidScope };
        if (call.element != 0)
            return { BrindleAUErrorInvalidElement };
        return { BrindleAUNoError, size, writable };
    };

    // Here the element is a parameter's index: with 12 parameters, 0 to 11 pass and 12 is refused.
    // getProperty uses findParameter's result without a null check because this test ran before.
    // The properties are read-only, as values change through setParameter.
    const auto ofParameter = [&] (uint32_t size) -> Shape {
        if (call.scope != BrindleAUScopeGlobal)
            return { BrindleAUErrorInvalidScope };
        if (findParameter (call.scope, call.element) == nullptr)
            return { BrindleAUErrorInvalidParameter };
        return { BrindleAUNoError, size, false };
    };

    switch (call.property)
    {
        // The processor is prepared from this format, so it can be written only while
        // uninitialised. The same holds for the block size below.
        case BrindleAUPropertyStreamFormat: return onBus (sizeof (BrindleAUStreamFormat), ! initialised);
        case BrindleAUPropertyElementCount: return onBus (sizeof (uint32_t), false);
        case BrindleAUPropertyElementName: return onBus (elementNameSize, false);
        case BrindleAUPropertyMaximumFramesPerSlice: return global (sizeof (uint32_t), ! initialised);
        case BrindleAUPropertyLatency: return global (sizeof (double), false);
        case BrindleAUPropertyTailTime: return global (sizeof (double), false);
        case BrindleAUPropertyBypassEffect: return global (sizeof (uint32_t), true);
        case BrindleAUPropertyParameterList:
            // One uint32_t for each parameter: 12 parameters need 48 bytes, none needs 0.
            return global ((uint32_t) (sizeof (uint32_t) * (size_t) processor->getParameters().size()), false);
        case BrindleAUPropertyParameterInfo: return ofParameter (sizeof (BrindleAUParameterInfo));
        case BrindleAUPropertyParameterValueForText:
        case BrindleAUPropertyParameterTextForValue: return ofParameter (sizeof (BrindleAUParameterText));
        // Its size needs the whole state: only getPropertyInfo asks for it.
        case BrindleAUPropertyState: return global (0, true);
        case BrindleAUPropertyHostCallbacks: return global (sizeof (BrindleAUHostCallbacks), ! initialised);
        // A known property that is not offered, hence another error than the one for unknown
        // properties.
        case BrindleAUPropertyMIDIInput: return { BrindleAUErrorPropertyNotInUse };
        default: return { BrindleAUErrorInvalidProperty };
    }
}

BrindleAUStatus AUInstance::getPropertyInfo (BrindleAUPropertyCall& call)
{
    auto shape = describe (call);

    if (shape.status != BrindleAUNoError)
        return shape.status;

    // describe leaves this size at 0, so the whole dictionary is built here just to be measured.
    if (call.property == BrindleAUPropertyState)
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        shape.size = (uint32_t) writeStateDictionary (state).getSize();
    }

    call.size = shape.size;
    call.writable = shape.writable ? 1 : 0;
    return BrindleAUNoError;
}

BrindleAUStatus AUInstance::getProperty (BrindleAUPropertyCall& call)
{
    // From here on the scope, element and parameter id are known to be valid.
    if (const auto shape = describe (call); shape.status != BrindleAUNoError)
        return shape.status;

    const bool input = call.scope == BrindleAUScopeInput;

    switch (call.property)
    {
        case BrindleAUPropertyStreamFormat: return copyOut (call, input ? inputFormat : outputFormat);
        case BrindleAUPropertyElementCount: return copyOut (call, (uint32_t) 1);
        case BrindleAUPropertyElementName:
        {
            // Copied out at its full fixed size. The zeroed array gives an empty name when the
            // processor has no such bus.
            char name[elementNameSize] = {};

            if (auto* bus = processor->getBus (input, 0))
                bus->getName().copyToUTF8 (name, sizeof (name));

            return copyOut (call, name);
        }
        case BrindleAUPropertyMaximumFramesPerSlice: return copyOut (call, maximumFrames);
        case BrindleAUPropertyLatency:
            // The processor counts latency in samples, the host gets seconds: 480 samples at 48000
            // Hz are 0.01.
            return copyOut (call, (double) processor->getLatencySamples() / outputFormat.sampleRate);
        case BrindleAUPropertyTailTime: return copyOut (call, processor->getTailLengthSeconds());
        case BrindleAUPropertyBypassEffect: return copyOut (call, (uint32_t) (bypassed.load() ? 1 : 0));
        case BrindleAUPropertyParameterList:
        {
            const auto count = (uint32_t) processor->getParameters().size();

            // Checked by hand because the length varies, which copyOut cannot handle. A null
            // buffer passes when there are no parameters.
            if (call.size < count * sizeof (uint32_t) || (count > 0 && call.data == nullptr))
                return BrindleAUErrorInvalidPropertyValue;

            // The ids are the indices 0 to count - 1, just as findParameter takes them.
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy (static_cast<char*> (call.data) + i * sizeof (uint32_t), &i, sizeof (uint32_t));

            call.size = count * (uint32_t) sizeof (uint32_t);
            return BrindleAUNoError;
        }
        case BrindleAUPropertyParameterInfo:
        {
            auto* p = findParameter (call.scope, call.element);
            BrindleAUParameterInfo info {};
            p->getName ((int) sizeof (info.name)).copyToUTF8 (info.name, sizeof (info.name));
            p->getLabel().copyToUTF8 (info.label, sizeof (info.label));
            // Values cross the interface in JUCE's normalised range, so each parameter reports 0
            // to 1, and a continuous one reports 0 steps.
            info.minValue = 0.0f;
            info.maxValue = 1.0f;
            info.defaultValue = p->getDefaultValue();
            info.numSteps = p->isDiscrete() ? (uint32_t) p->getNumSteps() : 0;
            info.flags = (p->isAutomatable() ? (uint32_t) BrindleAUParameterIsAutomatable : 0u)
                         | (p->isMetaParameter() ? (uint32_t) BrindleAUParameterIsMeta : 0u)
                         | (p->isDiscrete() ? (uint32_t) BrindleAUParameterIsDiscrete : 0u)
                         | (p->isBoolean() ? (uint32_t) BrindleAUParameterIsBoolean : 0u);
            return copyOut (call, info);
        }
        case BrindleAUPropertyState:
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            const auto dictionary = writeStateDictionary (state);

            // The state is built anew, so it may have grown since getPropertyInfo measured it; a
            // buffer that is now too small is refused with nothing written.
            if (call.data == nullptr || call.size < dictionary.getSize())
                return BrindleAUErrorInvalidPropertyValue;

            std::memcpy (call.data, dictionary.getData(), dictionary.getSize());
            call.size = (uint32_t) dictionary.getSize();
            return BrindleAUNoError;
        }
        case BrindleAUPropertyParameterValueForText:
        case BrindleAUPropertyParameterTextForValue:
        {
            // The record travels both ways: it is copied in whole, the text or the value is filled
            // from the other, and it goes back whole.
            BrindleAUParameterText t;

            if (call.data == nullptr || call.size < sizeof (t))
                return BrindleAUErrorInvalidPropertyValue;

            std::memcpy (&t, call.data, sizeof (t));
            auto* p = findParameter (call.scope, call.element);

            if (call.property == BrindleAUPropertyParameterValueForText)
            {
                // The host's text may fill the buffer without its terminator.
                t.text[sizeof (t.text) - 1] = 0;
                t.value = p->getValueForText (juce::String::fromUTF8 (t.text));
            }
            else
            {
                // Refused before the clamp, which would let NaN through. Finite values are clamped
                // instead, so 1.5 gives the text for 1.
                if (! std::isfinite (t.value))
                    return BrindleAUErrorInvalidPropertyValue;

                // This limit counts characters, while copyToUTF8 counts bytes with the terminator,
                // so text with multi-byte characters can end up shorter.
                const auto text = p->getText (juce::jlimit (0.0f, 1.0f, t.value), (int) sizeof (t.text) - 1);
                text.copyToUTF8 (t.text, sizeof (t.text));
            }

            return copyOut (call, t);
        }
        case BrindleAUPropertyHostCallbacks: return copyOut (call, hostCallbacks);
        default: return BrindleAUErrorInvalidProperty;
    }
}

BrindleAUStatus AUInstance::setProperty (const BrindleAUPropertyCall& call)
{
    const auto shape = describe (call);

    if (shape.status != BrindleAUNoError)
        return shape.status;

    if (! shape.writable)
    {
        // These three are read-only just while the instance is initialised, and the separate error
        // tells the host that uninitialize opens them. Others, such as the latency, are read-only
        // in either state.
        const bool lockedWhileInitialised = call.property == BrindleAUPropertyStreamFormat
                                            || call.property == BrindleAUPropertyMaximumFramesPerSlice
                                            || call.property == BrindleAUPropertyHostCallbacks;
        return lockedWhileInitialised ? BrindleAUErrorInitialized : BrindleAUErrorPropertyNotWritable;
    }

    switch (call.property)
    {
        case BrindleAUPropertyStreamFormat:
        {
            BrindleAUStreamFormat format;
            return readIn (call, format) ? setStreamFormat (call.scope, format) : BrindleAUErrorInvalidPropertyValue;
        }
        case BrindleAUPropertyMaximumFramesPerSlice:
        {
            uint32_t frames = 0;

            // The upper limit keeps the casts to int in prepare and render within range.
            if (! readIn (call, frames) || frames == 0 || frames > (uint32_t) std::numeric_limits<int>::max())
                return BrindleAUErrorInvalidPropertyValue;

            maximumFrames = frames;
            return BrindleAUNoError;
        }
        case BrindleAUPropertyBypassEffect:
        {
            uint32_t flag = 0;

            if (! readIn (call, flag))
                return BrindleAUErrorInvalidPropertyValue;

            // Render reads the flag for each block, so the switch works while the instance is
            // running.
            bypassed.store (flag != 0);
            return BrindleAUNoError;
        }
        case BrindleAUPropertyState: return setState (call.data, call.size);
        case BrindleAUPropertyHostCallbacks:
            return readIn (call, hostCallbacks) ? BrindleAUNoError : BrindleAUErrorInvalidPropertyValue;
        default: return BrindleAUErrorPropertyNotWritable;
    }
}

// Checks one side alone; whether input and output agree is left to initialize. The rate check also
// keeps zero and NaN out of the value that latency and positions are divided by.
BrindleAUStatus AUInstance::setStreamFormat (uint32_t scope, const BrindleAUStreamFormat& format)
{
    if (! SupportedSampleRates::contains (format.sampleRate))
        return BrindleAUErrorInvalidPropertyValue;

    if (format.channels != 1 && format.channels != 2)
        return BrindleAUErrorFormatNotSupported;

    (scope == BrindleAUScopeInput ? inputFormat : outputFormat) = format;
    return BrindleAUNoError;
}

BrindleAUStatus AUInstance::setState (const void* data, uint32_t size)
{
    juce::MemoryBlock state;

    // The dictionary must parse in full before the restorer is called, so a foreign or cut-off
    // state leaves the processor as it was.
    if (data == nullptr || readStateDictionary (data, size, state).failed())
        return BrindleAUErrorInvalidPropertyValue;

    // The restorer takes its size as an int, which a larger payload would overflow.
    if (state.getSize() > (size_t) std::numeric_limits<int>::max())
        return BrindleAUErrorInvalidPropertyValue;

    return restorer (state.getData(), (int) state.getSize()).wasOk() ? BrindleAUNoError : BrindleAUErrorInvalidPropertyValue;
}

//==============================================================================
juce::AudioProcessorParameter* AUInstance::findParameter (uint32_t scope, uint32_t id) const
{
    const auto& parameters = processor->getParameters();

    // The comparison is unsigned, so an id of 0xffffffff is refused instead of becoming index -1
    // in the cast below.
    if (scope != BrindleAUScopeGlobal || id >= (uint32_t) parameters.size())
        return nullptr;

    return parameters[(int) id];
}

BrindleAUStatus AUInstance::getParameter (BrindleAUParameterCall& call)
{
    auto* p = findParameter (call.scope, call.parameter);

    if (p == nullptr)
        return BrindleAUErrorInvalidParameter;

    call.value = p->getValue();
    return BrindleAUNoError;
}

BrindleAUStatus AUInstance::setParameter (const BrindleAUParameterCall& call)
{
    auto* p = findParameter (call.scope, call.parameter);

    if (p == nullptr)
        return BrindleAUErrorInvalidParameter;

    if (! std::isfinite (call.value))
        return BrindleAUErrorInvalidPropertyValue;

    // Finite values outside the range are clamped, not refused: 1.5 is set as 1 and -0.25 as 0.
    const auto value = juce::jlimit (0.0f, 1.0f, call.value);
    // setValue changes the parameter without telling its listeners; the call after it does that.
    p->setValue (value);
    p->sendValueChangedMessageToListeners (value);
    return BrindleAUNoError;
}

//==============================================================================
// Render thread.
BrindleAUStatus AUInstance::render (const BrindleAURenderCall& call)
{
    // All checks come before the first write, so a refused call leaves the output buffers as the
    // host passed them.
    if (! initialised)
        return BrindleAUErrorUninitialized;

    // The processor was prepared for at most this many frames. Shorter blocks pass, even one of 0
    // frames.
    if (call.frames > maximumFrames)
        return BrindleAUErrorTooManyFrames;

    const auto numChannels = (int) outputFormat.channels;

    if (call.input == nullptr || call.output == nullptr)
        return BrindleAUErrorInvalidArgument;

    for (int ch = 0; ch < numChannels; ++ch)
        if (call.input[ch] == nullptr || call.output[ch] == nullptr)
            return BrindleAUErrorInvalidArgument;

    const auto frames = (int) call.frames;

    // The processor works in place, so the input is first brought into the output buffers. A
    // channel whose two pointers are equal needs no copy, and memmove allows its input and output
    // to overlap.
    for (int ch = 0; ch < numChannels; ++ch)
        if (call.output[ch] != call.input[ch])
            std::memmove (call.output[ch], call.input[ch], sizeof (float) * (size_t) frames);

    // Refers to the host's output pointers without copying, so what the processor writes is
    // already where the host expects it.
    juce::AudioBuffer<float> buffer (call.output, numChannels, frames);
    midi.clear();
    // Lent to getPosition for the length of this call and set back to null below, so no pointer to
    // the host's time stamp is kept.
    renderTime = call.timeStamp;

    {
        // suspendProcessing takes the same lock, so the suspended state cannot change in the
        // middle of a block.
        const juce::ScopedLock sl (processor->getCallbackLock());

        // Suspension comes before bypass and gives silence; without the clear, the input copied
        // above would be heard.
        if (processor->isSuspended())
            buffer.clear();
        else if (bypassed.load())
            processor->processBlockBypassed (buffer, midi);
        else
            processor->processBlock (buffer, midi);
    }

    renderTime = nullptr;
    // MIDI that the processor produced is dropped here, as the render call has no place for it.
    midi.clear();
    return BrindleAUNoError;
}

// Render thread, from inside processBlock.
juce::Optional<juce::AudioPlayHead::PositionInfo> AUInstance::getPosition() const
{
    // Optional fields that the host gives no data for stay unset, so the processor can tell a
    // missing position from position 0.
    PositionInfo info;
    const auto& cb = hostCallbacks;

    // The render's own time stamp comes before the transport's timeline. Sample time 96000 at
    // 48000 Hz gives 2 seconds; a fraction of a sample is cut from the sample count but kept in
    // the seconds.
    if (renderTime != nullptr && (renderTime->flags & BrindleAUTimeStampSampleTimeValid) != 0)
    {
        info.setTimeInSamples ((juce::int64) renderTime->sampleTime);
        info.setTimeInSeconds (renderTime->sampleTime / outputFormat.sampleRate);
    }

    // The callback may be absent or report an error; beat and tempo then stay unset together.
    if (double beat = 0.0, tempo = 0.0; cb.beatAndTempo != nullptr && cb.beatAndTempo (cb.userData, &beat, &tempo) == BrindleAUNoError)
    {
        info.setPpqPosition (beat);
        info.setBpm (tempo);
    }

    uint32_t toNextBeat = 0, denominator = 0;
    float numerator = 0.0f;
    double downBeat = 0.0;

    if (cb.musicalTimeLocation != nullptr
        && cb.musicalTimeLocation (cb.userData, &toNextBeat, &numerator, &denominator, &downBeat) == BrindleAUNoError)
    {
        // A signature without a positive numerator and denominator is left out, while the bar
        // start is still passed on.
        if (numerator > 0.0f && denominator > 0)
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { (int) numerator, (int) denominator });

        info.setPpqPositionOfLastBarStart (downBeat);
    }

    uint32_t playing = 0, changed = 0, cycling = 0;
    double sampleInTimeline = 0.0, cycleStart = 0.0, cycleEnd = 0.0;

    if (cb.transportState != nullptr
        && cb.transportState (cb.userData, &playing, &changed, &sampleInTimeline, &cycling, &cycleStart, &cycleEnd) == BrindleAUNoError)
    {
        info.setIsPlaying (playing != 0);
        info.setIsLooping (cycling != 0);

        if (cycling != 0)
            info.setLoopPoints (juce::AudioPlayHead::LoopPoints { cycleStart, cycleEnd });

        // The fallback for a render without a valid sample time. Both time fields are set
        // together, so samples and seconds come from one source.
        if (! info.getTimeInSamples().hasValue())
        {
            info.setTimeInSamples ((juce::int64) sampleInTimeline);
            info.setTimeInSeconds (sampleInTimeline / outputFormat.sampleRate);
        }
    }

    return info;
}

//==============================================================================
BrindleAUStatus AUInstance::addPropertyListener (const BrindleAUPropertyListenerCall& call)
{
    if (call.listener == nullptr)
        return BrindleAUErrorInvalidArgument;

    const std::lock_guard<std::mutex> lock (listenerLock);
    // Duplicates are kept: the same listener added twice is called twice for each change, and one
    // removal takes out both entries.
    listeners.push_back ({ call.property, call.listener, call.userData });
    return BrindleAUNoError;
}

BrindleAUStatus AUInstance::removePropertyListener (const BrindleAUPropertyListenerCall& call)
{
    const std::lock_guard<std::mutex> lock (listenerLock);
    // Property, function and user data must all match, so the same function stays registered for
    // other user data. Removing what was never added is no error.
    const auto matches = [&] (const Listener& l) {
        return l.property == call.property && l.function == call.listener && l.userData == call.userData;
    };
    listeners.erase (std::remove_if (listeners.begin(), listeners.end(), matches), listeners.end());
    return BrindleAUNoError;
}

// Matching listeners are copied under the lock and called after its release. A listener can
// therefore add or remove listeners from inside its call, which would deadlock on the
// non-recursive mutex if it were still held.
void AUInstance::notify (uint32_t property)
{
    std::vector<Listener> toCall;
    {
        const std::lock_guard<std::mutex> lock (listenerLock);

        for (const auto& l : listeners)
            if (l.property == property)
                toCall.push_back (l);
    }

    for (const auto& l : toCall)
        l.function (l.userData, hostInstance, property, BrindleAUScopeGlobal, 0);
}

// Turns the processor's change reports into property notifications. One report can cause both, and
// details other than these two are ignored.
void AUInstance::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.latencyChanged)
        notify (BrindleAUPropertyLatency);

    if (details.parameterInfoChanged)
        notify (BrindleAUPropertyParameterList);
}

//==============================================================================
juce::MemoryBlock AUInstance::writeStateDictionary (const juce::MemoryBlock& state)
{
    // The three codes come first, so the reader meets a foreign state before it copies the
    // payload. The reader itself accepts the entries in any order.
    juce::MemoryOutputStream out;
    writeCodeEntry (out, typeKey, BRINDLE_AU_TYPE);
    writeCodeEntry (out, subtypeKey, BRINDLE_AU_SUBTYPE);
    writeCodeEntry (out, manufacturerKey, BRINDLE_AU_MANUFACTURER);

    const juce::String name (BRINDLE_PRODUCT_NAME);
    // The reader does not compare this entry, so a state saved under another product name still
    // loads if its codes match.
    writeEntry (out, nameKey, name.toRawUTF8(), name.getNumBytesAsUTF8());
    writeEntry (out, BRINDLE_AU_STATE_KEY, state.getData(), state.getSize());
    return out.getMemoryBlock();
}

juce::Result AUInstance::readStateDictionary (const void* data, size_t size, juce::MemoryBlock& state)
{
    // Reads the caller's bytes in place, so a position in the stream is also an offset into data.
    juce::MemoryInputStream in (data, size, false);
    juce::StringArray seen;
    bool hasState = false;

    // The remaining bytes are checked first because readInt returns 0 at the end of the stream,
    // which would pass for a real length.
    const auto readSize = [&in] (uint32_t& v) {
        if (in.getNumBytesRemaining() < 4)
            return false;

        v = (uint32_t) in.readInt();
        return true;
    };

    while (! in.isExhausted())
    {
        uint32_t keySize = 0, valueSize = 0;

        // The length is tested before it is used: with 10 bytes left after it, a key size of 11 is
        // refused, as are 0 and 257.
        if (! readSize (keySize) || keySize == 0 || keySize > maxKeySize || (juce::int64) keySize > in.getNumBytesRemaining())
            return juce::Result::fail ("the state dictionary has a broken key");

        juce::MemoryBlock keyBytes;
        in.readIntoMemoryBlock (keyBytes, (ssize_t) keySize);

        // Checked on the raw bytes, as fromUTF8 expects valid UTF-8 and the key is also quoted in
        // the messages below.
        if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (keyBytes.getData()), (int) keySize))
            return juce::Result::fail ("the state dictionary has a key that is not UTF-8");

        const auto key = juce::String::fromUTF8 (static_cast<const char*> (keyBytes.getData()), (int) keySize);

        // A repeated key is refused, so the outcome never depends on which of two values is read
        // last.
        if (seen.contains (key))
            return juce::Result::fail ("the state dictionary holds \"" + key + "\" twice");

        seen.add (key);

        // A value may be empty or end exactly with the data; one byte more and the dictionary is
        // refused.
        if (! readSize (valueSize) || (juce::int64) valueSize > in.getNumBytesRemaining())
            return juce::Result::fail ("the value of \"" + key + "\" runs past the end");

        // Points into the caller's data, within the range just checked.
        const auto* value = static_cast<const char*> (data) + in.getPosition();

        // The value must be exactly four bytes, so a code of another length counts as foreign too.
        const auto expectCode = [&] (uint32_t code) {
            const auto le = juce::ByteOrder::swapIfBigEndian (code);
            return valueSize == sizeof (le) && std::memcmp (value, &le, sizeof (le)) == 0;
        };

        if ((key == typeKey && ! expectCode (BRINDLE_AU_TYPE)) || (key == subtypeKey && ! expectCode (BRINDLE_AU_SUBTYPE))
            || (key == manufacturerKey && ! expectCode (BRINDLE_AU_MANUFACTURER)))
            return juce::Result::fail ("the state belongs to another component");

        if (key == BRINDLE_AU_STATE_KEY)
        {
            // Filled before the later entries are checked, so the caller may use state only when
            // the result is ok.
            state.replaceAll (value, valueSize);
            hasState = true;
        }

        // Skips the value whether or not it was used, which is how unknown keys are passed over.
        in.skipNextBytes ((juce::int64) valueSize);
    }

    // Empty data never enters the loop and fails here. An empty state value still counts as
    // present.
    return hasState ? juce::Result::ok() : juce::Result::fail ("the state dictionary holds no " BRINDLE_AU_STATE_KEY);
}
} // namespace norvo
