#include "scripting/api/tests/ScriptTestSupport.h"
#include "scripting/api/tests/ListenerLooksTheModuleUp.h"

#include "engine/core/controller/LockHelpers.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"
#include "engine/data/VariantBuffer.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "patchgraph/core/hosts/HardcodedMasterFX.h"
#include "patchgraph/core/hosts/HostModuleCreators.h"
#include "patchgraph/nodes/analyse/AnalyseFactory.h"
#include "patchgraph/nodes/analyse/AnalyserNodes.h"
#include "scripting/api/ScriptComplexDataReferences.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/OutsideNumbers.h"
#include "ui/toolkit/tests/AudioBufferTestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

juce::var points (std::initializer_list<std::array<double, 3>> list)
{
    juce::Array<juce::var> result;

    for (const auto& p : list)
        result.add (juce::Array<juce::var> { p[0], p[1], p[2] });

    return result;
}

// A pack's text of numValues values of 0.5.
juce::String packText (int numValues)
{
    SliderPackData::Ptr scratch = new SliderPackData();
    scratch->setNumSliders (numValues);
    scratch->setFromArrayOrBuffer (juce::Array<juce::var> (std::vector<juce::var> ((size_t) numValues, 0.5).data(), numValues));
    return scratch->toBase64();
}

class ScriptComplexDataTest : public ScriptChainTest
{
protected:
    ScriptComplexDataTest()
    {
        auto* factory = mc.chain->getGainChain().getFactoryType();
        velocity = factory->createProcessor (factory->getProcessorTypeIndex (ModulatorTypeIds::Velocity), "Velocity");
        EXPECT_TRUE (mc.chain->getGainChain().getHandler()->add (velocity, nullptr));
        arpeggiator = &addByType (MidiTypeIds::Arpeggiator);

        script = &addScript ({ { CB::onInit, "const t1 = Engine.getComplexDataReference(\"Table\", \"Velocity\", 0);\n"
                                             "const t2 = Engine.getComplexDataReference(\"Table\", \"Velocity\", 0);\n"
                                             "const p = Engine.getComplexDataReference(\"SliderPack\", \""
                                                 + arpeggiator->getId() + "\", 0);\n"
                                                                          "const rb = Engine.createAndRegisterRingBuffer(0);" } });
    }

    Table* table() { return dynamic_cast<ProcessorWithExternalData*> (velocity)->getTable (0); }
    SliderPackData* pack() { return dynamic_cast<ProcessorWithExternalData*> (arpeggiator)->getSliderPack (0); }
    SimpleRingBuffer* ring() { return script->getExternalData().getDisplayBuffer (0); }

    // The ring as a spectrum analyser's.
    patchgraph::analyse::Helpers::FFT* spectrum()
    {
        patchgraph::analyse::Factory::install();
        ring()->setRequestedClassIndex (patchgraph::analyse::Helpers::FFT::classIndex);
        ring()->refreshPropertyObject();
        return dynamic_cast<patchgraph::analyse::Helpers::FFT*> (ring()->getPropertyObject().get());
    }

    juce::var run (const juce::String& expression) { return eval (*script, expression); }
    juce::var run (const juce::String& statements, const juce::String& expression) { return execute (*script, statements, expression); }

    Processor* velocity = nullptr;
    MidiProcessor* arpeggiator = nullptr;
    JavascriptMidiProcessor* script = nullptr;
};

TEST_F (ScriptComplexDataTest, TwoReferencesOfOneSlotShareItsTable)
{
    ASSERT_NE (table(), nullptr);

    run ("t1.setTablePointsFromArray([[0.2, 0.5, 0.5], [0.7, 2, 0.5]]);", "0");
    EXPECT_EQ (run ("t2.getTablePointsAsArray()"), points ({ { 0.0, 0.5, 0.5 }, { 1.0, 1.0, 0.5 } }));
    EXPECT_EQ (table()->getNumGraphPoints(), 2);

    run ("t2.setTablePointsFromArray([[0.5, 0.5, 0.5]]);", "0");
    EXPECT_EQ (run ("t1.getTablePointsAsArray()"), points ({ { 0.0, 0.5, 0.5 }, { 1.0, 1.0, 0.5 } })) << "one point changes nothing";

    const auto* values = table()->getReadPointer();
    const auto last = values[table()->getTableSize() - 1];
    EXPECT_FLOAT_EQ ((float) (double) run ("t1.getTableValueNormalised(0)"), values[0]);
    EXPECT_FLOAT_EQ ((float) (double) run ("t1.getTableValueNormalised(1.0)"), last);
    EXPECT_FLOAT_EQ ((float) (double) run ("t1.getTableValueNormalised(-3)"), values[0]) << "positions below 0 read entry 0";
    EXPECT_FLOAT_EQ ((float) (double) run ("t1.getTableValueNormalised(7)"), last);
}

// Numbers past a float's range are taken as the infinity of their sign, which the data cleans
// as any infinity: a pack stores 0, a table's point 0, and a position the largest float.
TEST_F (ScriptComplexDataTest, NumbersNoFloatHoldsAreTakenAsInfinitiesAndCleaned)
{
    run ("p.setNumSliders(8); p.setValue(3, 1e39); p[4] = -1e39;", "0");
    EXPECT_EQ (pack()->getValue (3), 0.0f);
    EXPECT_EQ (pack()->getValue (4), 0.0f);
    EXPECT_EQ (pack()->getValue (5), pack()->getDefaultValue()) << "the control: the slider beside them";

    run ("p.setAllValues(1e300);", "0");
    EXPECT_EQ (pack()->getValue (0), 0.0f);

    run ("t1.reset(); t1.addTablePoint(0.5, 1e39); t1.setTablePoint(0, 0.0, -1e39, 0.5);", "0");
    const auto tablePoints = table()->getGraphPoints();
    ASSERT_EQ (tablePoints.size(), 3);
    EXPECT_EQ (tablePoints[0].y, 0.0f);
    EXPECT_EQ (tablePoints[1].y, 0.0f);
    EXPECT_EQ (tablePoints[2].y, 1.0f) << "the control: the end point as it was";

    run ("t1.getTableValueNormalised(1e300);", "0");
    EXPECT_EQ (table()->getLastDisplayValue(), std::numeric_limits<float>::max());
}

// Every number a script may hand a pack in a list is stored as the same number given alone is:
// one no float holds as 0, as any infinity.
TEST_F (ScriptComplexDataTest, APackSetFromAListStoresWhatAFloatHoldsAndCleansTheRest)
{
    for (const auto& n : brindle::test::outsideNumbers())
    {
        run ("p.setNumSliders(8); p.setAllValues([" + juce::String (n.script) + ", 0.5]);", "0");

        EXPECT_EQ (pack()->getValue (0), brindle::test::asCleanedSample (n.value)) << n.script;
        EXPECT_EQ (pack()->getValue (1), 0.5f) << "the control: the value beside it";
    }
}

TEST_F (ScriptComplexDataTest, LinksJoinOnlyDataOfTheSameKind)
{
    const auto before = run ("t1.getTablePointsAsArray()");
    run ("t1.linkTo(p); p.linkTo(t1); t1.linkTo(5);", "0");

    EXPECT_FALSE (dynamic_cast<ProcessorWithExternalData*> (velocity)->isLinked (ComplexDataType::Table, 0));
    EXPECT_EQ (run ("t1.getTablePointsAsArray()"), before);
    EXPECT_EQ ((int) run ("p.getNumSliders()"), pack()->getNumSliders());
}

TEST_F (ScriptComplexDataTest, SliderPackReferencesSetWhatTheyAreGiven)
{
    run ("p.setNumSliders(8); p.setRange(5, 2, 1); p.setUsePreallocatedLength(32); p[3] = 5;", "0");

    EXPECT_EQ (pack()->getNumSliders(), 8);
    EXPECT_EQ (pack()->getRange(), juce::Range<double> (5.0, 5.0));
    EXPECT_EQ (pack()->getPreallocatedLength(), 32);
    EXPECT_FLOAT_EQ (pack()->getValue (3), 5.0f);
    EXPECT_EQ ((double) run ("p[3] + p.getValue(3)"), 10.0);

    const auto error = errorOf (*script, "p.fromBase64(\"12.garbage\");");
    EXPECT_TRUE (error.contains ("no slider pack data")) << error;
    EXPECT_EQ (pack()->getNumSliders(), 8);
}

TEST_F (ScriptComplexDataTest, ReferencesOfARemovedModuleAnswerTheirEmptyValues)
{
    mc.chain->getGainChain().getHandler()->remove (velocity);
    midiChain().getHandler()->remove (arpeggiator);

    EXPECT_TRUE (run ("t1.getTablePointsAsArray()").isUndefined());
    EXPECT_EQ ((double) run ("t1.getTableValueNormalised(0.5)"), 0.0);
    EXPECT_EQ ((int) run ("p.getNumSliders() + p.getValue(2) + p[0]"), 0);
    run ("t1.reset(); p.setValue(0, 1); p.setAllValues(3);", "0");
}

TEST_F (ScriptComplexDataTest, RingBufferReadsResizeAndCopyItsReadBuffer)
{
    auto* r = ring();
    ASSERT_NE (r, nullptr);
    r->setRingBufferSize (1, 512);
    auto* samples = r->getReadBuffer().getWritePointer (0);

    for (int k = 0; k < 512; ++k)
        samples[k] = (float) ((k * 37) % 11 - 5);

    // midpoints of each run of four samples, computed apart from the code
    EXPECT_EQ (run ("var q = rb.getResizedBuffer(128, 0);", "[q.length, q[0], q[1], q[2], q[3], q[127]]"),
               juce::var (juce::Array<juce::var> { 128, -1.0, 0.5, 0.0, -0.5, 0.0 }));
    EXPECT_TRUE ((bool) run ("rb.getResizedBuffer(512, 0) == rb.getReadBuffer()"));
    EXPECT_EQ ((int) run ("rb.getResizedBuffer(0, 0).length"), 0);

    script->getScriptEngine()->registerNativeObject ("wrong", juce::var (new VariantBuffer (5)));
    script->getScriptEngine()->registerNativeObject ("right", juce::var (new VariantBuffer (512)));
    EXPECT_EQ (run ("wrong[2] = 7; rb.copyReadBuffer(wrong);", "wrong[2]"), juce::var (7.0));
    EXPECT_EQ (run ("rb.copyReadBuffer(right);", "[right[0], right[1], right[2]]"),
               juce::var (juce::Array<juce::var> { -5.0, -1.0, 3.0 }));
}

TEST_F (ScriptComplexDataTest, RingBufferPropertiesKeepNumbersTextsAndListsOfThemButNoObjects)
{
    auto* r = ring();
    ASSERT_NE (r, nullptr);
    run ("var c = {}; c.self = c; var l = [1]; l.push(l); var f = function() { return 1; };"
         "rb.setRingBufferProperties({\"Kept\": 3, \"Name\": \"x\", \"Range\": [-100, 0], \"Self\": c, \"Held\": [c], \"Loop\": l, \"Call\": f});",
         "0");

    const auto properties = r->getPropertyObject();
    ASSERT_NE (properties, nullptr);
    EXPECT_EQ (properties->getProperty ("Kept"), juce::var (3));
    EXPECT_EQ (properties->getProperty ("Name"), juce::var ("x"));
    EXPECT_EQ (properties->getProperty ("Range"), juce::var (juce::Array<juce::var> { -100, 0 }));

    for (const auto* refused : { "Self", "Held", "Loop", "Call" })
        EXPECT_TRUE (properties->getProperty (refused).isVoid()) << refused;
}

// A spectrum's size from a script is the nearest one it has, its overlap the nearest it takes;
// a number that is none (or no float) leaves the overlap off.
TEST_F (ScriptComplexDataTest, ASpectrumsSizeAndOverlapFromAScriptAreTheNearestItTakes)
{
    using patchgraph::analyse::Helpers::FFT;
    auto* fft = spectrum();
    ASSERT_NE (fft, nullptr);

    for (const auto& n : brindle::test::outsideNumbers())
    {
        const juce::String number (n.script);
        run ("rb.setRingBufferProperties({ \"Overlap\": " + number + " });", "0");
        EXPECT_EQ (fft->getOverlap(), juce::jlimit (0.0f, 0.875f, brindle::test::asCleanedSample (n.value))) << n.script;

        run ("rb.setRingBufferProperties({ \"Overlap\": 0, \"BufferLength\": " + number + " });", "0");
        EXPECT_EQ ((int) fft->getProperty ("BufferLength"), (double) n.value > 0.0 ? FFT::maxSize : FFT::minSize) << n.script;

        run ("rb.setRingBufferProperties({ \"BufferLength\": 2048 });", "0");
        EXPECT_EQ ((int) fft->getProperty ("BufferLength"), 2048) << "the control: a size it has, after " << n.script;
    }
}

// The largest size holds at every overlap, whichever of the two a script sets first: the ring
// is (1 + overlap) times the size.
TEST_F (ScriptComplexDataTest, TheLargestSpectrumSizeHoldsAtEveryOverlapInEitherOrder)
{
    using patchgraph::analyse::Helpers::FFT;
    auto* fft = spectrum();
    ASSERT_NE (fft, nullptr);

    for (const auto overlap : { 0.0, 0.5, 0.875 })
    {
        const auto o = juce::String (overlap);
        const auto size = juce::String (FFT::maxSize);

        for (const auto& properties : { "{ \"Overlap\": " + o + ", \"BufferLength\": " + size + " }", "{ \"BufferLength\": " + size + ", \"Overlap\": " + o + " }" })
        {
            run ("rb.setRingBufferProperties({ \"Overlap\": 0, \"BufferLength\": 2048 });", "0");
            run ("rb.setRingBufferProperties(" + properties + ");", "0");
            EXPECT_EQ ((int) fft->getProperty ("BufferLength"), FFT::maxSize) << properties;
            EXPECT_EQ (ring()->getBufferLength(), juce::roundToInt (FFT::maxSize * (1.0 + overlap))) << properties;
        }
    }
}

TEST_F (ScriptComplexDataTest, AReadBufferTakenBeforeAResizeStaysReadable)
{
    ring()->setRingBufferSize (1, 512);
    ring()->getReadBuffer().getWritePointer (0)[1] = 0.25f;
    run ("var kept = rb.getReadBuffer();", "0");

    ring()->setRingBufferSize (1, 8192);
    EXPECT_EQ (run ("[kept.length, kept[1]]"), juce::var (juce::Array<juce::var> { 512, 0.25 }));
    EXPECT_EQ ((int) run ("rb.getReadBuffer().length"), 8192);
}

TEST_F (ScriptComplexDataTest, AReferenceWithoutDataGivesEmptyResults)
{
    const juce::var gone (new ScriptingObjects::ScriptRingBuffer (script, 3, dynamic_cast<ProcessorWithExternalData*> (velocity)));

    EXPECT_EQ ((int) evaluateWith (*script, gone, "h.getReadBuffer().length + h.getResizedBuffer(4, 0).length"), 0);
    script->getScriptEngine()->registerNativeObject ("h", gone);
    run ("h.copyReadBuffer(h.getReadBuffer()); h.setActive(true); h.setRingBufferProperties({});", "0");
}

// The read buffer is the display's, which the tick rewrites on the message thread: every way a
// script writes through it, or through a view of it, is refused with the script's error and leaves
// the shown samples and their size alone, while reads and copies of it go on as before.
TEST_F (ScriptComplexDataTest, EveryScriptWriteThroughTheReadBufferIsRefused)
{
    auto* r = ring();
    ASSERT_NE (r, nullptr);
    r->setRingBufferSize (1, 512);
    run ("var otherRing = Engine.createAndRegisterRingBuffer(1);", "0");
    auto shown = [r] {
        const auto range = juce::FloatVectorOperations::findMinAndMax (r->getReadBuffer().getReadPointer (0), r->getReadBuffer().getNumSamples());
        return juce::String (range.getStart()) + " to " + juce::String (range.getEnd());
    };

    ASSERT_NE (script->getExternalData().getDisplayBuffer (1), nullptr);
    script->getExternalData().getDisplayBuffer (1)->setRingBufferSize (1, 512);

    run ("var view = rb.getReadBuffer(); var same = rb.getResizedBuffer(512, 0);"
         "var full = Buffer.create(512); full << 0.25; var text = full.toBase64(); var shortText = Buffer.create(4).toBase64();"
         "var core = Libraries.load(\"core\", \"\"); var sine = core.createModule(\"sine\"); sine.prepareToPlay(44100.0, 512);"
         "var stack = Engine.createUnorderedStack(); stack.insert(3);",
         "0");

    const char* const writes[] = { "view[3] = 1;", "same[3] = 1;", "for (s in view) s = 1;", "view << 0.25;", "view << full;", "full >> view;",
                                   "0.25 >> view;", "view += 1;", "view += full;", "view -= full;", "view *= 2;", "view *= full;",
                                   "view.normalise();", "view.fromBase64(text);", "view.fromBase64(shortText);", "Buffer.referTo(view, 2)[0] = 1;",
                                   "Buffer.referTo(view) << full;", "sine.processBlock(view);", "sine.processBlock([view]);", "sine >> view;",
                                   "stack.copyTo(view);", "otherRing.copyReadBuffer(view);" };

    for (const auto* write : writes)
    {
        juce::FloatVectorOperations::fill (r->getReadBuffer().getWritePointer (0), 0.5f, 512);

        const auto error = errorOf (*script, write);

        EXPECT_TRUE (error.contains ("read-only")) << write << ": " << error;
        EXPECT_EQ (shown(), "0.5 to 0.5") << write;
        EXPECT_EQ (run ("view.length + same.length"), juce::var (1024)) << write;

        // the tick writes where the view points, which a write must not have moved
        r->onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, {});
    }

    juce::FloatVectorOperations::fill (r->getReadBuffer().getWritePointer (0), 0.5f, 512);
    // the views handed out for the read buffer serve a buffer of the script's own again, writable
    EXPECT_EQ (run ("var own = Buffer.create(512); own << view; own[0] = 1; Buffer.referTo(own, 1)[0] = 2; rb.copyReadBuffer(full);",
                    "[view[3], view.getMagnitude(), own[0], own[1], full[2], view.trim(2, 0).length]"),
               juce::var (juce::Array<juce::var> { 0.5, 0.5, 1.0, 2.0, 0.5, 510 }));
}

// A script writing through the read buffer on another thread while the message thread ticks:
// each write is refused, none lands in what the display shows, and the view shows the ring.
TEST_F (ScriptComplexDataTest, AScriptWritingThroughTheReadBufferWhileTheDisplayTicksIsRefusedEachTime)
{
    auto* r = ring();
    ASSERT_NE (r, nullptr);
    r->setRingBufferSize (1, 512);
    std::vector<float> samples (512, 0.75f);
    const float* channels[] = { samples.data() };
    r->write (channels, 1, 512);
    run ("var view = rb.getReadBuffer(); var full = Buffer.create(512); full << 0.25;", "0");

    constexpr int numWrites = 500;
    std::atomic<bool> done { false };
    int numRefused = 0;

    std::thread writer ([&] {
        for (int i = 0; i < numWrites; ++i)
            numRefused += errorOf (*script, "view << full;").contains ("read-only") ? 1 : 0;

        done = true;
    });

    while (! done.load())
        r->onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, {});

    writer.join();
    r->onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, {});

    EXPECT_EQ (numRefused, numWrites);
    EXPECT_EQ (run ("view.getPeakRange()"), juce::var (juce::Array<juce::var> { 0.75, 0.75 }));
}

// A module with one table, one slider pack and one audio file; armed, it is deleted elsewhere
// while a reference reads it for a link.
class DataHolderDeletedWhileRead : public MidiProcessor,
                                   public ProcessorWithStaticExternalData,
                                   public DeleteOnRead
{
public:
    DataHolderDeletedWhileRead (ProcessorModelHost* host, const juce::String& id)
        : MidiProcessor (host, id), ProcessorWithStaticExternalData (*this, 1, 1, 1, 0)
    {
    }

    juce::Identifier getType() const override { return "TestDataHolder"; }
    float getAttribute (int) const override { return 0.0f; }
    int getNumAttributes() const override { return 0; }
    juce::Identifier getIdentifierForParameterIndex (int) const override { return {}; }
    void setInternalAttribute (int, float) override {}
    void processNorvoEvent (NorvoEvent&) override {}

    ComplexDataUIBase* getDataObject (ComplexDataType t, int index) override
    {
        return stillWhole() ? ProcessorWithStaticExternalData::getDataObject (t, index) : nullptr;
    }
};

// A reference holds the module of its data, and of the data it links to, while it reads them:
// a builder that deletes the module on its own thread meanwhile leaves it whole until the read
// is done, and the reference then answers its empty values.
TEST_F (ScriptComplexDataTest, AModuleDeletedElsewhereStaysWholeWhileAReferenceReadsIt)
{
    struct Case
    {
        const char* name;
        const char* read;
    };

    const Case cases[] = {
        { "a link to its table", "t1.linkTo(Globals.d)" },
        { "its own table's link", "Globals.d.linkTo(t1)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* doomed = new DataHolderDeletedWhileRead (&mc, "Doomed");
        ASSERT_TRUE (midiChain().getHandler()->add (doomed, nullptr));
        run ("Globals.d = Engine.getComplexDataReference(\"Table\", \"Doomed\", 0);", "0");

        const juce::WeakReference<Processor> read (doomed);
        DeletionDuringRead deletion;
        deletion.arm (*doomed, read, [&, doomed] { midiChain().getHandler()->remove (doomed, true); });

        run (juce::String (c.read) + ";", "0");
        ASSERT_TRUE (deletion.called);
        EXPECT_TRUE (deletion.wholeWhileRead) << "the module was deleted while the reference read it";

        brindle::test::runMessageLoopFor (20);
        EXPECT_EQ (ModuleJobGate::peek (read), nullptr);
        EXPECT_TRUE (run ("Globals.d.getTablePointsAsArray()").isUndefined());
    }
}

// A link through one reference moves every reference of the slot onto the new data: the content
// callbacks of the linked reference and of another one of the same slot hear the new data's
// changes, and neither listens to the data the link replaced, which goes with the link.
TEST_F (ScriptComplexDataTest, EveryReferenceOfALinkedSlotHearsTheNewDataAndLeavesTheOld)
{
    struct Case
    {
        const char* kind;
        ComplexDataType type;
        Processor* own;   // the module whose slot 0 the references show
        const char* edit; // a change of the data "r" that its listeners hear
    };

    const Case cases[] = {
        { "Table", ComplexDataType::Table, velocity, "r.setTablePointsFromArray([[0, 0.25, 0.5], [1, 0.75, 0.5]]);" },
        { "SliderPack", ComplexDataType::SliderPack, arpeggiator, "r.setAllValues(0.5);" },
    };

    ASSERT_TRUE (midiChain().getHandler()->add (new DataHolderDeletedWhileRead (&mc, "Lender"), nullptr));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        const juce::String reference = juce::String ("Engine.getComplexDataReference(\"") + c.kind + "\", \"";
        run ("Globals.lent = " + reference + "Lender\", 0);\n"
                 + "Globals.linked = " + reference + c.own->getId() + "\", 0);\n"
                 + "Globals.other = " + reference + c.own->getId() + "\", 0);\n"
                 + "Globals.linked.setContentCallback(function(v) { Globals.linkedHeard = true; });\n"
                 + "Globals.other.setContentCallback(function(v) { Globals.otherHeard = true; });",
             "0");

        // Kept here to count its listeners, then let go of, so that it goes before the edit.
        ComplexDataUIBase::Ptr replaced (dynamic_cast<ProcessorWithExternalData*> (c.own)->getDataObject (c.type, 0));
        ASSERT_NE (replaced, nullptr);
        ASSERT_GE (replaced->getNumEventListeners(), 2);
        run ("Globals.linked.linkTo(Globals.lent);", "0");
        EXPECT_EQ (replaced->getNumEventListeners(), 0) << "a reference still listens to the replaced data";
        const juce::WeakReference<ComplexDataUIBase> gone (replaced.get());
        replaced = nullptr;
        EXPECT_EQ (gone.get(), nullptr);

        run ("Globals.linkedHeard = false; Globals.otherHeard = false; var r = Globals.lent; " + juce::String (c.edit), "0");
        const auto heard = brindle::test::runMessageLoopUntil ([&] { return (bool) global ("linkedHeard") && (bool) global ("otherHeard"); }, 20000);
        EXPECT_TRUE (heard) << "the linked reference heard " << (bool) global ("linkedHeard") << ", the other one " << (bool) global ("otherHeard");
        run ("Globals.linked = undefined; Globals.other = undefined;", "0");
    }
}

// Shows one slot of a holder as an interface component does: it takes the slot's object again
// when told that the one it shows was replaced.
struct TableSlotFollower : public ComplexDataReference::SlotFollower
{
    TableSlotFollower (MainController& mc, ProcessorWithExternalData& h) : holder (h), shown (h.getDataObject (ComplexDataType::Table, 0))
    {
        ComplexDataReference::addSlotFollower (&mc, *this);
    }

    ~TableSlotFollower() override { ComplexDataReference::removeSlotFollower (*this); }

    void slotObjectReplaced (ComplexDataUIBase& replaced) override
    {
        if (&replaced == shown.get())
            shown = holder.getDataObject (ComplexDataType::Table, 0);
    }

    ProcessorWithExternalData& holder;
    juce::WeakReference<ComplexDataUIBase> shown;
};

// A network effect's table slot gets another object outside a link, by a store or by a swap of
// two effects: the script's references and the followers of each slot take the object the slot
// holds now and hear its edits, and none keeps the replaced one.
TEST_F (ScriptComplexDataTest, ReferencesAndFollowersOfANetworkEffectsSlotTakeWhatAStoreOrASwapPutsThere)
{
    using Effect = HardcodedSwappableEffect;

    struct Case
    {
        const char* name;
        void (*replace) (Effect& a, Effect& b);
        bool replacedGoes; // nothing but the test holds the replaced object afterwards
    };

    const Case cases[] = {
        { "a store", [] (Effect& a, Effect&) { a.storeDataObject (ComplexDataType::Table, 0, a.createExternalData (ComplexDataType::Table)); }, true },
        { "a swap", [] (Effect& a, Effect& b) { EXPECT_TRUE (a.swap (&b)); }, false },
    };

    HostModuleCreators::registerAll();
    Effect* effects[2] = {};

    for (auto*& e : effects)
    {
        auto& chain = mc.chain->getEffectChain();
        auto* p = chain.getFactoryType()->createProcessor (chain.getFactoryType()->getProcessorTypeIndex (EffectTypeIds::HardcodedMasterFX), e == effects[0] ? "NetA" : "NetB");
        ASSERT_TRUE (chain.getHandler()->add (p, nullptr));
        e = dynamic_cast<HardcodedMasterFX*> (p);
        ASSERT_NE (e, nullptr);
    }

    auto& a = *effects[0];
    auto& b = *effects[1];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const TableSlotFollower followsA (mc, a), followsB (mc, b);
        run ("Globals.r = Engine.getComplexDataReference(\"Table\", \"NetA\", 0);\n"
             "Globals.r.setContentCallback(function(v) { Globals.heard = true; });",
             "0");

        ComplexDataUIBase::Ptr replaced (a.getDataObject (ComplexDataType::Table, 0));
        ASSERT_GE (replaced->getNumEventListeners(), 1);

        {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            c.replace (a, b);
        }

        auto* now = a.getDataObject (ComplexDataType::Table, 0);
        ASSERT_NE (now, replaced.get());
        EXPECT_EQ (replaced->getNumEventListeners(), 0) << "the reference still listens to the replaced table";
        EXPECT_EQ (followsA.shown.get(), now) << "the follower of the first effect's slot kept the replaced table";
        EXPECT_EQ (followsB.shown.get(), b.getDataObject (ComplexDataType::Table, 0));

        const juce::WeakReference<ComplexDataUIBase> gone (replaced.get());
        replaced = nullptr;
        EXPECT_EQ (gone.get() == nullptr, c.replacedGoes);

        run ("Globals.heard = false; Globals.r.setTablePointsFromArray([[0, 0.25, 0.5], [1, 0.75, 0.5]]);", "0");
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (bool) global ("heard"); }, 20000)) << "the reference missed the new table's edit";
        run ("Globals.r = undefined;", "0");
    }
}

// The buffers of an audio file's content keep the samples they show: the script may keep them
// past another load of the slot or past the slot's module.
TEST_F (ScriptComplexDataTest, AnAudioFilesContentStaysReadablePastAnotherLoadOrItsModule)
{
    for (const bool deleteModule : { false, true })
    {
        SCOPED_TRACE (deleteModule ? "its module deleted" : "another file loaded");
        auto* player = new DataHolderDeletedWhileRead (&mc, deleteModule ? "Deleted" : "Loading");
        ASSERT_TRUE (midiChain().getHandler()->add (player, nullptr));
        juce::ReferenceCountedObjectPtr<GeneratedAudioProvider> provider = new GeneratedAudioProvider();
        provider->add ("first", 2, 4096);
        provider->add ("second", 1, 16);
        auto* file = dynamic_cast<MultiChannelAudioBuffer*> (player->getDataObject (ComplexDataType::AudioFile, 0));
        ASSERT_NE (file, nullptr);
        file->setProvider (provider.get());

        run ("Globals.f = Engine.getComplexDataReference(\"AudioFile\", \"" + player->getId() + "\", 0);\n"
                 + "Globals.f.loadFile(\"first\");\n"
                 + "Globals.kept = Globals.f.getContent();",
             "0");
        ASSERT_EQ ((int) run ("Globals.kept.length"), 2);

        if (deleteModule)
        {
            const juce::WeakReference<Processor> gone (player);
            midiChain().getHandler()->remove (player, true);
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ModuleJobGate::peek (gone) == nullptr; }, 20000));
        }
        else
        {
            run ("Globals.f.loadFile(\"second\");", "0");
            ASSERT_EQ ((int) run ("Globals.f.getNumSamples()"), 16);
        }

        // The provider's second channel is sin (i * 0.01 * 2).
        EXPECT_EQ (run ("[Globals.kept[0].length, Globals.kept[1].length]"), juce::var (juce::Array<juce::var> { 4096, 4096 }));
        EXPECT_NEAR ((double) run ("Globals.kept[1][1000]"), std::sin (1000.0f * 0.01f * 2.0f), 1.0e-6);
        run ("Globals.kept = undefined; Globals.f = undefined;", "0");
    }
}

// A call of a reference that replaces its data's storage (a slider count, a decoded pack,
// preallocation begun or ended, a file loaded, a range taken) is announced to the data's
// listeners at once, on the script's thread, past the module's use. A listener there that looks
// the module up as a job while a builder retires the module on its thread finds it going, and
// the call and the retire both end, with the replacement made.
TEST_F (ScriptComplexDataTest, AReplacementWhoseListenerLooksTheModuleUpWhileABuilderRetiresItEnds)
{
    const auto packOf = [] (ComplexDataUIBase& d) -> SliderPackData& { return dynamic_cast<SliderPackData&> (d); };
    const auto fileOf = [] (ComplexDataUIBase& d) -> MultiChannelAudioBuffer& { return dynamic_cast<MultiChannelAudioBuffer&> (d); };
    juce::String threeValues;

    struct Case
    {
        const char* name;
        ComplexDataType type;
        std::function<void (ComplexDataUIBase&)> before;
        // On the script's thread, under the script lock, with the reference as Globals.d.
        std::function<juce::String()> call;
        std::function<bool (ComplexDataUIBase&)> arrived;
    };

    const Case cases[] = {
        { "slider count", ComplexDataType::SliderPack, [] (ComplexDataUIBase&) {}, [] { return juce::String ("Globals.d.setNumSliders(7)"); },
          [&] (ComplexDataUIBase& d) { return packOf (d).getNumSliders() == 7; } },
        { "decoded values of another length", ComplexDataType::SliderPack,
          [&] (ComplexDataUIBase& d) {
              packOf (d).setFromArrayOrBuffer (juce::Array<juce::var> { 0.25, 0.5, 0.75 });
              threeValues = packOf (d).toBase64();
              packOf (d).setNumSliders (16);
          },
          [&] { return "Globals.d.fromBase64(\"" + threeValues + "\")"; },
          [&] (ComplexDataUIBase& d) { return packOf (d).getNumSliders() == 3 && packOf (d).getValue (1) == 0.5f; } },
        { "preallocation begun", ComplexDataType::SliderPack, [] (ComplexDataUIBase&) {}, [] { return juce::String ("Globals.d.setUsePreallocatedLength(32)"); },
          [&] (ComplexDataUIBase& d) { return packOf (d).getPreallocatedLength() == 32; } },
        { "preallocation ended", ComplexDataType::SliderPack, [&] (ComplexDataUIBase& d) { packOf (d).setUsePreallocatedLength (32); },
          [] { return juce::String ("Globals.d.setUsePreallocatedLength(0)"); },
          [&] (ComplexDataUIBase& d) { return packOf (d).getPreallocatedLength() == 0 && packOf (d).getNumSliders() == 16; } },
        { "file loaded", ComplexDataType::AudioFile, [] (ComplexDataUIBase&) {}, [] { return juce::String ("Globals.d.loadFile(\"first\")"); },
          [&] (ComplexDataUIBase& d) { return fileOf (d).getCurrentRange().getLength() == 4096; } },
        { "range taken", ComplexDataType::AudioFile, [&] (ComplexDataUIBase& d) { EXPECT_TRUE (fileOf (d).restoreContentFromString ("first")); },
          [] { return juce::String ("Globals.d.setRange(100, 200)"); }, [&] (ComplexDataUIBase& d) { return fileOf (d).getCurrentRange() == juce::Range<int> (100, 200); } },
        { "range emptied", ComplexDataType::AudioFile, [&] (ComplexDataUIBase& d) { EXPECT_TRUE (fileOf (d).restoreContentFromString ("first")); },
          [] { return juce::String ("Globals.d.setRange(5, 5)"); }, [&] (ComplexDataUIBase& d) { return d.exportContentAsString().isEmpty(); } },
    };

    juce::ReferenceCountedObjectPtr<GeneratedAudioProvider> provider = new GeneratedAudioProvider();
    provider->add ("first", 1, 4096);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* module = new DataHolderDeletedWhileRead (&mc, "Replaced");
        ASSERT_TRUE (midiChain().getHandler()->add (module, nullptr));
        const ComplexDataUIBase::Ptr data = module->getDataObject (c.type, 0);
        ASSERT_NE (data, nullptr);

        if (auto* file = dynamic_cast<MultiChannelAudioBuffer*> (data.get()))
            file->setProvider (provider.get());

        c.before (*data);
        ASSERT_FALSE (c.arrived (*data));
        const auto typeName = c.type == ComplexDataType::SliderPack ? juce::String ("SliderPack") : juce::String ("AudioFile");
        run ("Globals.d = Engine.getComplexDataReference(\"" + typeName + "\", \"" + module->getId() + "\", 0);", "0");
        const auto call = c.call();

        ListenerLooksTheModuleUp listener (module);
        const auto onScriptThread = [&] {
            const juce::ScopedLock sl (mc.getScriptLock());
            run (call + ";", "0");
        };

        ASSERT_TRUE (listener.hearWhileABuilderRetires (*data, c.name, onScriptThread, [&] { midiChain().getHandler()->remove (module, true); }));
        EXPECT_FALSE (listener.foundModule.load()) << "the module being retired was found";
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.module == nullptr; }, 20000)) << "the module did not go";
        EXPECT_TRUE (c.arrived (*data));
        run ("Globals.d = undefined;", "0");
    }
}

// Waits until the condition holds, twenty seconds at most.
bool waitUntil (const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::yield();
    }

    return true;
}

// The script's thread links a reference to other data again and again while the audio thread
// reads it, or a second reference of the same slot, without the script lock (inside a block, which
// holds the audio lock): each read finds the data from before a link or from after it, and once
// the links are done both threads read the last one's data, the data the module's slot holds.
TEST_F (ScriptComplexDataTest, AudioThreadReadsFindTheOldOrTheNewDataWhileTheScriptLinksAgainAndAgain)
{
    using Reference = ScriptingObjects::ScriptComplexDataReferenceBase;

    struct Case
    {
        const char* kind;
        const char* fill;  // the statement that gives the data "r" the value "v"
        const char* whole; // a call that shows the data as a whole
        double (*read) (Reference&);
    };

    const Case cases[] = {
        { "Table", "r.setTablePointsFromArray([[0, v, 0.5], [1, v, 0.5]]);", "getTablePointsAsArray()",
          [] (Reference& r) { return static_cast<ScriptingObjects::ScriptTableData&> (r).getTableValueNormalised (0.5); } },
        { "SliderPack", "r.setNumSliders(4 + v * 8); r.setAllValues(v);", "getNumSliders()",
          [] (Reference& r) { return (double) static_cast<ScriptingObjects::ScriptSliderPackData&> (r).getAssignedValue (0); } },
    };

    // Read: the linked reference itself, or another reference of the same slot of the same module.
    for (const auto* readerName : { "Own", "Other" })
    {
        SCOPED_TRACE (readerName);
        const juce::String suffix (readerName);

        for (const auto* id : { "Own", "A", "B" })
            ASSERT_TRUE (midiChain().getHandler()->add (new DataHolderDeletedWhileRead (&mc, id + suffix), nullptr));

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.kind);
            juce::String setUp;

            for (const auto& [name, value] : { std::pair ("Own", "0.5"), std::pair ("A", "0.25"), std::pair ("B", "0.75") })
                setUp << "Globals." << name << " = Engine.getComplexDataReference(\"" << c.kind << "\", \"" << name << suffix << "\", 0);\n"
                      << "var r = Globals." << name << "; var v = " << value << "; " << c.fill << "\n";

            setUp << "Globals.Other = Engine.getComplexDataReference(\"" << c.kind << "\", \"Own" << suffix << "\", 0);\n";
            run (setUp, "0");
            const auto own = global ("Own"), a = global ("A"), b = global ("B"), shown = global (readerName);
            auto& linked = *dynamic_cast<Reference*> (own.getObject());
            auto& reader = *dynamic_cast<Reference*> (shown.getObject());
            const auto before = c.read (reader), first = c.read (*dynamic_cast<Reference*> (a.getObject())),
                       last = c.read (*dynamic_cast<Reference*> (b.getObject()));
            ASSERT_TRUE (before != first && first != last && last != before) << before << " " << first << " " << last;

            std::atomic<bool> linking { true };
            std::atomic<int> numReads { 0 }, numStrays { 0 };
            double stray = 0.0, readAfter = 0.0;

            std::thread scriptThread ([&] {
                // Links that were all done before the first read would show nothing.
                waitUntil ([&] { return numReads.load() > 0; });

                for (int i = 0; i < 200; ++i)
                {
                    const juce::ScopedLock sl (mc.getScriptLock());
                    linked.linkTo (i % 2 == 0 ? a : b);
                }

                linking = false;
            });

            audio.run ([&] {
                mc.getKillStateHandler().registerAudioThread();

                const auto readInABlock = [&] (double& v) {
                    const juce::ScopedTryLock block (mc.getLock());

                    if (block.isLocked())
                        v = c.read (reader);

                    return block.isLocked();
                };

                while (linking.load())
                {
                    double v = 0.0;

                    if (! readInABlock (v))
                    {
                        std::this_thread::yield();
                        continue;
                    }

                    if (v != before && v != first && v != last)
                    {
                        stray = v;
                        ++numStrays;
                    }

                    ++numReads;
                }

                while (! readInABlock (readAfter))
                    std::this_thread::yield();
            });

            scriptThread.join();
            EXPECT_EQ (numStrays.load(), 0) << "one read found " << stray << ", the value of neither the old data nor the new";
            EXPECT_EQ (readAfter, last);
            EXPECT_EQ (c.read (reader), last) << "on the script's thread";
            EXPECT_EQ (run (juce::String ("Globals.") + readerName + "." + c.whole), run (juce::String ("Globals.B.") + c.whole));
        }
    }
}

// Two threads link one reference at once, the scripting thread under the script lock and another
// one outside it: the links take turns, and at the end the reference listens to what its slot
// holds and the data it left has no listener but its own reference.
TEST_F (ScriptComplexDataTest, TwoThreadsLinkingOneReferenceAtOnceLeaveItListeningToItsSlotsData)
{
    using Reference = ScriptingObjects::ScriptComplexDataReferenceBase;
    juce::String setUp;
    std::map<juce::String, ProcessorWithExternalData*> holders;

    for (const auto* id : { "Own", "A", "B" })
    {
        auto* module = new DataHolderDeletedWhileRead (&mc, juce::String ("Twice") + id);
        ASSERT_TRUE (midiChain().getHandler()->add (module, nullptr));
        holders[id] = module;
        setUp << "Globals." << id << " = Engine.getComplexDataReference(\"Table\", \"Twice" << id << "\", 0);\n";
    }

    run (setUp, "0");
    const auto own = global ("Own"), a = global ("A"), b = global ("B");
    auto& linked = *dynamic_cast<Reference*> (own.getObject());
    std::atomic<int> ready { 0 };

    const auto linkAgainAndAgain = [&] (const juce::var& target, bool underScriptLock) {
        ++ready;
        waitUntil ([&] { return ready.load() == 2; });

        for (int i = 0; i < 200; ++i)
        {
            std::optional<LockHelpers::SafeLock> sl;

            if (underScriptLock)
                sl.emplace (mc, LockHelpers::Type::ScriptLock);

            linked.linkTo (target);
        }
    };

    std::thread scripting ([&] { linkAgainAndAgain (a, true); });
    std::thread other ([&] { linkAgainAndAgain (b, false); });
    scripting.join();
    other.join();

    auto* shown = holders["Own"]->getTable (0);
    auto *lentByA = holders["A"]->getTable (0), *lentByB = holders["B"]->getTable (0);
    ASSERT_TRUE (shown == lentByA || shown == lentByB);
    auto* left = shown == lentByA ? lentByB : lentByA;
    EXPECT_EQ (shown->getNumEventListeners(), 2) << "its lender's reference and the linked one";
    EXPECT_EQ (left->getNumEventListeners(), 1) << "its lender's reference only";
}

// The script links its module's table to a table of another instance again and again, while that
// instance links the lender's slot under its own script lock on its thread: each link finds the
// lender's table from before or after the other's link, and the script's reference listens to
// what its own slot holds at the end.
TEST_F (ScriptComplexDataTest, ALinkToAnotherInstancesDataWhileThatInstanceLinksItFindsItsTableWhole)
{
    using Reference = ScriptingObjects::ScriptComplexDataReferenceBase;
    SynthTestController otherInstance;
    otherInstance.prepareToPlay (sampleRate, blockSize);
    std::map<juce::String, DataHolderDeletedWhileRead*> lenders;
    std::map<juce::String, juce::var> references;

    for (const auto* id : { "Lender", "Y", "Z" })
    {
        lenders[id] = new DataHolderDeletedWhileRead (&otherInstance, id);
        ASSERT_TRUE (otherInstance.chain->getMidiProcessorChain().getHandler()->add (lenders[id], nullptr));
        references[id] = ComplexDataReference::create (nullptr, ComplexDataType::Table, 0, lenders[id]);
    }

    auto* own = new DataHolderDeletedWhileRead (&mc, "Own");
    ASSERT_TRUE (midiChain().getHandler()->add (own, nullptr));
    run ("Globals.own = Engine.getComplexDataReference(\"Table\", \"Own\", 0);", "0");
    const auto ownReference = global ("own");
    auto& linked = *dynamic_cast<Reference*> (ownReference.getObject());
    const juce::Array<Table*> lent { lenders["Lender"]->getTable (0), lenders["Y"]->getTable (0), lenders["Z"]->getTable (0) };
    std::atomic<int> ready { 0 };

    const auto startTogether = [&] {
        ++ready;
        waitUntil ([&] { return ready.load() == 2; });
    };

    std::thread otherScript ([&] {
        startTogether();

        for (int i = 0; i < 200; ++i)
        {
            const LockHelpers::SafeLock sl (otherInstance, LockHelpers::Type::ScriptLock);
            dynamic_cast<Reference*> (references["Lender"].getObject())->linkTo (references[i % 2 == 0 ? "Y" : "Z"]);
        }
    });

    std::thread ownScript ([&] {
        startTogether();

        for (int i = 0; i < 200; ++i)
            linked.linkTo (references["Lender"]);
    });

    otherScript.join();
    ownScript.join();

    EXPECT_TRUE (lent.contains (own->getTable (0)));
    EXPECT_EQ (linked.getData<Table>(), own->getTable (0));

    // The own slot leaves the other instance's table before that instance goes.
    auto* fresh = new DataHolderDeletedWhileRead (&mc, "Fresh");
    ASSERT_TRUE (midiChain().getHandler()->add (fresh, nullptr));
    linked.linkTo (ComplexDataReference::create (nullptr, ComplexDataType::Table, 0, fresh));
    EXPECT_EQ (own->getTable (0), fresh->getTable (0));
    references.clear();
}

// Calls that find a module by the data it holds, or read its data through a handle, run off the
// script lock (as a background task's runs are) while the script's thread links the module's
// data again and again: each finds the module and the data from before a link or from after it.
TEST_F (ScriptComplexDataTest, ReadsOfAHoldersDataOffTheScriptLockFindItWholeWhileTheScriptLinksIt)
{
    using Reference = ScriptingObjects::ScriptComplexDataReferenceBase;

    struct Case
    {
        const char* name;
        const char* kind;
        const char* read; // pushes the handle it found, or the name of the module it read, to Globals.found
    };

    const Case cases[] = {
        { "a look-up by audio file", "AudioFile", "Globals.found.push(Synth.getAudioSampleProcessor(\"Holder\"));" },
        { "a handle's audio file", "AudioFile", "Globals.found.push(Globals.h.getSampleLength() == 0 ? \"Holder\" : \"other\");" },
        { "a complex data source", "Table", "Globals.b.attachToComplexData(\"Table.Content\", \"Holder\", 0, \"s\"); Globals.found.push(\"Holder\");" },
        { "a new reference", "Table", "Engine.getComplexDataReference(\"Table\", \"Holder\", 0); Globals.found.push(\"Holder\");" },
        { "a link to its data", "Table", "Globals.Other.linkTo(Globals.Holder); Globals.found.push(\"Holder\");" },
    };

    std::vector<DataHolderDeletedWhileRead*> holders;

    for (const auto* id : { "Holder", "A", "B", "Other" })
    {
        holders.push_back (new DataHolderDeletedWhileRead (&mc, id));
        ASSERT_TRUE (midiChain().getHandler()->add (holders.back(), nullptr));
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String setUp;

        for (const auto* name : { "Holder", "A", "B", "Other" })
            setUp << "Globals." << name << " = Engine.getComplexDataReference(\"" << c.kind << "\", \"" << name << "\", 0);\n";

        setUp << "Globals.found = [];\n"
              << "Globals.h = Synth.getAudioSampleProcessor(\"Holder\");\n"
              << "Globals.b = Engine.createBroadcaster({id: \"data\", args: [\"p\", \"i\", \"v\"]});\n"
              << "function read() { " << c.read << " }";
        run (setUp, "0");
        auto& holder = *dynamic_cast<Reference*> (global ("Holder").getObject());
        const auto a = global ("A"), b = global ("B");

        {
            RunsOnAnotherThread reads (*script->getScriptEngine(), run ("read"));
            reads.waitForRuns (1);

            for (int i = 0; i < 200; ++i)
            {
                const juce::ScopedLock sl (mc.getScriptLock());
                holder.linkTo (i % 2 == 0 ? a : b);
            }

            reads.stop();
        }

        const auto* found = global ("found").getArray();
        ASSERT_NE (found, nullptr);
        ASSERT_GT (found->size(), 0);
        int strays = 0;

        for (const auto& f : *found)
        {
            auto* handle = dynamic_cast<ConstScriptingObject*> (f.getObject());
            strays += (handle != nullptr ? handle->getDebugName() : f.toString()) == "Holder" ? 0 : 1;
        }

        EXPECT_EQ (strays, 0) << "of " << found->size() << " reads";
        const auto type = juce::String (c.kind) == "Table" ? ComplexDataType::Table : ComplexDataType::AudioFile;
        EXPECT_EQ (holders[0]->getDataObject (type, 0), holders[2]->getDataObject (type, 0)) << "the last link's data";
    }
}

// A run off the script lock (a background task's) makes references to new slots of a holder that
// makes its data when first asked for (the script module's own slots, a network effect's), while
// the script's thread reads a slot of the same holder under the script lock: each made reference
// listens to the table its slot holds, and the read slot keeps its table.
TEST_F (ScriptComplexDataTest, ReferencesMadeOffTheScriptLockInAHolderThatMakesItsDataLeaveItWholeForReadsUnderTheLock)
{
    using Reference = ScriptingObjects::ScriptComplexDataReferenceBase;
    constexpr int numMade = ProcessorWithDynamicExternalData::maxObjectsPerType - 1;

    struct Case
    {
        const char* name;
        const char* reference; // of the slot at the index i
    };

    const Case cases[] = {
        { "the script module's slots", "Engine.createAndRegisterTableData(i)" },
        { "a network effect's slots", "Engine.getComplexDataReference(\"Table\", \"Net\", i)" },
    };

    HostModuleCreators::registerAll();
    auto& effects = mc.chain->getEffectChain();
    auto* net = effects.getFactoryType()->createProcessor (effects.getFactoryType()->getProcessorTypeIndex (EffectTypeIds::HardcodedMasterFX), "Net");
    ASSERT_TRUE (effects.getHandler()->add (net, nullptr));
    ProcessorWithExternalData* holders[] = { &script->getExternalData(), dynamic_cast<ProcessorWithExternalData*> (net) };

    for (size_t c = 0; c < std::size (cases); ++c)
    {
        SCOPED_TRACE (cases[c].name);
        auto& holder = *holders[c];
        run (juce::String ("function reference(i) { return ") + cases[c].reference + "; }\n"
                 + "Globals.read = reference(0);\n"
                   "Globals.made = [];\n"
                   "function make() { if (Globals.made.length < "
                 + juce::String (numMade) + ") Globals.made.push(reference(Globals.made.length + 1)); }",
             "0");
        auto& read = *dynamic_cast<Reference*> (global ("read").getObject());
        auto* readTable = holder.getTable (0);
        ASSERT_NE (readTable, nullptr);
        int strays = 0;

        {
            RunsOnAnotherThread makes (*script->getScriptEngine(), run ("make"));

            while (makes.getNumRuns() <= numMade)
            {
                const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                strays += read.getData<Table>() == readTable ? 0 : 1;
            }

            makes.stop();
        }

        EXPECT_EQ (strays, 0);
        const auto* made = global ("made").getArray();
        ASSERT_NE (made, nullptr);
        ASSERT_EQ (made->size(), numMade);

        for (int i = 0; i < numMade; ++i)
        {
            auto* r = dynamic_cast<Reference*> ((*made)[i].getObject());
            ASSERT_NE (r, nullptr) << i;
            ASSERT_NE (holder.getTable (i + 1), nullptr) << i;
            EXPECT_EQ (r->getData<Table>(), holder.getTable (i + 1)) << i;
            EXPECT_EQ (holder.getTable (i + 1)->getNumEventListeners(), 1) << i;
        }

        run ("Globals.read = undefined; Globals.made = undefined;", "0");
    }
}

// A script's resize or restore of a pack with preallocated storage, in a MIDI callback on the
// audio thread: the values go into that storage, a count past its length is clamped to it, as
// on any other thread, and nothing is allocated.
TEST_F (ScriptComplexDataTest, APreallocatedPackResizedOrRestoredOnTheAudioThreadAllocatesNothing)
{
    constexpr int length = 16;
    const auto bufferOf = [] (int numValues, float value) {
        VariantBuffer::Ptr b = new VariantBuffer (numValues);
        juce::FloatVectorOperations::fill (b->getWritePointer(), value, numValues);
        return juce::var (b.get());
    };

    struct Case
    {
        const char* name;
        const char* function;
        juce::var argument;
        int numSliders;
        float lastValue;
    };

    const Case cases[] = {
        { "a resize within the length", "setNumSliders", 12, 12, 0.25f },
        { "a resize past the length", "setNumSliders", 40, length, 0.25f },
        { "a restore within the length", "fromBase64", packText (12), 12, 0.5f },
        { "a restore past the length", "fromBase64", packText (32), length, 0.5f },
        { "every value set to one number", "setAllValues", 0.75, 4, 0.75f },
        { "the values of a buffer", "setAllValues", bufferOf (4, 0.5f), 4, 0.5f },
    };

    auto& reference = *dynamic_cast<ScriptingObjects::ScriptSliderPackData*> (run ("p").getObject());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        run ("p.setUsePreallocatedLength(" + juce::String (length) + "); p.setNumSliders(" + juce::String (length)
                 + "); p.setAllValues(0.25); p.setNumSliders(4);",
             "0");
        ASSERT_EQ (pack()->getPreallocatedLength(), length);

        int index = -1, numArguments = 0;
        ASSERT_TRUE (reference.findFunction (c.function, index, numArguments));
        int allocations = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] { reference.callFunction (index, &c.argument, 1); });
        });

        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (pack()->getNumSliders(), c.numSliders);
        EXPECT_EQ (pack()->getValue (c.numSliders - 1), c.lastValue);
        EXPECT_EQ (pack()->getPreallocatedLength(), length);
    }
}

// A script array handed to setAllValues in a realtime callback: its values go into the pack in
// place, as many as both hold, as on any thread; the count stays and nothing is allocated.
TEST_F (ScriptComplexDataTest, AScriptArrayGivenToAllValuesOnTheAudioThreadAllocatesNothing)
{
    constexpr int numSliders = 8;

    struct Case
    {
        const char* name;
        int numValues;
        int preallocatedLength;
    };

    const Case cases[] = {
        { "as many values as sliders", numSliders, 0 },
        { "fewer values", 3, 0 },
        { "more values", 12, 0 },
        { "as many values in a preallocated pack", numSliders, 16 },
    };

    auto& reference = *dynamic_cast<ScriptingObjects::ScriptSliderPackData*> (run ("p").getObject());
    int index = -1, numArguments = 0;
    ASSERT_TRUE (reference.findFunction ("setAllValues", index, numArguments));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        run ("p.setUsePreallocatedLength(" + juce::String (c.preallocatedLength) + "); p.setNumSliders(" + juce::String (numSliders)
                 + "); p.setAllValues(0.25);",
             "0");

        juce::Array<juce::var> values;

        for (int i = 0; i < c.numValues; ++i)
            values.add (0.5 + i / 100.0);

        const juce::var argument (values);
        int allocations = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] { reference.callFunction (index, &argument, 1); });
        });

        EXPECT_EQ (allocations, 0);
        ASSERT_EQ (pack()->getNumSliders(), numSliders);

        for (int i = 0; i < numSliders; ++i)
            EXPECT_FLOAT_EQ (pack()->getValue (i), i < c.numValues ? 0.5f + (float) i / 100.0f : 0.25f) << "slider " << i;
    }
}

// A data callback set from a realtime callback would make its holder there and let go of the one
// before it: it is refused with the script's error, and the callback set before still runs.
TEST_F (ScriptComplexDataTest, DataCallbacksSetOnTheAudioThreadAreRefusedAndTheEarlierOneStays)
{
    struct Case
    {
        const char* call;
        std::function<void()> event;
    };

    const Case cases[] = {
        { "setContentCallback", [this] { pack()->setValue (0, 0.5f, juce::sendNotificationAsync); } },
        { "setDisplayCallback", [this] { pack()->setDisplayedIndex (2); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        const juce::String call (c.call);
        run ("Globals.log = []; p." + call + "(function(v) { Globals.log.push(\"earlier\"); });", "0");
        auto r = juce::Result::ok();

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            script->getScriptEngine()->evaluate ("p." + call + "(function(v) { Globals.log.push(\"later\"); });", &r);
        });

        EXPECT_TRUE (r.getErrorMessage().contains ("SliderPackData." + call + " can't be called from the audio thread")) << r.getErrorMessage();

        c.event();
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").size() > 0; }, 20000));
        EXPECT_EQ (global ("log")[0].toString(), "earlier");
    }
}

// A resize of a pack without preallocated storage from a realtime callback: nothing is made
// there; the script reads the new count at once and the pack takes it on the message thread,
// keeping the values that fit.
TEST_F (ScriptComplexDataTest, APackWithoutStorageResizedOnTheAudioThreadTakesTheCountOnTheMessageThread)
{
    constexpr int numSliders = 8;
    const int counts[] = { 12, 3 };
    auto& reference = *dynamic_cast<ScriptingObjects::ScriptSliderPackData*> (run ("p").getObject());
    int index = -1, numArguments = 0;
    ASSERT_TRUE (reference.findFunction ("setNumSliders", index, numArguments));

    for (const int count : counts)
    {
        SCOPED_TRACE (count);
        run ("p.setUsePreallocatedLength(0); p.setNumSliders(" + juce::String (numSliders) + "); p.setAllValues(0.25);", "0");

        const juce::var argument (count);
        int allocations = -1;
        juce::var answered;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] { reference.callFunction (index, &argument, 1); });
            answered = run ("p.getNumSliders()");
        });

        EXPECT_EQ (allocations, 0);
        EXPECT_EQ ((int) answered, count) << "the script reads the count it set";
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return pack()->getNumSliders() == count; }, 20000))
            << "the pack has " << pack()->getNumSliders();

        for (int i = 0; i < count; ++i)
            EXPECT_FLOAT_EQ (pack()->getValue (i), i < numSliders ? 0.25f : (float) pack()->getDefaultValue()) << "slider " << i;
    }
}

// The message thread switches the pack's preallocation on and off while a realtime callback
// resizes or restores it again and again: the audio thread allocates nothing whichever state it
// meets, a restore that finds no storage is the script's error, and the pack ends with the count
// the callback set last.
TEST_F (ScriptComplexDataTest, PreallocationSwitchedWhileTheAudioThreadResizesOrRestoresAllocatesNothingThere)
{
    struct Case
    {
        const char* function;
        juce::var first, second;
        int lastCount;
    };

    const Case cases[] = {
        { "setNumSliders", 3, 5, 5 },
        { "fromBase64", packText (3), packText (5), 5 },
    };

    auto& reference = *dynamic_cast<ScriptingObjects::ScriptSliderPackData*> (run ("p").getObject());
    constexpr int numCalls = 2000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.function);
        run ("p.setUsePreallocatedLength(8); p.setNumSliders(4);", "0");
        int index = -1, numArguments = 0;
        ASSERT_TRUE (reference.findFunction (c.function, index, numArguments));

        std::atomic<bool> done { false };
        int allocations = 0;
        juce::String unexpected;

        std::thread audioThread ([&] {
            mc.getKillStateHandler().registerAudioThread();

            for (int i = 0; i < numCalls; ++i)
            {
                const auto& argument = i % 2 == 0 ? c.first : c.second;
                bool refused = false;
                const auto made = countAllocations ([&] {
                    try
                    {
                        reference.callFunction (index, &argument, 1);
                    }
                    catch (const juce::String& e)
                    {
                        refused = true;

                        if (! e.contains ("can't be called from the audio thread") && unexpected.isEmpty())
                            unexpected = e;
                    }
                });

                // the script's error is a text made where it is thrown
                allocations += refused ? 0 : made;
            }

            done = true;
        });

        for (int i = 0; ! done.load(); ++i)
            pack()->setUsePreallocatedLength (i % 2 == 0 ? 0 : 8);

        audioThread.join();
        EXPECT_EQ (allocations, 0);
        EXPECT_TRUE (unexpected.isEmpty()) << unexpected;

        pack()->setUsePreallocatedLength (8);
        const auto argument = c.second;
        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            reference.callFunction (index, &argument, 1);
        });
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) run ("p.getNumSliders()") == pack()->getNumSliders(); }, 20000));
        EXPECT_EQ (pack()->getNumSliders(), c.lastCount);
    }
}

// A count noted for the message thread, as the pack had no storage, is overtaken by one the pack
// takes in its storage later on the audio thread: the script reads the later one at once, and
// the pack keeps it after the message thread's tick.
TEST_F (ScriptComplexDataTest, ACountTakenInStorageOnTheAudioThreadOvertakesOneNotedBefore)
{
    auto& reference = *dynamic_cast<ScriptingObjects::ScriptSliderPackData*> (run ("p").getObject());
    int index = -1, numArguments = 0;
    ASSERT_TRUE (reference.findFunction ("setNumSliders", index, numArguments));
    const auto setOnTheAudioThread = [&] (int count) {
        const juce::var argument (count);
        juce::var answered;
        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            reference.callFunction (index, &argument, 1);
            answered = run ("p.getNumSliders()");
        });
        return (int) answered;
    };

    run ("p.setUsePreallocatedLength(0); p.setNumSliders(8);", "0");
    EXPECT_EQ (setOnTheAudioThread (3), 3);
    pack()->setUsePreallocatedLength (16);
    EXPECT_EQ (setOnTheAudioThread (5), 5);

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) run ("p.getNumSliders()") == pack()->getNumSliders(); }, 20000));
    EXPECT_EQ (pack()->getNumSliders(), 5);
}

// What would make storage or rebuild a table's curve on the audio thread is refused there with
// the script's error, and the data stays as it was.
TEST_F (ScriptComplexDataTest, StorageAndCurveChangesOnTheAudioThreadAreRefusedAndLeaveTheDataAsItWas)
{
    struct Case
    {
        const char* call;
        juce::String statement;
    };

    const Case cases[] = {
        { "SliderPackData.fromBase64", "p.fromBase64(\"" + packText (5) + "\");" },
        { "SliderPackData.setUsePreallocatedLength", "p.setUsePreallocatedLength(16);" },
        { "Table.setTablePointsFromArray", "t1.setTablePointsFromArray([[0, 0.5, 0.5], [1, 0.5, 0.5]]);" },
        { "Table.addTablePoint", "t1.addTablePoint(0.5, 0.75);" },
        { "Table.setTablePoint", "t1.setTablePoint(1, 1, 0.5, 0.25);" },
        { "Table.reset", "t1.reset();" },
        { "DisplayBuffer.setRingBufferProperties", "rb.setRingBufferProperties({ \"BufferLength\": 2048 });" },
        { "SliderPackData.setRange", "p.setRange(0, 4, 1);" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        run ("p.setUsePreallocatedLength(0); p.setNumSliders(8); p.setAllValues(0.25);"
             "t1.setTablePointsFromArray([[0, 0.1, 0.5], [0.4, 0.3, 0.5], [1, 0.9, 0.5]]);",
             "0");
        const auto pointsBefore = run ("t1.getTablePointsAsArray()");
        const auto ringLength = ring()->getBufferLength();
        const auto rangeBefore = pack()->getRange();
        const auto stepBefore = pack()->getStepSize();
        auto r = juce::Result::ok();

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            script->getScriptEngine()->evaluate (c.statement, &r);
        });

        EXPECT_TRUE (r.getErrorMessage().contains (juce::String (c.call) + " can't be called from the audio thread")) << r.getErrorMessage();
        EXPECT_EQ (pack()->getNumSliders(), 8);
        EXPECT_EQ (pack()->getPreallocatedLength(), 0);
        EXPECT_FLOAT_EQ (pack()->getValue (2), 0.25f);
        EXPECT_EQ (run ("t1.getTablePointsAsArray()"), pointsBefore);
        EXPECT_EQ (ring()->getBufferLength(), ringLength);
        EXPECT_EQ (pack()->getRange(), rangeBefore);
        EXPECT_EQ (pack()->getStepSize(), stepBefore);
    }
}

// Reads that make their result anew (a point list, a text, channel buffers) would allocate in a
// realtime callback: there they are refused with the script's error; on the script's thread they
// answer as before.
TEST_F (ScriptComplexDataTest, ReadsThatMakeTheirResultAreRefusedOnTheAudioThreadOnly)
{
    script->getScriptEngine()->registerNativeObject (
        "af", juce::var (new ScriptingObjects::ScriptAudioFile (script, 0, &script->getExternalData())));
    run ("p.setNumSliders(4); t1.setTablePointsFromArray([[0, 0.1, 0.5], [0.4, 0.3, 0.5], [1, 0.9, 0.5]]);", "0");

    struct Case
    {
        const char* call;
        const char* expression;
        juce::var answer;
    };

    const Case cases[] = {
        { "Table.getTablePointsAsArray", "t1.getTablePointsAsArray().length", 3 },
        { "SliderPackData.toBase64", "p.toBase64().length > 0", true },
        { "AudioFile.getContent", "af.getContent().length", 0 },
        { "AudioFile.getCurrentlyLoadedFile", "af.getCurrentlyLoadedFile()", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        auto r = juce::Result::ok();

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            script->getScriptEngine()->evaluate (c.expression, &r);
        });

        EXPECT_TRUE (r.getErrorMessage().contains (juce::String (c.call) + " can't be called from the audio thread")) << r.getErrorMessage();
        EXPECT_EQ (run (c.expression), c.answer);
    }
}

// A realtime callback's reads of a display buffer: a path or a buffer of another size would be
// made there, and the read buffer's view is handed out from a list copied under the tick's lock,
// so they are refused with the script's error; a copy into buffers the script gave
// allocates nothing and waits for no lock: the buffers take the read buffer's values, or keep
// their own while another thread holds the read buffer.
TEST_F (ScriptComplexDataTest, DisplayBufferReadsOnTheAudioThreadAreRefusedOrMadeWithoutAllocatingOrWaiting)
{
    constexpr int size = 512;
    auto* r = ring();
    ASSERT_NE (r, nullptr);
    r->setRingBufferSize (1, size);

    for (int k = 0; k < size; ++k)
        r->getReadBuffer().getWritePointer (0)[k] = (float) k / (float) size;

    const char* refused[][2] = { { "DisplayBuffer.createPath", "rb.createPath([0, 0, 100, 50], [0, 1, -1, 1], 0);" },
                                 { "DisplayBuffer.getResizedBuffer", "rb.getResizedBuffer(128, 0);" },
                                 { "DisplayBuffer.getResizedBuffer", "rb.getResizedBuffer(512, 0);" },
                                 { "DisplayBuffer.getReadBuffer", "rb.getReadBuffer();" } };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c[0]);
        auto result = juce::Result::ok();

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            script->getScriptEngine()->evaluate (c[1], &result);
        });

        EXPECT_TRUE (result.getErrorMessage().contains (juce::String (c[0]) + " can't be called from the audio thread"))
            << result.getErrorMessage();
    }

    struct Copy
    {
        const char* name;
        bool asArray, heldElsewhere;
    };

    const Copy copies[] = {
        { "into a buffer", false, false },
        { "into an array of one buffer per channel", true, false },
        { "into a buffer while another thread holds the read buffer", false, true },
    };

    auto& reference = *dynamic_cast<ScriptingObjects::ScriptRingBuffer*> (run ("rb").getObject());
    int index = -1, numArguments = 0;
    ASSERT_TRUE (reference.findFunction ("copyReadBuffer", index, numArguments));
    const brindle::test::DeadlockWatchdog watchdog ("a copy of the read buffer on the audio thread", std::chrono::seconds (60));

    for (const auto& c : copies)
    {
        SCOPED_TRACE (c.name);
        auto* given = new VariantBuffer (size);
        const juce::var target (given);
        juce::FloatVectorOperations::fill (given->getWritePointer(), 7.0f, size);
        const juce::var argument = c.asArray ? juce::var (juce::Array<juce::var> { target }) : target;
        std::optional<brindle::test::HeldElsewhere> held;

        if (c.heldElsewhere)
            held.emplace ([r] (const brindle::test::HeldElsewhere::Hold& hold) {
                const juce::ScopedLock sl (r->getReadBufferLock());
                hold();
            });

        int allocations = -1, locks = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            const auto call = [&] { reference.callFunction (index, &argument, 1); };
            allocations = countAllocations (call);
            locks = countLocks (call);
        });

        held.reset();
        EXPECT_EQ (allocations, 0);

        if (locks != -1)
        {
            EXPECT_EQ (locks, 0);
        }

        for (int k : { 0, 1, size / 2, size - 1 })
            EXPECT_FLOAT_EQ ((float) given->getSample (k), c.heldElsewhere ? 7.0f : (float) k / (float) size) << "sample " << k;
    }
}

// A script's resize or restore of a preallocated pack from an audio-thread callback while the
// message thread changes the pack's listener list: the audio thread calls no listener (which
// takes that list's lock); the listeners hear of the new count later, on the message thread.
TEST_F (ScriptComplexDataTest, APreallocatedPackResizedOnTheAudioThreadIsToldOnTheMessageThread)
{
    constexpr int length = 16;

    // Each case alternates between two counts and ends on the second.
    struct Case
    {
        const char* name;
        const char* function;
        juce::var first, last;
        int numSliders;
    };

    const Case cases[] = {
        { "a resize", "setNumSliders", length, 12, 12 },
        { "a restore", "fromBase64", packText (length), packText (5), 5 },
    };

    struct CountListener : public SliderPackData::Listener
    {
        void sliderPackChanged (SliderPackData*, int) override {}
        void sliderAmountChanged (SliderPackData* p) override
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++heardElsewhere;

            if (p != nullptr)
                lastCount = p->getNumSliders();
        }

        std::atomic<int> heardElsewhere { 0 }, lastCount { 0 };
    };

    struct Bystander : public SliderPackData::Listener
    {
        void sliderPackChanged (SliderPackData*, int) override {}
    };

    auto& reference = *dynamic_cast<ScriptingObjects::ScriptSliderPackData*> (run ("p").getObject());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        run ("p.setUsePreallocatedLength(" + juce::String (length) + "); p.setNumSliders(" + juce::String (length) + ");", "0");
        ASSERT_EQ (pack()->getPreallocatedLength(), length);

        CountListener heard;
        heard.connectToSliderPack (pack());
        Bystander bystander;
        int index = -1, numArguments = 0;
        ASSERT_TRUE (reference.findFunction (c.function, index, numArguments));

        std::atomic<bool> done { false };
        std::thread audioThread ([&] {
            mc.getKillStateHandler().registerAudioThread();

            for (int i = 0; i < 200; ++i)
                reference.callFunction (index, i % 2 == 0 ? &c.first : &c.last, 1);

            done = true;
        });

        while (! done)
        {
            bystander.connectToSliderPack (pack());
            bystander.connectToSliderPack (nullptr);
        }

        audioThread.join();
        EXPECT_EQ (heard.heardElsewhere.load(), 0) << "the audio thread called the listeners";
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return heard.lastCount == c.numSliders; }, 20000))
            << "heard " << heard.lastCount.load();
        EXPECT_EQ (pack()->getNumSliders(), c.numSliders);
        heard.connectToSliderPack (nullptr);
    }
}

// A read on the audio thread while a builder deletes the module of its table elsewhere: the read
// answers the table's value, and the table, whose last count the module had, is not freed there.
TEST_F (ScriptComplexDataTest, AReadOnTheAudioThreadWhileItsModuleGoesElsewhereFreesNothingThere)
{
    auto* doomed = new DataHolderDeletedWhileRead (&mc, "Doomed");
    ASSERT_TRUE (midiChain().getHandler()->add (doomed, nullptr));
    run ("Globals.d = Engine.getComplexDataReference(\"Table\", \"Doomed\", 0);\n"
         "Globals.d.setTablePointsFromArray([[0, 0.25, 0.5], [1, 0.25, 0.5]]);",
         "0");
    auto& reference = static_cast<ScriptingObjects::ScriptTableData&> (*global ("d").getObject());
    const auto expected = reference.getTableValueNormalised (0.625);
    auto* table = doomed->getTable (0);
    ASSERT_EQ (table->getReferenceCount(), 1);

    // Out of the tree, still whole, until the builder below deletes it.
    midiChain().getHandler()->remove (doomed, false);

    // The table's writer holds the read up after it began, inside the call.
    std::optional<SpinReadWriteLock::WriteScope> writing;
    writing.emplace (table->getDataLock());
    double read = -1.0;
    int frees = -1;
    std::thread reader ([&] {
        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            frees = countFrees ([&] { read = reference.getTableValueNormalised (0.375); });
        });
    });

    ASSERT_TRUE (waitUntil ([&] { return table->getLastDisplayValue() == 0.375f; }));
    std::atomic<bool> deleting { false };
    std::thread builder ([&] {
        deleting = true;
        ModuleJobGate::retire (std::unique_ptr<Processor> (doomed));
    });

    // Once the module let go of the table, a count the read took is the last one.
    const auto letGo = waitUntil ([&] { return deleting.load() && table->getReferenceCount() == 1; });
    writing.reset();
    reader.join();
    builder.join();

    ASSERT_TRUE (letGo);
    EXPECT_EQ (read, expected);
    EXPECT_EQ (frees, 0) << "the audio thread let go of the table's last count";
    EXPECT_TRUE (run ("Globals.d.getTablePointsAsArray()").isUndefined());
}
} // namespace
// A script's read off the audio thread, while a block holds the audio lock, goes on without that
// lock: links take the script lock it runs under, and a hold of the audio lock as a block starts
// makes the audio thread skip that block.
TEST_F (ScriptComplexDataTest, AScriptsReadGoesOnWhileABlockHoldsTheAudioLock)
{
    run ("t1.setTablePointsFromArray([[0, 0.25, 0.5], [1, 0.25, 0.5]]); p.setAllValues(0.75);", "0");
    std::atomic<bool> held { false }, release { false }, done { false };
    std::thread block ([&] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::AudioLock);
        held = true;
        waitUntil ([&] { return release.load(); });
    });
    ASSERT_TRUE (waitUntil ([&] { return held.load(); }));

    juce::var table, slider;
    std::thread reader ([&] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        table = run ("t2.getTableValueNormalised(0.5)");
        slider = run ("p.getValue(0)");
        done = true;
    });

    const bool readBesideTheBlock = waitUntil ([&] { return done.load(); });
    release = true;
    block.join();
    reader.join();
    EXPECT_TRUE (readBesideTheBlock) << "the read waited for the block";
    EXPECT_NEAR ((double) table, 0.25, 1.0e-6);
    EXPECT_NEAR ((double) slider, 0.75, 1.0e-6);
}
} // namespace norvo::test
