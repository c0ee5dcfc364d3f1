#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** What module handles need of a script panel they repaint; the panel itself belongs to the
    interface components, which sit above the handles. */
class RepaintablePanel
{
public:
    virtual ~RepaintablePanel() = default;

    /** Any thread: at once where painting may run, queued from audio threads. */
    virtual void repaintPanel() = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (RepaintablePanel)
};
} // namespace norvo
