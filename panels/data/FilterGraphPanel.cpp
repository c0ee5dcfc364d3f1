/*
 * Draws the response curve of the connected module, which reaches the graph by one of three routes
 * chosen in createContentComponent(). A filter effect is polled on a timer and its coefficients go
 * to a single band; an equaliser is copied band by band when its listener reports a change in
 * structure; for other modules the graph is given the filter data object at the panel's index, if
 * there is one. The line switch and the gain range live in the panel rather than in the graph, so
 * applyStyle() can give them to each new graph.
 */
#include "panels/data/FilterGraphPanel.h"

#include "engine/data/ComplexDataFactory.h"
#include "engine/data/DataObjectsRead.h"
#include "engine/data/EditorRegistry.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/filters/FilterEffect.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "panels/PanelIds.h"
#include "panels/data/FilterDragOverlayPanel.h"

namespace norvo
{
namespace
{
// Zero, a negative rate and NaN all fail the test and give 44100.
double rateOrDefault (double rate)
{
    return rate > 0.0 ? rate : 44100.0;
}

// JUCE keeps five numbers, b0, b1, b2, a1 and a2, already divided by a0, which make up one
// second-order section.
FilterDataObject::CoefficientData toCoefficientData (const juce::IIRCoefficients& c)
{
    FilterDataObject::CoefficientData d;

    for (int i = 0; i < 5; ++i)
        d.coefficients[(size_t) i] = c.coefficients[i];

    d.numSections = 1;
    return d;
}

bool sameRecord (const FilterDataObject::CoefficientData& a, const FilterDataObject::CoefficientData& b)
{
    return a.hasSameCoefficients (b) && a.numSections == b.numSections;
}

// The registry's graph carries the look every filter graph of the interface draws with; a graph
// for a module without a data object is made for a blank one and then let go of it.
std::unique_ptr<FilterGraph> makeGraph (ComplexDataUIBase* data)
{
    FilterDataObject::Ptr blank;

    if (data == nullptr)
    {
        blank = dynamic_cast<FilterDataObject*> (ComplexDataFactory::createForDataType (ComplexDataType::Filter));
        data = blank.get();
    }

    auto editor = EditorRegistry::createEditor (data);
    // Both pointers own the editor from here until editor.release(), so nothing may return in
    // between once the cast has worked. After a failed cast only editor owns it and deletes it.
    std::unique_ptr<FilterGraph> graph (dynamic_cast<FilterGraph*> (editor.get()));

    if (graph == nullptr)
        return std::make_unique<FilterGraph>();

    editor.release();

    if (blank != nullptr)
        graph->setEditedObject (nullptr);

    return graph;
}
} // namespace

// Follows an equaliser's band changes.
struct FilterGraph::Panel::Updater : public Processor::OtherListener
{
    // The updater keeps a plain reference to the panel, so it must not outlive it. It is made for
    // each kind of module, and updateEqBands() ignores those that are no equaliser.
    Updater (Panel& p, Processor* m) : OtherListener (m, Processor::StructureChanged), panel (p) {}

    void otherChange (Processor*) override { panel.updateEqBands(); }

    Panel& panel;
};

FilterGraph::Panel::Panel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff333333));
    setDefaultPanelColour (ColourHolder::textColour, juce::Colour (0xffffffff));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xffffffff));
    setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0x80ffffff));
    setDefaultPanelColour (ColourHolder::itemColour3, juce::Colour (0x33ffffff));
}

FilterGraph::Panel::~Panel()
{
    // Goes first so that no change report reaches a panel that is being torn down.
    updater.reset();
    stopTimer();
}

juce::Identifier FilterGraph::Panel::getPanelTypeId() const
{
    return PanelIds::FilterDisplay;
}

juce::Identifier FilterGraph::Panel::getProcessorTypeId() const
{
    return EffectTypeIds::PolyphonicFilter;
}

// Offers filter effects only, though createContentComponent() also draws equalisers and modules
// with filter data.
juce::StringArray FilterGraph::Panel::fillModuleList()
{
    return getIdsOfModules<FilterEffect>();
}

FilterGraph* FilterGraph::Panel::getGraph() const
{
    return dynamic_cast<FilterGraph*> (getContentComponent());
}

// Stands in until a poll brings the filter's own values: a 100 Hz cut-off at 44100 Hz. k is about
// 0.00712, which gives b0 = b2 = 0.00005, b1 = 0.0001, a1 = -1.98 and a2 = 0.98, and a gain of 1
// at 0 Hz. The order is b0, b1, b2, a1, a2, as in toCoefficientData().
FilterDataObject::CoefficientData FilterGraph::Panel::getPlaceholderCoefficients()
{
    // The bilinear-transform low-pass with Q = 1 / sqrt (2).
    const double k = std::tan (juce::MathConstants<double>::pi * 100.0 / 44100.0);
    const double q = 1.0 / std::sqrt (2.0);
    const double norm = 1.0 / (1.0 + k / q + k * k);
    const double b0 = k * k * norm;

    FilterDataObject::CoefficientData d;
    d.coefficients = { (float) b0, (float) (2.0 * b0), (float) b0, (float) (2.0 * (k * k - 1.0) * norm),
                       (float) ((1.0 - k / q + k * k) * norm) };
    d.numSections = 1;
    return d;
}

void FilterGraph::Panel::applyStyle (FilterGraph& g) const
{
    g.setGainRange (FilterDragOverlayPanel::getCurveRange (gainRange));
    g.setNumLines (FilterDragOverlayPanel::getNumGridLines (gainRange));
    g.setShowLines (showLines);
    g.repaint();
}

std::unique_ptr<juce::Component> FilterGraph::Panel::createContentComponent (int index)
{
    auto* module = getConnectedProcessor();

    if (module == nullptr)
        return nullptr;

    updater.reset();

    ComplexDataUIBase::Ptr data;
    const bool isFilter = dynamic_cast<FilterEffect*> (module) != nullptr;
    const bool isEq = dynamic_cast<CurveEq*> (module) != nullptr;

    if (! isFilter && ! isEq)
    {
        // A holder that makes its objects when first asked makes the one at the index here.
        const DataObjectsRead read (*module);

        if (auto* holder = read.getHolder())
            data = holder->getDataObject (ComplexDataType::Filter, juce::jmax (0, index));
    }

    auto graph = makeGraph (data.get());
    graph->setUseFlatDesign (true);

    const int colours[] = { ColourHolder::bgColour, ColourHolder::itemColour1, ColourHolder::itemColour2, ColourHolder::itemColour3,
                            ColourHolder::textColour };

    // Relies on five consecutive colour ids from bgColour on, in the order of the array.
    for (int i = 0; i < 5; ++i)
        graph->setColour (FilterGraph::bgColour + i, getStyleColour (colours[i]));

    graph->setOpaque (getStyleColour (ColourHolder::bgColour).isOpaque());
    applyStyle (*graph);

    if (isFilter)
    {
        graph->addBand();
        graph->setCoefficients (0, 44100.0, getPlaceholderCoefficients());
        graph->enableBand (0, true);
        // Cleared so that the next poll sees a record that is not blank as new and replaces the
        // placeholder, even when the filter is the same as before. A filter whose record is still
        // blank leaves the placeholder up.
        lastCoefficients = {};
        startTimer (pollIntervalMs);
    }
    else if (auto* eq = dynamic_cast<CurveEq*> (module))
    {
        // An earlier filter effect may have left the timer running; an equaliser reports its
        // changes through the updater.
        stopTimer();
        rebuildEqBands (*graph, *eq);
    }

    updater = std::make_unique<Updater> (*this, module);
    return graph;
}

void FilterGraph::Panel::pollFilterEffect()
{
    // Held while it is read: a script's builder may delete the module on its thread meanwhile.
    const auto job = holdConnectedProcessor();
    auto* module = job.getModule();
    auto* filter = dynamic_cast<FilterEffect*> (module);
    auto* graph = getGraph();

    if (filter == nullptr || graph == nullptr)
        return;

    // Checked before the coefficients, since the early return below would hide a bypass change
    // that leaves them the same.
    if (module->isBypassed() != graph->isBypassed())
    {
        graph->setBypassed (module->isBypassed());
        graph->repaint();
    }

    const auto current = filter->getDisplayCoefficients();

    if (sameRecord (current, lastCoefficients))
        return;

    lastCoefficients = current;

    if (graph->getNumBands() > 0)
        graph->setCoefficients (0, rateOrDefault (module->getSampleRate()), current);
}

void FilterGraph::Panel::rebuildEqBands (FilterGraph& graph, CurveEq& eq)
{
    // copyEqBands() addresses bands by index, so the graph must have as many as the equaliser
    // before it runs.
    graph.clearBands();

    for (int j = 0; j < eq.getNumBands(); ++j)
        graph.addBand();

    copyEqBands (graph, eq);
}

void FilterGraph::Panel::copyEqBands (FilterGraph& graph, CurveEq& eq)
{
    const auto rate = rateOrDefault (eq.getSampleRate());

    for (int j = 0; j < eq.getNumBands(); ++j)
    {
        // Attributes lie in one flat row with BandOffset slots per band, so band 2 starts at 2 *
        // BandOffset. The switch is a float, and 0.5 or more counts as on.
        graph.enableBand (j, eq.getAttribute (j * CurveEq::BandOffset + CurveEq::Enabled) >= 0.5f);
        graph.setCoefficients (j, rate, toCoefficientData (eq.getCoefficients (j)));
    }

    graph.repaint();
}

void FilterGraph::Panel::updateEqBands()
{
    auto* graph = getGraph();
    const auto job = holdConnectedProcessor();
    auto* eq = dynamic_cast<CurveEq*> (job.getModule());

    if (graph == nullptr || eq == nullptr)
        return;

    if (eq->getNumBands() != graph->getNumBands())
        rebuildEqBands (*graph, *eq);
    else
        copyEqBands (*graph, *eq);
}

juce::var FilterGraph::Panel::toDynamicObject() const
{
    auto object = PanelWithProcessorConnection::toDynamicObject();

    if (getGraph() != nullptr)
    {
        storePropertyInObject (object, GainRange, gainRange, juce::var());
        storePropertyInObject (object, ShowLines, showLines, juce::var());
    }

    return object;
}

void FilterGraph::Panel::fromDynamicObject (const juce::var& object)
{
    PanelWithProcessorConnection::fromDynamicObject (object);

    auto* graph = getGraph();

    // Without a graph the stored options are not read, and the panel keeps the ones it had.
    if (graph == nullptr)
        return;

    showLines = (bool) getPropertyWithDefault (object, ShowLines);
    // Uses the same limits as the overlay panel, 1 to 120, so one saved range gives both the same
    // grid.
    gainRange = FilterDragOverlayPanel::limitGainRange ((double) getPropertyWithDefault (object, GainRange));
    applyStyle (*graph);
}

juce::Identifier FilterGraph::Panel::getDefaultablePropertyId (int index) const
{
    // Indices not matched here belong to the base class.
    switch (index)
    {
        case ShowLines: return PanelIds::ShowLines;
        case GainRange: return PanelIds::GainRange;
        default: return PanelWithProcessorConnection::getDefaultablePropertyId (index);
    }
}

juce::var FilterGraph::Panel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ShowLines: return false;
        case GainRange: return defaultGainRange;
        default: return PanelWithProcessorConnection::getDefaultProperty (index);
    }
}
} // namespace norvo
