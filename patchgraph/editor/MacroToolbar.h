#pragma once

#include "patchgraph/core/NodeBase.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** The two buttons at the left of a container's parameter column, 32 × 40: "add" asks for the
    name of a new container parameter (a taken name says "Already there" and asks again), the
    "drag" toggle puts every macro parameter of the container into edit mode. Message thread;
    the name questions are answered later, so the container is held weakly. */
class MacroToolbar : public juce::Component,
                     public juce::Button::Listener
{
public:
    /** The paths of "add" and "drag" ("ParameterEditIcons"); other ids give an empty path. */
    class Factory : public norvo::PathFactory
    {
    public:
        juce::String getId() const override { return "ParameterEditIcons"; }
        juce::Path createPath (const juce::String& id) override;
    };

    explicit MacroToolbar (NodeBase* container);

    void buttonClicked (juce::Button* b) override;
    void resized() override;

    /** Asks for a new parameter's name with the message; an empty answer changes nothing. */
    void askForParameterName (const juce::String& message);

    /** Set by the parameter column for containers whose parameters come from their type. */
    bool hasFixedParameters = false;

    juce::Button& getAddButton() noexcept { return addButton; }
    juce::Button& getDragButton() noexcept { return dragButton; }

private:
    void tryName (const juce::String& name);
    // Under the script lock (see DspNetwork::performUserEdit).
    void addParameterNamed (const juce::String& name);

    juce::WeakReference<NodeBase> container;
    Factory factory;
    norvo::NorvoShapeButton dragButton, addButton;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MacroToolbar)
};
} // namespace patchgraph
