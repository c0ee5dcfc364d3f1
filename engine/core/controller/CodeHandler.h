#pragma once

#include "engine/core/controller/FixedReport.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/Dispatchable.h"
#include "engine/core/threading/BoundedQueue.h"
#include "engine/core/threading/MultithreadedQueue.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"

#include <atomic>
#include <deque>

namespace norvo
{
class Processor;

/** The console: any thread, the audio thread included, leaves messages here without a lock.
    The message thread takes them out of the queue every 30 ms and keeps the latest ones. */
class MainController::CodeHandler : public Dispatchable, public LockfreeAsyncUpdater
{
public:
    enum WarningLevel
    {
        Message = 0,
        Error = 1
    };

    struct ConsoleMessage
    {
        int warningLevel = Message;
        juce::WeakReference<Processor> source;
        juce::String text;
    };

    static constexpr size_t queueCapacity = 8192;
    static constexpr size_t historySize = 1024;
    static constexpr size_t fixedReportCapacity = 128;

    explicit CodeHandler (MainController& owner);
    ~CodeHandler() override;

    // Any thread; never blocks. A message that finds no room is dropped.
    void postConsoleMessage (const juce::String& text, int warningLevel, const Processor* source);

    // Audio thread. Any thread; allocates nothing and never waits. A report that finds the room
    // full is dropped and counted, and the console says once how many went since it last said so.
    void postFixedReport (FixedReport&& report) noexcept;

    // Message thread: moves the queued messages into the history.
    void handleAsyncUpdate() override;

    // Message thread: the latest messages, oldest first.
    const std::deque<ConsoleMessage>& getHistory() const noexcept { return history; }
    void clearHistory() { history.clear(); }

    // Any thread, without a lock: the next update on the message thread empties the history
    // before it takes the queued messages.
    void requestClear() noexcept
    {
        clearRequested.store (true);
        triggerAsyncUpdate();
    }

private:
    void addToHistory (ConsoleMessage&& m);

    MultithreadedQueue<ConsoleMessage> messages { queueCapacity };
    BoundedQueue<FixedReport> fixedReports { fixedReportCapacity };
    std::atomic<int> droppedFixedReports { 0 };
    std::deque<ConsoleMessage> history;
    std::atomic<bool> clearRequested { false };
    MainController& mc;
};
} // namespace norvo
