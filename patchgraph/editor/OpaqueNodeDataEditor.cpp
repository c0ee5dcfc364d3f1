/*
 * Builds a child editor for each data slot that yields one, adding up the total size as it goes,
 * and puts the optional drag handle last. An even slot count gets its bounds in the constructor,
 * two to a row; an odd count gets them in resized(), which the closing setSize() triggers. Both
 * places test the holder's slot count for this choice, so they have to stay in step.
 */
#include "patchgraph/editor/OpaqueNodeDataEditor.h"

#include "patchgraph/editor/DataSlotEditors.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"

namespace patchgraph
{
OpaqueNodeDataHolder::Editor::Editor (OpaqueNodeDataHolder* holder, norvo::PooledUIUpdater* u, bool addDragger)
    : PatchgraphExtraComponent (holder, u), updater (u)
{
    const int n = holder != nullptr ? holder->getNumSlots() : 0;

    for (int i = 0; i < n; ++i)
    {
        auto* e = data::ui::createSlotEditor (holder->getSlot (i), updater);

        if (e == nullptr)
            continue;

        addAndMakeVisible (e);
        editors.add (e);

        if (n % 2 == 1)
        {
            layoutHeight += e->getHeight();
            layoutWidth = juce::jmax (layoutWidth, e->getWidth());
        }
        else if (editors.size() % 2 == 1)
        {
            // The first of a pair just reserves the width; both get their bounds once the partner
            // exists.
            layoutWidth = 2 * pairWidth;
        }
        else
        {
            auto* left = editors[editors.size() - 2];
            left->setBounds (0, layoutHeight, pairWidth, left->getHeight());
            e->setBounds (pairWidth, layoutHeight, pairWidth, e->getHeight());
            // The taller editor sets the row height: 100 beside 80 moves the next row down by 100.
            layoutHeight += juce::jmax (left->getHeight(), e->getHeight());
            layoutWidth = 2 * pairWidth;
        }
    }

    if (addDragger)
    {
        dragger = std::make_unique<ModulationSourceBaseComponent> (updater);
        addAndMakeVisible (*dragger);
        layoutHeight += 10;
        dragger->setBounds (0, layoutHeight, layoutWidth, ModulationSourceBaseComponent::defaultHeight);
        layoutHeight += ModulationSourceBaseComponent::defaultHeight;
    }

    setSize (layoutWidth, layoutHeight);
    startOrStop (false);
}

OpaqueNodeDataHolder::Editor::~Editor()
{
    dragger = nullptr;

    for (int i = editors.size(); --i >= 0;)
        editors.remove (i);
}

void OpaqueNodeDataHolder::Editor::resized()
{
    auto* holder = getObject();

    if (holder == nullptr || holder->getNumSlots() % 2 == 0)
        return;

    int y = 0, left = getHeight();

    for (auto* e : editors)
    {
        // Cutting to the space left keeps a tall column from running past the bottom edge.
        const int h = juce::jmin (e->getHeight(), left);
        e->setBounds (0, y, getWidth(), h);
        y += h;
        left -= h;
    }
}
} // namespace patchgraph
