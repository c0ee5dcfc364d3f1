/*
 * Keeps the table that turns a panel type into a new panel and an icon id, and draws the icon
 * shapes. A row is spread over three parallel lists, and its index ties name, icon and create
 * function together. registerAllPanelTypes() copies rows that were built once, and createPanel()
 * then runs the function of the matching row. Rows for the front-end types also consult a map
 * shared by all factories, at the moment a panel is made, so a function set later still takes
 * effect for tiles that already hold their rows.
 */
#include "scripting/content/ScriptFloatingTile.h"
#include "panels/AudioAnalyserPanel.h"
#include "panels/ExpansionEditBar.h"
#include "panels/FloatingTabComponent.h"
#include "panels/InterfaceContentPanel.h"
#include "panels/PoolTables.h"
#include "panels/SampleMapBrowser.h"
#include "panels/SpacerPanel.h"
#include "panels/TileIcons.h"
#include "panels/VisibilityToggleBar.h"
#include "panels/data/AhdsrEnvelopePanel.h"
#include "panels/data/ComplexDataEditorPanel.h"
#include "panels/data/FilterDragOverlayPanel.h"
#include "panels/data/FilterGraphPanel.h"
#include "panels/data/GlobalConnectorPanel.h"
#include "panels/data/PlotterPanel.h"
#include "panels/data/WaveformPanel.h"
#include "panels/data/WavetableWaterfallPanel.h"
#include "panels/frontend/AboutPagePanel.h"
#include "panels/frontend/MatrixPeakMeter.h"
#include "panels/frontend/NotePanel.h"
#include "panels/frontend/RLottieFloatingTile.h"
#include "panels/frontend/StatusPanels.h"
#include "panels/frontend/keyboard/MidiChannelPanels.h"
#include "panels/frontend/keyboard/MidiKeyboardPanel.h"
#include "panels/frontend/presetbrowser/PresetBrowserPanel.h"
#include "panels/frontend/settings/CustomSettingsWindowPanel.h"
#include "panels/frontend/tables/FrontendMacroPanel.h"
#include "panels/frontend/tables/MidiLearnPanel.h"
#include "panels/midi/MidiOverlayPanel.h"
#include "panels/data/MPEPanel.h"

#include <map>

namespace norvo
{
namespace
{
using PanelFactory = FloatingTileContent::PanelFactory;

// A static inside the function exists from the first call on, so setCreateFunction() can be used
// during start-up, whatever the order of other statics. The key is the type's text.
std::map<juce::String, PanelFactory::CreateFunction>& higherLayerCreateFunctions()
{
    static std::map<juce::String, PanelFactory::CreateFunction> functions;
    return functions;
}

// Wraps a panel's constructor in a plain function. The raw pointer it returns belongs to the
// caller; createPanel() puts it into a unique_ptr at once.
template <typename PanelType>
PanelFactory::CreateFunction make()
{
    return [] (FloatingTile* parent) -> FloatingTileContent* { return new PanelType (parent); };
}

// The front-end panels this layer builds; the others are made by a higher layer or stay spacers.
PanelFactory::CreateFunction frontendCreateFunction (const juce::Identifier& type)
{
    static const std::map<juce::String, PanelFactory::CreateFunction> functions {
        { PanelIds::Empty.toString(), make<EmptyComponent>() },
        { PanelIds::AboutPagePanel.toString(), make<AboutPagePanel>() },
        { PanelIds::Keyboard.toString(), make<MidiKeyboardPanel>() },
        { PanelIds::PerformanceLabel.toString(), make<PerformanceLabelPanel>() },
        { PanelIds::ActivityLed.toString(), make<ActivityLedPanel>() },
        { PanelIds::MidiSources.toString(), make<MidiSourcePanel>() },
        { PanelIds::MidiChannelList.toString(), make<MidiChannelPanel>() },
        { PanelIds::TooltipPanel.toString(), make<TooltipPanel>() },
        { PanelIds::AudioAnalyser.toString(), make<AudioAnalyserPanel>() },
        { PanelIds::MatrixPeakMeter.toString(), make<MatrixPeakMeter>() },
        { PanelIds::AHDSRGraph.toString(), make<AhdsrEnvelope::Panel>() },
        { PanelIds::DraggableFilterPanel.toString(), make<FilterDragOverlayPanel>() },
        { PanelIds::WavetableWaterfall.toString(), make<WavetableWaterfallPanel>() },
        { PanelIds::Waveform.toString(), make<WaveformPanel>() },
        { CustomSettingsWindowPanel::panelTypeId.toString(), make<CustomSettingsWindowPanel>() },
        { PanelIds::PresetBrowser.toString(), make<PresetBrowserPanel>() },
        { PanelIds::FilterDisplay.toString(), make<FilterGraph::Panel>() },
        { PanelIds::Plotter.toString(), make<PlotterPanel>() },
        { PanelIds::MidiOverlayPanel.toString(), make<MidiOverlayPanel>() },
        { PanelIds::MPEPanel.toString(), make<MPEPanel>() },
    };

    const auto f = functions.find (type.toString());
    // A type without an entry gives an empty function, which registerFrontendPanelTypes() takes as
    // the sign to use addRow() instead.
    return f != functions.end() ? f->second : nullptr;
}

// The icons of the front-end panels, in the order the script floating tile lists their names.
constexpr int frontendIconIds[] = { 1, 15, 60, 12, 51, 13, 52, 56, 58, 59, 57, 11, 14, 29, 30, 62, 67, 68, 69, 70, 63, 66, 53 };

// Draws bars inside the unit square, each filling 70 percent of its share. Three bars start at 0,
// 0.33 and 0.67 and are 0.23 thick, which leaves gaps of 0.1. Stacked bars lie above each other,
// the others stand side by side.
juce::Path bars (int count, bool stacked)
{
    juce::Path p;

    for (int i = 0; i < count; ++i)
    {
        const auto offset = (float) i / (float) count;
        const auto thickness = 0.7f / (float) count;

        if (stacked)
            p.addRectangle (0.0f, offset, 1.0f, thickness);
        else
            p.addRectangle (offset, 0.0f, thickness, 1.0f);
    }

    return p;
}

// The corners lie on a circle of radius 0.5 around the middle of the unit square. At rotation 0
// the first corner points up, so four sides give a diamond; a quarter of pi turns it into an
// upright square, and pi puts a triangle on its tip.
juce::Path polygon (int sides, float rotation)
{
    juce::Path p;
    p.addPolygon ({ 0.5f, 0.5f }, sides, 0.5f, rotation);
    return p;
}
} // namespace

void PanelFactory::addPanelType (const juce::Identifier& type, int iconId, CreateFunction create)
{
    // The three lists must grow together, since the lookups use the index of the name for the
    // other two.
    typeNames.add (type);
    iconIds.add (iconId);
    createFunctions.push_back (std::move (create));
}

// Needs at least one registered row. An unknown type gets the panel of row 0, which is the spacer
// once registerAllPanelTypes() has filled an empty factory.
std::unique_ptr<FloatingTileContent> PanelFactory::createPanel (const juce::Identifier& type, FloatingTile* parent) const
{
    jassert (! typeNames.isEmpty());
    auto index = typeNames.indexOf (type);

    if (index < 0)
        index = 0;

    return std::unique_ptr<FloatingTileContent> (createFunctions[(size_t) index](parent));
}

int PanelFactory::getIconId (const juce::Identifier& type) const
{
    const auto index = typeNames.indexOf (type);
    // Unlike createPanel(), an unknown type does not fall back to the first row: it gives 0, for
    // which getPath() returns an empty path.
    return index >= 0 ? iconIds[index] : 0;
}

// A later call for the same type replaces the earlier function, and an empty function brings back
// the fallback. Only rows made by addRow() or registerFrontendPanelTypes() look here; a type added
// straight through addPanelType(), such as the tabs, ignores the entry.
void PanelFactory::setCreateFunction (const juce::Identifier& type, CreateFunction create)
{
    higherLayerCreateFunctions()[type.toString()] = std::move (create);
}

void PanelFactory::addRow (const juce::Identifier& type, int iconId)
{
    // A panel that a higher layer builds is looked up when it is made, so a tile made before
    // that layer registered it still makes the panel later.
    addPanelType (type, iconId, [name = type.toString()] (FloatingTile* parent) -> FloatingTileContent* {
        auto& functions = higherLayerCreateFunctions();

        // The second check is needed because an entry can exist and still hold an empty function.
        if (auto f = functions.find (name); f != functions.end() && f->second)
            return f->second (parent);

        return new SpacerPanel (parent);
    });
}

// Names and icons are matched by position alone, so inserting or moving a name without doing the
// same in frontendIconIds shifts the icons of the types after it. The list of names must have
// exactly the 23 entries the icon list has; the assertion compares the lengths, not the order.
void PanelFactory::registerFrontendPanelTypes (PanelFactory& factory)
{
    const auto& names = ScriptingApi::Content::ScriptFloatingTile::getPanelTypeNames();
    jassert (names.size() == (int) std::size (frontendIconIds));

    for (int i = 0; i < names.size(); ++i)
    {
        const juce::Identifier type (names[i]);

        // The row captures the name and the function by value, because it outlives this loop and
        // is copied into other factories.
        if (auto create = frontendCreateFunction (type))
            factory.addPanelType (type, frontendIconIds[i], [name = type.toString(), create] (FloatingTile* parent) {
                // A function set for the type stands in for this layer's panel.
                auto& functions = higherLayerCreateFunctions();

                if (auto f = functions.find (name); f != functions.end() && f->second)
                    return f->second (parent);

                return create (parent);
            });
        else
            factory.addRow (type, frontendIconIds[i]);
    }
}

// Appends to what the factory already holds, so it has to run on an empty one for the spacer to be
// row 0. The copied functions still see later calls of setCreateFunction(), because they look into
// the shared map when they run.
void PanelFactory::registerAllPanelTypes()
{
    // Every tile holds the same rows: they are made once and copied, which costs no lookup.
    static const PanelFactory rows = [] {
        PanelFactory f;
        f.addAllRows();
        return f;
    }();

    typeNames.addArray (rows.typeNames);
    iconIds.addArray (rows.iconIds);
    createFunctions.insert (createFunctions.end(), rows.createFunctions.begin(), rows.createFunctions.end());
}

void PanelFactory::addAllRows()
{
    // The spacer has to stay first, as createPanel() falls back to row 0 for types it doesn't
    // know.
    addPanelType (PanelIds::Spacer, 2, make<SpacerPanel>());
    addPanelType (PanelIds::VisibilityToggleBar, 3, make<VisibilityToggleBar>());
    addPanelType (PanelIds::HorizontalTile, 5, make<HorizontalTile>());
    addPanelType (PanelIds::VerticalTile, 6, make<VerticalTile>());
    addPanelType (PanelIds::Tabs, 7, make<FloatingTabComponent>());
    addPanelType (PanelIds::Note, 8, make<Note>());
    addPanelType (PanelIds::RLottieDevPanel, 33, make<RLottieFloatingTile>());
    addPanelType (PanelIds::ExpansionEditBar, 42, make<ExpansionEditBar>());
    addPanelType (PanelIds::ImagePool, 46, make<ImagePoolTable>());
    addPanelType (PanelIds::MidiFilePool, 50, make<MidiFilePoolTable>());
    addPanelType (PanelIds::AudioFilePool, 47, make<AudioFilePoolTable>());
    addPanelType (PanelIds::SampleMapPool, 49, make<SampleMapPoolTable>());

    registerFrontendPanelTypes (*this);
    // These two have no entry in frontendCreateFunction(), so a row that addRow() makes for them
    // finds its panel through the map. Setting them after the rows are added is fine, since the
    // lookup waits until a panel is made.
    setCreateFunction (PanelIds::FrontendMacroPanel, make<FrontendMacroPanel>());
    setCreateFunction (PanelIds::MidiLearnPanel, make<MidiLearnPanel>());

    addPanelType (PanelIds::InterfacePanel, 26, make<InterfaceContentPanel>());
    addPanelType (PanelIds::SampleMapBrowser, 61, make<SampleMapBrowser>());
    addPanelType (PanelIds::GlobalConnectorStreamingSampler, 16, make<GlobalConnectorPanel>());
    addPanelType (PanelIds::TableEditor, 27, make<TableEditorPanel>());
    addPanelType (PanelIds::SliderPackEditor, 28, make<SliderPackPanel>());
}

// The shapes are laid out in a unit square with y pointing down, so the caller has to scale them
// to the size it draws.
juce::Path PanelFactory::getPath (int iconId)
{
    switch (iconId)
    {
        case 2:
        {
            juce::Path p;
            // Two arrows start on either side of the middle and point outwards to the left and
            // right edges.
            p.addArrow ({ 0.45f, 0.5f, 0.0f, 0.5f }, 0.1f, 0.4f, 0.3f);
            p.addArrow ({ 0.55f, 0.5f, 1.0f, 0.5f }, 0.1f, 0.4f, 0.3f);
            return p;
        }
        case 3:
        {
            juce::Path p;
            p.addEllipse (0.0f, 0.25f, 1.0f, 0.5f);
            p.addEllipse (0.35f, 0.35f, 0.3f, 0.3f);
            // With the even-odd rule the inner ellipse is cut out of the outer one; with non-zero
            // winding the two could fill as one solid shape. The other shapes that switch the rule
            // off do it for the same reason.
            p.setUsingNonZeroWinding (false);
            return p;
        }
        case 5: return bars (3, true);
        case 6: return bars (3, false);
        case 7:
        {
            juce::Path p;
            // Two tabs above a page: the left one is taller, and both end at 0.25, which leaves a
            // gap of 0.05 above the page.
            p.addRectangle (0.0f, 0.0f, 0.45f, 0.25f);
            p.addRectangle (0.5f, 0.1f, 0.45f, 0.15f);
            p.addRectangle (0.0f, 0.3f, 1.0f, 0.7f);
            return p;
        }
        case 8:
        {
            juce::Path p;
            p.addRectangle (0.1f, 0.0f, 0.8f, 1.0f);
            p.addRectangle (0.25f, 0.2f, 0.5f, 0.08f);
            p.addRectangle (0.25f, 0.4f, 0.5f, 0.08f);
            p.addRectangle (0.25f, 0.6f, 0.5f, 0.08f);
            p.setUsingNonZeroWinding (false);
            return p;
        }
        case 9: return polygon (3, 0.0f);
        case 10:
        case 82: return polygon (4, 0.0f);
        case 15: return polygon (5, 0.0f);
        case 16:
        case 21: return polygon (6, 0.0f);
        case 17: return polygon (7, 0.0f);
        case 18: return polygon (8, 0.0f);
        case 19: return polygon (3, juce::MathConstants<float>::pi);
        case 22:
        case 64:
        case 78:
        {
            juce::Path p;
            p.startNewSubPath (0.3f, 0.0f);
            p.lineTo (0.0f, 0.5f);
            p.lineTo (0.3f, 1.0f);
            p.startNewSubPath (0.7f, 0.0f);
            p.lineTo (1.0f, 0.5f);
            p.lineTo (0.7f, 1.0f);
            // Filled as they are, the two open angles would close into solid triangles, so they
            // are stroked into lines first.
            return TileIcons::stroke (p, 0.1f);
        }
        case 27:
        {
            juce::Path p;
            p.startNewSubPath (0.0f, 1.0f);
            // The area below a rising curve: halfway along, the curve is at x 0.4 and y 0.25, so
            // it climbs fast and then flattens.
            p.quadraticTo (0.3f, 0.0f, 1.0f, 0.0f);
            p.lineTo (1.0f, 1.0f);
            p.closeSubPath();
            return p;
        }
        case 28: return bars (5, false);
        case 29:
        case 81:
        {
            juce::Path p;
            p.startNewSubPath (0.0f, 0.5f);

            // Sixteen steps of 0.8 radians make 12.8, about two full waves. The height stays
            // between 0.1 and 0.9; step 2, for example, lies at x 0.125 and y 0.1, close to a
            // crest.
            for (int i = 1; i <= 16; ++i)
                p.lineTo ((float) i / 16.0f, 0.5f - 0.4f * std::sin ((float) i * 0.8f));

            return TileIcons::stroke (p, 0.08f);
        }
        case 36:
        case 37:
        case 38: return polygon (4, juce::MathConstants<float>::pi * 0.25f);
        case 66:
        {
            juce::Path p;
            // A rounded plate with an upright bar and a triangle pointing down cut out of it.
            p.addRoundedRectangle (0.0f, 0.1f, 1.0f, 0.8f, 0.1f);
            p.addRectangle (0.15f, 0.3f, 0.1f, 0.4f);
            p.addTriangle (0.6f, 0.3f, 0.8f, 0.3f, 0.7f, 0.7f);
            p.setUsingNonZeroWinding (false);
            return p;
        }
        case 84: return polygon (5, juce::MathConstants<float>::pi);
        case 10001:
        {
            juce::Path p;
            p.addStar ({ 0.5f, 0.5f }, 5, 0.2f, 0.5f);
            return p;
        }
        // Ids without a drawing give an empty path, among them 0 and several of the ids in
        // frontendIconIds, such as 60.
        default: return {};
    }
}

} // namespace norvo
