/*
 * Each paint takes one snapshot from the node, lets PmaEditorModel turn it into angles, dot
 * opacities and labels, and draws these over grey tracks. No drawing state is kept between paints,
 * so a repaint is enough to follow the node. resized() places the drag handle's path and cable
 * origin at the rings' centre, which paint() computes again from the same offset.
 */
#include "patchgraph/editor/PmaEditor.h"

#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/nodes/control/PmaEditorModel.h"
#include "ui/toolkit/views/DrawingHelpers.h"

namespace patchgraph::control
{
namespace
{
// Shared by the handle's path in resized() and the rings in paint(); both must use it to stay
// concentric.
constexpr float ringCentreOffset = 5.0f;

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, juce::Colour colour, float width)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace

template <typename P>
pma_editor<P>::pma_editor (pimpl::combined_parameter_base<P>* n, norvo::PooledUIUpdater* uiUpdater)
    : ModulationSourceBaseComponent (uiUpdater), node (n)
{
    setSize (defaultWidth, defaultHeight);
}

template <typename P>
void pma_editor<P>::resized()
{
    const auto w = getWidth(), h = getHeight();
    setRepaintsOnMouseActivity (true);

    // The cables leave from the rings' centre, not from the handle's left part.
    getProperties().set ("circleOffsetX", 0.0);
    getProperties().set ("circleOffsetY", PmaEditorModel::circleOffsetY (h));

    // At 300 × 120 the 28 wide path starts at (136, 51), so its middle is (150, 65), the centre
    // that paint() uses.
    if (! dragPath.isEmpty())
        norvo::scalePathToFit (dragPath, { (float) (w - 28) / 2.0f, (float) (h - 28) / 2.0f + ringCentreOffset }, { 28.0f, 28.0f });
}

template <typename P>
void pma_editor<P>::paint (juce::Graphics& g)
{
    auto* n = node.get();

    if (n == nullptr)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setFont (EditorHelpers::getBoldFont (14.0f));

    auto* nc = NodeComponent::findFor (getParentComponent());
    const auto range = PmaEditorModel::findDisplayRange (nc != nullptr ? nc->getNode() : nullptr);
    // All rings, dots and labels come from this one snapshot, so they agree within a frame. The
    // flag tells the model which of the two node variants it computes for.
    const auto model = PmaEditorModel::compute (n->getEditorSnapshot(), std::is_same_v<P, multilogic::pma>, range);

    auto track = juce::Colour (0xff4f4f4f);

    if (isMouseOver (true))
        track = track.withMultipliedBrightness (1.1f);

    // Adds to the hover step: with both, the brightness is 1.21 times the base.
    if (isMouseButtonDown (true))
        track = track.withMultipliedBrightness (1.1f);

    const juce::Point<float> centre (w / 2.0f, h / 2.0f + ringCentreOffset);
    const auto start = PmaEditorModel::startAngle;
    // A stroke reaches half its width to each side: the tracks cover radii 41 to 44, 35 to 40 and
    // 31 to 34, which leaves gaps of 1 between them.
    strokeArc (g, centre, 42.5f, start, PmaEditorModel::endAngle, track, 3.0f);
    strokeArc (g, centre, 37.5f, start, PmaEditorModel::endAngle, track, 5.0f);
    strokeArc (g, centre, 32.5f, start, PmaEditorModel::endAngle, track, 3.0f);

    g.setColour (track);
    g.fillPath (dragPath);

    const auto strip = juce::jmin (5.0f, h);
    // Whole-number division: a width of 300 gives 100, and the last third takes any remainder. The
    // dots then sit at x 150 and 250.
    const auto third = (float) (getWidth() / 3);
    const auto dot = [&g, h, strip] (float x, float width, juce::uint32 rgb, juce::uint8 alpha) {
        const juce::Rectangle<float> area (x, h - strip, width, strip);
        g.setColour (juce::Colour (rgb).withAlpha (alpha));
        g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (area.getCentre()));
    };

    strokeArc (g, centre, 42.5f, model.addFrom, model.addTo, juce::Colour (0xccf0ffb2), 2.0f);
    dot (2.0f * third, w - 2.0f * third, 0xf0ffb2, model.addDotAlpha);
    strokeArc (g, centre, 37.5f, start, model.outputAngle, juce::Colour (0xffd7d7d7), 4.0f);
    strokeArc (g, centre, 32.5f, start, model.valueAngle, juce::Colour (0x52b2ffff), 2.0f);
    dot (third, third, 0xb2ffff, model.multiplyDotAlpha);
    // Shares its radius with the fainter, thinner input arc and is drawn later, so it lies on top;
    // the input shows clearly only where it runs past the scaled value.
    strokeArc (g, centre, 32.5f, start, model.scaledAngle, juce::Colour (0xccb2ffff), 3.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    const auto label = [&g] (const juce::String& text, float x, float y) {
        g.drawText (text, juce::Rectangle<float> (x, y, 70.0f, 15.0f), juce::Justification::centred, true);
    };

    label (model.startLabel, w / 2.0f - 105.0f, 80.0f);
    label (model.middleLabel, w / 2.0f - 35.0f, 0.0f);
    label (model.endLabel, w / 2.0f + 35.0f, 80.0f);
}

// The member functions are defined in this source file, so any other P needs its own instantiation
// here to link.
template class pma_editor<multilogic::pma>;
template class pma_editor<multilogic::pma_unscaled>;
} // namespace patchgraph::control
