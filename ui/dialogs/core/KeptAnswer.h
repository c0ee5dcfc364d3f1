#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

namespace norvo::multipage
{
/** What a bound function answers when its call could not run at once (the script was busy) and
    was kept to run later: the caller goes on without the answer and hears it once the kept call
    ran; never when the kept call is dropped. Message thread. */
class KeptAnswer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<KeptAnswer>;
    using Listener = std::function<void (const juce::var& answer)>;

    /** The kept call ran and answered this. */
    void answer (const juce::var& value)
    {
        answered = true;
        result = value;

        for (const auto& f : std::exchange (listeners, {}))
            f (value);
    }

    /** Calls the function with the answer once it came; at once when it came already. */
    void whenAnswered (Listener f)
    {
        if (answered)
            f (result);
        else
            listeners.push_back (std::move (f));
    }

    /** The kept answer a bound function gave; null for any other value. */
    static KeptAnswer* of (const juce::var& v) noexcept { return dynamic_cast<KeptAnswer*> (v.getObject()); }

private:
    bool answered = false;
    juce::var result;
    std::vector<Listener> listeners;
};
} // namespace norvo::multipage
