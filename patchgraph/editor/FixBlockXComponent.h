#pragma once

#include "patchgraph/core/NodeProperty.h"
#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** The header editor of an adjustable fixed-block container, in place of its macro toolbar,
    148 × 32: a box of the block sizes 8 to 256 bound to the container's "BlockSize", so a
    chosen size is written as the property's text. Message thread. */
class FixBlockXComponent : public juce::Component
{
public:
    explicit FixBlockXComponent (NodeBase& node);
    ~FixBlockXComponent() override;

    void resized() override;

    ComboBoxWithModeProperty& getComboBox() noexcept { return comboBox; }

private:
    ComboBoxWithModeProperty comboBox;
    norvo::PatchgraphComboBoxLookAndFeel comboLookAndFeel;
};
} // namespace patchgraph
