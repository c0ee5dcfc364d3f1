#include "ui/panels/FloatingTile.h"
#include "ui/panels/PanelTypes.h"
#include "ui/panels/tests/PanelTestSupport.h"

#include "engine/core/util/TextValidation.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// A layout with a tile of every panel a script's layout can name, each with the properties it
// reads: mutated, it reaches every panel's reader with numbers, lists and texts out of range.
const char* const seed = R"({"Type": "VerticalTile", "Content": [
  {"Type": "Keyboard", "LowKey": 9, "HiKey": 127, "KeyWidth": 14, "MidiChannel": 1, "BlackKeyRatio": 0.7, "MPEStartChannel": 2, "MPEEndChannel": 16},
  {"Type": "MatrixPeakMeter", "ProcessorId": "fx", "ChannelIndexes": [0, 1], "SegmentLedSize": 2, "UpDecayTime": 30, "DownDecayTime": 300, "SkewFactor": 0.5, "PaddingSize": 1},
  {"Type": "DraggableFilterPanel", "ProcessorId": "eq", "GainRange": 24, "AllowFilterResizing": true, "ShowSpectrum": true},
  {"Type": "WavetableWaterfall", "ProcessorId": "wt", "Displacement": 0.2},
  {"Type": "TableEditor", "ProcessorId": "t", "Index": 0},
  {"Type": "SliderPackEditor", "ProcessorId": "s", "Index": 2},
  {"Type": "AHDSRGraph", "ProcessorId": "env", "Index": -1},
  {"Type": "AudioAnalyser", "ProcessorId": "an", "Index": 1},
  {"Type": "GlobalConnectorStreamingSampler", "ProcessorId": "smp"},
  {"Type": "FrontendMacroPanel", "FontSize": 13},
  {"Type": "MidiLearnPanel", "ColourData": {"textColour": "ffffffff", "itemColour1": 4278190080}},
  {"Type": "CustomSettings", "ScaleFactorList": [0.5, 1, 2], "Voices": true, "OpenGL": false},
  {"Type": "MidiChannelList"}, {"Type": "MidiSources"},
  {"Type": "ActivityLed", "OnImage": "", "OffImage": "", "ShowMidiLabel": true},
  {"Type": "PerformanceLabel"}, {"Type": "TooltipPanel"},
  {"Type": "AboutPagePanel", "UseCustomImage": true, "CopyrightNotice": "x"},
  {"Type": "Note", "Text": "a note"}, {"Type": "RLottieDevPanel"},
  {"Type": "ExpansionEditBar"}, {"Type": "InterfacePanel"}
]})";

class MalformedLayoutFuzzTest : public ::testing::Test
{
protected:
    MalformedLayoutFuzzTest() { registerPanelTypes(); }

    MessageCountingController mc;
};
} // namespace

// Mutated layouts build their tiles, lay out, paint and write back a layout that reads again;
// none crashes, hangs or writes what its own reader refuses.
TEST_F (MalformedLayoutFuzzTest, MutatedLayoutsBuildPaintAndWriteBack)
{
    brindle::test::Mutator mutator (9617);
    int numBuilt = 0;

    for (int i = brindle::test::fuzzIterations (150); --i >= 0;)
    {
        const auto bytes = i == 0 ? juce::MemoryBlock (seed, strlen (seed)) : mutator.mutate (juce::String (seed));

        if (! isValidUtf8 (bytes.getData(), bytes.getSize()))
            continue;

        const auto description = juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()));

        if (! description.isObject())
            continue;

        FloatingTile tile (&mc, nullptr, description);
        tile.setBounds (0, 0, 1000, 1600);
        brindle::test::runMessageLoopFor (2);

        juce::Image image (juce::Image::ARGB, 1000, 1600, true);
        juce::Graphics g (image);
        tile.paintEntireComponent (g, false);

        if (auto* panel = tile.getCurrentFloatingPanel())
        {
            const auto written = juce::JSON::toString (panel->toDynamicObject(), true);
            EXPECT_TRUE (juce::JSON::parse (written).isObject()) << written;

            // the seed itself builds the real panels, not spacers
            if (i == 0)
            {
                for (const auto* type : { "Keyboard", "MatrixPeakMeter", "DraggableFilterPanel", "MidiLearnPanel", "CustomSettings" })
                {
                    EXPECT_TRUE (written.contains (juce::String ("\"Type\": \"") + type + "\"")) << type;
                }
            }

            ++numBuilt;
        }
    }

    EXPECT_GT (numBuilt, 0);
}
} // namespace norvo::test
