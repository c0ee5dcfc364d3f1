#include "ui/toolkit/widgets/CopyPasteTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
void CopyPasteTarget::setSelectedForCopyAndPaste (bool shouldBeSelected)
{
    if (selected == shouldBeSelected)
        return;

    selected = shouldBeSelected;

    // The frame of the selected target is drawn over the component's children.
    if (auto* c = dynamic_cast<juce::Component*> (this))
        c->repaint();
}
} // namespace norvo
