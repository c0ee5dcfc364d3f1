/*
 * Declares a view that keeps no copy of the task's state: it reaches the task through its
 * debug-information base and reads it while painting, which each timer tick asks for.
 */
#pragma once

#include "engine/core/updates/PooledUIUpdater.h"
#include "scripting/api/ScriptBackgroundTask.h"
#include "norvoscript/ComponentForDebugInformation.h"
#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"
#include "ui/toolkit/views/ComponentWithPreferredSize.h"

namespace norvo::ScriptingObjects
{
/** A background task's progress bar, name and state, with a button that tells its thread to
    exit. Message thread. */
class ScriptBackgroundTask::TaskViewer : public juce::Component,
                                         public ComponentWithPreferredSize,
                                         public ComponentForDebugInformation,
                                         public PooledUIUpdater::SimpleTimer
{
public:
    explicit TaskViewer (ScriptBackgroundTask& task);
    ~TaskViewer() override;

    static constexpr int preferredWidth = 500;
    static constexpr int preferredHeight = 200;

    int getPreferredWidth() const override { return preferredWidth; }
    int getPreferredHeight() const override { return preferredHeight; }

    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override { repaint(); }

private:
    // Runs on the button's click and does nothing when the lock is taken or the task has gone.
    void cancel();

    juce::TextButton cancelButton { "Cancel" };
    // Declared after the button and therefore destroyed before it, which is why the destructor has
    // to detach it.
    BlackTextButtonLookAndFeel buttonLook;
};
} // namespace norvo::ScriptingObjects
