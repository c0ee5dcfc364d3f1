/*
 * Draws a task's progress, name and running state, and lets a click ask its thread to exit. Both
 * the click and the painting fetch the object anew and use it under the holder's read lock, which
 * they try for without waiting. When that fails the click is dropped and the painting ends after
 * the background, until a later tick repaints.
 */
#include "panels/debug/TaskViewer.h"

#include "engine/core/CompiledTypefaces.h"
#include "panels/debug/DebugViewSupport.h"

namespace norvo::ScriptingObjects
{
ScriptBackgroundTask::TaskViewer::TaskViewer (ScriptBackgroundTask& task)
    : ComponentForDebugInformation (&task, DebugViewSupport::getHolder (&task)),
      SimpleTimer (DebugViewSupport::getUpdater (&task))
{
    setName ("Task Viewer");
    cancelButton.setLookAndFeel (&buttonLook);
    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible (cancelButton);
    setSize (preferredWidth, preferredHeight);
    DebugViewSupport::addToRepaintUpdater (&task, *this);
}

ScriptBackgroundTask::TaskViewer::~TaskViewer()
{
    // The button must let go of its look before the members are destroyed, as the look goes first.
    cancelButton.setLookAndFeel (nullptr);
}

void ScriptBackgroundTask::TaskViewer::cancel()
{
    refreshObject();

    // A compile holds the lock until it ends and replaces the task meanwhile: the click does not
    // wait for it.
    const juce::ScopedTryReadLock sl (getObjectLock());

    // This asks the thread to exit and returns without waiting for it to end.
    if (auto* task = sl.isLocked() ? dynamic_cast<ScriptBackgroundTask*> (getObject()) : nullptr)
        task->signalThreadShouldExit();
}

void ScriptBackgroundTask::TaskViewer::resized()
{
    const auto h = juce::jmin (getHeight(), 24);
    cancelButton.setBounds (0, getHeight() - h, getWidth(), h);
}

void ScriptBackgroundTask::TaskViewer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffffebcd).withAlpha ((juce::uint8) 0x33));
    refreshObject();

    const juce::ScopedTryReadLock sl (getObjectLock());
    auto* task = sl.isLocked() ? dynamic_cast<ScriptBackgroundTask*> (getObject()) : nullptr;

    if (task == nullptr)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) juce::jmin (getHeight(), 24);
    const auto outlineSize = juce::jmax (0.0f, h - 8.0f);
    const auto barHeight = juce::jmax (0.0f, h - 16.0f);
    // The bar is at least as wide as it is high, so a progress of 0 still shows a dot, and the
    // upper limit keeps it inside its outline. At a width of 500 a progress of 0.5 gives 484 * 0.5
    // = 242 pixels.
    const auto barWidth = juce::jmax (barHeight, juce::jmin (w - 16.0f, (w - 16.0f) * (float) task->getProgress()));

    g.setColour (juce::Colour (0xffdddddd));
    g.drawRoundedRectangle ({ 4.0f, 4.0f, juce::jmax (0.0f, w - 8.0f), outlineSize }, outlineSize / 2.0f, 2.0f);
    g.fillRoundedRectangle ({ 8.0f, 8.0f, juce::jmax (0.0f, barWidth), barHeight }, barHeight / 2.0f);

    const auto bold = juce::Font (CompiledTypefaces::getLatoBold()).withHeight (15.0f);
    const auto regular = juce::Font (CompiledTypefaces::getLatoRegular()).withHeight (15.0f);
    const auto text = juce::Colours::white.withAlpha (0.8f);

    juce::AttributedString s;
    s.append ("Name: ", bold, text);
    s.append (task->getThreadName() + "\n", regular, text);
    s.append ("Active: ", bold, text);
    s.append (task->isThreadRunning() ? "Yes" : "No", regular, text);
    // The text starts 10 pixels below the bar and leaves the button's strip free at the bottom: a
    // height of 200 leaves 200 - 34 - 24 = 142 pixels.
    s.draw (g, getLocalBounds().toFloat().withTrimmedTop (h + 10.0f).reduced (10.0f, 0.0f).withTrimmedBottom (h));
}
} // namespace norvo::ScriptingObjects
