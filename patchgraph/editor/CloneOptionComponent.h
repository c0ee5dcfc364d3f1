#pragma once

#include "patchgraph/core/NodeBase.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** The header buttons of a clone container, in place of its macro toolbar, 24 × 90:
    "duplicate" asks for a clone count and makes the first clone and copies of it that many,
    "hide" toggles whether every clone is shown, "delete" keeps only the first clone. The count
    is answered later, so the container is held weakly, and nothing changes before the answer:
    a cancelled box or a text without a leading number leaves the clones as they are. Message
    thread. */
class CloneOptionComponent : public juce::Component,
                             public norvo::PathFactory,
                             public juce::Button::Listener
{
public:
    explicit CloneOptionComponent (NodeBase* cloneNode);

    juce::String getId() const override { return "CloneOptions"; }
    /** The header's own icons: the clone for duplicate, the fold for hide, the cross for delete. */
    juce::Path createPath (const juce::String& name) override;

    void resized() override;
    void buttonClicked (juce::Button* b) override;

    /** What the answer to the count question does: the clone count it names, at most 128. */
    void applyCount (const juce::String& answer);

    juce::Button& getHideButton() noexcept { return hideButton; }
    juce::Button& getDuplicateButton() noexcept { return duplicateButton; }
    juce::Button& getDeleteButton() noexcept { return deleteButton; }

private:
    juce::WeakReference<NodeBase> node;
    norvo::NorvoShapeButton hideButton, duplicateButton, deleteButton;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CloneOptionComponent)
};
} // namespace patchgraph
