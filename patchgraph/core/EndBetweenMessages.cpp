/*
 * Decides on which thread and under which lock an object's end runs. Off the message thread,
 * handsItsEnd says whether the last hold must travel, and postLastHold posts it or lets go of it
 * on the spot. On the message thread, endUnderScriptLock runs the end under the script lock or
 * leaves it with KeptEnds, whose timer tries again.
 */
#include "patchgraph/core/EndBetweenMessages.h"

#include "patchgraph/core/ScriptLockWithin.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/threading/KeptCalls.h"
#include "engine/core/util/ThreadChecks.h"

#include <utility>
#include <vector>

namespace patchgraph
{
namespace
{
constexpr int scriptLockWaitMs = norvo::KeptCalls::gestureWaitMs;
constexpr int retryDelayMs = norvo::KeptCalls::retryDelayMs;

class KeptEnds : private juce::Timer, public juce::DeletedAtShutdown
{
public:
    ~KeptEnds() override
    {
        stopTimer();

        // An end may keep another one through getInstance while this runs, so the list is drained
        // until it stays empty, and the singleton pointer is cleared only after that.
        while (! kept.empty())
            for (auto& k : std::exchange (kept, {}))
                k.end();

        clearSingletonInstance();
    }

    void keep (norvo::MainController* instance, std::function<void()> end)
    {
        kept.push_back ({ instance, std::move (end) });

        if (! isTimerRunning())
            startTimer (retryDelayMs);
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (KeptEnds)

private:
    struct Kept
    {
        juce::WeakReference<norvo::MainController> instance;
        std::function<void()> end;
    };

    void timerCallback() override
    {
        // An end may end others, which may be kept anew meanwhile.
        auto due = std::exchange (kept, {});
        std::vector<Kept> still;

        for (auto& k : due)
        {
            const ScriptLockWithin sl (k.instance.get(), 0);

            if (sl.isHeld())
                k.end();
            else
                still.push_back (std::move (k));
        }

        // These go behind what the ends above kept anew; the timer runs on while either sort is
        // left.
        for (auto& k : still)
            kept.push_back (std::move (k));

        if (kept.empty())
            stopTimer();
    }

    std::vector<Kept> kept;
};

JUCE_IMPLEMENT_SINGLETON (KeptEnds)

// Set while a hold that could not be posted is let go of: its end then runs in place.
thread_local bool endingInPlace = false;
} // namespace

namespace detail
{
bool handsItsEnd (bool shown)
{
    return shown && ! endingInPlace && juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! norvo::isMessageThreadOrLocked();
}

void postLastHold (std::function<void()> letGo)
{
    if (juce::MessageManager::callAsync (letGo))
        return;

    // Letting go re-enters handsItsEnd for the same object; without the flag it would answer true
    // again and come back here without end.
    const juce::ScopedValueSetter<bool> inPlace (endingInPlace, true);
    letGo();
}
} // namespace detail

void endUnderScriptLock (norvo::MainController* instance, std::function<void()> end)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    if (const ScriptLockWithin sl (instance, scriptLockWaitMs); sl.isHeld())
    {
        end();
        return;
    }

    KeptEnds::getInstance()->keep (instance, std::move (end));
}
} // namespace patchgraph
