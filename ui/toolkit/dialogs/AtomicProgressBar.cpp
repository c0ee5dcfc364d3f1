/*
 * Seeds the bar's value from the source, then refreshes it every 30 milliseconds.
 */
#include "ui/toolkit/dialogs/AtomicProgressBar.h"

namespace norvo
{
AtomicProgressBar::AtomicProgressBar (const std::atomic<double>& s) : juce::ProgressBar (shown), source (s)
{
    shown = source.load();
    poller.startTimer (30);
}
} // namespace norvo
