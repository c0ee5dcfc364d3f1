#include "engine/core/modulation/ModulatorFactoryTypes.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/modulators/MPEModulator.h"
#include "engine/modules/synths/WavetableSynth.h"
#include "engine/modules/tests/MacroTestSupport.h"
#include "engine/sampler/ModulatorSampler.h"
#include "panels/AudioAnalyserPanel.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/SampleMapBrowser.h"
#include "panels/data/FilterGraphPanel.h"
#include "panels/data/MPEPanel.h"
#include "panels/data/WavetableWaterfallPanel.h"
#include "panels/debug/BroadcasterMapItems.h"
#include "panels/frontend/MatrixPeakMeter.h"
#include "panels/frontend/tables/FrontendMacroPanel.h"
#include "panels/tests/DataHoldingEffect.h"
#include "panels/tests/PanelTestSupport.h"
#include "ui/toolkit/panels/WaterfallComponent.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace norvo::test
{
namespace
{
// A real instance with a gain effect to keep and the module of the case, which a script's builder
// deletes on its own thread while a job on it elsewhere keeps it until that job ends.
struct ModulesDeletedElsewhereTest;

struct Case
{
    const char* name;
    // Adds the module to the tree and shows what reads it; returns the module.
    std::function<Processor*(ModulesDeletedElsewhereTest&)> show;
    // What the panel reads, on the message thread.
    std::function<juce::String (ModulesDeletedElsewhereTest&)> read;
    juce::String whileThere;
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.name;
}

struct ModulesDeletedElsewhereTest : public ::testing::TestWithParam<Case>
{
    ModulesDeletedElsewhereTest()
    {
        registerPanelTypes();
        mc.prepareToPlay (44100.0, 512);
    }

    ~ModulesDeletedElsewhereTest() override
    {
        shown.reset();
        tile.reset();
    }

    template <typename Panel>
    Panel& showTile (const juce::String& type)
    {
        tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse ("{\"Type\":\"" + type + "\"}"));
        tile->setBounds (0, 0, 900, 400);
        auto* panel = dynamic_cast<Panel*> (tile->getCurrentFloatingPanel());
        EXPECT_NE (panel, nullptr) << type << " is not made by its tile";
        return *panel;
    }

    template <typename Panel>
    Panel& panel()
    {
        return *dynamic_cast<Panel*> (tile->getCurrentFloatingPanel());
    }

    Processor* addEffect (Processor* fx)
    {
        EXPECT_TRUE (mc.chain->getEffectChain().getHandler()->add (fx, nullptr));
        remover = [this, fx] { mc.chain->getEffectChain().getHandler()->remove (fx, true); };
        return fx;
    }

    MessageCountingController mc;
    std::unique_ptr<FloatingTile> tile;
    std::unique_ptr<juce::Component> shown;
    std::function<void()> remover;
};

using Column = TableFloatingTileBase::ColumnId;

const Case cases[] = {
    { "FrontendMacroPanel",
      [] (ModulesDeletedElsewhereTest& t) {
          t.mc.setFrontendMacrosEnabled (true);
          auto* fx = t.addEffect (new norvo::GainEffect (&t.mc, "Doomed"));
          t.mc.chain->getMacroControlData (0)->addParameter (fx, norvo::GainEffect::Delay, "Delay", {}, RangeMapping::makeRange (0.0, 1000.0),
                                                             false, juce::dontSendNotification);
          t.showTile<FrontendMacroPanel> ("FrontendMacroPanel").getNumRows();
          return fx;
      },
      [] (ModulesDeletedElsewhereTest& t) { return t.panel<FrontendMacroPanel>().getCellText (0, Column::ParameterColumn); },
      "Delay" },
    { "BroadcasterMapParameterConnection",
      [] (ModulesDeletedElsewhereTest& t) {
          auto* fx = t.addEffect (new norvo::GainEffect (&t.mc, "Doomed"));
          fx->setAttribute (norvo::GainEffect::Delay, 20.0f, juce::dontSendNotification);
          t.shown = std::make_unique<ModuleConnectionViewer::ParameterConnection> (*fx, norvo::GainEffect::Delay);
          return fx;
      },
      [] (ModulesDeletedElsewhereTest& t) { return dynamic_cast<ModuleConnectionViewer::ParameterConnection&> (*t.shown).getText(); },
      "Doomed.Delay: 20.0" },
    { "AudioAnalyserPanel",
      [] (ModulesDeletedElsewhereTest& t) {
          auto* fx = t.addEffect (new AnalyserEffect (&t.mc, "Doomed"));
          t.showTile<AudioAnalyserPanel> ("AudioAnalyser").setContentWithUndo (fx, AudioAnalyserPanel::GoniometerView);
          return fx;
      },
      [] (ModulesDeletedElsewhereTest& t) {
          auto& p = t.panel<AudioAnalyserPanel>();
          return p.getConnectedProcessorId() + (p.getConnectedProcessor() != nullptr ? " connected" : "");
      },
      "Doomed connected" },
    { "FilterGraphPanel",
      [] (ModulesDeletedElsewhereTest& t) {
          auto* fx = new GrowingDataEffect (&t.mc, "Doomed");
          fx->getDataObject (ComplexDataType::Filter, 0);
          t.addEffect (fx);
          t.showTile<FilterGraph::Panel> ("FilterDisplay").setContentWithUndo (fx, 0);
          return fx;
      },
      [] (ModulesDeletedElsewhereTest& t) {
          auto& p = t.panel<FilterGraph::Panel>();
          p.refreshContent();
          return p.getGraph() != nullptr ? juce::String ("a graph") : juce::String();
      },
      "a graph" },
    { "WavetableWaterfallPanel",
      [] (ModulesDeletedElsewhereTest& t) {
          auto* synth = addSineSynth (*t.mc.chain, "Doomed");
          juce::AudioSampleBuffer table (1, 64);

          for (int i = 0; i < table.getNumSamples(); ++i)
              table.setSample (0, i, std::sin (juce::MathConstants<float>::twoPi * (float) i / 64.0f));

          juce::ReferenceCountedArray<WavetableSound> bank;
          bank.add (new WavetableSound (table, 64, 60, 0.0f));
          synth->setWavetables (bank);
          t.remover = [&t, synth] { t.mc.chain->getHandler()->remove (synth, true); };
          t.showTile<WavetableWaterfallPanel> ("WavetableWaterfall").setContentWithUndo (synth, 0);
          return synth;
      },
      [] (ModulesDeletedElsewhereTest& t) {
          auto* w = t.panel<WavetableWaterfallPanel>().getWaterfall();
          return w == nullptr ? juce::String ("no waterfall") : w->displayDataProvider().sound != nullptr ? "a sound"
                                                                                                          : "";
      },
      "a sound" },
    { "MPEPanelRow",
      [] (ModulesDeletedElsewhereTest& t) {
          auto* synth = addSineSynth (*t.mc.chain, "Sine");
          auto& chain = synth->getGainChain();
          auto* factory = chain.getFactoryType();
          auto* m = dynamic_cast<MPEModulator*> (factory->createProcessor (factory->getProcessorTypeIndex (ModulatorTypeIds::MPEModulator), "Doomed"));
          EXPECT_TRUE (chain.getHandler()->add (m, nullptr));
          t.remover = [&chain, m] { chain.getHandler()->remove (m, true); };
          t.shown = std::make_unique<MPEPanel::Model::Row> (*m, t.showTile<MPEPanel> ("MPEPanel"));
          return m;
      },
      // The row's mode box follows the modulator's mode when it is told of a change.
      [] (ModulesDeletedElsewhereTest& t) {
          auto& row = dynamic_cast<MPEPanel::Model::Row&> (*t.shown);
          row.modeBox.setSelectedId (0, juce::dontSendNotification);
          row.otherChange (nullptr);
          const auto id = row.modeBox.getSelectedId();
          return id > 0 ? juce::String (id) : juce::String();
      },
      "1" },
    { "MatrixPeakMeter",
      [] (ModulesDeletedElsewhereTest& t) {
          auto* fx = t.addEffect (new norvo::GainEffect (&t.mc, "Doomed"));
          t.tile = std::make_unique<FloatingTile> (&t.mc, nullptr, juce::JSON::parse (R"({"Type":"MatrixPeakMeter","ProcessorId":"Doomed"})"));
          // In a window, so that its ticks read the matrix.
          t.tile->setBounds (0, 0, 40, 100);
          t.tile->setVisible (true);
          t.tile->addToDesktop (juce::ComponentPeer::windowIsTemporary);
          return fx;
      },
      // What a tick finds: the strips it shows.
      [] (ModulesDeletedElsewhereTest& t) {
          auto* meter = dynamic_cast<MatrixPeakMeter::InternalComp*> (t.panel<MatrixPeakMeter>().getContentComponent());

          if (meter == nullptr)
              return juce::String();

          meter->timerCallback();
          return meter->getNumChannels() > 0 ? juce::String (meter->getNumChannels()) + " strips" : juce::String();
      },
      "2 strips" },
    { "SampleMapBrowser",
      [] (ModulesDeletedElsewhereTest& t) {
          auto* sampler = new ModulatorSampler (&t.mc, "Doomed", 4);
          EXPECT_TRUE (t.mc.chain->getHandler()->add (sampler, nullptr));
          t.remover = [&t, sampler] { t.mc.chain->getHandler()->remove (sampler, true); };
          t.tile = std::make_unique<FloatingTile> (&t.mc, nullptr, juce::JSON::parse (R"({"Type":"SampleMapBrowser","SamplerId":"Doomed"})"));
          return sampler;
      },
      [] (ModulesDeletedElsewhereTest& t) {
          const auto job = t.panel<SampleMapBrowser>().holdSampler();
          auto* s = SampleMapBrowser::samplerOf (job);
          return s != nullptr ? s->getId() : juce::String();
      },
      "Doomed" },
};

// While the job keeps the module the builder deleted, the panel reads nothing of it; once the
// job ended and the module went on the job's thread, it still reads nothing.
TEST_P (ModulesDeletedElsewhereTest, APanelReadsNothingOfAModuleBeingDeletedOnAnotherThread)
{
    const auto& c = GetParam();
    auto* module = c.show (*this);
    ASSERT_NE (module, nullptr);
    flushMessages();
    ASSERT_EQ (c.read (*this), c.whileThere);

    const auto job = jobOnAnotherThread (*module);
    std::atomic<bool> removed { false };
    std::thread builder ([&] {
        remover();
        removed = true;
    });

    // The panel refreshes and paints meanwhile.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        c.read (*this);
        return removed.load();
    }));
    builder.join();
    EXPECT_EQ (c.read (*this), "") << "the panel read the module being deleted";

    job->release();
    flushMessages();
    EXPECT_EQ (c.read (*this), "");
}

INSTANTIATE_TEST_SUITE_P (PanelKinds, ModulesDeletedElsewhereTest, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& p) { return std::string (p.param.name); });

// An MPE modulator that has a script's builder delete it on another thread the first time a
// widget reads its smoothing once armed: the function given tells whether it stayed whole until
// the builder was done. Nothing of the modulator is read after a deletion.
struct ModulatorDeletedWhileRead : public MPEModulator
{
    ModulatorDeletedWhileRead (ProcessorModelHost* host, const juce::String& id, int voices, Modulation::Mode m)
        : Modulation (m), MPEModulator (host, id, voices, m)
    {
    }

    float getAttribute (int index) const override
    {
        if (index == MPEModulator::SmoothingTime && deleteWhileRead != nullptr)
            if (auto f = std::exchange (deleteWhileRead, nullptr); ! f())
                return 0.0f;

        return MPEModulator::getAttribute (index);
    }

    mutable std::function<bool()> deleteWhileRead;
};

// The widgets of an MPE row read the modulator they are bound to while a script's builder deletes
// it: it stays whole while they read it, and once it went they read nothing of it.
TEST (ModuleDeletedWhileAWidgetReadsItTest, AnMPERowsWidgetsReadTheirModulatorWholeThoughABuilderDeletesItMeanwhile)
{
    registerPanelTypes();
    MessageCountingController mc;
    mc.prepareToPlay (44100.0, 512);

    auto* synth = addSineSynth (*mc.chain, "Sine");
    auto& chain = synth->getGainChain();
    const int voices = dynamic_cast<ModulatorFactoryType&> (*chain.getFactoryType()).getNumVoices();
    auto* m = new ModulatorDeletedWhileRead (&mc, "Doomed", voices, Modulation::GainMode);
    ASSERT_TRUE (chain.getHandler()->add (m, nullptr));

    FloatingTile tile (&mc, nullptr, juce::JSON::parse (R"({"Type":"MPEPanel"})"));
    auto* panel = dynamic_cast<MPEPanel*> (tile.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    MPEPanel::Model::Row row (*m, *panel);
    flushMessages();

    const juce::WeakReference<Processor> read (m);
    bool called = false, wholeWhileRead = false;

    m->deleteWhileRead = [&] {
        called = true;
        wholeWhileRead = removedElsewhereLeftWhole ([&] { chain.getHandler()->remove (m, true); }, read);
        return wholeWhileRead;
    };

    row.otherChange (nullptr);
    m = nullptr;
    ASSERT_TRUE (called);
    EXPECT_TRUE (wholeWhileRead) << "the modulator was deleted while a widget read it";

    flushMessages();
    EXPECT_EQ (ModuleJobGate::peek (read), nullptr);
    row.otherChange (nullptr);

    for (auto* w : { static_cast<MacroControlledObject*> (&row.smoothingSlider), static_cast<MacroControlledObject*> (&row.gestureBox) })
        EXPECT_EQ (w->getProcessor(), nullptr);
}

// The sample map browser looks its sampler up while a builder adds and deletes samplers of that id
// on its own thread: each look-up finds one whole, named as asked (the builder may mark it for
// deletion meanwhile; the job keeps it), or none, and once the builder is done the last one added
// is found.
TEST (SampleMapBrowserLookUpTest, FindsItsSamplerWholeOrNotAtAllWhileABuilderAddsAndDeletesItElsewhere)
{
    registerPanelTypes();
    MessageCountingController mc;
    mc.prepareToPlay (44100.0, 512);
    FloatingTile tile (&mc, nullptr, juce::JSON::parse (R"({"Type":"SampleMapBrowser","SamplerId":"Doomed"})"));
    auto* browser = dynamic_cast<SampleMapBrowser*> (tile.getCurrentFloatingPanel());
    ASSERT_NE (browser, nullptr);

    constexpr int rounds = 40;
    std::vector<ModulatorSampler*> samplers;

    for (int i = 0; i <= rounds; ++i)
        samplers.push_back (new ModulatorSampler (&mc, "Doomed", 4));

    std::atomic<bool> done { false };
    std::thread builder ([&] {
        auto& handler = *mc.chain->getHandler();

        for (int i = 0; i < rounds; ++i)
        {
            handler.add (samplers[(size_t) i], nullptr);
            handler.remove (samplers[(size_t) i], true);
        }

        handler.add (samplers.back(), nullptr);
        done = true;
    });

    juce::StringArray found;
    int lookUps = 0;

    while (! done.load() || lookUps == 0)
    {
        const auto job = browser->holdSampler();

        if (auto* s = SampleMapBrowser::samplerOf (job))
            found.addIfNotAlreadyThere (s->getId());

        ++lookUps;
    }

    builder.join();
    EXPECT_TRUE (found.isEmpty() || found == juce::StringArray ("Doomed")) << found.joinIntoString (", ");
    EXPECT_EQ (SampleMapBrowser::samplerOf (browser->holdSampler()), samplers.back()) << "the last sampler added is found";
    flushMessages();
}
} // namespace
} // namespace norvo::test
