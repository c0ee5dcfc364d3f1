/*
 * Over-allocates zeroed blocks, keeps them and returns an aligned address inside.
 */
#include "norvoscript/fixobj/Allocator.h"

namespace norvo::fixobj
{
juce::uint8* Allocator::allocate (juce::int64 numBytes)
{
    if (numBytes <= 0)
        return nullptr;

    juce::HeapBlock<juce::uint8> block ((size_t) numBytes + alignment, true);
    auto address = reinterpret_cast<juce::pointer_sized_uint> (block.get());
    // An address ending in 8 moves by 8, an aligned one by a full 16, hence the extra bytes.
    auto* aligned = block.get() + (alignment - (int) (address % alignment));

    const juce::SpinLock::ScopedLockType sl (lock);
    blocks.push_back (std::move (block));
    return aligned;
}
} // namespace norvo::fixobj
