#pragma once

#include "engine/core/controller/KillStateHandler.h"
#include "norvoscript/ApiClass.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo
{
class NorvoJavascriptEngine;

namespace ScriptingApi
{
/** "Threads": which engine thread runs the script, whether the audio runs, who holds an engine
    lock, and a way to run a function with the voices killed. The answers come from the kill-state
    handler; the object keeps no state. Any thread, no allocation but killVoicesAndCall's. */
class Threads : public ApiClass,
                public ScriptingObject
{
public:
    /** The script's thread constants, numbered like the engine's lock types. */
    enum Thread
    {
        UI = 0,
        Scripting = 1,
        Loading = 2,
        Iterator = 3,
        Audio = 4,
        Unknown = 5,
        Free = 6
    };

    using TargetThread = MainController::KillStateHandler::TargetThread;

    Threads (Processor* owner, NorvoJavascriptEngine* engine);
    ~Threads() override;

    juce::Identifier getObjectName() const override;

    /** The script constant of a kill-state thread kind and back; kinds without a constant read
        Unknown. */
    static int toScriptThread (TargetThread t) noexcept;
    static TargetThread toTargetThread (int scriptThread) noexcept;
    static juce::String toString (int scriptThread);

    int getCurrentThread() const;
    bool isAudioRunning() const;
    bool isCurrentlyExporting() const;
    bool isLockedByCurrentThread (int lock) const;
    int getLockerThread (int lock) const;
    bool isLocked (int lock) const;
    bool killVoicesAndCall (const juce::var& function);

private:
    MainController::KillStateHandler* getKillStateHandler() const;

    NorvoJavascriptEngine* engine;
};
} // namespace ScriptingApi
} // namespace norvo
