#pragma once

#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"

#include <atomic>
#include <functional>

namespace norvo
{
/** Sets the slider count of a module's packs from any thread. A resize allocates and tells the
    pack's listeners, so on an audio thread (host automation, a script's realtime callback) only
    the count is noted there, and the resize runs on the message thread at the engine updater's
    next tick; on any other thread it runs at once. The last count set wins either way. */
class SliderCountHandOver : private LockfreeAsyncUpdater
{
public:
    using Resize = std::function<void (int numSliders)>;

    // The resize runs on the setting thread or the message thread. Without a host it runs at once.
    SliderCountHandOver (ProcessorModelHost* host, Resize resize);
    ~SliderCountHandOver() override;

    /** Any thread, the audio thread too: there it allocates nothing and takes no lock. */
    void setNumSliders (int numSliders);

    // Any thread: the count noted on an audio thread and not yet taken by the packs, 0 when none.
    int getPendingCount() const noexcept { return pending.load(); }

    /** Any thread, the audio thread too: a count the packs took at once by other means overtakes
        the one noted, which then never reaches them. */
    void dropPendingCount() noexcept { pending.store (0); }

private:
    void handleAsyncUpdate() override;

    ProcessorModelHost* const host;
    const Resize resize;
    std::atomic<int> pending { 0 };
};
} // namespace norvo
