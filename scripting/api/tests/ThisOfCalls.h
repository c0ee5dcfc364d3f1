#pragma once

#include "norvoscript/WeakCallbackHolder.h"

#include <atomic>
#include <functional>
#include <thread>

namespace norvo::test
{
/** What a script object's C++ functions note of their calls; counted, as the object's end may
    come after the test's. */
struct CallsSeen : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<CallsSeen>;

    explicit CallsSeen (std::function<bool (const juce::var&)> whole) : isWhole (std::move (whole)) {}

    // Whether a call's "this" is the object, whole.
    const std::function<bool (const juce::var&)> isWhole;
    std::atomic<bool> inEnd { false }, called { false };
    // 1: the object whole, -1: anything else.
    std::atomic<int> seen { 0 };
};

/** A function of C++: notes what a call found as "this". */
struct ThisProbe : public juce::ReferenceCountedObject,
                   public WeakCallbackHolder::CallableObject
{
    explicit ThisProbe (CallsSeen::Ptr s, bool realtime = false) : calls (std::move (s)), realtimeSafe (realtime) {}

    juce::Result callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs& args, juce::var*) override
    {
        calls->seen = calls->isWhole (args.thisObject) ? 1 : -1;
        calls->called = true;
        return juce::Result::ok();
    }

    bool isRealtimeSafe() const override { return realtimeSafe; }
    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    CallsSeen::Ptr calls;
    const bool realtimeSafe;
};

/** A function of C++ only its object holds: its end holds the object's end until a probe was
    called, or gives up after a generous cap. */
struct HoldsTheObjectsEnd : public ThisProbe
{
    using ThisProbe::ThisProbe;

    ~HoldsTheObjectsEnd() override
    {
        calls->inEnd = true;
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! calls->called.load() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();
    }
};

/** Lets go of a value on a thread of its own, which stands for a run there, and waits until the
    object's end started or the release returned, or gives up after a generous cap. */
class LetGoElsewhere
{
public:
    LetGoElsewhere (juce::var& value, const CallsSeen& calls) : thread ([this, &value] {
                                                                    value = juce::var();
                                                                    returned = true;
                                                                })
    {
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! calls.inEnd.load() && ! returned.load() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();
    }

    ~LetGoElsewhere() { join(); }

    void join()
    {
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> returned { false };
    std::thread thread;
};
} // namespace norvo::test
