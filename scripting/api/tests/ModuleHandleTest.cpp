/*
 * Checks the handles through which a script reaches modules: what they answer while the module is
 * there, what they fall back to once it is gone, and that a read or a send under way on one thread
 * survives a deletion. The fixture builds a small tree of modules with one script in it. A handle
 * made in C++ goes into that script's engine as "h", so the expressions take the path a script
 * would, and their results are compared with the module itself. The chains own the modules and the
 * tests keep plain pointers to them, so a removed module is followed through its handle or a weak
 * reference.
 */
#include "scripting/api/ScriptModuleHandles.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/RoutableProcessor.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SynthKeys.h"
#include "scripting/api/ScriptCableTargets.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>
#include <tuple>
#include <utility>
#include <zlib.h>

namespace norvo::test
{
namespace
{
using namespace ScriptingObjects;

// Inflates the compressed data with zlib itself, apart from the writer's own reader.
juce::MemoryBlock inflateWithZlib (const juce::MemoryBlock& gz)
{
    // The zeroed structure also selects zlib's default allocators and leaves no stale input
    // pointer for inflateInit2 to read.
    z_stream s {};
    // Adding 32 to the window bits makes zlib detect from the header whether the data is in zlib
    // or gzip format, so the check does not depend on which wrapper the writer chose.
    EXPECT_EQ (inflateInit2 (&s, 32 + MAX_WBITS), Z_OK);
    s.next_in = (Bytef*) gz.getData();
    // The whole input is handed over at once, so the loop below only has to make room for output
    // and never refills the input.
    s.avail_in = (uInt) gz.getSize();

    juce::MemoryBlock out;
    char chunk[4096];
    int r = Z_OK;

    // Ends on anything but Z_OK. A complete stream ends with Z_STREAM_END. One that is cut off, or
    // empty input, ends with an error code as soon as inflate can make no progress, so the loop
    // cannot spin on bad data.
    while (r == Z_OK)
    {
        s.next_out = (Bytef*) chunk;
        s.avail_out = sizeof (chunk);
        r = inflate (&s, Z_NO_FLUSH);
        // avail_out is what inflate left unused, so the difference is what it wrote: 5000 bytes of
        // output arrive as 4096 and then 904.
        out.append (chunk, sizeof (chunk) - s.avail_out);
    }

    inflateEnd (&s);
    // Tells a complete stream from one that broke off. An ASSERT cannot stand here, because it
    // returns without a value and this function has to return the block.
    EXPECT_EQ (r, Z_STREAM_END);
    return out;
}

// Writes a tree in the same form as exportState, so that a test can change a state and hand it
// back to restoreState.
juce::String encodeState (const juce::ValueTree& v)
{
    juce::MemoryOutputStream mos;

    {
        // The inner scope matters: the compressor writes its last bytes when it is destroyed, so
        // reading the memory stream before that would give a truncated state.
        juce::GZIPCompressorOutputStream zipper (mos, 9);
        v.writeToStream (zipper);
    }

    // This is JUCE's own text form, the byte count, a dot and then the characters, and not
    // standard Base64. Only MemoryBlock::fromBase64Encoding reads it back.
    return mos.getMemoryBlock().toBase64Encoding();
}

class ModuleHandleTest : public ScriptChainTest
{
protected:
    // The order of the steps counts: the child synth has to exist before its two chains are
    // filled, and the effect before its LFO, which goes into the effect's child at index 3. That
    // child has to be a ModulatorChain, as the cast's result is used unchecked.
    ModuleHandleTest()
    {
        synth = addChildSynth ("Synth");

        velocity = addTo<Modulator> (synth->getGainChain(), ModulatorTypeIds::Velocity, "Velocity");
        // The same type as the one in the gain chain. Only the chain differs, which is what gives
        // the two their different intensity ranges.
        pitchVelocity = addTo<Modulator> (synth->getPitchChain(), ModulatorTypeIds::Velocity, "PitchVelocity");
        effect = addTo<EffectProcessor> (mc.chain->getEffectChain(), EffectTypeIds::SimpleGain, "Gain");
        panLfo = addTo<Modulator> (*dynamic_cast<ModulatorChain*> (effect->getChildProcessor (3)), ModulatorTypeIds::LFO, "PanLfo");
        transposer = &addByType (MidiTypeIds::Transposer);

        script = &addScript ({});
    }

    // Evaluates the expression with the handle as "h" in the owning script's engine.
    juce::var eval (const juce::var& handle, const juce::String& expression) { return evaluateWith (*script, handle, expression); }

    // One kind of handle with what a test needs to run the same checks on it: how to make it for
    // an owning script, which module it stands for and how to take that module out of its chain.
    struct Kind
    {
        // Has to equal the handle's object name, because the tests compare the two and look up the
        // expected texts by it.
        const char* name;
        std::function<juce::var (ProcessorWithScriptingContent*)> make;
        // Hands out the fixture's plain pointer, which is not cleared by remove, so it may only be
        // used while the module is still in its chain.
        std::function<Processor*()> module;
        std::function<void()> remove;
    };

    // The order is part of the contract. The velocity modulator lives in the child synth's gain
    // chain and its remove goes through the synth, so the synth has to be the last to go when a
    // test removes them one after the other.
    std::vector<Kind> kinds()
    {
        return {
            { "MidiProcessor", [this] (auto* o) { return juce::var (new ScriptingMidiProcessor (o, transposer)); },
              [this] { return transposer; }, [this] { midiChain().getHandler()->remove (transposer); } },
            { "Modulator", [this] (auto* o) { return juce::var (new ScriptingModulator (o, velocity)); },
              [this] { return velocity; }, [this] { synth->getGainChain().getHandler()->remove (velocity); } },
            { "Effect", [this] (auto* o) { return juce::var (new ScriptingEffect (o, effect)); },
              [this] { return effect; }, [this] { mc.chain->getEffectChain().getHandler()->remove (effect); } },
            { "ChildSynth", [this] (auto* o) { return juce::var (new ScriptingSynth (o, synth)); },
              [this] { return synth; }, [this] { mc.chain->getHandler()->remove (synth); } },
        };
    }

    // These pointers do not own anything: the modules belong to the chains they were added to, and
    // a pointer dangles once its module has been removed.
    ModulatorSynth* synth = nullptr;
    Modulator* velocity = nullptr;
    Modulator* pitchVelocity = nullptr;
    Modulator* panLfo = nullptr;
    EffectProcessor* effect = nullptr;
    MidiProcessor* transposer = nullptr;
    JavascriptMidiProcessor* script = nullptr;
};

// Runs in two passes. The first checks the living modules and keeps their handles; then the four
// modules are removed, and the second pass asks the same handles again. The handles therefore
// outlive their modules, as a variable in a script can.
TEST_F (ModuleHandleTest, EveryKindReadsItsModuleAndFallsBackOnceItIsGone)
{
    std::vector<juce::var> handles;

    for (auto& k : kinds())
    {
        SCOPED_TRACE (k.name);
        auto h = k.make (script);
        auto* api = dynamic_cast<ModuleHandle*> (h.getObject());
        auto* m = k.module();
        ASSERT_NE (api, nullptr);

        EXPECT_EQ (api->getObjectName().toString(), k.name);
        EXPECT_EQ (eval (h, "h.getId()").toString(), m->getId());
        EXPECT_EQ ((int) eval (h, "h.getNumAttributes()"), m->getNumAttributes());
        ASSERT_GT (m->getNumAttributes(), 0);

        for (int i = 0; i < m->getNumAttributes(); ++i)
        {
            const auto id = m->getIdentifierForParameterIndex (i).toString();
            // A parameter's name leads to its index in two ways, as a constant of the handle and
            // through getAttributeIndex, and both have to agree.
            EXPECT_EQ ((int) api->getConstantValue (api->getConstantIndex (id)), (int) eval (h, "h.getAttributeIndex(\"" + id + "\")")) << id;
        }

        EXPECT_EQ ((int) eval (h, "h.getAttributeIndex(\"NoSuchAttribute\")"), -1);
        EXPECT_EQ (eval (h, "h.getAttributeId(999)").toString(), "");

        eval (h, "h.setBypassed(true)");
        EXPECT_TRUE (m->isBypassed());
        EXPECT_TRUE ((bool) eval (h, "h.isBypassed()"));
        eval (h, "h.setBypassed(false)");

        // The state is the module's tree: binary, GZIP, then the memory-block Base64 form.
        const auto state = eval (h, "h.exportState()").toString();
        juce::MemoryBlock gz;
        ASSERT_TRUE (gz.fromBase64Encoding (state));
        // Unpacking with zlib alone shows that the state is a plain compressed stream, which a
        // reader sharing a mistake with the writer could not show.
        const auto raw = inflateWithZlib (gz);
        const auto tree = juce::ValueTree::readFromData (raw.getData(), raw.getSize());
        ASSERT_TRUE (tree.isValid());
        EXPECT_EQ (tree.getProperty (ProcessorKeys::ID).toString(), m->getId());

        // A state saved under another id restores everything but the id.
        auto renamed = tree.createCopy();
        renamed.setProperty (ProcessorKeys::ID, "SomeoneElse", nullptr);
        const float before = m->getAttribute (0);
        // Moves the parameter to a value it did not have, so that the restore has something to
        // undo: 0 becomes 1, and anything else becomes 0.
        m->setAttribute (0, before == 0.0f ? 1.0f : 0.0f, juce::dontSendNotification);
        eval (h, "h.restoreState(\"" + encodeState (renamed) + "\")");
        // The saved tree says "SomeoneElse", yet the module has to keep its own id, since scripts
        // and other modules find it by that name.
        EXPECT_EQ (eval (h, "h.getId()").toString(), tree.getProperty (ProcessorKeys::ID).toString());
        EXPECT_FLOAT_EQ (m->getAttribute (0), before);
        EXPECT_EQ (eval (h, "h.exportState()").toString(), state) << "a restore adds no children";

        // Junk is no state and changes nothing.
        m->setAttribute (0, before == 0.0f ? 1.0f : 0.0f, juce::dontSendNotification);
        // Read back rather than assumed, because the module may have limited the value that was
        // set.
        const float changed = m->getAttribute (0);
        // The two texts fail at different stages. The first has the shape of a state, a byte count
        // of 12 and a dot, so it decodes to bytes that are no compressed tree. The second has no
        // dot and is refused by the decoding itself.
        eval (h, "h.restoreState(\"12.garbage\")");
        eval (h, "h.restoreState(\"not a state\")");
        EXPECT_FLOAT_EQ (m->getAttribute (0), changed);
        m->setAttribute (0, before, juce::dontSendNotification);

        // A module that runs no script has no script controls.
        if (k.name != juce::String ("ChildSynth"))
        {
            EXPECT_EQ (eval (h, "h.exportScriptControls()").toString(), "");
        }

        handles.push_back (h);
    }

    // A fresh list has the same order as the one the handles were made from, so handle i belongs
    // to entry i below.
    auto all = kinds();

    for (size_t i = 0; i < all.size(); ++i)
        all[i].remove();

    for (size_t i = 0; i < all.size(); ++i)
    {
        SCOPED_TRACE (all[i].name);
        const auto& h = handles[i];
        EXPECT_FALSE (dynamic_cast<ModuleHandle*> (h.getObject())->checkObjectIsValid());
        EXPECT_EQ (eval (h, "h.getId()").toString(), "");
        EXPECT_EQ (eval (h, "h.exportState()").toString(), "");
        EXPECT_EQ ((double) eval (h, "h.getAttribute(0)"), 0.0);
        EXPECT_EQ ((int) eval (h, "h.getAttributeIndex(\"Gain\")"), -1);
        EXPECT_EQ ((int) eval (h, "h.getNumAttributes()"), 0);
        EXPECT_FALSE ((bool) eval (h, "h.isBypassed()"));
        // The writes give nothing to compare. What counts is that they come back without touching
        // a module that no longer exists.
        eval (h, "h.setAttribute(0, 0.5)");
        eval (h, "h.setBypassed(true)");
        eval (h, "h.restoreState(\"\")");
    }
}

TEST_F (ModuleHandleTest, TheDebuggerShowsEachKindAndInvalidOnceItsModuleIsGone)
{
    struct Texts
    {
        const char* value;
        const char* type;
    };

    // The empty type of the MidiProcessor is not what a living one shows. The loop below expects
    // the module's id there instead, which is known only at run time.
    const std::map<juce::String, Texts> live { { "MidiProcessor", { "", "" } },
                                               { "Modulator", { "0.00", "Modulator" } },
                                               { "Effect", { "", "Effect" } },
                                               { "ChildSynth", { "0 voices", "ChildSynth" } } };
    // A missing modulator shows "0.0" and a living one "0.00", so the value tells the two apart
    // even though the type text stays the same.
    const std::map<juce::String, Texts> gone { { "MidiProcessor", { "", "Invalid" } },
                                               { "Modulator", { "0.0", "Modulator" } },
                                               { "Effect", { "", "Effect" } },
                                               { "ChildSynth", { "0 voices", "ChildSynth" } } };
    std::vector<juce::var> handles;

    for (auto& k : kinds())
    {
        SCOPED_TRACE (k.name);
        handles.push_back (k.make (script));
        auto* h = dynamic_cast<ModuleHandle*> (handles.back().getObject());
        EXPECT_EQ (h->getDebugName(), k.module()->getId());
        EXPECT_EQ (h->getDebugValue(), live.at (k.name).value);
        // The name is a plain character pointer. Wrapping one side in a juce::String makes this a
        // comparison of texts and not of addresses.
        EXPECT_EQ (h->getDataTypeText(), k.name == juce::String ("MidiProcessor") ? k.module()->getId() : live.at (k.name).type);
    }

    auto all = kinds();

    for (auto& k : all)
        k.remove();

    for (size_t i = 0; i < all.size(); ++i)
    {
        SCOPED_TRACE (all[i].name);
        auto* h = dynamic_cast<ModuleHandle*> (handles[i].getObject());
        EXPECT_EQ (h->getDebugName(), "Invalid");
        EXPECT_EQ (h->getDebugValue(), gone.at (all[i].name).value);
        EXPECT_EQ (h->getDataTypeText(), gone.at (all[i].name).type);
    }
}

TEST_F (ModuleHandleTest, ATextSubscriptAddressesTheParameterOfThatName)
{
    // The casts give the two pointers one common type, which the braced list needs.
    for (auto* m : { (Processor*) panLfo, (Processor*) transposer })
    {
        SCOPED_TRACE (m->getId());
        const juce::var h = dynamic_cast<Modulator*> (m) != nullptr ? juce::var (new ScriptingModulator (script, panLfo))
                                                                    : juce::var (new ScriptingMidiProcessor (script, transposer));
        // The last parameter is used because a subscript that ignored its text and fell back to
        // index 0 would then write to the wrong place and be noticed.
        const auto last = m->getNumAttributes() - 1;
        const auto id = m->getIdentifierForParameterIndex (last).toString();
        const auto first = m->getAttribute (0);
        // The opposite end from the current value: 1 gives 0 and anything else gives 1, so the
        // assignment always has to change something.
        const auto target = m->getAttribute (last) == 1.0f ? 0.0f : 1.0f;

        eval (h, "h[\"" + id + "\"] = " + juce::String (target));
        EXPECT_FLOAT_EQ (m->getAttribute (last), target);

        // With a single parameter the last one is also parameter 0, which the assignment has just
        // changed, so there is nothing to compare.
        if (last > 0)
        {
            EXPECT_FLOAT_EQ (m->getAttribute (0), first) << "parameter 0 stays";
        }

        EXPECT_FLOAT_EQ ((float) (double) eval (h, "h[\"" + id + "\"]"), target);

        const auto before = m->getAttribute (0);
        // An unknown name must not end up at some default index; parameter 0 would be the first to
        // show it.
        eval (h, "h[\"NoSuchParameter\"] = 0.25");
        EXPECT_FLOAT_EQ (m->getAttribute (0), before);
    }
}

// A note callback reading and setting an attribute by its name compares the text with the names
// the module holds: an identifier made from the text would wait on the shared name pool's lock.
TEST_F (ModuleHandleTest, AnAttributeNamedByATextInANoteCallbackTakesNoLock)
{
    // Each write, and whether it is a subscript, which only some kinds of handle answer.
    const std::pair<NoteCallbackWrite, bool> accesses[] = {
        { { "a number subscript", "h[index] = 1;", "h[index]" }, true },
        { { "a text subscript", "h[name] = 1;", "h[name]" }, true },
        { { "setAttribute by getAttributeIndex", "h.setAttribute(h.getAttributeIndex(name), 1);", "h.getAttribute(h.getAttributeIndex(name))" }, false },
    };

    // The look-up that gives the script its handle, the module behind it, and whether that kind of
    // handle answers a subscript.
    const std::tuple<const char*, Processor*, bool> modules[] = {
        { "Synth.getMidiProcessor", transposer, true },
        { "Synth.getModulator", velocity, true },
        { "Synth.getEffect", effect, false },
        { "Synth.getChildSynth", synth, false },
    };

    for (const auto& [getter, m, hasSubscripts] : modules)
    {
        for (const auto& [a, subscript] : accesses)
        {
            // Leaves eight combinations: three accesses each for the MIDI processor and the
            // modulator, and only setAttribute for the effect and the child synth.
            if (subscript && ! hasSubscripts)
                continue;

            SCOPED_TRACE (juce::String (getter) + ", " + a.name);
            const int index = 0;
            // Starts at 0 so that the callback's write of 1 can be seen afterwards.
            m->setAttribute (index, 0.0f, juce::dontSendNotification);
            // The look-up and the parameter's name are settled in onInit, so the note callback
            // does nothing but the access itself. Globals.seen starts at -1, which sets a callback
            // that never ran apart from one that read 0.
            auto& p = addScript ({ { JavascriptMidiProcessor::Callback::onInit, juce::String ("const var h = ") + getter + "(\"" + m->getId()
                                                                                    + "\");\nconst var index = " + juce::String (index)
                                                                                    + ";\nconst var name = h.getAttributeId(index);\nGlobals.seen = -1;" },
                                   { JavascriptMidiProcessor::Callback::onNoteOn,
                                     juce::String ("function onNoteOn()\n{\n    ") + a.write + "\n    Globals.seen = " + a.read + ";\n}\n" } });

            // A first note sets up what the audio thread keeps from then on.
            renderNoteCountingAllocations (60);
            // Only this second note is judged; the work done once for the first note is left out
            // of the count.
            const int locks = renderNoteCountingLocks (62);

            // A sanitizer counts the locks itself; the count is -1 there.
            if (locks != -1)
            {
                EXPECT_EQ (locks, 0);
            }
            EXPECT_FLOAT_EQ (m->getAttribute (index), 1.0f);
            EXPECT_DOUBLE_EQ ((double) global ("seen"), 1.0);
            // Each case adds its own script. One left behind would answer the next case's notes
            // too, and its locks and writes would be counted there.
            mc.chain->getMidiProcessorChain().getHandler()->remove (&p);
        }
    }
}

// A handle made for no module at all has to behave like one whose module was deleted later. It
// also has no parameter names to offer as constants, since there is no module to take them from.
TEST_F (ModuleHandleTest, HandlesWithoutAModuleHaveNoConstants)
{
    const juce::var handles[] = { juce::var (new ScriptingMidiProcessor (script, nullptr)), juce::var (new ScriptingModulator (script, nullptr)),
                                  juce::var (new ScriptingEffect (script, nullptr)), juce::var (new ScriptingSynth (script, nullptr)) };

    for (const auto& h : handles)
    {
        auto* api = dynamic_cast<ModuleHandle*> (h.getObject());
        juce::Array<juce::Identifier> names;
        api->getAllConstants (names);
        EXPECT_TRUE (names.isEmpty());
        EXPECT_EQ (api->getDebugName(), "Invalid");
        EXPECT_EQ (eval (h, "h.getId()").toString(), "");
        EXPECT_EQ ((int) eval (h, "h.getAttributeIndex(\"Gain\")"), -1);
    }
}

TEST_F (ModuleHandleTest, IntensityIsLimitedByTheModulationMode)
{
    // The value a script sets, the value the modulator then holds and the value the script reads
    // back. The last two differ where the mode scales the intensity.
    struct Case
    {
        Modulator* modulator;
        double value;
        float stored;
        double read;
    };

    // In the pitch chain the script's range is -12 to 12 and the modulator holds a twelfth of it:
    // 24 is limited to 12 and held as 1.0, and -6 is held as -0.5. In the gain chain the range is
    // 0 to 1, so -0.5 becomes 0. The LFO in the effect's chain goes from -1 to 1, so -3 becomes
    // -1.
    for (const auto& c : { Case { pitchVelocity, 24.0, 1.0f, 12.0 }, Case { pitchVelocity, -6.0, -0.5f, -6.0 },
                           Case { velocity, -0.5, 0.0f, 0.0 }, Case { velocity, 0.25, 0.25f, 0.25 },
                           Case { panLfo, -3.0, -1.0f, -1.0 } })
    {
        SCOPED_TRACE (c.modulator->getId() + " " + juce::String (c.value));
        const juce::var h (new ScriptingModulator (script, c.modulator));
        eval (h, "h.setIntensity(" + juce::String (c.value) + ")");
        EXPECT_FLOAT_EQ (c.modulator->getIntensity(), c.stored);
        EXPECT_DOUBLE_EQ ((double) eval (h, "h.getIntensity()"), c.read);
    }

    // NaN names no intensity: the one before stays, rather than one that silences the voice.
    for (auto* m : { pitchVelocity, velocity, panLfo })
    {
        const juce::var h (new ScriptingModulator (script, m));
        const auto before = m->getIntensity();
        // The square root of -1 is how a script comes by NaN. Had it been stored, the comparison
        // below would fail, since NaN equals nothing. The values kept from above are -0.5, 0.25
        // and -1.
        eval (h, "h.setIntensity(Math.sqrt(-1))");
        EXPECT_FLOAT_EQ (m->getIntensity(), before) << m->getId();
    }

    const juce::var h (new ScriptingModulator (script, velocity));
    eval (h, "h.setIsBipolar(true)");
    EXPECT_TRUE (velocity->isBipolar());
    EXPECT_EQ (eval (h, "h.getType()").toString(), ModulatorTypeIds::Velocity.toString());
    // A velocity modulator reads no global source, so the connection is refused with false and the
    // id of its source stays empty.
    EXPECT_FALSE ((bool) eval (h, "h.connectToGlobalModulator(\"A\", \"B\")"));
    EXPECT_EQ (eval (h, "h.getGlobalModulatorId()").toString(), "");
}

TEST_F (ModuleHandleTest, AddModulatorReturnsTheHeldModuleAndRefusesMissingChains)
{
    const juce::var h (new ScriptingSynth (script, synth));
    auto& gainChain = synth->getGainChain();
    const int before = gainChain.getHandler()->getNumProcessors();
    int gainIndex = 0;

    // Finds the number by which a script addresses the gain chain, rather than fixing it here. The
    // loop ends only because the gain chain is one of the synth's children.
    while (synth->getChildProcessor (gainIndex) != &gainChain)
        ++gainIndex;

    const auto gi = juce::String (gainIndex);
    // The chain already holds a Velocity modulator with this id, so the call has to hand out that
    // one. The unchanged count below shows that no second one was made.
    auto added = eval (h, "h.addModulator(" + gi + ", \"Velocity\", \"Velocity\")");
    auto* handle = dynamic_cast<ScriptingModulator*> (added.getObject());
    ASSERT_NE (handle, nullptr);
    EXPECT_EQ (handle->getModulator(), velocity);
    EXPECT_EQ (gainChain.getHandler()->getNumProcessors(), before);

    const auto none = eval (h, "h.addModulator(99, \"Velocity\", \"X\")");
    EXPECT_TRUE (none.isUndefined() || none.isVoid());
    EXPECT_EQ (gainChain.getHandler()->getNumProcessors(), before);

    auto created = eval (h, "h.addModulator(" + gi + ", \"Velocity\", \"Fresh\")");
    ASSERT_NE (dynamic_cast<ScriptingModulator*> (created.getObject()), nullptr);
    EXPECT_EQ (gainChain.getHandler()->getNumProcessors(), before + 1);

    juce::Result r = juce::Result::ok();
    // Evaluated on the engine directly because the error text is wanted. The "h" it uses is the
    // handle left there by the evaluations above.
    script->getScriptEngine()->evaluate ("h.addModulator(" + gi + ", \"NoSuchType\", \"Y\")", &r);
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("Module with type NoSuchType could not be generated.")) << r.getErrorMessage();

    auto chain = eval (h, "h.getModulatorChain(" + gi + ")");
    EXPECT_EQ (dynamic_cast<ScriptingModulator*> (chain.getObject())->getModule(), &gainChain);
    // Unlike addModulator, which gives undefined for a missing chain, this returns a handle that
    // is merely not valid.
    auto missing = eval (h, "h.getModulatorChain(99)");
    EXPECT_FALSE (dynamic_cast<ScriptingModulator*> (missing.getObject())->checkObjectIsValid());

    // Child handles are handed out only while onInit runs.
    auto child = eval (juce::var (new ScriptingSynth (script, mc.chain.get())), "h.getChildSynthByIndex(0)");
    EXPECT_FALSE (dynamic_cast<ScriptingSynth*> (child.getObject())->checkObjectIsValid());
}

TEST_F (ModuleHandleTest, GlobalModulatorsConnectToTheirSource)
{
    auto* factory = mc.chain->getFactoryType();
    auto* container = dynamic_cast<ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::GlobalModulatorContainer), "Global"));
    // The factory hands over a plain pointer and the chain takes the module from here on.
    ASSERT_TRUE (mc.chain->getHandler()->add (container, nullptr));
    // Being inside the container's own gain chain is what makes this LFO a source that other
    // modulators may read.
    auto* source = addTo<Modulator> (container->getGainChain(), ModulatorTypeIds::LFO, "SourceLfo");

    const juce::var h (new ScriptingSynth (script, synth));
    const juce::var sourceHandle (new ScriptingModulator (script, source));
    int gainIndex = 0;

    while (synth->getChildProcessor (gainIndex) != &synth->getGainChain())
        ++gainIndex;

    auto* engine = script->getScriptEngine();
    // The source is passed as an argument, so it needs a name of its own in the engine beside "h".
    engine->registerNativeObject ("src", sourceHandle);
    const auto added = eval (h, "h.addGlobalModulator(" + juce::String (gainIndex) + ", src, \"Reader\")");
    auto* reader = dynamic_cast<ScriptingModulator*> (added.getObject());
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getModule()->getType(), ModulatorTypeIds::GlobalTimeVariantModulator);
    // The connection is named after the container and the modulator in it, joined by a colon.
    EXPECT_EQ (eval (added, "h.getGlobalModulatorId()").toString(), "Global:SourceLfo");

    const auto fixed = eval (h, "h.addStaticGlobalModulator(" + juce::String (gainIndex) + ", src, \"StaticReader\")");
    EXPECT_EQ (dynamic_cast<ScriptingModulator*> (fixed.getObject())->getModule()->getType(), ModulatorTypeIds::GlobalStaticTimeVariantModulator);

    // A modulator outside a container is refused with a script error; a value that is no handle gives undefined.
    engine->registerNativeObject ("src", juce::var (new ScriptingModulator (script, velocity)));
    // The next call goes to the engine itself to get at the error text, so "h" is set by hand to
    // the synth's handle; the checks above had used it for the reader.
    engine->registerNativeObject ("h", h);
    juce::Result r = juce::Result::ok();
    engine->evaluate ("h.addGlobalModulator(" + juce::String (gainIndex) + ", src, \"X\")", &r);
    EXPECT_TRUE (r.getErrorMessage().contains ("is not a global modulator")) << r.getErrorMessage();
    const auto none = eval (h, "h.addGlobalModulator(" + juce::String (gainIndex) + ", 5, \"X\")");
    EXPECT_TRUE (none.isUndefined() || none.isVoid());
}

TEST_F (ModuleHandleTest, EffectStateIsRestoredWhileTheAudioRuns)
{
    // One block has to be rendered first, so that the audio counts as running and the restore
    // takes the path meant for that.
    renderHostBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());

    const juce::var h (new ScriptingEffect (script, effect));
    // Saved before the gain is moved to -12, so the restore has to bring back a different value.
    const auto state = eval (h, "h.exportState()").toString();
    effect->setAttribute (0, -12.0f, juce::dontSendNotification);

    std::atomic<bool> stop { false };
    // Renders without a pause, so that the restore runs beside the audio rendering and not between
    // two blocks.
    std::thread blocks ([&] {
        while (! stop.load())
            renderHostBlock();
    });

    eval (h, "h.restoreState(\"" + state + "\")");
    // The thread uses the flag and the fixture by reference, so it has to be joined before the
    // test ends. Joining it first also means that nothing is rendering when the gain is read.
    stop.store (true);
    blocks.join();

    EXPECT_NE (effect->getAttribute (0), -12.0f);
}

// A MIDI player deleted elsewhere while its attributes are read.
class PlayerDeletedWhileRead : public MidiPlayer,
                               public DeleteOnRead
{
public:
    explicit PlayerDeletedWhileRead (ProcessorModelHost* host) : MidiPlayer (host, "Doomed") {}

    // The hook is asked before the player's own data is touched. If the module is no longer whole,
    // a plain 0 is returned and the base class is left alone.
    float getAttribute (int index) const override { return stillWhole() ? MidiPlayer::getAttribute (index) : 0.0f; }
};

// A module with a routing matrix, deleted elsewhere while its matrix tells it of a change.
class RoutableDeletedWhileRead : public MidiProcessor,
                                 public RoutableProcessor,
                                 public DeleteOnRead
{
public:
    explicit RoutableDeletedWhileRead (ProcessorModelHost* host) : MidiProcessor (host, "Doomed") {}

    juce::Identifier getType() const override { return "TestDoomedRoutable"; }
    float getAttribute (int) const override { return 0.0f; }
    int getNumAttributes() const override { return 0; }
    juce::Identifier getIdentifierForParameterIndex (int) const override { return {}; }
    void setInternalAttribute (int, float) override {}
    void processNorvoEvent (NorvoEvent&) override {}

    // The routing matrix calls these when its channel counts change, which makes them the moment
    // at which this module is being used. They have no result to give, so the hook's answer is not
    // needed here.
    void numSourceChannelsChanged() override { stillWhole(); }
    void numDestinationChannelsChanged() override { stillWhole(); }
};

// A script's look-up and its handle's methods hold the module while they read it: a builder that
// deletes it on its own thread meanwhile leaves it whole until the read is done, and the handle
// then finds it gone.
TEST_F (ModuleHandleTest, AModuleDeletedElsewhereStaysWholeWhileTheScriptReadsIt)
{
    // One way for a script to use the module, split into what has to be done beforehand and the
    // single statement during which the deletion strikes.
    struct Case
    {
        const char* name;
        const char* before; // statements run before the module is armed
        const char* read;   // the read during which the module goes
        // The same object is returned under both its bases: as the Processor that goes into the
        // chain, and as the hook that sets off the deletion. Most cases need no more than this
        // default; the player and the routing matrix bring their own class.
        std::function<std::pair<Processor*, DeleteOnRead*> (ProcessorModelHost*)> make = [] (ProcessorModelHost* h) {
            auto* m = new DeletedWhileRead (h);
            return std::pair<Processor*, DeleteOnRead*> (m, m);
        };
    };

    const auto player = [] (ProcessorModelHost* h) {
        auto* m = new PlayerDeletedWhileRead (h);
        return std::pair<Processor*, DeleteOnRead*> (m, m);
    };

    const auto routable = [] (ProcessorModelHost* h) {
        auto* m = new RoutableDeletedWhileRead (h);
        return std::pair<Processor*, DeleteOnRead*> (m, m);
    };

    // The first case prepares nothing, because the look-up is itself the read under test. The
    // others get their object first, so that only the named method runs while the module is
    // deleted.
    const Case cases[] = {
        { "the look-up", "", "Synth.getMidiProcessor(\"Doomed\")" },
        { "getAttribute", "Globals.d = Synth.getMidiProcessor(\"Doomed\");", "Globals.d.getAttribute(0)" },
        { "setAttribute", "Globals.d = Synth.getMidiProcessor(\"Doomed\");", "Globals.d.setAttribute(0, 0.5)" },
        { "an index assignment", "Globals.d = Synth.getMidiProcessor(\"Doomed\");", "Globals.d[0] = 0.5" },
        { "getNumAttributes", "Globals.d = Synth.getMidiProcessor(\"Doomed\");", "Globals.d.getNumAttributes()" },
        { "a cable's connection", "Globals.c = Engine.getGlobalRoutingManager().getCable(\"p\");",
          "Globals.c.connectToModuleParameter(\"Doomed\", \"Level\", {})" },
        { "a broadcaster's syncer", "Globals.b = Engine.createBroadcaster({ \"id\": \"b\", \"args\": [\"x\"] });",
          "Globals.b.addModuleParameterSyncer(\"Doomed\", \"Level\", \"sync\")" },
        { "a MIDI player's message list", "Globals.p = Synth.getMidiPlayer(\"Doomed\");", "Globals.p.flushMessageList([])", player },
        { "a routing matrix's channel count", "Globals.r = Synth.getRoutingMatrix(\"Doomed\");", "Globals.r.setNumChannels(6)", routable },
    };

    // The cases ask for handles, a cable and a broadcaster in code that runs outside a real
    // onInit, so the script is told that it is inside one until the loop is done.
    script->setInsideOnInit (true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto made = c.make (&mc);
        auto* doomed = made.first;
        auto* hook = made.second;
        ASSERT_TRUE (midiChain().getHandler()->add (doomed, nullptr));
        execute (*script, c.before, "0");

        // Taken while the module certainly exists; afterwards it is the only way left to ask about
        // it, as the plain pointer must not be used again.
        const juce::WeakReference<Processor> read (doomed);
        DeletionDuringRead deletion;
        // Armed only after the preparing statements, whose own reads would otherwise set off the
        // deletion too early. The pointer is captured by value, so the removal does not depend on
        // the local variable.
        deletion.arm (*hook, read, [&, doomed] { midiChain().getHandler()->remove (doomed, true); });

        execute (*script, juce::String (c.read) + ";", "0");
        // Without this the next check would prove nothing, as a statement that never reached the
        // module's hook would leave it whole as well.
        ASSERT_TRUE (deletion.called);
        EXPECT_TRUE (deletion.wholeWhileRead) << "the module was deleted while the script read it";

        // Gives work left to the message thread a chance to run before the module is expected to
        // be gone.
        brindle::test::runMessageLoopFor (20);
        EXPECT_EQ (ModuleJobGate::peek (read), nullptr);
        EXPECT_EQ (eval (juce::var(), "Synth.getMidiProcessor(\"Doomed\").getId()").toString(), "");
    }

    script->setInsideOnInit (false);
}

// A MIDI processor that counts the values set on it once it is being destroyed; its destructor
// lets the sender send on for a while, so that a send reaching it then is seen.
class CountsLateSets : public MidiProcessor
{
public:
    CountsLateSets (ProcessorModelHost* host, std::atomic<int>& late, const std::atomic<int>& sent)
        : MidiProcessor (host, "Driven"), lateSets (late), sends (sent)
    {
    }

    ~CountsLateSets() override
    {
        // Set before the wait, so that a value arriving from here on counts as late.
        destroying = true;
        const int at = sends.load();

        // Waits for 50 more sends, for instance from 300 to 350. The 4000 rounds of a millisecond
        // are a ceiling, so that a sender which has stopped or is held up cannot keep the
        // destructor from ending.
        for (int i = 0; i < 4000 && sends.load() < at + 50; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    juce::Identifier getType() const override { return "TestDriven"; }
    float getAttribute (int) const override { return 0.0f; }
    int getNumAttributes() const override { return 1; }
    juce::Identifier getIdentifierForParameterIndex (int) const override { return "Level"; }
    void processNorvoEvent (NorvoEvent&) override {}

    void setInternalAttribute (int, float) override
    {
        // While the destructor's body runs, a virtual call still lands in this class. That is why
        // the wait stands there: once the body has ended, a late value would no longer be counted
        // here.
        if (destroying.load())
            ++lateSets;
    }

private:
    // Both counters belong to the test and have to outlive this module, whose destructor still
    // reads and may still raise them.
    std::atomic<int>& lateSets;
    const std::atomic<int>& sends;
    // Atomic because the deleting thread sets it while the sending thread may be reading it.
    std::atomic<bool> destroying { false };
};

// A cable drives its module from any thread while another deletes the module: no value reaches
// the module while it is destroyed, and the sends under way let it go whole.
TEST_F (ModuleHandleTest, ACableDrivingAModuleLeavesItAloneWhileItIsDestroyed)
{
    std::atomic<int> lateSets { 0 }, sends { 0 };
    auto* driven = new CountsLateSets (&mc, lateSets, sends);
    ASSERT_TRUE (midiChain().getHandler()->add (driven, nullptr));
    const juce::WeakReference<Processor> watched (driven);

    ProcessorParameterTarget target (driven, 0, { 0.0, 1.0 }, 0.0);
    std::atomic<bool> stop { false };

    std::thread sender ([&] {
        while (! stop.load())
        {
            target.sendValue (0.5);
            // Counted after the call returns, so the number stands for finished sends. It goes on
            // rising when the module is gone, which the waits below depend on.
            ++sends;
        }
    });

    // The deletion starts only once values arrive.
    for (int i = 0; i < 4000 && sends.load() < 100; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    midiChain().getHandler()->remove (driven, true);
    // The module may be gone by now, so the pointer is cleared to keep it from being used further
    // down.
    driven = nullptr;
    const int sentBefore = sends.load();

    // A hundred more sends after the removal show that the target copes with having no module, and
    // does not hang or stop.
    for (int i = 0; i < 4000 && sends.load() < sentBefore + 100; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    stop = true;
    // Joined before the target and the counters go out of scope, since the thread uses them by
    // reference.
    sender.join();
    brindle::test::runMessageLoopFor (20);

    // Shows that the sender was really at work around the deletion; a count of no late values
    // would mean little otherwise.
    EXPECT_GE (sentBefore, 100);
    EXPECT_EQ (ModuleJobGate::peek (watched), nullptr);
    EXPECT_EQ (lateSets.load(), 0) << "values were set on the module while it was destroyed";
}

// A number past float's range is the nearest end of it, the largest float, which the module clamps
// to its parameter's range like any large number. A plain conversion gave an infinity, which the
// modules refuse, so the parameter kept its old value.
TEST_F (ModuleHandleTest, AValuePastFloatsRangeReachesTheEndOfTheParametersRange)
{
    // Placed in the main synth's gain chain because the last row below reaches it from the script
    // by numbers and not through a handle.
    auto* lfo = addTo<Modulator> (mc.chain->getGainChain(), ModulatorTypeIds::LFO, "MasterLfo");
    const juce::var effectHandle (new ScriptingEffect (script, effect)), midiHandle (new ScriptingMidiProcessor (script, transposer)),
        lfoHandle (new ScriptingModulator (script, lfo));

    struct Row
    {
        juce::var h;
        const char* set; // X stands for the number
        const char* get;
    };

    const Row rows[] = {
        { effectHandle, "h.setAttribute(0, X)", "h.getAttribute(0)" },
        { midiHandle, "h.setAttribute(0, X)", "h.getAttribute(0)" },
        { midiHandle, "h[0] = X", "h.getAttribute(0)" },
        { lfoHandle, "h[0] = X", "h.getAttribute(0)" },
        { lfoHandle, "Synth.setModulatorAttribute(1, 0, 0, X)", "h.getAttribute(0)" },
    };

    // The control: the largest float itself.
    const auto largestFloat = juce::String (std::numeric_limits<float>::max(), 17);

    // Twenty checks: five ways to set a value, each with four numbers. The largest float is about
    // 3.4e38, so 1e39 lies just past it and 1e300 far beyond, while both are ordinary doubles in
    // the script.
    for (const auto& [h, set, get] : rows)
        for (const auto* number : { "1e39", "-1e39", "1e300", "-1e300" })
        {
            eval (h, juce::String (set).replace ("X", juce::String (number).startsWith ("-") ? "-" + largestFloat : largestFloat));
            // Taken from the module and not written down, because each parameter limits the number
            // to a range of its own.
            const auto expected = (double) eval (h, get);
            // Wipes out the control's result. A number that was refused would then leave the value
            // for zero behind, and not the end of the range left over from the control.
            eval (h, juce::String (set).replace ("X", "0"));

            const auto statement = juce::String (set).replace ("X", number);
            eval (h, statement);
            EXPECT_EQ ((double) eval (h, get), expected) << statement;
        }
}
} // namespace
} // namespace norvo::test
