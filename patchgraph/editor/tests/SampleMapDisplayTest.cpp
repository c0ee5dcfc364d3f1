/*
 * Checks how an XYZ slot is shown and edited: a display that draws its samples over a key and
 * velocity grid, and two editors that load it from an SFZ file or a sample map. The fixture builds
 * one slot; the tests fill it through a reference string or a file drop, then read back its items
 * or its exported string. Maps and SFZ files are written to disk first, since both are loaded by
 * path.
 */
#include "engine/data/DataIdentifiers.h"
#include "engine/data/EditorRegistry.h"
#include "engine/sampler/XYZSampleMapProvider.h"
#include "engine/sampler/tests/SamplerTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "patchgraph/editor/DataEditors.h"
#include "ui/toolkit/displays/SampleMapDisplay.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
namespace SK = SampleKeys;

// A slot of an instance with both providers, and one sample file in the samples folder.
struct SampleMapDisplayTest : public SamplerFixture
{
    SampleMapDisplayTest()
    {
        XYZSampleMapProvider::registerWith (host);
        host.attachBuffer (*slot);
        writeFile ("one.wav", makeSignal (2, 1000));
        registerDataEditors();
    }

    // The file lands beside one.wav, so its text can name the sample without a folder.
    juce::File writeSfz (const juce::String& name, const juce::String& text)
    {
        auto f = sampleFolder().getChildFile (name);
        f.replaceWithText (text);
        return f;
    }

    // A map with one sample over the keys and velocities given, by its path.
    juce::String writeMap (const juce::String& name, int loKey, int hiKey, int loVel, int hiVel)
    {
        juce::NamedValueSet p;
        p.set (SK::LoKey, loKey);
        p.set (SK::HiKey, hiKey);
        p.set (SK::LoVel, loVel);
        p.set (SK::HiVel, hiVel);
        p.set (SK::Root, 60);
        const auto map = sampleMapTree ({ sampleTree (sampleFolder().getChildFile ("one.wav").getFullPathName(), p) });
        const auto f = root.getChildFile ("SampleMaps").getChildFile (name + ".xml");
        map.createXml()->writeTo (f);
        return f.getFullPathName();
    }

    MultiChannelAudioBuffer::Ptr slot = new MultiChannelAudioBuffer();
};

// Filters for ContentReplaced, so other events from the same slot leave the count alone and it can
// stand for the number of loads.
struct ReplacementCounter : public ComplexDataUIUpdaterBase::EventListener
{
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var) override
    {
        if (t == ComplexDataUIUpdaterBase::EventType::ContentReplaced)
            ++count;
    }

    int count = 0;
};
} // namespace

TEST_F (SampleMapDisplayTest, SamplesAreDrawnOverTheKeyAndVelocityGrid)
{
    ASSERT_TRUE (slot->restoreContentFromString ("{XYZ::SampleMap}" + writeMap ("Map", 60, 61, 0, 127)));

    struct Case
    {
        // Used as both width and height. At 262 the area is 256 wide, so s = 2 and x = 60 * 2 + 4
        // = 124; at 134, s = 1 and the width shrinks to 2 - 2 = 0.
        int size;
        juce::Rectangle<float> sample;
    };

    // x = 60 sx + 3 + 1, y = 3 + h - 128 sy + 1, w = 2 sx - 2, h = 128 sy - 2 with s = (size - 6) / 128.
    const Case cases[] = {
        { 262, { 124.0f, 4.0f, 2.0f, 254.0f } },
        { 134, { 64.0f, 4.0f, 0.0f, 126.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        SimpleSampleMapDisplay display;
        display.setEditedObject (slot.get());
        display.setSize (c.size, c.size);
        EXPECT_EQ (display.getMapArea(), juce::Rectangle<float> (3.0f, 3.0f, (float) c.size - 6.0f, (float) c.size - 6.0f));
        EXPECT_EQ (display.getSamplePath().getBounds(), c.sample);
    }

    SimpleSampleMapDisplay display;
    display.setEditedObject (slot.get());
    display.setSize (262, 262);
    const auto image = render (262, 262, [&] (juce::Graphics& g) { display.paint (g); });
    // At 2 pixels a key, x = 125 falls inside the sample's 124 to 126, while x = 120 lies in the
    // empty column of key 58.
    EXPECT_GT (image.getPixelAt (125, 100).getBrightness(), image.getPixelAt (120, 100).getBrightness() + 0.2f);

    // The event sits at (0, 0), outside the map area that starts at (3, 3), with a click count of
    // 2; the slot is still emptied.
    display.mouseDoubleClick ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &display, &display, juce::Time(), {}, juce::Time(), 2, false });
    EXPECT_TRUE (slot->getXYZItems().isEmpty());
}

TEST_F (SampleMapDisplayTest, TheSfzEditorTakesOneSfzFileAndShowsWhyAFileDidNotLoad)
{
    auto editor = EditorRegistry::createXYZEditor (XYZProviderIds::SFZ, slot.get());
    auto* sfzEditor = dynamic_cast<SfzProviderEditor*> (editor.get());
    ASSERT_NE (sfzEditor, nullptr);
    sfzEditor->setSize (200, 200);

    auto& target = sfzEditor->getDropTarget();
    const auto good = writeSfz ("set.sfz", "<region> sample=one.wav lokey=60 hikey=61\n");
    const auto broken = writeSfz ("broken.sfz", "// a comment\n<region> sample=one.wav\nlokey\n");

    struct Case
    {
        juce::StringArray files;
        bool interested;
    };

    // Interest takes exactly one .sfz path. The upper-case path shows that the extension's case
    // does not matter.
    const Case cases[] = {
        { { good.getFullPathName() }, true },
        { { good.getFullPathName().toUpperCase() }, true },
        { { good.getFullPathName(), broken.getFullPathName() }, false },
        { { sampleFolder().getChildFile ("one.wav").getFullPathName() }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (target.isInterestedInFileDrag (c.files), c.interested) << c.files.joinIntoString (", ");

    target.filesDropped ({ good.getFullPathName() }, 0, 0);
    ASSERT_EQ (slot->getXYZItems().size(), 1);
    EXPECT_TRUE (sfzEditor->getErrorMessage().isEmpty());
    // Keeps the address of the loaded data, so the check after the broken drop can tell the same
    // object kept from an equal one loaded anew.
    const auto* loaded = slot->getXYZItems()[0].data.get();

    target.filesDropped ({ broken.getFullPathName() }, 0, 0);
    EXPECT_EQ (sfzEditor->getErrorMessage(), "line 3: Invalid token!");
    ASSERT_EQ (slot->getXYZItems().size(), 1);
    EXPECT_EQ (slot->getXYZItems()[0].data.get(), loaded);
}

TEST_F (SampleMapDisplayTest, AComboChoiceLoadsItsMapOnce)
{
    const auto first = writeMap ("First", 0, 10, 0, 127);
    const auto second = writeMap ("Second", 20, 30, 0, 127);

    // Both maps go into the pool before the editor is made, as the selector is expected to list
    // two items right after its creation.
    for (const auto& r : { first, second })
        pools().getSampleMapPool().loadFromReference (PoolHelpers::Reference (host, r, FileHandlerBase::SampleMaps), PoolHelpers::FindOrLoadStrong);

    ASSERT_TRUE (slot->restoreContentFromString ("{XYZ::SampleMap}" + first));
    auto editor = EditorRegistry::createXYZEditor (XYZProviderIds::SampleMap, slot.get());
    auto* mapEditor = dynamic_cast<SampleMapProviderEditor*> (editor.get());
    ASSERT_NE (mapEditor, nullptr);

    auto& box = mapEditor->getSelector();
    ASSERT_EQ (box.getNumItems(), 2);
    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (box.getText(), first);

    ReplacementCounter counter;
    slot->addEventListener (&counter);
    // The notification is synchronous, and the message loop run afterwards gives a repeated load
    // time to show up in the count.
    box.setSelectedId (2, juce::sendNotificationSync);
    brindle::test::runMessageLoopFor (50);

    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (slot->exportContentAsString(), "{XYZ::SampleMap}" + second);
    EXPECT_EQ (box.getText(), second);
    ASSERT_EQ (slot->getXYZItems().size(), 1);
    // The map's high key 30 is inclusive and a juce::Range excludes its end, so keys 20 to 30
    // become 20 to 31.
    EXPECT_EQ (slot->getXYZItems()[0].keyRange, juce::Range<int> (20, 31));
    // The counter is a local and the slot outlives it, so it leaves the listener list before the
    // test returns.
    slot->removeEventListener (&counter);
}
} // namespace norvo::test
