#include "engine/core/modulation/ModulatorTypeIds.h"
#include "base/CheckedJson.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/modules/effects/fx/PolyFilterEffect.h"
#include "engine/modules/effects/fx/PolyshapeFX.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/sampler/ModulatorSampler.h"
#include "scripting/content/tests/ViewTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Mutator.h"
#include "tests/support/ScratchHome.h"
#include "panels/FloatingTile.h"
#include "panels/PanelIds.h"
#include "panels/PanelTypes.h"
#include "patchgraph/editor/DataEditors.h"

#include <gtest/gtest.h>

#include <map>

namespace norvo::test
{
namespace
{
// The interface: a knob, a table, a slider pack and a script tile with a keyboard, so a layout
// that shows the interface reaches the script tile's layout as well.
const char* const interfaceScript = "Content.makeFrontInterface(600, 400);\n"
                                    "const k = Content.addKnob(\"Knob\", 0, 0);\n"
                                    "const tb = Content.addTable(\"Table\", 150, 0);\n"
                                    "const sp = Content.addSliderPack(\"Pack\", 300, 0);\n"
                                    "const t = Content.addFloatingTile(\"Tile\", 0, 200);\n"
                                    "t.set(\"width\", 600); t.set(\"height\", 100);\n"
                                    "t.setContentData({\"Type\": \"Keyboard\", \"LowKey\": 24});\n";

// The module a panel of the type connects to: one of the kind it shows.
const std::map<juce::String, juce::String>& moduleFor()
{
    static const std::map<juce::String, juce::String> ids {
        { "AudioAnalyser", "an" },
        { "MatrixPeakMeter", "wt" },
        { "DraggableFilterPanel", "eq" },
        { "FilterDisplay", "filter" },
        { "WavetableWaterfall", "wt" },
        { "Waveform", "wt" },
        { "TableEditor", "shape" },
        { "SliderPackEditor", "lfo" },
        { "AHDSRGraph", "env" },
        { "Plotter", "lfo" },
        { "MidiOverlayPanel", "mp" },
        { "GlobalConnectorStreamingSampler", "smp" },
    };
    return ids;
}

// Where two written layouts first differ, with both values; empty where they are the same.
juce::String firstDifference (const juce::var& a, const juce::var& b, const juce::String& path = "")
{
    auto* oa = a.getDynamicObject();
    auto* ob = b.getDynamicObject();

    if (oa != nullptr && ob != nullptr)
    {
        for (const auto& p : oa->getProperties())
            if (auto d = firstDifference (p.value, ob->getProperty (p.name), path + "/" + p.name.toString()); d.isNotEmpty())
                return d;

        for (const auto& p : ob->getProperties())
            if (! oa->hasProperty (p.name))
                return path + "/" + p.name.toString() + " is new";

        return {};
    }

    if (a.isArray() && b.isArray() && a.size() == b.size())
    {
        for (int i = 0; i < a.size(); ++i)
            if (auto d = firstDifference (a[i], b[i], path + "/" + juce::String (i)); d.isNotEmpty())
                return d;

        return {};
    }

    const auto ta = juce::JSON::toString (a, true), tb = juce::JSON::toString (b, true);
    return ta == tb ? juce::String() : path + ": " + ta.substring (0, 200) + " then " + tb.substring (0, 200);
}

struct ScratchHomeFirst
{
    brindle::test::ScratchHome home;
};

// An instance with a module of every kind the panels connect to and a front interface script.
class MalformedLayoutFuzzTest : private ScratchHomeFirst, public ContentViewTest
{
protected:
    MalformedLayoutFuzzTest()
    {
        registerPanelTypes();
        registerDataEditors();

        auto* factory = mc.chain->getFactoryType();
        auto* wt = dynamic_cast<ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::WavetableSynth), "wt"));
        EXPECT_TRUE (mc.chain->getHandler()->add (wt, nullptr));

        auto& gain = wt->getGainChain();
        auto* modulators = gain.getFactoryType();
        gain.getHandler()->add (modulators->createProcessor (modulators->getProcessorTypeIndex (ModulatorTypeIds::AHDSR), "env"), nullptr);
        gain.getHandler()->add (modulators->createProcessor (modulators->getProcessorTypeIndex (ModulatorTypeIds::LFO), "lfo"), nullptr);

        wt->getEffectChain().getHandler()->add (new PolyshapeFX (&mc, "shape", 8), nullptr);
        wt->getEffectChain().getHandler()->add (new PolyFilterEffect (&mc, "filter", 8), nullptr);
        mc.chain->getEffectChain().getHandler()->add (new AnalyserEffect (&mc, "an"), nullptr);
        mc.chain->getEffectChain().getHandler()->add (new CurveEq (&mc, "eq"), nullptr);
        mc.chain->getHandler()->add (new ModulatorSampler (&mc, "smp", 4), nullptr);
        mc.chain->getMidiProcessorChain().getHandler()->add (new MidiPlayer (&mc, "mp"), nullptr);

        auto& script = addInterface (interfaceScript);
        script.setFrontInterface (true);
    }

    // Every panel the tile factory registers, each as it writes itself once connected to a module
    // of its kind, spread over the three kinds of container below a tab container.
    juce::var makeSeed()
    {
        FloatingTile registry (&mc, nullptr);
        const auto& types = registry.getPanelFactory().getTypeNames();
        juce::Array<juce::var> groups[3];

        for (int i = 0; i < types.size(); ++i)
        {
            const auto type = types[i].toString();
            auto* description = new juce::DynamicObject();
            description->setProperty (PanelIds::Type, type);

            if (const auto m = moduleFor().find (type); m != moduleFor().end())
                description->setProperty ("ProcessorId", m->second);

            description->setProperty ("Index", 0);
            description->setProperty ("SamplerId", "smp");

            FloatingTile tile (&mc, nullptr, juce::var (description));
            auto written = tile.getCurrentFloatingPanel()->toDynamicObject();

            // Each panel of a module is connected, each one this layer builds is no spacer.
            if (const auto m = moduleFor().find (type); m != moduleFor().end())
            {
                EXPECT_EQ (written["ProcessorId"].toString(), m->second) << type;
                EXPECT_EQ (written[PanelIds::Type].toString(), type);
            }
            written["LayoutData"].getDynamicObject()->setProperty ("Size", i % 4 == 0 ? juce::var (120.0) : juce::var (-0.5));
            written["LayoutData"].getDynamicObject()->setProperty ("MinSize", 10);
            written["LayoutData"].getDynamicObject()->setProperty ("Folded", i % 5 == 0 ? 1 : 0);
            groups[i % 3].add (written);
        }

        const char* kinds[] = { "VerticalTile", "HorizontalTile", "Tabs" };
        juce::Array<juce::var> containers;

        for (int k = 0; k < 3; ++k)
        {
            auto* container = new juce::DynamicObject();
            container->setProperty (PanelIds::Type, kinds[k]);
            container->setProperty (PanelIds::Content, groups[k]);
            containers.add (juce::var (container));
        }

        auto* root = new juce::DynamicObject();
        root->setProperty (PanelIds::Type, "Tabs");
        root->setProperty ("CurrentTab", 1);
        root->setProperty (PanelIds::Content, containers);
        return juce::var (root);
    }

    // Builds, lays out and paints the layout; what it writes, or void when it shows no panel.
    juce::var buildAndWrite (const juce::var& description)
    {
        FloatingTile tile (&mc, nullptr, description);
        tile.setBounds (0, 0, 1000, 1600);
        brindle::test::runMessageLoopFor (2);

        juce::Image image (juce::Image::ARGB, 1000, 1600, true);
        juce::Graphics g (image);
        tile.paintEntireComponent (g, false);

        auto* panel = tile.getCurrentFloatingPanel();
        return panel != nullptr ? panel->toDynamicObject() : juce::var();
    }

    // What the layout writes, the layout reader takes, and built again it writes the same: a
    // value it kept out of range or not finite (written as a null) would read back as another.
    bool buildAndWriteBack (const juce::var& description, int i)
    {
        const auto written = buildAndWrite (description);

        if (! written.isObject())
            return false;

        juce::var readBack;
        juce::String error;
        EXPECT_EQ (parseCheckedJson (juce::JSON::toString (written, true), readBack, error), JsonFailure::none) << i << ": " << error;
        EXPECT_EQ (firstDifference (written, buildAndWrite (readBack)), juce::String()) << i;
        return true;
    }
};
} // namespace

// A layout read back writes what it was read from: numbers at the ends of the ranges a size or a
// minimum size is held to, numbers no float holds and numbers given as text among them.
TEST_F (MalformedLayoutFuzzTest, ALayoutWrittenBackReadsAndWritesBackTheSame)
{
    const auto seed = makeSeed();
    ASSERT_TRUE (buildAndWriteBack (seed, -1));

    const struct
    {
        const char* key;
        juce::var value;
    } cases[] = {
        { "Size", 120.0 },
        { "MinSize", 10 },
        { "Size", 1e-310 },
        { "Size", -1e-310 },
        { "Size", -0.0 },
        { "Size", 1e-40 },
        { "Size", 1e308 },
        { "Size", -1e39 },
        { "Size", 9007199254740993.0 },
        { "Size", "-0.5" },
        { "Size", "1e-310" },
        { "MinSize", "20" },
        { "MinSize", "1e308" },
        { "MinSize", 1e-310 },
        { "MinSize", 2147483648.0 },
        { "MinSize", -2147483649.0 },
        { "MinSize", "-0.0" },
        { "Folded", "1" },
        { "Folded", 1e-310 },
    };

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        auto changed = seed.clone();

        // Every tile of the first container: a vertical one, whose sizes are laid out.
        for (auto& tile : *changed[PanelIds::Content][0][PanelIds::Content].getArray())
            tile["LayoutData"].getDynamicObject()->setProperty (c.key, c.value);

        EXPECT_TRUE (buildAndWriteBack (changed, i)) << c.key << " " << c.value.toString();
    }
}

// Layouts changed in their structure (numbers at extremes, values of other types, keys dropped,
// types and ids copied between tiles, tiles nested deeper than any layout may) and in their bytes
// build their tiles on an instance whose modules they name, lay out, paint and write back a
// layout that reads back as itself; none crashes or hangs.
TEST_F (MalformedLayoutFuzzTest, MutatedLayoutsBuildPaintAndWriteBack)
{
    const auto seed = makeSeed();
    const auto seedText = juce::JSON::toString (seed, true);
    ASSERT_TRUE (buildAndWriteBack (seed, -1));
    EXPECT_TRUE (seedText.contains ("\"Type\": \"InterfacePanel\""));

    brindle::test::Mutator mutator (9617);
    int numStructural = 0, numParsed = 0;

    for (int i = brindle::test::fuzzIterations (60); --i >= 0;)
    {
        if (i % 2 == 0)
        {
            numStructural += buildAndWriteBack (mutator.mutateStructure (seed), i) ? 1 : 0;
            continue;
        }

        juce::var description;
        juce::String error;

        if (parseCheckedJson (brindle::test::Mutator::textOf (mutator.mutate (seedText)), description, error) == JsonFailure::none
            && description.isObject())
            numParsed += buildAndWriteBack (description, i) ? 1 : 0;
    }

    EXPECT_GT (numStructural, 0);
    EXPECT_GT (numParsed, 0);
}
} // namespace norvo::test
