#include "scripting/content/tests/ContentTestSupport.h"

#include "engine/resources/FileHandlerBase.h"
#include "tests/support/ScratchHome.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

// The user-presets folder lies in a temporary home for the test's lifetime.
class ControlPresetTest : public ContentTest
{
protected:
    JavascriptMidiProcessor& addPanel (const char* id, const juce::String& init)
    {
        auto& p = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
        p.setId (id);
        setCallbacks (p, { { CB::onInit, init } });
        EXPECT_TRUE (compile (p).r.wasOk());
        return p;
    }

    juce::File presetFile (const char* name) const { return getUserPresetDirectory().getChildFile (name); }

    // What xmllint reads from the file: the value of an XPath expression, or "invalid".
    static juce::String xpath (const juce::File& f, const char* expression)
    {
        const auto out = juce::File::createTempFile ("xpath");
        const auto command = juce::String ("xmllint --noout ") + f.getFullPathName().quoted() + " && xmllint --xpath \"" + expression
                             + "\" " + f.getFullPathName().quoted() + " > " + out.getFullPathName().quoted() + " 2>/dev/null";
        const bool ok = std::system (command.toRawUTF8()) == 0;
        const auto text = out.loadFileAsString().trim();
        out.deleteFile();
        return ok ? text : juce::String ("invalid");
    }

    brindle::test::ScratchHome scratch;
    const juce::File home = scratch.folder;
};
} // namespace

// A new file holds one "Content" per processor; storing again replaces that processor's entry,
// a second processor appends its own.
TEST_F (ControlPresetTest, StoreWritesOneEntryPerProcessor)
{
    auto& a = addPanel ("PanelA", "Content.addKnob(\"Knob\");\nContent.addButton(\"Button\");");
    auto& b = addPanel ("PanelB", "Content.addKnob(\"Other\");");
    const auto f = presetFile ("controls.xml");

    ASSERT_TRUE (content (a).storeAllControlsAsPreset ("controls.xml").wasOk());
    EXPECT_EQ (xpath (f, "count(/Preset/Content)"), "1");
    EXPECT_EQ (xpath (f, "string(/Preset/Content/@Processor)"), "PanelA");
    EXPECT_EQ (xpath (f, "count(/Preset/Content/Control)"), "2");
    EXPECT_TRUE (f.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    content (a).getComponent (0)->setValue (0.5);
    component (a, "Button")->setScriptObjectProperty (ContentKeys::saveInPreset, false);
    ASSERT_TRUE (content (a).storeAllControlsAsPreset ("controls.xml").wasOk());
    EXPECT_EQ (xpath (f, "count(/Preset/Content)"), "1");
    EXPECT_EQ (xpath (f, "count(/Preset/Content/Control)"), "1");
    EXPECT_EQ (xpath (f, "string(/Preset/Content/Control/@value)"), "0.5");

    ASSERT_TRUE (content (b).storeAllControlsAsPreset ("controls.xml").wasOk());
    EXPECT_EQ (xpath (f, "string(/Preset/Content[2]/@Processor)"), "PanelB");
}

// Names that lead out of the folder and files that are not XML are refused, reported and leave
// the files as they were.
TEST_F (ControlPresetTest, RefusedTargetsChangeNothing)
{
    auto& p = addPanel ("Panel", "Content.addKnob(\"Knob\");");
    const auto outside = home.getChildFile ("outside.xml");

    for (const auto& name : { juce::String ("../outside.xml"), juce::String ("~/outside.xml"), outside.getFullPathName(),
                              juce::String ("sub/../../outside.xml") })
    {
        EXPECT_TRUE (content (p).storeAllControlsAsPreset (name).failed()) << name;
        EXPECT_FALSE (outside.exists()) << name;
    }

    EXPECT_TRUE (consoleShows ("is not a file name inside the user presets folder"));

    const auto broken = presetFile ("broken.xml");
    broken.getParentDirectory().createDirectory();
    broken.replaceWithText ("this is not xml");

    EXPECT_TRUE (content (p).storeAllControlsAsPreset ("broken.xml").failed());
    EXPECT_EQ (broken.loadFileAsString(), "this is not xml");
    EXPECT_TRUE (consoleShows ("broken.xml is not a valid .xml file"));

    // Malformed UTF-8 is refused before it is parsed, and the file stays as it was.
    const char malformed[] = "<Preset name=\"\xc3\"/>";
    broken.replaceWithData (malformed, sizeof (malformed) - 1);
    EXPECT_TRUE (content (p).storeAllControlsAsPreset ("broken.xml").failed());
    juce::MemoryBlock kept;
    broken.loadFileAsData (kept);
    EXPECT_EQ (kept, juce::MemoryBlock (malformed, sizeof (malformed) - 1));

    // A folder in the way is a failed write, and says so.
    presetFile ("folder.xml").getChildFile ("keep").create();
    EXPECT_TRUE (content (p).storeAllControlsAsPreset ("folder.xml").failed());
}

// The restore takes the entry of its processor from the stored collection; an unknown name or
// processor changes nothing.
TEST_F (ControlPresetTest, RestoreFromTheStoredCollection)
{
    auto& p = addPanel ("Panel", "Content.addKnob(\"Knob\");\nContent.addKnob(\"Second\");");
    content (p).getComponent (0)->setValue (0.5);
    content (p).getComponent (1)->setValue (0.75);

    auto entry = content (p).exportAsValueTree();
    entry.setProperty ("Processor", "Panel", nullptr);
    entry.getChild (0).setProperty ("value", 0.25, nullptr);
    entry.removeChild (1, nullptr);

    juce::ValueTree file ("File");
    file.setProperty ("FileName", "stored", nullptr);
    file.addChild (entry, -1, nullptr);
    mc.getSampleManager().getControlPresets().addChild (file, -1, nullptr);

    content (p).restoreAllControlsFromPreset ("unknown");
    EXPECT_DOUBLE_EQ ((double) content (p).getComponent (0)->getValue(), 0.5);
    EXPECT_DOUBLE_EQ ((double) content (p).getComponent (1)->getValue(), 0.75);
    EXPECT_TRUE (consoleShows ("Preset ID not found"));

    content (p).restoreAllControlsFromPreset ("stored");
    EXPECT_DOUBLE_EQ ((double) content (p).getComponent (0)->getValue(), 0.25);
    EXPECT_DOUBLE_EQ ((double) content (p).getComponent (1)->getValue(), 0.0) << "a control the entry lacks goes to its default";
}

// What one processor stores it restores under the same name; so does a new instance, which finds
// only the file.
TEST_F (ControlPresetTest, AStoredPresetRestoresUnderItsName)
{
    auto& p = addPanel ("Panel", "Content.addKnob(\"Knob\");");
    content (p).getComponent (0)->setValue (0.5);
    ASSERT_TRUE (content (p).storeAllControlsAsPreset ("round.xml").wasOk());

    content (p).getComponent (0)->setValue (0.125);
    content (p).restoreAllControlsFromPreset ("round.xml");
    EXPECT_DOUBLE_EQ ((double) content (p).getComponent (0)->getValue(), 0.5);

    SynthTestController fresh;
    auto& q = *addTo<JavascriptMidiProcessor> (fresh.chain->getMidiProcessorChain(), MidiTypeIds::ScriptProcessor, "Panel");
    setCallbacks (q, { { CB::onInit, "Content.addKnob(\"Knob\");" } });
    ASSERT_TRUE (compile (q).r.wasOk());
    content (q).restoreAllControlsFromPreset ("round.xml");
    EXPECT_DOUBLE_EQ ((double) content (q).getComponent (0)->getValue(), 0.5);
}
} // namespace norvo::test
