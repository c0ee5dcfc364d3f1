/*
 * Runs the audio analyser panel against a real effect chain holding two analysers, an effect
 * without data and an effect with one plottable buffer. The fixture builds the chain and the
 * panel, and the tests reach a view by connecting the panel to a module id and an index, then
 * inspecting its content component. They cover which modules are offered, which view an index
 * yields, where a view gets its colours, and that rendering leaves the audio untouched while a
 * view is painted.
 */
#include "engine/data/SimpleRingBuffer.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "engine/modules/tests/EffectTestSupport.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "panels/AudioAnalyserPanel.h"
#include "panels/FloatingTile.h"
#include "panels/tests/DataHoldingEffect.h"
#include "patchgraph/editor/DataEditors.h"
#include "ui/toolkit/displays/Plotter.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
struct AudioAnalyserPanelTest : public EffectChainFixture
{
    AudioAnalyserPanelTest()
    {
        registerDataEditors();
        first = add (new AnalyserEffect (&mc, "First"));
        add (new FixedDataEffect (&mc, "Plain", 0, 0, 0, 0));
        add (new FixedDataEffect (&mc, "Plotting", 0, 0, 0, 1));
        second = add (new AnalyserEffect (&mc, "Second"));
        panel.setSize (300, 200);
    }

    // Connects the panel to the module of the id; false, disconnected, for an id no module has.
    bool connect (const char* id, int index)
    {
        auto* p = findFirstProcessorWithId (mc.chain.get(), id);
        panel.setContentWithUndo (p, index);
        // Without the null check an unknown id would count as a success, since a disconnected
        // panel's null processor equals the null p.
        return p != nullptr && panel.getConnectedProcessor() == p;
    }

    AnalyserEffect* first = nullptr;
    AnalyserEffect* second = nullptr;
    // Must stay declared before the panel, which is given its address: members are destroyed in
    // reverse order, so the tile outlives the panel.
    FloatingTile tile { &mc, nullptr };
    AudioAnalyserPanel panel { &tile };
};
} // namespace

TEST_F (AudioAnalyserPanelTest, OffersTheAnalysersAndShowsTheViewOfEachIndex)
{
    // The list holds just the analysers, in the order they were added. "Plotting" is absent from
    // it, yet connects below when set directly.
    EXPECT_EQ (panel.fillModuleList(), juce::StringArray ({ "First", "Second" }));
    EXPECT_EQ (panel.getProcessorTypeId(), juce::Identifier ("Analyser"));
    EXPECT_EQ (panel.getPanelTypeId(), juce::Identifier ("AudioAnalyser"));

    struct Case
    {
        const char* id;
        int index;
        std::function<bool (juce::Component*)> shows;
    };

    // The null pointer only carries the view's type into the generic lambda and is never
    // dereferenced.
    const auto shows = [] (auto* typeTag) {
        using T = std::remove_pointer_t<decltype (typeTag)>;
        return [] (juce::Component* c) { return dynamic_cast<T*> (c) != nullptr; };
    };
    const auto nothing = [] (juce::Component* c) { return c == nullptr; };

    // One panel goes through the rows in order, so a row that shows nothing also proves that the
    // view before it was removed: "Second" at 3 follows the FFTDisplay of index 2.
    const Case cases[] = {
        { "Second", 0, shows ((Goniometer*) nullptr) },
        { "Second", 1, shows ((Oscilloscope*) nullptr) },
        { "Second", 2, shows ((FFTDisplay*) nullptr) },
        { "Second", 3, nothing },
        { "Plain", 0, nothing },
        { "Plotting", 0, shows ((ModPlotter*) nullptr) },
        { "Plotting", 1, nothing },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.index));
        // Holds for the empty rows too: an index without a view leaves the module connected.
        ASSERT_TRUE (connect (c.id, c.index));
        EXPECT_TRUE (c.shows (panel.getContentComponent()));

        if (auto* view = dynamic_cast<RingBufferComponentBase*> (panel.getContentComponent()))
        {
            EXPECT_NE (view->getRingBuffer(), nullptr);
        }
    }

    ASSERT_TRUE (connect ("First", 0));
    auto* gonio = dynamic_cast<Goniometer*> (panel.getContentComponent());
    ASSERT_NE (gonio, nullptr);
    // Comparing with the first analyser's own buffer shows that the view follows the reconnection
    // from the other modules.
    EXPECT_EQ (gonio->getRingBuffer(), first->getRingBuffer());

    // What the looks that draw a view name as its module.
    ASSERT_NE (ModuleConnectedPanel::findAbove (*gonio), nullptr);
    EXPECT_EQ (ModuleConnectedPanel::findAbove (*gonio)->getConnectedProcessorId(), "First");

    // A Goniometer is showing at this point, so the null content below means that disconnecting
    // removed it. The gonio pointer must not be used from here on.
    EXPECT_FALSE (connect ("Missing", 0));
    EXPECT_EQ (panel.getContentComponent(), nullptr);
    EXPECT_EQ (panel.getConnectedProcessorId(), "");
}

TEST_F (AudioAnalyserPanelTest, ViewsTakeThePanelsColoursOrFallBack)
{
    panel.getColourHolder().setColour (FloatingTileContent::ColourHolder::bgColour, juce::Colour (0xff101010));
    panel.getColourHolder().setColour (FloatingTileContent::ColourHolder::itemColour1, juce::Colour (0xff202020));
    panel.getColourHolder().setColour (FloatingTileContent::ColourHolder::itemColour2, juce::Colour (0xff303030));
    ASSERT_TRUE (connect ("First", 1));
    auto* inPanel = dynamic_cast<Oscilloscope*> (panel.getContentComponent());
    ASSERT_NE (inPanel, nullptr);
    EXPECT_TRUE (inPanel->isOpaque());

    // Has no panel above it, so it yields the fallback colours.
    Oscilloscope alone;

    struct Case
    {
        int id;
        juce::uint32 inPanel, alone;
    };

    // The id 99 is none of the three colour ids and gives transparent black, inside a panel or
    // not.
    const Case cases[] = {
        { RingBufferComponentBase::backgroundColour, 0xff101010, 0x00000000 },
        { RingBufferComponentBase::fillColour, 0xff202020, 0xff555555 },
        { RingBufferComponentBase::lineColour, 0xff303030, 0xff555555 },
        { 99, 0x00000000, 0x00000000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (inPanel->getColourForAnalyserBase (c.id).getARGB(), c.inPanel);
        EXPECT_EQ (alone.getColourForAnalyserBase (c.id).getARGB(), c.alone);
    }
}

TEST_F (AudioAnalyserPanelTest, TheAudioPassesBitIdenticalWhileTheViewsPaint)
{
    ASSERT_TRUE (connect ("First", 2));
    const auto in = makeOnes (2, blockSize);

    for (int block = 0; block < 8; ++block)
    {
        auto b = in;
        // The gain climbs from -0.5 in block 0 through silence in block 2 to 1.25 in block 7, so
        // inverted, silent and amplified input are all covered.
        b.applyGain (0.25f * (float) block - 0.5f);
        // Copied after the gain and before rendering, because the effects process b in place.
        const auto expected = b;
        fx().renderNextBlock (b, 0, blockSize);
        fx().renderMasterEffects (b);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (b.getSample (c, i), expected.getSample (c, i));

        juce::Image image (juce::Image::ARGB, 300, 200, true);
        juce::Graphics g (image);
        // Painting after each block lets the view draw between renders, so any effect on the audio
        // would show up in the next block's comparison.
        panel.getContentComponent()->paintEntireComponent (g, false);
    }
}
} // namespace norvo::test
