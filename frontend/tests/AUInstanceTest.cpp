/*
 * Exercises norvo::AUInstance in the test's own process, for the most part around a stub processor
 * that records what reaches it. Fixture gives that processor to the instance but keeps a raw
 * pointer, so a test acts through the instance and then looks at what the processor or the restore
 * callback received. Formats, frame limit and host callbacks are set before initialize and
 * rendering comes after it, and both sides of that boundary are checked. The state tests feed in
 * intact, damaged and mutated dictionaries, and the last test puts the real plug-in behind the
 * instance to count allocations.
 */
#include "frontend/InstanceCreation.h"
#include "frontend/au/AUInstance.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Mutator.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/StubAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The instance behind the AU-style operations, on a processor the test controls.
namespace
{
// Processing doubles the samples and bypassing leaves them alone, and each path has its own
// counter, so a test can tell from the buffer and the counts which one ran.
struct RecordingProcessor : public norvo::test::StubAudioProcessor
{
    RecordingProcessor()
        : StubAudioProcessor (BusesProperties()
                                  .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                  .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        // addParameter takes ownership, so the two members only borrow the pointers. The order of
        // these calls decides the IDs: gain is 0 and mode is 1.
        addParameter (gain = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f));
        // The default is index 1 of three choices, which normalises to 1 / (3 - 1) = 0.5.
        addParameter (mode = new juce::AudioParameterChoice ({ "mode", 1 }, "Mode", { "A", "B", "C" }, 1));
    }

    // Keeps every call instead of just the last, so a test can also see that preparation happened
    // exactly once.
    void prepareToPlay (double rate, int block) override { prepared.push_back ({ rate, block }); }

    // Mono to mono and stereo to stereo both pass, but mono into stereo does not. That lets a test
    // set formats that are fine one by one and fail together.
    bool isBusesLayoutSupported (const BusesLayout& l) const override
    {
        return l.getMainInputChannelSet() == l.getMainOutputChannelSet();
    }

    using juce::AudioProcessor::processBlock;
    // The using declaration above keeps the base class's double-precision overload visible, which
    // this override would otherwise hide.
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
    {
        ++blocks;
        b.applyGain (2.0f);

        // JUCE allows the play head's position to be asked for only during processBlock, so it is
        // copied here for the test to inspect afterwards.
        if (auto* head = getPlayHead())
            position = head->getPosition();
    }

    using juce::AudioProcessor::processBlockBypassed;
    // Leaves the buffer unchanged, so a bypassed sample keeps the value it had before the call.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { ++bypassedBlocks; }

    double getTailLengthSeconds() const override { return 1.5; }
    void getStateInformation (juce::MemoryBlock& m) override { m = state; }

    juce::AudioParameterFloat* gain;
    juce::AudioParameterChoice* mode;
    std::vector<std::pair<double, int>> prepared;
    int blocks = 0, bypassedBlocks = 0;
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    // Five bytes without the terminating zero, and the value the restore callback must receive
    // after a round trip.
    juce::MemoryBlock state { "state", 5 };
};

// The instance owns the processor, so the raw pointer is valid only while the instance lives.
struct Fixture
{
    Fixture()
    {
        auto p = std::make_unique<RecordingProcessor>();
        // Taken before the move below, which leaves the unique_ptr empty.
        processor = p.get();
        instance = std::make_unique<norvo::AUInstance> (
            std::move (p), [this] (const void* d, int n) {
                // The bytes are copied before the verdict, so a test can see what arrived even
                // when the restore fails. An empty state is the one thing refused here, which
                // stands for a processor rejecting its data.
                restored = juce::MemoryBlock (d, (size_t) n);
                return n > 0 ? juce::Result::ok() : juce::Result::fail ("empty");
            },
            this);
    }

    // Goes straight to setProperty with the size of T, so the argument's type has to be the one
    // the property expects. That is why frame limits are cast to uint32_t at the calls.
    template <typename T>
    BrindleAUStatus set (uint32_t property, uint32_t scope, const T& value)
    {
        BrindleAUPropertyCall c { property, scope, 0, const_cast<T*> (&value), (uint32_t) sizeof (T), 0 };
        return instance->setProperty (c);
    }

    // T may be an array, in which case the size covers all of it: two uint32_t IDs are sent as 8
    // bytes. For parameter properties the element is the parameter's ID.
    template <typename T>
    BrindleAUStatus get (uint32_t property, uint32_t scope, T& value, uint32_t element = 0)
    {
        BrindleAUPropertyCall c { property, scope, element, &value, (uint32_t) sizeof (T), 0 };
        return instance->getProperty (c);
    }

    // Input and output are the same pointers, so the fixture always renders in place and the
    // result replaces the samples passed in.
    BrindleAUStatus render (float* const* channels, uint32_t frames, const BrindleAUTimeStamp* t = nullptr)
    {
        const BrindleAURenderCall c { t, frames, channels, channels };
        return instance->render (c);
    }

    RecordingProcessor* processor;
    std::unique_ptr<norvo::AUInstance> instance;
    juce::MemoryBlock restored;
};
} // namespace

// One instance is taken through its whole life here, and later checks rest on the formats, limits
// and samples that earlier steps left behind, so the order matters.
TEST (AUInstance, FormatsAndFrameLimitsGovernInitialisationAndRender)
{
    Fixture f;
    float left[64] = {}, right[64] = {};
    float* channels[] = { left, right };
    // Before initialize there is nothing prepared to render with, so the call is refused.
    EXPECT_EQ (f.render (channels, 64), BrindleAUErrorUninitialized);

    // Two kinds of refusal are kept apart: a channel count that cannot be handled is an
    // unsupported format, while an impossible rate is an invalid value.
    EXPECT_EQ (f.set (BrindleAUPropertyStreamFormat, BrindleAUScopeInput, BrindleAUStreamFormat { 48000.0, 3 }),
               BrindleAUErrorFormatNotSupported);
    EXPECT_EQ (f.set (BrindleAUPropertyStreamFormat, BrindleAUScopeInput, BrindleAUStreamFormat { -1.0, 2 }),
               BrindleAUErrorInvalidPropertyValue);

    // Rates the engine does not run at, on either side of the supported range.
    for (const auto rate : { 0.001, 7999.0, 768001.0, 1e300, std::numeric_limits<double>::quiet_NaN() })
        for (const auto scope : { BrindleAUScopeInput, BrindleAUScopeOutput })
            EXPECT_EQ (f.set (BrindleAUPropertyStreamFormat, scope, BrindleAUStreamFormat { rate, 2 }), BrindleAUErrorInvalidPropertyValue)
                << rate;

    // The ends of the range belong to it: 7999 is refused and 8000 accepted, 768000 accepted and
    // 768001 refused.
    for (const auto rate : { 8000.0, 768000.0 })
        EXPECT_EQ (f.set (BrindleAUPropertyStreamFormat, BrindleAUScopeOutput, BrindleAUStreamFormat { rate, 2 }), BrindleAUNoError)
            << rate;

    // The input becomes 48 kHz mono while the output is still 768 kHz stereo from the loop above.
    // Each format is accepted on its own, and the mismatch is only found by initialize.
    ASSERT_EQ (f.set (BrindleAUPropertyStreamFormat, BrindleAUScopeInput, BrindleAUStreamFormat { 48000.0, 1 }), BrindleAUNoError);
    EXPECT_EQ (f.instance->initialize(), BrindleAUErrorFormatNotSupported) << "input and output differ";

    // The failed initialize does not lock the instance, so both formats can still be corrected.
    ASSERT_EQ (f.set (BrindleAUPropertyStreamFormat, BrindleAUScopeInput, BrindleAUStreamFormat { 48000.0, 2 }), BrindleAUNoError);
    ASSERT_EQ (f.set (BrindleAUPropertyStreamFormat, BrindleAUScopeOutput, BrindleAUStreamFormat { 48000.0, 2 }), BrindleAUNoError);
    ASSERT_EQ (f.set (BrindleAUPropertyMaximumFramesPerSlice, BrindleAUScopeGlobal, (uint32_t) 32), BrindleAUNoError);
    ASSERT_EQ (f.instance->initialize(), BrindleAUNoError);
    // A single entry also proves that the failed attempt above never reached the processor.
    ASSERT_EQ (f.processor->prepared.size(), 1u);
    EXPECT_EQ (f.processor->prepared[0], std::make_pair (48000.0, 32));

    // Once initialised, the limit and the formats are fixed, because the processor was prepared
    // for them.
    EXPECT_EQ (f.set (BrindleAUPropertyMaximumFramesPerSlice, BrindleAUScopeGlobal, (uint32_t) 64), BrindleAUErrorInitialized);
    EXPECT_EQ (f.set (BrindleAUPropertyStreamFormat, BrindleAUScopeOutput, BrindleAUStreamFormat { 44100.0, 2 }),
               BrindleAUErrorInitialized);
    // 64 frames exceed the limit of 32. The block count of 0 shows that the refusal comes before
    // the processor is called.
    EXPECT_EQ (f.render (channels, 64), BrindleAUErrorTooManyFrames);
    EXPECT_EQ (f.processor->blocks, 0);

    // The array itself is valid but its second channel is null, so each channel pointer has to be
    // checked, not just the array.
    float* missing[] = { left, nullptr };
    EXPECT_EQ (f.render (missing, 16), BrindleAUErrorInvalidArgument);

    // The stub's gain of 2 turns 0.25 into 0.5, which shows that the processor ran on the caller's
    // own buffer.
    left[0] = 0.25f;
    ASSERT_EQ (f.render (channels, 32), BrindleAUNoError);
    EXPECT_EQ (left[0], 0.5f);

    // Unlike the formats, bypass can be switched while the instance is initialised.
    uint32_t bypass = 1;
    ASSERT_EQ (f.set (BrindleAUPropertyBypassEffect, BrindleAUScopeGlobal, bypass), BrindleAUNoError);
    ASSERT_EQ (f.render (channels, 32), BrindleAUNoError);
    EXPECT_EQ (f.processor->blocks, 1);
    EXPECT_EQ (f.processor->bypassedBlocks, 1);
    // Still the 0.5 of the block before, since the stub's bypass does not touch the samples.
    EXPECT_EQ (left[0], 0.5f);

    // The sample is 0.5 going in, so a zero afterwards must have been written by the render call
    // itself.
    f.processor->suspendProcessing (true);
    ASSERT_EQ (f.render (channels, 32), BrindleAUNoError);
    EXPECT_EQ (left[0], 0.0f) << "a suspended instance renders silence";
}

TEST (AUInstance, PropertiesAnswerByScopeAndElement)
{
    Fixture f;
    // One property query with its expected answer. For a refused query, size and writable are
    // expected to be 0.
    struct Case
    {
        uint32_t property, scope, element;
        BrindleAUStatus status;
        uint32_t size;
        uint32_t writable;
    };

    // The element is checked according to the property: a stream format has element 0 alone, while
    // for parameter properties it is the ID. With two parameters, 1 is the last valid ID and 2 is
    // refused as an invalid parameter. The list of both IDs takes 2 * 4 = 8 bytes.
    const Case cases[] = {
        { BrindleAUPropertyStreamFormat, BrindleAUScopeInput, 0, BrindleAUNoError, sizeof (BrindleAUStreamFormat), 1 },
        { BrindleAUPropertyStreamFormat, BrindleAUScopeGlobal, 0, BrindleAUErrorInvalidScope, 0, 0 },
        { BrindleAUPropertyStreamFormat, BrindleAUScopeOutput, 1, BrindleAUErrorInvalidElement, 0, 0 },
        { BrindleAUPropertyLatency, BrindleAUScopeGlobal, 0, BrindleAUNoError, sizeof (double), 0 },
        { BrindleAUPropertyParameterList, BrindleAUScopeGlobal, 0, BrindleAUNoError, 2 * sizeof (uint32_t), 0 },
        { BrindleAUPropertyParameterInfo, BrindleAUScopeGlobal, 1, BrindleAUNoError, sizeof (BrindleAUParameterInfo), 0 },
        { BrindleAUPropertyParameterInfo, BrindleAUScopeGlobal, 2, BrindleAUErrorInvalidParameter, 0, 0 },
        { BrindleAUPropertyParameterValueForText, BrindleAUScopeGlobal, 1, BrindleAUNoError, sizeof (BrindleAUParameterText), 0 },
        { BrindleAUPropertyParameterTextForValue, BrindleAUScopeGlobal, 2, BrindleAUErrorInvalidParameter, 0, 0 },
        { BrindleAUPropertyParameterTextForValue, BrindleAUScopeInput, 0, BrindleAUErrorInvalidScope, 0, 0 },
        { BrindleAUPropertyMIDIInput, BrindleAUScopeGlobal, 0, BrindleAUErrorPropertyNotInUse, 0, 0 },
        { 999, BrindleAUScopeGlobal, 0, BrindleAUErrorInvalidProperty, 0, 0 },
    };

    for (const auto& c : cases)
    {
        // An info query passes no data pointer, since it only asks for the size and whether the
        // property can be written.
        BrindleAUPropertyCall call { c.property, c.scope, c.element, nullptr, 0, 0 };
        EXPECT_EQ (f.instance->getPropertyInfo (call), c.status) << c.property;
        EXPECT_EQ (call.size, c.size) << c.property;
        EXPECT_EQ (call.writable, c.writable) << c.property;
    }

    // The buffer has exactly the size the property uses, so the array's own size can be passed as
    // the capacity.
    char name[norvo::AUInstance::elementNameSize];
    ASSERT_EQ (f.get (BrindleAUPropertyElementName, BrindleAUScopeOutput, name), BrindleAUNoError);
    EXPECT_STREQ (name, "Output");

    double tail = 0.0;
    ASSERT_EQ (f.get (BrindleAUPropertyTailTime, BrindleAUScopeGlobal, tail), BrindleAUNoError);
    EXPECT_EQ (tail, 1.5);

    double latency = 0.0;
    // The size and type are right, so the refusal is about writing and not about the data.
    EXPECT_EQ (f.set (BrindleAUPropertyLatency, BrindleAUScopeGlobal, latency), BrindleAUErrorPropertyNotWritable);

    // A buffer of 4 bytes cannot hold the 8-byte double, and the call has to refuse it instead of
    // writing past its end.
    uint32_t tooSmall = 0;
    EXPECT_EQ (f.get (BrindleAUPropertyLatency, BrindleAUScopeGlobal, tooSmall), BrindleAUErrorInvalidPropertyValue);
}

// A latency change reaches the host's listener; the property reads it in seconds.
TEST (AUInstance, LatencyChangesReachTheListeners)
{
    Fixture f;
    int heard = 0;
    // A lambda without captures converts to the plain function pointer the struct needs, so the
    // counter reaches it through the user pointer.
    const BrindleAUPropertyListenerCall listen { BrindleAUPropertyLatency,
                                                 [] (void* user, void* host, uint32_t property, uint32_t, uint32_t) {
                                                     EXPECT_EQ (property, (uint32_t) BrindleAUPropertyLatency);
                                                     EXPECT_NE (host, nullptr);
                                                     ++*static_cast<int*> (user);
                                                 },
                                                 &heard };
    ASSERT_EQ (f.instance->addPropertyListener (listen), BrindleAUNoError);

    // JUCE reports a latency change only when the number differs, and 441 differs from the initial
    // 0.
    f.processor->setLatencySamples (441);
    EXPECT_EQ (heard, 1);

    double latency = 0.0;
    ASSERT_EQ (f.get (BrindleAUPropertyLatency, BrindleAUScopeGlobal, latency), BrindleAUNoError);
    // 441 samples at the starting rate of 44100 Hz are 0.01 seconds.
    EXPECT_DOUBLE_EQ (latency, 0.01);

    // The same struct is used to add and to remove the listener. Going back to 0 is again a real
    // change, so a listener still registered would raise the count to 2.
    ASSERT_EQ (f.instance->removePropertyListener (listen), BrindleAUNoError);
    f.processor->setLatencySamples (0);
    EXPECT_EQ (heard, 1);
}

TEST (AUInstance, ParametersAreListedDescribedAndSetNormalised)
{
    Fixture f;
    // Neither ID is 7, so both slots must have been written by the call.
    uint32_t ids[2] = { 7, 7 };
    ASSERT_EQ (f.get (BrindleAUPropertyParameterList, BrindleAUScopeGlobal, ids), BrindleAUNoError);
    EXPECT_EQ (ids[0], 0u);
    EXPECT_EQ (ids[1], 1u);

    BrindleAUParameterInfo info {};
    ASSERT_EQ (f.get (BrindleAUPropertyParameterInfo, BrindleAUScopeGlobal, info, 1), BrindleAUNoError);
    EXPECT_STREQ (info.name, "Mode");
    // Three choices give three steps, and the discrete flag comes without the boolean one, which
    // is kept for on/off controls.
    EXPECT_EQ (info.numSteps, 3u);
    EXPECT_EQ (info.flags, (uint32_t) (BrindleAUParameterIsAutomatable | BrindleAUParameterIsDiscrete));
    EXPECT_FLOAT_EQ (info.defaultValue, 0.5f);

    // The stored value is always that of parameter 0 after the call, even in the row that
    // addresses another ID.
    struct Case
    {
        uint32_t id;
        float value;
        BrindleAUStatus status;
        float stored;
    };

    // The rows build on each other: 3.0 is limited to 1.0, and the refused NaN and the unknown ID
    // 2 then have to leave that 1.0 in place.
    const Case cases[] = {
        { 0, 0.25f, BrindleAUNoError, 0.25f },
        { 0, 3.0f, BrindleAUNoError, 1.0f },
        { 0, NAN, BrindleAUErrorInvalidPropertyValue, 1.0f },
        { 2, 0.5f, BrindleAUErrorInvalidParameter, 1.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (f.instance->setParameter ({ c.id, BrindleAUScopeGlobal, 0, c.value }), c.status) << c.value;
        BrindleAUParameterCall read { 0, BrindleAUScopeGlobal, 0, -1.0f };
        ASSERT_EQ (f.instance->getParameter (read), BrindleAUNoError);
        EXPECT_EQ (read.value, c.stored) << c.value;
    }

    // The parameters belong to the global scope, so a valid ID asked for in the input scope is
    // refused.
    BrindleAUParameterCall global { 0, BrindleAUScopeInput, 0, 0.0f };
    EXPECT_EQ (f.instance->getParameter (global), BrindleAUErrorInvalidParameter);
}

// The play head of a block is what the host's callbacks say, with the block's time stamp.
TEST (AUInstance, TransportComesFromTheHostCallbacks)
{
    Fixture f;
    // The first field is the host's own pointer, null here because the lambdas need no context.
    // Outputs a lambda does not name are left unwritten, and the expectations below do not depend
    // on them.
    const BrindleAUHostCallbacks callbacks {
        nullptr,
        [] (void*, double* beat, double* tempo) {
            *beat = 8.5;
            *tempo = 120.0;
            // The cast fixes the lambda's return type to BrindleAUStatus, which must match the
            // function pointer type exactly.
            return (BrindleAUStatus) BrindleAUNoError;
        },
        [] (void*, uint32_t*, float* numerator, uint32_t* denominator, double* downBeat) {
            *numerator = 3.0f;
            *denominator = 4;
            *downBeat = 6.0;
            return (BrindleAUStatus) BrindleAUNoError;
        },
        [] (void*, uint32_t* playing, uint32_t*, double* sample, uint32_t* cycling, double* start, double* end) {
            *playing = 1;
            *sample = 1.0;
            *cycling = 1;
            *start = 4.0;
            *end = 12.0;
            return (BrindleAUStatus) BrindleAUNoError;
        },
    };

    // The callbacks, like the formats, are accepted only before initialize, as the second attempt
    // below shows.
    ASSERT_EQ (f.set (BrindleAUPropertyHostCallbacks, BrindleAUScopeGlobal, callbacks), BrindleAUNoError);
    ASSERT_EQ (f.instance->initialize(), BrindleAUNoError);
    EXPECT_EQ (f.set (BrindleAUPropertyHostCallbacks, BrindleAUScopeGlobal, callbacks), BrindleAUErrorInitialized);

    float left[16] = {}, right[16] = {};
    float* channels[] = { left, right };
    // The flag marks the sample time as valid. The transport callback reports sample 1.0, so
    // finding 88200 in the position shows that the time stamp takes precedence.
    const BrindleAUTimeStamp time { 88200.0, 0, BrindleAUTimeStampSampleTimeValid };
    ASSERT_EQ (f.render (channels, 16, &time), BrindleAUNoError);

    // This stays empty if the processor saw no play head during the block, and the reads below
    // would then have nothing to refer to.
    ASSERT_TRUE (f.processor->position.hasValue());
    const auto& p = *f.processor->position;
    EXPECT_EQ (*p.getBpm(), 120.0);
    EXPECT_EQ (*p.getPpqPosition(), 8.5);
    // The bar starts at 6.0 and the position is 8.5, so the block lies 2.5 beats into a 3/4 bar.
    EXPECT_EQ (*p.getPpqPositionOfLastBarStart(), 6.0);
    EXPECT_EQ (p.getTimeSignature()->numerator, 3);
    EXPECT_EQ (p.getTimeSignature()->denominator, 4);
    EXPECT_TRUE (p.getIsPlaying());
    EXPECT_TRUE (p.getIsLooping());
    EXPECT_EQ (p.getLoopPoints()->ppqEnd, 12.0);
    EXPECT_EQ (*p.getTimeInSamples(), 88200);
    // 88200 samples at the starting rate of 44100 Hz.
    EXPECT_DOUBLE_EQ (*p.getTimeInSeconds(), 2.0);
}

// The dictionary carries the state under its key; what is malformed, foreign or without the
// state is refused before the instance sees it.
TEST (AUInstance, StateDictionaryRoundTripsAndRefusesWhatIsNotOurs)
{
    Fixture f;
    BrindleAUPropertyCall info { BrindleAUPropertyState, BrindleAUScopeGlobal, 0, nullptr, 0, 0 };
    ASSERT_EQ (f.instance->getPropertyInfo (info), BrindleAUNoError);
    EXPECT_EQ (info.writable, 1u);

    juce::MemoryBlock dictionary (info.size);
    BrindleAUPropertyCall get { BrindleAUPropertyState, BrindleAUScopeGlobal, 0, dictionary.getData(), info.size, 0 };
    ASSERT_EQ (f.instance->getProperty (get), BrindleAUNoError);
    // The info call's size has to be exact, because the host allocates its buffer from it.
    EXPECT_EQ (get.size, info.size);

    BrindleAUPropertyCall set { BrindleAUPropertyState, BrindleAUScopeGlobal, 0, dictionary.getData(), get.size, 0 };
    ASSERT_EQ (f.instance->setProperty (set), BrindleAUNoError);
    // The callback gets only the bytes stored under the state key, not the dictionary around them.
    EXPECT_EQ (f.restored, f.processor->state);

    // Builds one entry by hand: key size, key, value size, value. Writing it apart from the
    // class's own writer lets the test produce dictionaries that writer would not.
    const auto entry = [] (const juce::String& key, const juce::MemoryBlock& value) {
        juce::MemoryOutputStream out;
        out.writeInt ((int) key.getNumBytesAsUTF8());
        out.write (key.toRawUTF8(), key.getNumBytesAsUTF8());
        out.writeInt ((int) value.getSize());
        out << value;
        return out.getMemoryBlock();
    };
    // Stores the code as its four bytes in memory order.
    const auto code = [] (uint32_t c) { return juce::MemoryBlock (&c, sizeof (c)); };
    const juce::MemoryBlock blob ("other", 5);
    const auto join = [] (std::initializer_list<juce::MemoryBlock> parts) {
        juce::MemoryBlock m;
        for (const auto& p : parts)
            m.append (p.getData(), p.getSize());
        return m;
    };

    // The sizes inside stay as they were, so the last entry now claims one byte more than there
    // is.
    auto truncated = dictionary;
    truncated.setSize (dictionary.getSize() - 1);
    auto overlong = entry (BRINDLE_AU_STATE_KEY, blob);
    // The value's size comes after the 4-byte key size and the 15-byte key, at offset 19. Changing
    // its lowest byte from 5 to 0xff claims 255 bytes where 5 follow. The offset depends on the
    // length of the state key.
    static_cast<juce::uint8*> (overlong.getData())[4 + 15] = 0xff;

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };

    // These fail at different stages. Damaged framing, a repeated key, a foreign manufacturer and
    // a missing state are stopped by the dictionary reader. The empty state is well formed and
    // reaches the callback, which refuses it.
    const Case refused[] = {
        { "truncated", truncated },
        { "no state", entry ("name", blob) },
        { "another maker", join ({ entry ("manufacturer", code (BRINDLE_AU_FOURCC ('O', 't', 'h', 'r'))), entry (BRINDLE_AU_STATE_KEY, blob) }) },
        { "a value past the end", overlong },
        { "a key twice", join ({ entry (BRINDLE_AU_STATE_KEY, blob), entry (BRINDLE_AU_STATE_KEY, blob) }) },
        { "an empty state the instance refuses", entry (BRINDLE_AU_STATE_KEY, {}) },
        { "garbage", juce::MemoryBlock ("\x01\x02\x03", 3) },
    };

    for (const auto& c : refused)
    {
        // Clears what the round trip above restored. For the empty state the callback does run,
        // but it copies zero bytes, so the check still holds.
        f.restored.reset();
        BrindleAUPropertyCall bad { BrindleAUPropertyState, BrindleAUScopeGlobal, 0, const_cast<void*> (c.bytes.getData()),
                                    (uint32_t) c.bytes.getSize(), 0 };
        EXPECT_EQ (f.instance->setProperty (bad), BrindleAUErrorInvalidPropertyValue) << c.what;
        EXPECT_TRUE (f.restored.isEmpty()) << c.what;
    }

    // An unknown key is skipped instead of refused, and the dictionary has no manufacturer entry
    // either, so that one is optional.
    const auto withUnknownKey = join ({ entry ("extra", blob), entry (BRINDLE_AU_STATE_KEY, blob) });
    BrindleAUPropertyCall extra { BrindleAUPropertyState, BrindleAUScopeGlobal, 0, const_cast<void*> (withUnknownKey.getData()),
                                  (uint32_t) withUnknownKey.getSize(), 0 };
    EXPECT_EQ (f.instance->setProperty (extra), BrindleAUNoError);
    EXPECT_EQ (f.restored, blob);
}

// Mutated dictionaries from the host either restore exactly the state they hold or are refused
// before the instance sees anything.
TEST (AUInstance, MutatedStateDictionariesRestoreTheirStateOrAreRefused)
{
    Fixture f;
    // Starting from a valid dictionary lets many mutations stay close to the format and get past
    // the first checks.
    const auto dictionary = norvo::AUInstance::writeStateDictionary (f.processor->state);
    brindle::test::Mutator mutator (71);

    for (int i = brindle::test::fuzzIterations (3000); --i >= 0;)
    {
        const auto input = mutator.mutate (dictionary);
        juce::MemoryBlock parsed;
        // The reader is run directly on the same bytes to learn what to expect, so no separate
        // judgement is needed on whether a mutation is still valid.
        const auto read = norvo::AUInstance::readStateDictionary (input.getData(), input.getSize(), parsed);

        f.restored.reset();
        BrindleAUPropertyCall set { BrindleAUPropertyState, BrindleAUScopeGlobal, 0, const_cast<void*> (input.getData()),
                                    (uint32_t) input.getSize(), 0 };
        const auto status = f.instance->setProperty (set);

        if (read.failed())
        {
            EXPECT_EQ (status, BrindleAUErrorInvalidPropertyValue) << read.getErrorMessage();
            EXPECT_TRUE (f.restored.isEmpty()) << read.getErrorMessage();
        }
        else
        {
            // A mutation may have changed the state's own bytes, so the comparison is with what
            // the reader found, not with the original state.
            EXPECT_EQ (f.restored, parsed);
            // An empty state passes the reader, but the fixture's callback refuses it, and that
            // failure comes back as an invalid value.
            EXPECT_EQ (status, parsed.isEmpty() ? BrindleAUErrorInvalidPropertyValue : BrindleAUNoError);
        }
    }
}

// Rendering the plug-in through the instance allocates nothing, in place or not, bypassed or not.
TEST (AUInstance, RenderingThePlugInAllocatesNothing)
{
    brindle::test::ScratchHome home;
    juce::StringArray errors;
    auto processor = norvo::createInstance (norvo::getEmbeddedContent(), errors);
    // Taken before the move empties the unique_ptr. The restore callback uses this reference,
    // which stays valid because the instance owns the processor.
    auto& p = *processor;
    norvo::AUInstance instance (
        std::move (processor), [&p] (const void* d, int n) { return p.restoreState (d, n); }, nullptr);
    // No format or limit is set, so the instance's starting values apply, and they must allow the
    // 1024 frames rendered below.
    ASSERT_EQ (instance.initialize(), BrindleAUNoError);

    juce::AudioBuffer<float> in (2, 1024), out (2, 1024);
    in.clear();
    const BrindleAURenderCall inPlace { nullptr, 1024, in.getArrayOfReadPointers(), in.getArrayOfWritePointers() };
    const BrindleAURenderCall separate { nullptr, 1024, in.getArrayOfReadPointers(), out.getArrayOfWritePointers() };
    // The first render happens outside the counting, so one-time work on the first block is not
    // held against later ones.
    ASSERT_EQ (instance.render (inPlace), BrindleAUNoError);

    uint32_t bypass = 1;
    BrindleAUPropertyCall bypassCall { BrindleAUPropertyBypassEffect, BrindleAUScopeGlobal, 0, &bypass, sizeof (bypass), 0 };

    // The statuses are ignored here, and building the buffers and call structs beforehand keeps
    // their allocations out of the count.
    const int allocations = norvo::test::countAllocations ([&] {
        instance.render (inPlace);
        instance.render (separate);
    });
    EXPECT_EQ (allocations, 0);

    // Switching bypass is done outside the counted call, so only the bypassed render itself has to
    // be free of allocations.
    ASSERT_EQ (instance.setProperty (bypassCall), BrindleAUNoError);
    EXPECT_EQ (norvo::test::countAllocations ([&] { instance.render (separate); }), 0);
}
