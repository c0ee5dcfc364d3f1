/*
 * Holds a single function pointer in an atomic, which tell loads once, so its null test and its
 * call see the same function.
 */
#include "engine/data/ReplacedSlotTeller.h"

#include <atomic>

namespace norvo
{
namespace
{
std::atomic<ReplacedSlotTeller::Function> installed { nullptr };
} // namespace

void ReplacedSlotTeller::install (Function f) noexcept
{
    installed.store (f);
}

void ReplacedSlotTeller::tell (ProcessorWithExternalData& holder, MainController* mc, ComplexDataType t, int index,
                               ComplexDataUIBase& replaced)
{
    if (auto* f = installed.load())
        f (holder, mc, t, index, replaced);
}
} // namespace norvo
