/*
 * Lets scripts ask about the engine's threads and locks, and hand over a function to run on the
 * sample loading thread. The constructor registers captureless lambdas that forward to the
 * members. The queries fetch the kill-state handler afresh through the owning processor, and one
 * table turns its thread kinds into script constants. With no handler to ask, they answer Unknown,
 * false or Free.
 */
#include "scripting/api/ScriptingApiThreads.h"

#include "base/SaturatingCast.h"
#include "engine/core/processors/Processor.h"
#include "norvoscript/WeakCallbackHolder.h"
#include "scripting/api/ScriptErrorReport.h"

namespace norvo::ScriptingApi
{
namespace
{
using KT = Threads::TargetThread;

// Row order matters, because both lookups stop at the first match. Audio has two rows, so both
// audio kinds read as 4, while 4 turns back into AudioThread, whose row comes first.
struct ThreadKind
{
    int scriptThread;
    KT kind;
};

// The one place where script constants meet the kill-state handler's kinds; the export thread
// counts as an audio thread.
constexpr ThreadKind threadKinds[] = {
    { Threads::UI, KT::MessageThread },
    { Threads::Scripting, KT::ScriptingThread },
    { Threads::Loading, KT::SampleLoadingThread },
    { Threads::Audio, KT::AudioThread },
    { Threads::Audio, KT::AudioExportThread },
    { Threads::Unknown, KT::UnknownThread },
    { Threads::Free, KT::Free },
};

// The cast is unchecked: it relies on a function being called with the Threads object that
// registered it.
Threads& self (ApiClass& c) { return static_cast<Threads&> (c); }

// A lock argument names one of the engine's lock types, or none.
bool isLockType (int lock) noexcept { return juce::isPositiveAndBelow (lock, (int) LockHelpers::Type::numLockTypes); }
} // namespace

Threads::Threads (Processor* owner, NorvoJavascriptEngine* engineToUse)
    : ApiClass (6), ScriptingObject (owner), engine (engineToUse)
{
    // The 6 given to ApiClass equals the number of constants added here. Iterator gets none,
    // though toString still answers for its number 3.
    addConstant ("Audio", (int) Audio);
    addConstant ("Scripting", (int) Scripting);
    addConstant ("Loading", (int) Loading);
    addConstant ("UI", (int) UI);
    addConstant ("Unknown", (int) Unknown);
    addConstant ("Free", (int) Free);

    using A = const juce::var*;

    addFunction ("getCurrentThread", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getCurrentThread(); });
    addFunction ("isAudioRunning", 0, [] (ApiClass& c, A) -> juce::var { return self (c).isAudioRunning(); });
    addFunction ("isCurrentlyExporting", 0, [] (ApiClass& c, A) -> juce::var { return self (c).isCurrentlyExporting(); });
    addFunction ("isLockedByCurrentThread", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).isLockedByCurrentThread (saturatingInt (a[0])); });
    addFunction ("getLockerThread", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getLockerThread (saturatingInt (a[0])); });
    addFunction ("isLocked", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).isLocked (saturatingInt (a[0])); });
    addFunction ("killVoicesAndCall", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).killVoicesAndCall (a[0]); });
    addFunction ("toString", 1, [] (ApiClass&, A a) -> juce::var { return toString (saturatingInt (a[0])); });
    // The name is found by way of the script constant, so the export thread gets AudioThread's
    // name: AudioExportThread becomes 4, and 4 becomes AudioThread.
    addFunction ("getCurrentThreadName", 0, [] (ApiClass& c, A) -> juce::var { return toString (self (c).getCurrentThread()); });
}

Threads::~Threads() = default;

juce::Identifier Threads::getObjectName() const
{
    static const juce::Identifier name ("Threads");
    return name;
}

int Threads::toScriptThread (TargetThread t) noexcept
{
    for (const auto& k : threadKinds)
        if (k.kind == t)
            return k.scriptThread;

    return Unknown;
}

Threads::TargetThread Threads::toTargetThread (int scriptThread) noexcept
{
    // Numbers without a row, such as 99 or Iterator's 3, fall through to UnknownThread.
    for (const auto& k : threadKinds)
        if (k.scriptThread == scriptThread)
            return k.kind;

    return KT::UnknownThread;
}

juce::String Threads::toString (int scriptThread)
{
    // Tested before the lookup, which has no row for 3 and would give UnknownThread's name.
    if (scriptThread == Iterator)
        return "Iterator Thread (never used)";

    return MainController::KillStateHandler::getThreadName (toTargetThread (scriptThread));
}

MainController::KillStateHandler* Threads::getKillStateHandler() const
{
    auto* p = getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    return mc != nullptr ? &mc->getKillStateHandler() : nullptr;
}

int Threads::getCurrentThread() const
{
    auto* k = getKillStateHandler();
    return k != nullptr ? toScriptThread (k->getCurrentThread()) : (int) Unknown;
}

bool Threads::isAudioRunning() const
{
    auto* k = getKillStateHandler();
    return k != nullptr && k->isAudioRunning();
}

bool Threads::isCurrentlyExporting() const
{
    auto* k = getKillStateHandler();
    return k != nullptr && k->isExporting();
}

bool Threads::isLockedByCurrentThread (int lock) const
{
    auto* k = getKillStateHandler();
    // The range test comes before the cast, so -1 or numLockTypes gives false and never reaches
    // the handler.
    return k != nullptr && isLockType (lock) && k->currentThreadHoldsLock ((LockHelpers::Type) lock);
}

// Both read the handler's record of the lock's holder.
int Threads::getLockerThread (int lock) const
{
    auto* k = getKillStateHandler();

    if (k == nullptr || ! isLockType (lock))
        return Free;

    return toScriptThread (k->getLockHolder ((LockHelpers::Type) lock));
}

bool Threads::isLocked (int lock) const
{
    // A holder of kind UnknownThread reads as 5, not 6, and so counts as locked. The answer is a
    // snapshot, as nothing here keeps the holder from changing afterwards.
    return getLockerThread (lock) != Free;
}

// The result tells how the deferral went, not what the script function returned.
bool Threads::killVoicesAndCall (const juce::var& function)
{
    auto* p = getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;

    if (mc == nullptr)
        return false;

    WeakCallbackHolder callback (p, engine, function, 0);
    callback.keepCountedReference();

    // The lambda keeps its own copy of the callback, since the local one ends with this method.
    return mc->getKillStateHandler().deferToThread (
        p, [callback, mc] (Processor* owner) mutable {
            if (callback.isEmpty())
                return SafeFunctionCall::Status::nullPointerCall;

            // Taken on the thread that runs the lambda and held until it returns, so the script
            // function and the error report both run under the script lock.
            LockHelpers::SafeLock sl (*mc, LockHelpers::Type::ScriptLock);

            // A script error is reported here and the status is still OK; an empty callback is
            // what gives nullPointerCall.
            if (const auto r = callback.callSync (nullptr, 0); r.failed())
                reportScriptError (owner, r.getErrorMessage());

            return SafeFunctionCall::Status::OK;
        },
        KT::SampleLoadingThread);
}
} // namespace norvo::ScriptingApi
