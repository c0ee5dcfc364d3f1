/*
 * Paints what a container shows in place of nodes: a stack of boxes for hidden clones and a grey
 * block for a dragged node. A click on the stack asks for a range, setRange writes the answer into
 * the container's tree, and paint reads the range back from the container each time, so the
 * component keeps no copy of it. The hidden count, by contrast, is fixed at construction. The
 * container is held weakly, so each use checks that it still exists.
 */
#include "patchgraph/editor/ContainerDecorations.h"

#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NameQuestion.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
// The limit comes before the cast, which would otherwise wrap: 1.2 gives 306 and ends as 255, not
// as 50.
juce::uint8 toAlpha (float a)
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (255.0f * a));
}

// A miniature node: body, frame, header strip and the shadow under it.
void paintBox (juce::Graphics& g, juce::Rectangle<float> r, float a)
{
    const auto alpha = a <= 0.0f ? (juce::uint8) 0 : a >= 1.0f ? (juce::uint8) 0xFF
                                                               : toAlpha (a);
    // The literal has an alpha of zero, so the fill gets its whole opacity from withAlpha.
    g.setColour (juce::Colour (0x353535).withAlpha (alpha));
    g.fillRect (r);

    const auto frame = juce::Colour (0x555555).withAlpha (alpha);
    g.setColour (frame);
    g.drawRect (r, 1.0f);

    // A box of up to 24 pixels is all header, which leaves no height for the shadow, so that is
    // skipped below.
    const auto header = juce::jmin (r.getHeight(), 24.0f);
    const juce::Rectangle<float> strip (r.getX(), r.getY(), r.getWidth(), header);
    g.fillRect (strip);
    // Darkens the strip except for one pixel at the left, top and right, where the frame colour
    // stays as an outline.
    g.setColour (juce::Colour (0x2B000000));
    g.fillRect (strip.withTrimmedLeft (1.0f).withTrimmedTop (1.0f).withTrimmedRight (1.0f));

    const juce::Rectangle<float> shadow (r.getX(), r.getY() + header, r.getWidth(), juce::jmin (r.getHeight() - header, 15.0f));

    if (! shadow.isEmpty())
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (toAlpha (0.15f * a)), 0.0f, shadow.getY(),
                                                 juce::Colours::transparentBlack, 0.0f, shadow.getBottom(), false));
        g.fillRect (shadow);
    }
}
} // namespace

DuplicateComponent::DuplicateComponent (NodeBase* cloneContainer, int numHiddenClones) : container (cloneContainer), numHidden (numHiddenClones)
{
    // The alpha of the range text depends on hover and press, so both have to cause a repaint.
    setRepaintsOnMouseActivity (true);
}

void DuplicateComponent::mouseDown (const juce::MouseEvent&)
{
    auto* n = container.get();

    if (n == nullptr)
        return;

    const auto message = "Enter the range of clones you want to display.  \n> Number of clones: **"
                         + juce::String (EditorHelpers::getShownChildren (EditorHelpers::getTreeRelay (n).get(), n->getShownChild (Keys::Nodes)).size()) + "**";

    // The component can be gone when the answer arrives, so the callback must not capture a plain
    // this.
    juce::Component::SafePointer<DuplicateComponent> safeThis (this);
    NameQuestion::ask (this, "Displayed clones", message, "1-3,5,8", [safeThis] (const juce::String& answer) {
        if (safeThis != nullptr)
            safeThis->setRange (answer);
    });
}

void DuplicateComponent::setRange (const juce::String& range)
{
    auto* n = container.get();

    // A cancelled question answers an empty text, which must not wipe the stored range.
    if (n == nullptr || range.isEmpty())
        return;

    EditorHelpers::performUserEdit (n, [range] (NodeBase& clones, juce::UndoManager* um) { clones.getValueTree().setProperty (Keys::DisplayedClones, range, um); });
}

void DuplicateComponent::paint (juce::Graphics& g)
{
    const auto w = (float) juce::jmax (getWidth() - 20, 0), h = (float) juce::jmax (getHeight() - 20, 0);
    const auto n = (float) juce::jmax (numHidden, 1);
    auto a = 1.0f;
    auto x = 10.0f, y = 10.0f, width = w, height = h;
    // The first box gets 0.9 and each further one 0.1 less, down to 0.2 from the eighth on.
    const auto nextAlpha = [&a] { return a = juce::jmax (0.2f, a - 0.1f); };

    if (getWidth() > getHeight() && h > 0.0f)
    {
        // For a height of 100 and 4 hidden clones a box is 24 high plus a gap of 1, so exactly 4
        // fit. With 50 clones the minimum of 6 applies and 15 boxes fill the height, the last one
        // 2 high; only the text tells the real count.
        const auto t = juce::jmax (h / n - 1.0f, 6.0f);

        while (height > 0.0f)
        {
            const auto boxHeight = juce::jmin (height, t);
            paintBox (g, { x, y, width, boxHeight }, nextAlpha());
            const auto rest = height - boxHeight;
            // Each box is one pixel shorter at both ends than the one above; the limits keep the
            // width from going negative.
            const auto inset = juce::jmin (width, 1.0f);
            y += boxHeight + juce::jmin (rest, 1.0f);
            x += inset;
            width -= inset + juce::jmin (width - inset, 1.0f);
            height -= boxHeight + juce::jmin (rest, 1.0f);
        }
    }
    else if (w > 0.0f)
    {
        // The same division along the width, for upright or square bounds. Here y stays fixed, so
        // only the lower edge recedes, by one pixel per box.
        const auto t = juce::jmax (w / n - 1.0f, 6.0f);

        while (width > 0.0f)
        {
            const auto boxWidth = juce::jmin (width, t);
            paintBox (g, { x, y, boxWidth, height }, nextAlpha());
            const auto rest = width - boxWidth;
            x += boxWidth + juce::jmin (rest, 1.0f);
            width -= boxWidth + juce::jmin (rest, 1.0f);
            height -= juce::jmin (height, 1.0f);
        }
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xCC));
    g.setFont (EditorHelpers::getRegularFont (14.0f));
    g.drawText ("+" + juce::String (numHidden), juce::Rectangle<float> (10.0f, 10.0f, w, juce::jmin (h, 24.0f)), juce::Justification::centred, true);

    auto textAlpha = 0.2f;

    if (isMouseOver (true))
        textAlpha += 0.07f;

    if (isMouseButtonDown())
        textAlpha += 0.07f;

    const auto range = container != nullptr ? container->getShownProperty (Keys::DisplayedClones).toString() : juce::String();
    g.setColour (juce::Colours::white.withAlpha (textAlpha));
    g.setFont (EditorHelpers::getCodeFont (14.0f));
    g.drawText ("[" + range + "]", juce::Rectangle<float> (10.0f, juce::jmax (10.0f, 10.0f + h - 24.0f), w, juce::jmin (h, 24.0f)),
                juce::Justification::centredBottom, true);
}

//==============================================================================
DeactivatedComponent::DeactivatedComponent (NodeBase* n) : NodeComponent (n)
{
    getHeader().setEnabled (false);
    // An opaque component has to cover its whole bounds, which paint does by filling them with a
    // colour of full alpha.
    setOpaque (true);
}

void DeactivatedComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF555555));
    g.setColour (juce::Colour (0xFF888888));
    g.drawRect (getLocalBounds(), 1);
}
} // namespace patchgraph
