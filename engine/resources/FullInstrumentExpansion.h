#pragma once

#include "engine/core/threading/LockedTarget.h"

#include "engine/core/processors/Dispatchable.h"
#include "engine/resources/ExpansionHandler.h"

namespace norvo
{
/** Expansions that replace the whole instrument. This product's expansion type is "Disabled", so
    none exist; the checks answer for that, and the default handler stands ready for the type. */
struct FullInstrumentExpansion
{
    static bool isExpansionTypeFull();

    /** The current expansion while the type is "Full"; null otherwise. */
    static Expansion* getCurrentFullExpansion (const ExpansionHandler& handler);

    /** Keeps the instrument as it was before the first expansion became current and loads it
        again when the current expansion is set to none. */
    class DefaultHandler : public ExpansionHandler::Listener,
                           public Dispatchable
    {
    public:
        DefaultHandler (MainController& mc, ExpansionHandler& handler, ResourceHost& host, juce::ValueTree defaultState);
        ~DefaultHandler() override;

        void expansionPackLoaded (Expansion* e) override;

    private:
        bool shouldLoad (const juce::ValueTree& state);

        MainController& mc;
        ExpansionHandler& handler;
        ResourceHost& host;
        const juce::ValueTree defaultState;
        std::atomic<bool> restored { true };

        // What the restore waiting on the loading thread finds: the handler, or nothing once it went.
        LockedTarget<DefaultHandler> reach { *this };
    };
};
} // namespace norvo
