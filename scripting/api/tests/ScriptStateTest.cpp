/*
 * Tests how a script module's state is written to a value tree and read back: its script text,
 * hosted networks, data object counts and stored interface. Most of the work follows one path: a
 * tree is exported, one property or child is changed, the tree is restored into the same or a
 * second module, and the new export is compared with the old one. Scripts stored by reference are
 * served from the fixture's map, which must be filled before a restore asks for them. Later tests
 * damage the stored script, clear the preset while another thread writes the globals, and check
 * the message shown for a refused script.
 */
#include "scripting/api/tests/HostedScriptSupport.h"
#include "scripting/api/tests/ScriptTestSupport.h"

#include "base/Base64Text.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Mutator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

// Also serves as the expected content of the onNoteOn snippet after a restore, so its tabs and
// line breaks are compared exactly.
const juce::String countingNoteOn = "function onNoteOn()\n{\n\tGlobals.notes = (Globals.notes == undefined ? 0 : Globals.notes) + 1;\n}\n";

// Builds a script that the module accepts as complete. The init code has no function around it and
// goes first; the callbacks follow, empty apart from onNoteOn. Leaving one out makes the parser
// refuse the text, as the last test shows for onControl.
juce::String wholeScript (const juce::String& init)
{
    juce::String s = init + countingNoteOn;

    for (auto* name : { "onNoteOff", "onController", "onTimer" })
        s << JavascriptProcessor::SnippetDocument (name).getEmptyText();

    return s + JavascriptProcessor::SnippetDocument ("onControl", "number value").getEmptyText();
}

// The ".cjs" form: a GZIP stream made by the system's gzip, in the stored base-64 text.
juce::String gzipToStoredText (const juce::String& text)
{
    const auto in = juce::File::createTempFile ("js");
    const auto out = in.withFileExtension ("gz");
    // Written without a byte order mark and with plain line feeds, so that the unpacked script is
    // the same text as the inline one it is compared with.
    in.replaceWithText (text, false, false, "\n");

    juce::ChildProcess gzip;
    // The shell is needed for the redirection into the output file.
    EXPECT_TRUE (gzip.start (juce::StringArray { "sh", "-c", "gzip -c '" + in.getFullPathName() + "' > '" + out.getFullPathName() + "'" }));
    gzip.waitForProcessToFinish (10000);

    juce::MemoryBlock data;
    out.loadFileAsData (data);
    in.deleteFile();
    out.deleteFile();
    // A gzip header alone takes 10 bytes, so a larger size shows that there is data behind it. An
    // absent or empty output file fails here too.
    EXPECT_GT (data.getSize(), 10u);
    return Base64Text::encode (data.getData(), data.getSize());
}

class ScriptStateTest : public ScriptChainTest
{
protected:
    ScriptStateTest()
    {
        // The source is set for the class and not for one module, and the lambda reads this
        // fixture's map. A reference that is not in the map gives an empty string.
        JavascriptProcessor::setEmbeddedScriptSource ([this] (const juce::String& ref) { return embedded[ref]; });
    }

    // Takes the lambda away before the map it reads is destroyed, as the setting would otherwise
    // outlive the fixture.
    ~ScriptStateTest() override { JavascriptProcessor::setEmbeddedScriptSource ({}); }

    // A script module added to the chain and restored from the tree under its own id.
    JavascriptMidiProcessor& restoreIntoNewModule (const juce::ValueTree& saved)
    {
        auto& m = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
        // Value trees share their data when copied by value, so a deep copy keeps the new ID out
        // of the caller's tree.
        auto copy = saved.createCopy();
        copy.setProperty ("ID", m.getId(), nullptr);
        m.restoreFromValueTree (copy);
        return m;
    }

    std::map<juce::String, juce::String> embedded;
};

TEST_F (ScriptStateTest, ExportRestoreExportIsIdentical)
{
    const auto script = wholeScript ("Globals.init = 1;\n");
    embedded["Scripts/plain.js"] = script;
    embedded["Scripts/packed.cjs"] = gzipToStoredText (script);

    // The same script in three stored forms: inline, by reference to plain text, and by reference
    // to packed text.
    for (const auto& stored : juce::StringArray { script, juce::String ("{EXTERNAL_SCRIPT}Scripts/plain.js"),
                                                  juce::String ("{EXTERNAL_SCRIPT}Scripts/packed.cjs") })
    {
        SCOPED_TRACE (stored.substring (0, 40));

        auto& first = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
        auto v = first.exportAsValueTree();
        v.setProperty ("Script", stored, nullptr);
        ASSERT_TRUE (first.restoreScript (v).wasOk()) << first.restoreScript (v).getErrorMessage();
        first.restoreFromValueTree (v);
        ASSERT_TRUE (compile (first).r.wasOk());

        EXPECT_EQ (first.getSnippet (CB::onNoteOn)->getAllContent(), countingNoteOn);
        const auto exported = first.exportAsValueTree();
        // A reference is saved as the reference, not as the script it was resolved to.
        EXPECT_EQ (exported["Script"].toString(), stored);

        auto& second = restoreIntoNewModule (exported);

        auto reexported = second.exportAsValueTree();
        // The second module exports its own ID, the one expected difference between the trees, so
        // it is set back before comparing.
        reexported.setProperty ("ID", first.getId(), nullptr);
        EXPECT_TRUE (reexported.isEquivalentTo (exported)) << reexported.toXmlString() << exported.toXmlString();
    }
}

TEST_F (ScriptStateTest, AnInlineScriptRestoredOverAnExternalOneIsWhatTheModuleSavesAndLoadsNext)
{
    embedded["Scripts/plain.js"] = wholeScript ("Globals.init = 1;\n");
    const auto inline_ = wholeScript ("Globals.init = 2;\n");

    auto& module = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    auto v = module.exportAsValueTree();
    v.setProperty ("Script", "{EXTERNAL_SCRIPT}Scripts/plain.js", nullptr);
    module.restoreFromValueTree (v);
    ASSERT_EQ (module.getConnectedFileReference(), "Scripts/plain.js");

    // The tree still describes the same module; just the script changes from a reference to inline
    // text. The two scripts set init to 1 and 2, so the value after compiling tells which one was
    // loaded.
    v.setProperty ("Script", inline_, nullptr);
    module.restoreFromValueTree (v);
    EXPECT_TRUE (module.getConnectedFileReference().isEmpty());

    const auto saved = module.exportAsValueTree();
    EXPECT_EQ (saved["Script"].toString(), inline_);

    auto& fresh = restoreIntoNewModule (saved);
    ASSERT_TRUE (compile (fresh).r.wasOk());
    EXPECT_EQ ((int) global ("init"), 2);
}

// A reference to the device's folder finds the file stored for the desktop.
TEST_F (ScriptStateTest, ADeviceReferenceFindsTheDesktopFile)
{
    embedded["Desktop/x.js"] = wholeScript ("Globals.init = 3;\n");

    auto& module = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    auto v = module.exportAsValueTree();
    v.setProperty ("Script", "{EXTERNAL_SCRIPT}{DEVICE}/x.js", nullptr);
    module.restoreFromValueTree (v);
    ASSERT_TRUE (compile (module).r.wasOk());
    EXPECT_EQ ((int) global ("init"), 3);
}

// Listeners to the module's content hear that a connected file replaced its script.
TEST_F (ScriptStateTest, ConnectingAFileTellsTheContentListeners)
{
    embedded["Scripts/told.js"] = wholeScript ("Globals.init = 4;\n");
    auto& module = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);

    // Counts the content changes. The message loop is run below until one has arrived, so the
    // notification need not come during the call that connects the file.
    struct Told : public Processor::OtherListener
    {
        using OtherListener::OtherListener;
        void otherChange (Processor*) override { ++count; }
        int count = 0;
    } told (&module, Processor::ContentChanged);

    ASSERT_TRUE (module.setConnectedFile ("Scripts/told.js", false).wasOk());
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return told.count > 0; }, 2000));
}

TEST_F (ScriptStateTest, HostedNetworksTravelWithTheState)
{
    auto& first = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    first.getOrCreate ("filters");
    first.getOrCreate ("delays");
    const auto exported = first.exportAsValueTree();
    ASSERT_EQ (exported.getChildWithName ("Networks").getNumChildren(), 2);

    auto& second = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    // This network is not in the saved state. The count of 2 after the restore, and not 3, shows
    // that restoring replaces the networks and does not add to them.
    second.getOrCreate ("stale");
    auto copy = exported.createCopy();
    copy.setProperty ("ID", second.getId(), nullptr);
    second.restoreFromValueTree (copy);

    ASSERT_EQ (second.getNetworks().size(), 2);
    EXPECT_EQ (second.getActiveNetwork(), second.getNetworks().getLast());

    auto reexported = second.exportAsValueTree();
    reexported.setProperty ("ID", first.getId(), nullptr);
    EXPECT_TRUE (reexported.isEquivalentTo (exported));

    // A reference to a network the plug-in does not embed changes nothing.
    auto reference = copy.createCopy();
    // Refers to the same data as the child inside reference, so the edits below change that tree,
    // while the deep copy above keeps them out of copy.
    auto networks = reference.getChildWithName ("Networks");
    networks.removeAllChildren (nullptr);
    juce::ValueTree missing ("Network");
    missing.setProperty ("ID", "NotEmbedded", nullptr);
    networks.addChild (missing, -1, nullptr);

    EXPECT_TRUE (second.restoreScript (reference).failed());
    EXPECT_EQ (second.getNetworks().size(), 2);
}

TEST_F (ScriptStateTest, DataObjectCountsAreRestoredWithinBounds)
{
    auto& first = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    EXPECT_FALSE (first.exportAsValueTree().hasProperty ("NumTables"));
    EXPECT_FALSE (first.exportAsValueTree().getChildWithName ("Networks").isValid()) << "a module without networks lists none";

    // Asking for index 2 creates the tables up to it, so the stored count is 3. Kinds that were
    // not asked for get no property at all.
    first.getExternalData().getDataObject (ComplexDataType::Table, 2);
    first.getExternalData().getDataObject (ComplexDataType::DisplayBuffer, 0);
    const auto exported = first.exportAsValueTree();
    EXPECT_EQ ((int) exported["NumTables"], 3);
    EXPECT_FALSE (exported.hasProperty ("NumSliderPacks"));

    auto& second = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    EXPECT_TRUE (second.restoreScript (exported).wasOk());
    EXPECT_EQ (second.getExternalData().getNumDataObjects (ComplexDataType::Table), 3);
    EXPECT_EQ (second.getExternalData().getNumDataObjects (ComplexDataType::DisplayBuffer), 1);

    // A negative count, a huge one, a fraction and a text: the whole restore is refused and no
    // slider pack is created.
    for (const juce::var& bad : { juce::var (-1), juce::var (1e9), juce::var (2.5), juce::var ("many") })
    {
        SCOPED_TRACE (bad.toString());
        auto v = exported.createCopy();
        v.setProperty ("NumSliderPacks", bad, nullptr);
        EXPECT_TRUE (second.restoreScript (v).failed());
        EXPECT_EQ (second.getExternalData().getNumDataObjects (ComplexDataType::SliderPack), 0);
    }
}

// Restores the module from a state whose stored interface is one component of these
// properties, and hands back that component as the desktop interface holds it.
static juce::ValueTree restoredComponent (JavascriptMidiProcessor& p, const std::vector<std::pair<const char*, juce::var>>& properties)
{
    auto v = p.exportAsValueTree();
    // The exported interface data is taken out so that the component built here is what the
    // restored interface comes from.
    v.removeChild (v.getChildWithName ("UIData"), nullptr);

    juce::ValueTree content ("ContentProperties");
    juce::ValueTree component ("Component");

    for (const auto& [name, value] : properties)
        component.setProperty (name, value, nullptr);

    content.addChild (component, -1, nullptr);
    v.addChild (content, -1, nullptr);
    p.restoreFromValueTree (v);
    return p.getInterfaceData().getChildWithProperty ("DeviceType", "Desktop").getChild (0);
}

TEST_F (ScriptStateTest, NumbersAFloatCannotHoldReadAsZero)
{
    auto& p = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    // 1e40 lies above the largest float, about 3.4e38, and 1e-40 below the smallest normal one,
    // about 1.2e-38. The text property shows that a string which looks like such a number is kept
    // as it is.
    const auto c = restoredComponent (p, { { "width", 1e40 }, { "height", 1e-40 }, { "x", 12.5 }, { "text", "1e40" } });
    EXPECT_EQ ((double) c["width"], 0.0);
    EXPECT_EQ ((double) c["height"], 0.0);
    EXPECT_EQ ((double) c["x"], 12.5);
    EXPECT_EQ (c["text"].toString(), "1e40");
}

// A state read from a file holds its numbers as texts; one whose exponent runs past an int reads
// as the number it stands for, beyond a float, not as the exponent wrapped around ("1e4294967297"
// as 10).
TEST_F (ScriptStateTest, NumberTextsWithHugeExponentsReadAsTheNumberTheyStandFor)
{
    auto& p = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    // 4294967297 is 2^32 + 1, which wraps to 1 in 32 bits, and 4294967298 wraps to 2, which would
    // give -100. The last two values make sure that ordinary texts, also with a negative exponent,
    // are still read.
    const auto c = restoredComponent (p, { { "width", "1e4294967297" }, { "height", "-1e4294967298" }, { "x", "12.5" }, { "y", "25e-1" } });
    EXPECT_EQ ((double) c["width"], 0.0);
    EXPECT_EQ ((double) c["height"], 0.0);
    EXPECT_EQ ((double) c["x"], 12.5);
    EXPECT_EQ ((double) c["y"], 2.5);
}

TEST_F (ScriptStateTest, AnUnreadableScriptLeavesTheModuleUnchanged)
{
    // Valid base-64 whose content is no gzip stream, so decoding succeeds and unpacking has to
    // fail.
    embedded["Scripts/corrupt.cjs"] = Base64Text::encode ("not gzip at all", 15);

    auto& p = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    setCallbacks (p, { { CB::onInit, "Globals.init = 1;\n" }, { CB::onNoteOn, countingNoteOn } });
    const auto before = p.exportAsValueTree();

    // Has onNoteOn but none of the other callbacks.
    auto noMarker = before.createCopy();
    noMarker.setProperty ("Script", "Globals.x = 1;\nfunction onNoteOn()\n{\n}\n", nullptr);

    auto corrupt = before.createCopy();
    corrupt.setProperty ("Script", "{EXTERNAL_SCRIPT}Scripts/corrupt.cjs", nullptr);

    // A whole script with a lead byte in a comment that no continuation byte follows.
    const auto whole = wholeScript ("Globals.x = 1; // ?\n");
    // The question mark in the init comment is a placeholder for the broken byte. It comes before
    // the one in countingNoteOn, so the search from the start finds it. 0xf0 announces a sequence
    // of four bytes, but a line feed follows.
    juce::MemoryBlock bytes (whole.toRawUTF8(), whole.getNumBytesAsUTF8());
    auto* text = static_cast<char*> (bytes.getData());
    *std::find (text, text + bytes.getSize(), '?') = (char) 0xf0;
    auto notUtf8 = before.createCopy();
    notUtf8.setProperty ("Script", juce::String::fromUTF8 (text, (int) bytes.getSize()), nullptr);

    for (const auto& v : std::vector<juce::ValueTree> { noMarker, corrupt, notUtf8 })
    {
        SCOPED_TRACE (v["Script"].toString());
        EXPECT_TRUE (p.restoreScript (v).failed());
        EXPECT_TRUE (p.exportAsValueTree().isEquivalentTo (before));
    }
}
// Mutated stored scripts, inline and packed, either restore or fail and leave the module as it was.
TEST_F (ScriptStateTest, MutatedStoredScriptsRestoreOrChangeNothing)
{
    const auto script = wholeScript ("Globals.init = 1;\n");
    const auto packed = gzipToStoredText (script);
    juce::MemoryBlock packedBytes;
    // The packed form is mutated as bytes and encoded again afterwards, so the damage reaches the
    // unpacking and is not stopped at the base-64 text.
    ASSERT_TRUE (Base64Text::decode (packed, packedBytes));

    auto& p = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    setCallbacks (p, { { CB::onInit, "Globals.init = 1;\n" }, { CB::onNoteOn, countingNoteOn } });
    brindle::test::Mutator mutator (57);

    for (int i = brindle::test::fuzzIterations (300); --i >= 0;)
    {
        // Taken anew in each round, because a mutated script that was accepted has changed the
        // module.
        const auto before = p.exportAsValueTree();
        auto v = before.createCopy();

        // Even rounds mutate the inline text, odd ones the packed bytes.
        if (i % 2 == 0)
        {
            const auto bytes = mutator.mutate (script);
            v.setProperty ("Script", brindle::test::Mutator::textOf (bytes), nullptr);
        }
        else
        {
            const auto bytes = mutator.mutate (packedBytes);
            embedded["Scripts/mutated.cjs"] = Base64Text::encode (bytes.getData(), bytes.getSize());
            v.setProperty ("Script", "{EXTERNAL_SCRIPT}Scripts/mutated.cjs", nullptr);
        }

        // Success is not an error here, since a mutation may leave a script that still loads.
        if (p.restoreScript (v).failed())
        {
            EXPECT_TRUE (p.exportAsValueTree().isEquivalentTo (before));
        }
    }
}
// The scripting thread writes the globals under the script lock while the loading thread clears
// the preset again and again: each clear finds the globals whole and leaves them whole, and once
// the writes stopped a clear leaves them empty for the next script, which sees only its own.
TEST_F (ScriptStateTest, APresetsClearBesideAScriptWritingTheGlobalsLeavesThemWholeThenEmpty)
{
    // The three entries are written with the same number, so an array seen half written would show
    // as a wrong size or as entries that differ.
    auto& writing = addCompiledInterface (midiChain(), "var n = 0;\nfunction write()\n{\n\tn = n + 1;\n\tGlobals.x = [n, n, n];\n}\n");
    // Becomes null when the module is deleted, which is how the end of the queued deletion is
    // noticed below.
    const juce::WeakReference<Processor> old (&writing);

    std::atomic<bool> keepWriting { true };
    std::promise<void> wrote;
    std::thread scripting ([&] {
        for (bool first = true; keepWriting.load(); first = false)
        {
            {
                const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                eval (writing, "write()");
            }

            // A promise can be set just once; a second set_value() would throw. It is set after
            // the lock is released.
            if (first)
                wrote.set_value();
        }
    });

    // Waits for the first write, so that the clears do not all run before there is a global to
    // clear.
    ASSERT_EQ (wrote.get_future().wait_for (std::chrono::seconds (20)), std::future_status::ready);

    // each clear only queues the module's deletion, which the message loop carries out later
    WorkerThread loading;
    loading.run ([&] {
        for (int i = 0; i < 200; ++i)
        {
            mc.clearPreset (juce::dontSendNotification);

            // Taken after the clear has returned, not around it, so the script can write between
            // the two. Holding it while reading keeps the next write out until the checks are
            // done.
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            const auto x = mc.getGlobalVariableObject()->getProperty ("x");

            // No write has come since the clear, so there is nothing to compare in this round.
            if (x.isVoid())
                continue;

            // Leaves the lambda on failure, not the test, and keeps the entries of a shorter array
            // from being read.
            ASSERT_EQ (x.size(), 3) << i;
            EXPECT_EQ ((int) x[1], (int) x[0]) << i;
            EXPECT_EQ ((int) x[2], (int) x[0]) << i;
        }
    });

    // The writer has to be stopped and joined before the last clear, or it could put x back after
    // it.
    keepWriting = false;
    scripting.join();
    loading.run ([&] { mc.clearPreset (juce::dontSendNotification); });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return old.get() == nullptr; }));

    auto& fresh = addCompiledInterface (midiChain(), "Globals.mine = 1;\n");
    EXPECT_TRUE ((bool) eval (fresh, "Globals.x == undefined"));

    const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
    juce::StringArray names;

    for (const auto& property : mc.getGlobalVariableObject()->getProperties())
        names.add (property.name.toString());

    // Compares the complete list of names, so any global left over from the first script would
    // show up, not just x.
    EXPECT_EQ (names, juce::StringArray ("mine"));
}

// Uses the hosted fixture, where the message windows are collected as texts that can be compared.
class ScriptStateMessageTest : public HostedScriptTest
{
};

// A script without one of the module's callbacks is refused with a message window on the message
// thread, and the module keeps its texts.
TEST_F (ScriptStateMessageTest, AScriptMissingACallbackIsRefusedWithAMessage)
{
    auto& p = addScript ("Globals.kept = 1;");
    const auto r = p.parseSnippetsFromString ("Globals.x = 1;\nfunction onNoteOn()\n{\n}\n");

    const juce::String text = "The script you are trying to load is not a valid NORVO script file.\nThe callback function onControl( is not defined.";
    EXPECT_EQ (r.getErrorMessage(), text);
    // Exactly one window is expected, with the returned error text behind its title.
    EXPECT_EQ (mc.messageWindows, juce::StringArray ("Invalid script: " + text));
    EXPECT_EQ (p.getSnippet (JavascriptMidiProcessor::onInit)->getAllContent(), "Globals.kept = 1;");
}
} // namespace
} // namespace norvo::test
