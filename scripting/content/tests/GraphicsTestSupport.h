#pragma once

#include <map>

#include "scripting/content/ScriptPanel.h"
#include "scripting/content/tests/ContentTestSupport.h"

namespace norvo::test
{
/** A parent with the images a test gives it. */
struct TestGraphicsParent : public GraphicsParent
{
    juce::Image getGraphicsImage (const juce::String& name) const override
    {
        const auto it = images.find (name);
        return it != images.end() ? it->second : juce::Image();
    }

    juce::Rectangle<int> getGraphicsArea() const override { return area; }
    juce::String getGraphicsParentName() const override { return "TestParent"; }

    std::map<juce::String, juce::Image> images;
    juce::Rectangle<int> area { 0, 0, 100, 50 };
};

/** Interface scripts with panels whose paint routines run straight into their Graphics objects,
    replayed into off-screen images. */
class GraphicsTest : public ContentTest
{
protected:
    using Panel = ScriptingApi::Content::ScriptPanel;
    using ActionList = std::vector<DrawActions::ActionBase::Ptr>;

    // Compiles the onInit text; a panel "P" of that size is added before it, and the paint
    // routine the text gives it can then be run with paint().
    JavascriptMidiProcessor& init (const juce::String& onInit, int width = 100, int height = 50);

    // Fails the test when there is no such panel (the script did not compile).
    Panel* panel (JavascriptMidiProcessor& p, const char* name = "P");

    // Runs the panel's paint routine with its Graphics object and publishes the recording.
    void paint (JavascriptMidiProcessor& p, const char* name = "P");

    // The published actions.
    static ActionList actions (Panel& panel);
    static ActionList actions (ScriptingObjects::GraphicsObject& g);

    // The published actions replayed into a cleared image of the panel's size times the scale.
    static juce::Image render (Panel& panel, float scale = 1.0f);
    static juce::Image render (DrawActions::Handler& handler, juce::Rectangle<int> area, float scale = 1.0f);

    // Calls the Graphics object's methods from the script ("h" is the object) and publishes.
    void run (ScriptingObjects::GraphicsObject& g, const juce::StringArray& calls);

    // Records the body of a paint routine and replays it: "g" is the Graphics object.
    // A setup text runs at the global level of onInit first (where const values are declared).
    juce::Image paintAndRender (const juce::String& routineBody, int width = 100, int height = 50, float scale = 1.0f,
                                const juce::String& setup = {});

    // The published actions of one paint routine body.
    ActionList record (const juce::String& routineBody, int width = 100, int height = 50, const juce::String& setup = {});

    template <typename T>
    static T* actionAt (const ActionList& list, size_t index)
    {
        return index < list.size() ? dynamic_cast<T*> (list[index].get()) : nullptr;
    }

    JavascriptMidiProcessor* processor = nullptr;
};
} // namespace norvo::test
