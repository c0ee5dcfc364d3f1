/*
 * Builds floating tiles from layout JSON and checks that the panel inside finds the module its id
 * names, shows content for a module of a fitting kind and none for another, and carries the id
 * through save and load. The fixture sets up a small module tree; each test then makes a tile,
 * takes the panel out of it and looks at what the panel shows or names. For a round trip, the
 * panel's saved object becomes the layout of a second tile. In each test the modules are in the
 * tree before the tile that names them is made.
 */
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "panels/AudioAnalyserPanel.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/SampleMapBrowser.h"
#include "engine/sampler/ModulatorSampler.h"
#include "panels/data/AhdsrEnvelopePanel.h"
#include "panels/frontend/MatrixPeakMeter.h"
#include "ui/toolkit/displays/AhdsrGraph.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// A synth with an AHDSR and an LFO on its gain and an analyser on the master chain.
struct ConnectedPanelsTest : public ModulatorTest
{
    ConnectedPanelsTest()
    {
        // Comes before any makeTile(), whose JSON names the panel by its type string.
        registerPanelTypes();
        addModulator<AhdsrEnvelope> (synth->getGainChain(), ModulatorTypeIds::AHDSR, "Envelope");
        addModulator<LfoModulator> (synth->getGainChain(), ModulatorTypeIds::LFO, "Wobble");
        // The effect is handed over as a raw pointer and not kept here; tests reach it through its
        // id, "Scope".
        mc.chain->getEffectChain().getHandler()->add (new AnalyserEffect (&mc, "Scope"), nullptr);
    }

    // Type and id are pasted into the JSON unescaped, so neither may hold a quote or a backslash.
    std::unique_ptr<FloatingTile> makeTile (const juce::String& type, const juce::String& id)
    {
        auto json = "{\"Type\": \"" + type + "\", \"ProcessorId\": \"" + id + "\", \"Index\": 0}";
        auto t = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (json));
        t->setSize (200, 100);
        return t;
    }

    // The reference points into the tile, so the tile must outlive it. Casting to the common base
    // lets one helper serve all three panel types in the table below.
    static PanelWithProcessorConnection& panelOf (FloatingTile& t)
    {
        auto* p = dynamic_cast<PanelWithProcessorConnection*> (t.getCurrentFloatingPanel());
        EXPECT_NE (p, nullptr);
        return *p;
    }
};
} // namespace

TEST_F (ConnectedPanelsTest, EachRowShowsItsModuleKindOnlyAndKeepsItsModuleAcrossSaveAndLoad)
{
    struct Case
    {
        const char* type;
        const char* id;
        std::function<bool (juce::Component*)> shows;
    };

    // The argument only carries a type: its value is never read, so a null pointer of the wanted
    // class will do. The resulting check is false for a null component, as a dynamic_cast of null
    // gives null.
    const auto is = [] (auto* typeTag) {
        using T = std::remove_pointer_t<decltype (typeTag)>;
        return [] (juce::Component* c) { return dynamic_cast<T*> (c) != nullptr; };
    };
    const auto nothing = [] (juce::Component* c) { return c == nullptr; };

    // Each panel type comes twice, first with a module it can show, then with one it can't.
    const Case cases[] = {
        { "AHDSRGraph", "Envelope", is ((AhdsrGraph*) nullptr) },
        { "AHDSRGraph", "Wobble", nothing },
        { "AudioAnalyser", "Scope", is ((Goniometer*) nullptr) },
        { "AudioAnalyser", "Wobble", nothing },
        { "MatrixPeakMeter", "Wavetable", is ((MatrixPeakMeter::InternalComp*) nullptr) },
        { "MatrixPeakMeter", "Envelope", nothing },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " on " + c.id);
        auto t = makeTile (c.type, c.id);
        auto& panel = panelOf (*t);
        EXPECT_EQ (panel.getPanelTypeId().toString(), c.type);
        // Holds for the mismatched rows too: an AHDSRGraph on "Wobble" has no content but still
        // keeps the id.
        EXPECT_EQ (panel.getConnectedProcessorId(), c.id);
        EXPECT_TRUE (c.shows (panel.getContentComponent()));

        // Goes through JSON text, so only what survives printing and parsing reaches the second
        // tile.
        const auto saved = juce::JSON::toString (panel.toDynamicObject());
        FloatingTile fresh (&mc, nullptr, juce::JSON::parse (saved));
        fresh.setSize (200, 100);
        auto& restored = panelOf (fresh);
        EXPECT_EQ (restored.getConnectedProcessorId(), c.id);
        EXPECT_TRUE (c.shows (restored.getContentComponent()));
    }
}

TEST_F (ConnectedPanelsTest, TheEnvelopeGraphShowsTheEnvelopesBufferInThePanelColours)
{
    auto t = makeTile ("AHDSRGraph", "Envelope");
    auto& panel = panelOf (*t);
    // The LFO sits in the same gain chain as the envelope and still isn't listed.
    EXPECT_EQ (panel.fillModuleList(), juce::StringArray ({ "Envelope" }));
    EXPECT_EQ (panel.getProcessorTypeId(), ModulatorTypeIds::AHDSR);

    // Looked up in the module tree, apart from the panel, so the buffer comparison has a source of
    // its own.
    auto* env = dynamic_cast<AhdsrEnvelope*> (findFirstProcessorWithId (mc.chain.get(), "Envelope"));
    ASSERT_NE (env, nullptr);
    auto* graph = dynamic_cast<AhdsrGraph*> (panel.getContentComponent());
    ASSERT_NE (graph, nullptr);
    EXPECT_EQ (graph->getRingBuffer(), env->getDisplayBuffer());

    panel.getColourHolder().setColour (FloatingTileContent::ColourHolder::bgColour, juce::Colour (0xff102030));
    panel.refreshContent();
    // The earlier graph pointer isn't relied on past refreshContent(): the content component is
    // asked for again.
    graph = dynamic_cast<AhdsrGraph*> (panel.getContentComponent());
    ASSERT_NE (graph, nullptr);
    EXPECT_EQ (graph->findColour (AhdsrGraph::bgColour).getARGB(), 0xff102030u);
    // The colour set above has alpha 0xff, so nothing behind the graph can show through.
    EXPECT_TRUE (graph->isOpaque());

    EXPECT_EQ (graph->findColour (AhdsrGraph::fillColour).getARGB(), panel.getItemColour().getARGB());
    EXPECT_EQ (graph->findColour (AhdsrGraph::lineColour).getARGB(), panel.getItemColour2().getARGB());
}
TEST_F (ConnectedPanelsTest, TheSampleMapBrowserFollowsItsSamplerId)
{
    auto* sampler = new ModulatorSampler (&mc, "Sampler", 4);
    ASSERT_TRUE (mc.chain->getHandler()->add (sampler, nullptr));

    // This panel names its module with "SamplerId", where the others use "ProcessorId".
    FloatingTile tile (&mc, nullptr, juce::JSON::parse (R"({"Type": "SampleMapBrowser", "SamplerId": "Sampler"})"));
    auto* browser = dynamic_cast<SampleMapBrowser*> (tile.getCurrentFloatingPanel());
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (SampleMapBrowser::samplerOf (browser->holdSampler()), sampler);

    FloatingTile fresh (&mc, nullptr, browser->toDynamicObject());
    auto* restored = dynamic_cast<SampleMapBrowser*> (fresh.getCurrentFloatingPanel());
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getSamplerId(), "Sampler");
    EXPECT_EQ (SampleMapBrowser::samplerOf (restored->holdSampler()), sampler);

    // An id of another kind of module, or of none, names no sampler.
    for (auto id : { "Wavetable", "Missing", "" })
    {
        // The browser named a real sampler until now, so a stale connection would show up as a
        // non-null pointer.
        browser->setSamplerId (id);
        EXPECT_EQ (SampleMapBrowser::samplerOf (browser->holdSampler()), nullptr) << id;
    }
}
} // namespace norvo::test
