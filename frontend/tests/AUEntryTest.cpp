/*
 * Loads the built library with dlopen and drives it through its two entry points, so the tests
 * cross the same C boundary a host does. Library holds the handle and both function pointers,
 * while Host opens one instance through the factory and sends its property, state and parameter
 * work through a selector lookup. A Host must be gone before its Library, because closing the
 * handle may unload the code its operations point into. Tests that open an instance create a
 * ScratchHome first, then check what comes back against a directly called processor, a saved state
 * or the text that was typed.
 */
#include "frontend/InstanceCreation.h"
#include "frontend/au/BrindleAU.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <dlfcn.h>

// A small host that loads the AU-style library the way a host does: by its two entry points.
namespace
{
// Both function pointers stay null when the load fails or a symbol is not found, so the tests
// assert the handle before calling through them.
class Library
{
public:
    // RTLD_NOW resolves undefined functions during the load, so an unresolved one gives a null
    // handle here instead of a crash at a later call. RTLD_LOCAL keeps the library's symbols from
    // satisfying references in libraries loaded later.
    Library() : handle (dlopen (BRINDLE_AU_LIBRARY, RTLD_NOW | RTLD_LOCAL))
    {
        // With glibc a null handle means RTLD_DEFAULT, so dlsym would search the test program
        // itself instead of failing.
        if (handle != nullptr)
        {
            // The cast takes its type from the member's declaration, so a changed signature has to
            // be edited in one place only.
            factory = reinterpret_cast<decltype (factory)> (dlsym (handle, "BrindleAUFactory"));
            entry = reinterpret_cast<decltype (entry)> (dlsym (handle, "BrindleAUEntry"));
        }
    }

    ~Library()
    {
        if (handle != nullptr)
            dlclose (handle);
    }

    // A copy would hold the same handle and call dlclose on it a second time.
    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

    void* const handle;
    BrindleAUPlugIn* (*factory) (const BrindleAUDescription*) = nullptr;
    BrindleAUStatus (*entry) (BrindleAUEntryCall*) = nullptr;
};

// Each Host asks the factory for this description. The factory test changes its subtype alone, to
// show that one differing field is enough for a refusal.
constexpr BrindleAUDescription ourComponent { BRINDLE_AU_TYPE, BRINDLE_AU_SUBTYPE, BRINDLE_AU_MANUFACTURER, 0, 0 };

// One opened instance and its operations.
struct Host
{
    // The Host passes its own address as the host's instance pointer. The checks use EXPECT
    // because an ASSERT returns from the function, which GoogleTest does not allow in a
    // constructor.
    explicit Host (Library& l) : plugIn (l.factory (&ourComponent))
    {
        EXPECT_NE (plugIn, nullptr);
        EXPECT_EQ (plugIn->open (plugIn, this), BrindleAUNoError);
    }

    // Locals are destroyed in reverse order, so a Host declared after its Library closes the
    // instance while the library is still loaded.
    ~Host() { EXPECT_EQ (plugIn->close (plugIn), BrindleAUNoError); }

    // Each operation has the same shape, the plug-in and one argument pointer, so one cast serves
    // them all. A null lookup becomes InvalidSelector, the status the library's entry function
    // also gives for an unknown selector.
    BrindleAUStatus call (int32_t selector, void* arguments)
    {
        auto op = reinterpret_cast<BrindleAUOperation> (plugIn->lookup (selector));
        return op != nullptr ? op (plugIn, arguments) : BrindleAUErrorInvalidSelector;
    }

    // The size sent is that of T, so the argument must have exactly the property's type: a frame
    // limit has to be a uint32_t, not an int64_t. The const_cast is needed because one struct with
    // a mutable data pointer serves both reading and writing.
    template <typename T>
    BrindleAUStatus set (uint32_t property, uint32_t scope, const T& value)
    {
        BrindleAUPropertyCall c { property, scope, 0, const_cast<T*> (&value), (uint32_t) sizeof (T), 0 };
        return call (BrindleAUSelectorSetProperty, &c);
    }

    // Formats and frame limit go in before Initialize, because an initialised instance refuses to
    // change them. The first failing step ends the sequence and its status is returned.
    BrindleAUStatus prepare (double rate, uint32_t channels, uint32_t maxFrames)
    {
        for (auto scope : { BrindleAUScopeInput, BrindleAUScopeOutput })
            if (auto s = set (BrindleAUPropertyStreamFormat, (uint32_t) scope, BrindleAUStreamFormat { rate, channels }); s != BrindleAUNoError)
                return s;

        if (auto s = set (BrindleAUPropertyMaximumFramesPerSlice, BrindleAUScopeGlobal, maxFrames); s != BrindleAUNoError)
            return s;

        return call (BrindleAUSelectorInitialize, nullptr);
    }

    // Reads in two steps: the info call tells how many bytes the state needs, then the get call
    // fills a block of that size.
    juce::MemoryBlock getState()
    {
        BrindleAUPropertyCall info { BrindleAUPropertyState, BrindleAUScopeGlobal, 0, nullptr, 0, 0 };
        EXPECT_EQ (call (BrindleAUSelectorGetPropertyInfo, &info), BrindleAUNoError);
        juce::MemoryBlock m (info.size);
        BrindleAUPropertyCall get { BrindleAUPropertyState, BrindleAUScopeGlobal, 0, m.getData(), info.size, 0 };
        EXPECT_EQ (call (BrindleAUSelectorGetProperty, &get), BrindleAUNoError);
        // The size field works both ways, capacity going in and bytes written coming back, so the
        // block is cut to what was really written.
        m.setSize (get.size);
        return m;
    }

    // Returns the status without checking it, because the state test also sends bytes that must be
    // refused.
    BrindleAUStatus setState (const juce::MemoryBlock& m)
    {
        BrindleAUPropertyCall c { BrindleAUPropertyState, BrindleAUScopeGlobal, 0, const_cast<void*> (m.getData()), (uint32_t) m.getSize(), 0 };
        return call (BrindleAUSelectorSetProperty, &c);
    }

    // Every parameter's description, in the order of the parameter list.
    std::vector<BrindleAUParameterInfo> parameters()
    {
        // The info call gives the list's size in bytes, and dividing by four gives the count: 72
        // bytes are 18 parameters.
        BrindleAUPropertyCall list { BrindleAUPropertyParameterList, BrindleAUScopeGlobal, 0, nullptr, 0, 0 };
        EXPECT_EQ (call (BrindleAUSelectorGetPropertyInfo, &list), BrindleAUNoError);
        std::vector<BrindleAUParameterInfo> infos (list.size / sizeof (uint32_t));

        // The position is used as the parameter ID and travels in the element field. This relies
        // on the IDs running from 0 without gaps, since the list itself is not read.
        for (uint32_t id = 0; id < (uint32_t) infos.size(); ++id)
        {
            BrindleAUPropertyCall c { BrindleAUPropertyParameterInfo, BrindleAUScopeGlobal, id, &infos[id], sizeof (BrindleAUParameterInfo), 0 };
            EXPECT_EQ (call (BrindleAUSelectorGetProperty, &c), BrindleAUNoError);
        }

        return infos;
    }

    BrindleAUPlugIn* plugIn;
};

// The value of one key of a state dictionary.
juce::MemoryBlock valueOf (const juce::MemoryBlock& dictionary, const juce::String& key)
{
    // Passing false makes the stream read the block in place, so the dictionary has to outlive it.
    // Entries follow one another as key size, key bytes, value size, value bytes, with four-byte
    // little-endian sizes. The first matching key wins, and an absent key gives an empty block.
    juce::MemoryInputStream in (dictionary, false);

    // An entry needs at least its two four-byte sizes, so fewer than 8 remaining bytes cannot hold
    // another. A two-byte key with a five-byte value takes 4 + 2 + 4 + 5 = 15 bytes.
    while (in.getNumBytesRemaining() >= 8)
    {
        const auto keySize = in.readInt();
        juce::MemoryBlock k;
        in.readIntoMemoryBlock (k, keySize);
        const auto valueSize = in.readInt();
        juce::MemoryBlock v;
        in.readIntoMemoryBlock (v, valueSize);

        if (k.toString() == key)
            return v;
    }

    return {};
}

// The second channel runs at twice the first one's frequency, so swapped or duplicated channels
// show up in a comparison. Sample 10 is about 0.153 on channel 0 and 0.291 on channel 1, and the
// peak stays within 0.5.
juce::AudioBuffer<float> testSignal (int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, std::sin ((float) i * 0.031f * (float) (ch + 1)) * 0.5f);

    return b;
}
} // namespace

// Only the two entry points are the library's own; zstd's public functions come with it.
TEST (AUEntry, ExportsOnlyItsEntryPoints)
{
    Library library;
    ASSERT_NE (library.handle, nullptr) << dlerror();
    EXPECT_NE (library.factory, nullptr);
    EXPECT_NE (library.entry, nullptr);
    // dlsym on a handle also searches the libraries it depends on. That is why these functions are
    // found here although the symbol listing below must not contain them.
    EXPECT_NE (dlsym (library.handle, "ZSTD_compressBound"), nullptr);
    EXPECT_NE (dlsym (library.handle, "ZDICT_trainFromBuffer"), nullptr);

    juce::ChildProcess nm;
    // The -D option reads the dynamic symbol table, the one other programs link against, and
    // --defined-only drops the imports.
    ASSERT_TRUE (nm.start (juce::StringArray { "nm", "-D", "--defined-only", BRINDLE_AU_LIBRARY }));
    juce::StringArray defined;

    // A line of nm output ends with the symbol's name, so the text after the last space is taken.
    // The blank line at the end of the output gives an empty name and is skipped.
    for (const auto& line : juce::StringArray::fromLines (nm.readAllProcessOutput()))
        if (const auto name = line.fromLastOccurrenceOf (" ", false, false); name.isNotEmpty())
            defined.add (name);

    // Sorting makes the comparison independent of the order in which nm prints the symbols.
    defined.sort (false);
    EXPECT_EQ (defined, juce::StringArray ({ "BrindleAUEntry", "BrindleAUFactory" }));
}

// Works without Host, because the entry function takes the selector, the instance and the
// arguments in a single struct instead of going through lookup.
TEST (AUEntry, FactoryAndEntryOpenOnlyBrindle)
{
    brindle::test::ScratchHome home;
    Library library;
    ASSERT_NE (library.handle, nullptr) << dlerror();

    auto other = ourComponent;
    other.subtype = BRINDLE_AU_FOURCC ('O', 't', 'h', 'r');
    EXPECT_EQ (library.factory (&other), nullptr);
    EXPECT_EQ (library.factory (nullptr), nullptr);

    // Open is sent with a null instance and writes the new one back into the struct. The later
    // calls copy it from there.
    BrindleAUEntryCall open { BrindleAUSelectorOpen, nullptr, nullptr };
    ASSERT_EQ (library.entry (&open), BrindleAUNoError);
    ASSERT_NE (open.instance, nullptr);

    // The 32 slots leave room beyond the 18 IDs expected, so the returned size shows the real
    // count and not the end of the buffer.
    uint32_t ids[32] = {};
    BrindleAUPropertyCall list { BrindleAUPropertyParameterList, BrindleAUScopeGlobal, 0, ids, sizeof (ids), 0 };
    BrindleAUEntryCall get { BrindleAUSelectorGetProperty, open.instance, &list };
    EXPECT_EQ (library.entry (&get), BrindleAUNoError);
    EXPECT_EQ (list.size, 18u * sizeof (uint32_t)) << "the product's eighteen controls are its host parameters";

    BrindleAUEntryCall unknown { 99, open.instance, nullptr };
    EXPECT_EQ (library.entry (&unknown), BrindleAUErrorInvalidSelector);

    BrindleAUEntryCall close { BrindleAUSelectorClose, open.instance, nullptr };
    EXPECT_EQ (library.entry (&close), BrindleAUNoError);
    // Close clears the pointer in its own struct only. The copy in the open struct still holds the
    // old address and must not be used again.
    EXPECT_EQ (close.instance, nullptr);
}

// The library's instance renders what the processor renders when called directly, in place or
// into other buffers, for stereo and mono and blocks of any size up to the limit.
TEST (AUEntry, RendersWhatProcessBlockRenders)
{
    brindle::test::ScratchHome home;
    Library library;
    ASSERT_NE (library.handle, nullptr) << dlerror();

    for (const uint32_t channels : { 2u, 1u })
    {
        // Each channel count gets a fresh instance and a fresh direct processor, so both sides
        // start without history from the previous pass.
        Host host (library);
        ASSERT_EQ (host.prepare (48000.0, channels, 512), BrindleAUNoError);

        juce::StringArray errors;
        auto direct = norvo::createInstance (norvo::getEmbeddedContent(), errors);
        // The direct processor gets the same channels, rate and block limit as the hosted one, and
        // the layout has to be in place before prepareToPlay.
        direct->setPlayConfigDetails ((int) channels, (int) channels, 48000.0, 512);
        direct->prepareToPlay (48000.0, 512);

        // These sizes cover the full limit, a single sample and odd lengths. They add up to 946
        // samples, well inside the 2048 of the signal.
        const int sizes[] = { 512, 100, 1, 333 };
        int offset = 0, block = 0;
        const auto signal = testSignal ((int) channels, 2048);

        for (const int n : sizes)
        {
            juce::AudioBuffer<float> expected ((int) channels, n);
            juce::AudioBuffer<float> in ((int) channels, n), out ((int) channels, n);

            for (int ch = 0; ch < (int) channels; ++ch)
            {
                // The input is copied twice because processBlock overwrites its buffer, and the
                // hosted instance needs the same samples untouched.
                expected.copyFrom (ch, 0, signal, ch, offset, n);
                in.copyFrom (ch, 0, signal, ch, offset, n);
            }

            juce::MidiBuffer midi;
            direct->processBlock (expected, midi);

            // Every other block in place.
            const bool inPlace = block++ % 2 == 0;
            // Blocks 0 and 2, of 512 and 1 samples, are written over their input; blocks 1 and 3,
            // of 100 and 333, go to the second buffer.
            auto& target = inPlace ? in : out;
            const BrindleAURenderCall render { nullptr, (uint32_t) n, in.getArrayOfReadPointers(), target.getArrayOfWritePointers() };
            ASSERT_EQ (host.call (BrindleAUSelectorRender, const_cast<BrindleAURenderCall*> (&render)), BrindleAUNoError);

            // The comparison is exact, so even a rounding difference fails. ASSERT stops at the
            // first differing sample instead of reporting hundreds.
            for (int ch = 0; ch < (int) channels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (target.getSample (ch, i), expected.getSample (ch, i)) << channels << " ch, block " << n << ", sample " << i;

            offset += n;
        }

        // One frame over the limit of 512. The channel arrays are null, so getting this status
        // shows that the frame count is judged before the buffers are used.
        const BrindleAURenderCall tooLong { nullptr, 513, nullptr, nullptr };
        EXPECT_EQ (host.call (BrindleAUSelectorRender, const_cast<BrindleAURenderCall*> (&tooLong)), BrindleAUErrorTooManyFrames);
    }
}

// A NaN and an infinity in one block come out as silence and leave every later block sound.
TEST (AUEntry, ANonFiniteSampleSpoilsNoLaterBlock)
{
    brindle::test::ScratchHome home;
    Library library;
    ASSERT_NE (library.handle, nullptr) << dlerror();

    Host host (library);
    ASSERT_EQ (host.prepare (48000.0, 2, 512), BrindleAUNoError);
    const auto signal = testSignal (2, 512);
    juce::AudioBuffer<float> in (2, 512), out (2, 512);

    // The input is refilled on each call, so the bad samples of one block never carry over to the
    // next through the buffer. The output buffer is shared and holds the latest block for the
    // checks outside.
    const auto renderBlock = [&] (bool withNonFinite) {
        in.makeCopyOf (signal);

        if (withNonFinite)
        {
            in.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
            in.setSample (1, 200, std::numeric_limits<float>::infinity());
        }

        const BrindleAURenderCall render { nullptr, 512, in.getArrayOfReadPointers(), out.getArrayOfWritePointers() };
        return host.call (BrindleAUSelectorRender, const_cast<BrindleAURenderCall*> (&render));
    };

    // The instance renders once the samples it loads are there.
    for (int block = 0; block < 1000 && out.getMagnitude (0, 512) < 0.01f; ++block)
        ASSERT_EQ (renderBlock (false), BrindleAUNoError);

    // Silence would pass the finiteness checks below, so the test goes on only when the instance
    // is producing sound.
    ASSERT_GT (out.getMagnitude (0, 512), 0.01f);

    // Only block 0 carries the bad samples. The other 39 would reveal a NaN kept in a filter or
    // delay, over about 0.43 seconds in total.
    for (int block = 0; block < 40; ++block)
    {
        ASSERT_EQ (renderBlock (block == 0), BrindleAUNoError);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << "block " << block << ", ch " << ch << ", sample " << i;
    }

    // Finite output alone could mean the instance had gone silent for good, so the last block must
    // carry signal again.
    EXPECT_GT (out.getMagnitude (0, 512), 0.01f);
}

// MIDI from the host is refused, by the event call and by the MIDI property.
TEST (AUEntry, RefusesMidi)
{
    brindle::test::ScratchHome home;
    Library library;
    ASSERT_NE (library.handle, nullptr) << dlerror();
    Host host (library);

    // A note-on for the first MIDI channel, note 60 at velocity 100.
    BrindleAUMIDICall noteOn { 0x90, 60, 100, 0 };
    EXPECT_EQ (host.call (BrindleAUSelectorMIDIEvent, &noteOn), BrindleAUErrorPropertyNotInUse);

    uint32_t enabled = 1;
    // Data pointer and size are filled in as for an ordinary property, so the refusals concern the
    // property itself and not a malformed call.
    BrindleAUPropertyCall c { BrindleAUPropertyMIDIInput, BrindleAUScopeGlobal, 0, &enabled, sizeof (enabled), 0 };
    EXPECT_EQ (host.call (BrindleAUSelectorGetPropertyInfo, &c), BrindleAUErrorPropertyNotInUse);
    EXPECT_EQ (host.call (BrindleAUSelectorSetProperty, &c), BrindleAUErrorPropertyNotInUse);
    EXPECT_EQ (host.call (BrindleAUSelectorGetProperty, &c), BrindleAUErrorPropertyNotInUse);
}

// The state is the instance's ControlData blob under "jucePluginState"; it goes into a second
// instance, and what is not such a state is refused and changes nothing.
TEST (AUEntry, StateRoundTripsAndIsRefusedWhenItIsNotOurs)
{
    brindle::test::ScratchHome home;
    Library library;
    ASSERT_NE (library.handle, nullptr) << dlerror();
    Host first (library), second (library);

    const auto saved = first.getState();
    const auto blob = valueOf (saved, BRINDLE_AU_STATE_KEY);
    ASSERT_GT (blob.getSize(), 0u);

    // The blob is a binary ValueTree. Unreadable bytes would give an invalid tree, whose type does
    // not match.
    juce::MemoryInputStream in (blob, false);
    EXPECT_TRUE (juce::ValueTree::readFromStream (in).hasType ("ControlData"));

    ASSERT_EQ (second.setState (saved), BrindleAUNoError);
    EXPECT_EQ (second.getState(), saved);

    auto garbageState = saved;
    // The state is taken to be the dictionary's last entry, so it begins at total size minus blob
    // size: in 200 bytes with a 150-byte blob, at 50. Keys and sizes before it stay intact, and
    // only the state's content is ruined.
    const auto offset = saved.getSize() - blob.getSize();
    for (size_t i = offset; i < saved.getSize(); ++i)
        static_cast<char*> (garbageState.getData())[i] = (char) 0x5a;

    EXPECT_EQ (second.setState (garbageState), BrindleAUErrorInvalidPropertyValue);
    // A key size of 2 and the key, then nothing where the value's size belongs. The length is
    // passed explicitly because the literal contains zero bytes.
    EXPECT_EQ (second.setState (juce::MemoryBlock ("\x02\x00\x00\x00xy", 6)), BrindleAUErrorInvalidPropertyValue);
    EXPECT_EQ (second.getState(), saved);

    double latency = -1.0, tail = -1.0;
    BrindleAUPropertyCall l { BrindleAUPropertyLatency, BrindleAUScopeGlobal, 0, &latency, sizeof (double), 0 };
    BrindleAUPropertyCall t { BrindleAUPropertyTailTime, BrindleAUScopeGlobal, 0, &tail, sizeof (double), 0 };
    EXPECT_EQ (second.call (BrindleAUSelectorGetProperty, &l), BrindleAUNoError);
    EXPECT_EQ (second.call (BrindleAUSelectorGetProperty, &t), BrindleAUNoError);
    // The product's limiter looks 44 samples ahead.
    EXPECT_DOUBLE_EQ (latency, 44.0 / 44100.0);
    EXPECT_EQ (tail, 0.0);
}

// The switches are on/off steps a host draws as switches; every other control is a range.
TEST (AUEntry, SwitchesAreDescribedAsOnOffSteps)
{
    brindle::test::ScratchHome home;
    Library library;
    ASSERT_NE (library.handle, nullptr) << dlerror();
    Host host (library);
    juce::StringArray switches;

    for (const auto& p : host.parameters())
    {
        SCOPED_TRACE (p.name);

        if ((p.flags & BrindleAUParameterIsBoolean) != 0)
        {
            switches.add (p.name);
            EXPECT_EQ (p.numSteps, 2u);
            EXPECT_NE (p.flags & BrindleAUParameterIsDiscrete, 0u);
        }
        else
        {
            // A choice with more than two entries would fail here, because it has steps without
            // being a switch.
            EXPECT_EQ (p.numSteps, 0u);
            EXPECT_EQ (p.flags & BrindleAUParameterIsDiscrete, 0u);
        }
    }

    // The joined names check the whole set at once: these five are switches, and a control that
    // gains or loses the flag changes the text.
    switches.sort (false);
    EXPECT_EQ (switches.joinIntoString (", "), "Cabinet, High Shelf Bypass, Low Shelf Bypass, Peak Bypass, Room");
}

// A host turns a typed text into the normalised value it sets, and shows the value as the text
// typed: "100 Hz" sets the low shelf to 100 Hz, not to the end of its range.
TEST (AUEntry, TypedTextsSetTheValuesTheyName)
{
    brindle::test::ScratchHome home;
    Library library;
    ASSERT_NE (library.handle, nullptr) << dlerror();
    Host host (library);

    const auto infos = host.parameters();
    const auto found = std::find_if (infos.begin(), infos.end(), [] (const auto& p) { return juce::String (p.name) == "Low Shelf Frequency"; });
    ASSERT_NE (found, infos.end());
    // The position in the list serves as the parameter ID, as it does in parameters().
    const auto lowShelf = (uint32_t) (found - infos.begin());

    // The same struct carries the question and the answer: one property reads the text and fills
    // the value, the other does the reverse. The parameter ID goes in the element field.
    const auto ask = [&] (uint32_t property, BrindleAUParameterText& t) {
        BrindleAUPropertyCall c { property, BrindleAUScopeGlobal, lowShelf, &t, sizeof (t), 0 };
        return host.call (BrindleAUSelectorGetProperty, &c);
    };

    for (const char* text : { "100 Hz", "20.0 Hz", "500 Hz", "250 Hz" })
    {
        BrindleAUParameterText t {};
        juce::String (text).copyToUTF8 (t.text, sizeof (t.text));
        ASSERT_EQ (ask (BrindleAUPropertyParameterValueForText, t), BrindleAUNoError);
        EXPECT_GE (t.value, 0.0f) << text;
        EXPECT_LE (t.value, 1.0f) << text;

        BrindleAUParameterCall set { lowShelf, BrindleAUScopeGlobal, 0, t.value };
        ASSERT_EQ (host.call (BrindleAUSelectorSetParameter, &set), BrindleAUNoError);
        // The value starts at -1, outside the normalised range, so a call that writes nothing
        // cannot pass for a real answer.
        BrindleAUParameterCall get { lowShelf, BrindleAUScopeGlobal, 0, -1.0f };
        ASSERT_EQ (host.call (BrindleAUSelectorGetParameter, &get), BrindleAUNoError);

        BrindleAUParameterText shown {};
        shown.value = get.value;
        ASSERT_EQ (ask (BrindleAUPropertyParameterTextForValue, shown), BrindleAUNoError);
        // Closes the circle from text to value, through the stored parameter, and back to the same
        // text, including its decimals.
        EXPECT_STREQ (shown.text, text);
    }

    BrindleAUParameterText unterminated;
    // The whole array is digits with no terminating zero, so reading must stop at the array's end.
    // The huge number is then limited to the top of the range.
    std::fill (std::begin (unterminated.text), std::end (unterminated.text), '9');
    EXPECT_EQ (ask (BrindleAUPropertyParameterValueForText, unterminated), BrindleAUNoError);
    EXPECT_EQ (unterminated.value, 1.0f) << "a number past the range's end";

    BrindleAUParameterText notANumber {};
    // NaN lies outside the normalised range and has no text, so the request is refused.
    notANumber.value = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (ask (BrindleAUPropertyParameterTextForValue, notANumber), BrindleAUErrorInvalidPropertyValue);
}
