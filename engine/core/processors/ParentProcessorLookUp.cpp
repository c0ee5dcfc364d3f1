/*
 * Finds the module above a given one. The stored parent links are followed first, and only when
 * they give no answer is the tree searched from the host's root, with its iterator lock held for
 * the whole walk. What counts as the parent depends on the request: the direct parent, or the
 * nearest module above that generates sound.
 */
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/processors/ProcessorModelHost.h"

namespace norvo
{
namespace
{
// Asks the chain's handler for its members rather than the module for its children. A module that
// is no Chain, or a chain without a handler, holds nothing.
bool holdsInChain (Processor* candidate, const Processor* p)
{
    auto* chain = dynamic_cast<Chain*> (candidate);
    auto* handler = chain != nullptr ? chain->getHandler() : nullptr;

    if (handler == nullptr)
        return false;

    for (int i = 0; i < handler->getNumProcessors(); ++i)
        if (handler->getProcessor (i) == p)
            return true;

    return false;
}
} // namespace

Processor* findParentProcessor (Processor* p, bool getParentSynth)
{
    auto* host = p != nullptr ? p->getModelHost() : nullptr;
    auto* root = host != nullptr ? host->getMainSynthChain() : nullptr;

    if (p == nullptr || p == root)
        return nullptr;

    if (auto* parent = p->getParentProcessor())
    {
        if (! getParentSynth)
            return parent;

        // Starts at the parent, so a sound generator is not its own answer. When no ancestor
        // generates sound, the search of the tree below takes over.
        for (auto* up = parent; up != nullptr; up = up->getParentProcessor())
            if (up->isSoundGenerator())
                return up;
    }

    if (root == nullptr)
        return nullptr;

    // The tree is read while it cannot change: a module in it is whole until it is left.
    Processor* found = nullptr;

    if (! getParentSynth)
    {
        forEachModuleWhileTreeHeld (root, [&] (Processor& candidate) {
            for (int i = 0; i < candidate.getNumChildProcessors(); ++i)
                if (candidate.getChildProcessor (i) == p)
                    found = &candidate;

            return found != nullptr;
        });

        return found;
    }

    if (p->isSoundGenerator())
    {
        forEachModuleWhileTreeHeld (root, [&] (Processor& candidate) {
            found = holdsInChain (&candidate, p) ? &candidate : nullptr;
            return found != nullptr;
        });

        return found;
    }

    Processor* lastSynth = nullptr;
    forEachModuleWhileTreeHeld (root, [&] (Processor& candidate) {
        if (&candidate == p)
        {
            found = lastSynth;
            return true;
        }

        if (candidate.isSoundGenerator())
            lastSynth = &candidate;

        return false;
    });

    return found;
}

} // namespace norvo
