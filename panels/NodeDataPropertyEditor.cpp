/*
 * Gives the patch graph's data editors a function that builds a JSONEditor around the given
 * properties and passes the applied value on.
 */
#include "panels/NodeDataPropertyEditor.h"

#include "patchgraph/editor/ComplexDataEditor.h"
#include "panels/JSONEditor.h"

namespace norvo
{
void registerNodeDataPropertyEditor()
{
    static bool registered = false;

    if (registered)
        return;

    registered = true;

    patchgraph::data::ui::setPropertyEditorMaker ([] (const juce::var& properties, std::function<void (const juce::var&)> apply) -> juce::Component* {
        auto* editor = new JSONEditor (properties);
        // The constructor for a plain value makes a read-only viewer.
        editor->setEditable (true);
        editor->setCallback (std::move (apply));
        return editor;
    });
}
} // namespace norvo
