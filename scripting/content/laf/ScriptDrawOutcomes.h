#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace norvo
{
/** Which components fell back to their default drawing at their last scripted draw call, so
    that the parts a widget draws apart from its body (a button's text, a combo box's label) are
    shown again exactly while the body draws by default. Components are held weakly; deleted
    ones are forgotten. Message thread. */
class ScriptDrawOutcomes
{
public:
    void record (juce::Component& c, bool drewThroughScript);
    bool fellBack (const juce::Component& c) const;

private:
    std::vector<juce::Component::SafePointer<juce::Component>> fallenBack;
};
} // namespace norvo
