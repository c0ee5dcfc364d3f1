/*
 * Adds parameters to a container node and switches its macro sliders in and out of edit mode. A
 * new parameter travels in steps: the add button asks for a name, the answer is handed to a user
 * edit on the container, and inside that edit a child is appended to the container's Parameters
 * tree. A taken name leads back to the question, while an empty answer or a full list ends the
 * attempt. Because the steps can outlive the toolbar or the node, both are held weakly and checked
 * again before use.
 */
#include "patchgraph/editor/MacroToolbar.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/ContainerParameterComponent.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/MacroParameterSlider.h"
#include "patchgraph/editor/NameQuestion.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PresetHandler.h"
#include "ui/toolkit/UrlSlug.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

juce::Path MacroToolbar::Factory::createPath (const juce::String& id)
{
    const auto url = norvo::sanitizeName (id);
    juce::Path p;

    if (url == "add")
    {
        // Two bars, each a fifth as thick as it is long, cross in the middle of a unit square and
        // make a plus.
        p.addRectangle (0.4f, 0.0f, 0.2f, 1.0f);
        p.addRectangle (0.0f, 0.4f, 1.0f, 0.2f);
    }
    else if (url == "drag")
    {
        // Three grip lines.
        for (int i = 0; i < 3; ++i)
            p.addRoundedRectangle (0.0f, 0.1f + 0.35f * (float) i, 1.0f, 0.1f, 0.05f);
    }

    return p;
}

MacroToolbar::MacroToolbar (NodeBase* c) : container (c), dragButton ("drag", this, factory), addButton ("add", this, factory)
{
    addAndMakeVisible (dragButton);
    addAndMakeVisible (addButton);
    dragButton.setTooltip ("Edit parameters");
    addButton.setTooltip ("Create a new parameter");
    dragButton.enableToggleMode();
    setSize (32, 40);
}

void MacroToolbar::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Each button gets a square cell of at most a third of the height, less a margin of 5 on each
    // side. At 48 × 120 the cell is 40, so both buttons are 30 × 30, at y 5 and y 45.
    const auto s = juce::jmin (w, h / 3);
    const auto first = juce::jmin (h, s);
    const auto rest = h - first;

    addButton.setBounds (5, 5, juce::jmax (0, s - 10), juce::jmax (0, first - 10));
    dragButton.setBounds (5, first + 5, juce::jmax (0, s - 10), juce::jmax (0, juce::jmin (rest, s) - 10));
}

void MacroToolbar::buttonClicked (juce::Button* b)
{
    if (b == &addButton)
    {
        askForParameterName ("Enter the parameter name");
        return;
    }

    if (b == &dragButton)
    {
        auto* n = container.get();

        if (n == nullptr)
            return;

        const auto on = dragButton.getToggleState();

        // Each parameter keeps its own mode, so a rebuilt slider comes back as it was.
        for (auto* p : n->getParameterList())
            if (auto* macro = dynamic_cast<NodeContainer::MacroParameter*> (p))
                macro->setEditing (on);

        // Sliders already on screen are switched directly, since setting the mode on the
        // parameters is a separate step. Without a parameter column above the toolbar only the
        // parameters change.
        if (auto* column = findParentComponentOfClass<ContainerParameterComponent>())
            for (auto* s : column->getSliders())
                if (auto* macroSlider = dynamic_cast<MacroParameterSlider*> (s))
                    macroSlider->setEditEnabled (on);
    }
}

void MacroToolbar::askForParameterName (const juce::String& message)
{
    juce::WeakReference<MacroToolbar> safeThis (this);

    NameQuestion::ask (this, "Parameter", message, {}, [safeThis] (const juce::String& answer) {
        if (safeThis != nullptr && answer.isNotEmpty())
            safeThis->tryName (answer);
    });
}

void MacroToolbar::tryName (const juce::String& name)
{
    juce::WeakReference<MacroToolbar> safeThis (this);

    // The toolbar is checked again inside the edit, so the name is dropped if the toolbar has gone
    // by the time the edit runs.
    EditorHelpers::performUserEdit (container.get(), [safeThis, name] (NodeBase&, juce::UndoManager*) {
        if (safeThis != nullptr)
            safeThis->addParameterNamed (name);
    });
}

void MacroToolbar::addParameterNamed (const juce::String& name)
{
    auto* n = container.get();

    if (n == nullptr)
        return;

    auto parameters = n->getValueTree().getOrCreateChildWithName (Keys::Parameters, EditorHelpers::getUndoManager (n));

    // The match is exact and case-sensitive, so "Gain" and "gain" can coexist. It comes before the
    // limit, so a taken name in a full list is reported as taken.
    if (parameters.getChildWithProperty (Keys::ID, name).isValid())
    {
        EditorHelpers::showMessage (n, "Already there", "The parameter " + name + " already exists. You need to be more creative.",
                                    norvo::PresetHandler::Notice);
        // Asked once the answered question has closed.
        juce::WeakReference<MacroToolbar> safeThis (this);
        juce::MessageManager::callAsync ([safeThis] {
            if (safeThis != nullptr)
                safeThis->askForParameterName ("Enter a new parameter name");
        });
        return;
    }

    if (parameters.getNumChildren() >= DspNetwork::maxNumParameters)
    {
        EditorHelpers::showMessage (n, "Too many parameters", "A node has no more than " + juce::String (DspNetwork::maxNumParameters) + " parameters.",
                                    norvo::PresetHandler::Notice);
        return;
    }

    juce::ValueTree p (Keys::Parameter);
    // These properties need no undo manager because the tree is not attached yet. Only the append
    // is recorded, so undoing it removes the parameter as a whole.
    p.setProperty (Keys::ID, name, nullptr);
    p.setProperty (Keys::MinValue, 0.0, nullptr);
    p.setProperty (Keys::MaxValue, 1.0, nullptr);
    p.setProperty (Keys::StepSize, 0.0, nullptr);
    p.setProperty (Keys::SkewFactor, 1.0, nullptr);
    p.setProperty (Keys::Value, 1.0, nullptr);
    parameters.appendChild (p, EditorHelpers::getUndoManager (n));
}
} // namespace patchgraph
