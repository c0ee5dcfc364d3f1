#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace norvo
{
namespace detail
{
/** The value a juce::ProgressBar reads; it must exist before the bar is built. */
struct ShownProgress
{
    double shown = 0.0;
};
} // namespace detail

/** A progress bar over a value that a worker thread writes: the message thread copies it into
    the value the bar reads, so the bar never reads memory another thread writes. Message
    thread; the source may be written from any thread and must outlive the bar. */
class AtomicProgressBar : private detail::ShownProgress, public juce::ProgressBar
{
public:
    explicit AtomicProgressBar (const std::atomic<double>& source);

    double getShownProgress() const noexcept { return shown; }

private:
    struct Poller : public juce::Timer
    {
        explicit Poller (AtomicProgressBar& b) : bar (b) {}
        void timerCallback() override { bar.shown = bar.source.load(); }
        AtomicProgressBar& bar;
    };

    const std::atomic<double>& source;
    Poller poller { *this };
};
} // namespace norvo
