#pragma once

#include "norvoscript/fixobj/Allocator.h"

namespace norvo::fixobj
{
/** The member layout that factories, objects and arrays share: which members there are, where
    they lie in a block and what they hold. */
class LayoutBase
{
public:
    enum Type
    {
        Integer = 0,
        Boolean = 1,
        Float = 2,
        Invalid = 3
    };

    /** One member: every value takes 4 bytes, the member's values lie one after another. */
    struct MemoryLayoutItem : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<MemoryLayoutItem>;
        using List = juce::ReferenceCountedArray<MemoryLayoutItem>;

        /** The bytes the member takes in a block (none for an invalid member). */
        int getByteSize() const noexcept { return type == Invalid ? 0 : 4 * numElements; }

        /** Value `index` of the member in the block: an int, a bool, the float as a double, or
            undefined for an invalid member. Audio thread. */
        juce::var readValue (const juce::uint8* block, int index = 0) const noexcept;

        /** Stores one value with the member's conversion; wrong indexes and arrays are ignored.
            Audio thread. */
        void writeValueAt (juce::uint8* block, int index, const juce::var& value) const noexcept;

        /** Stores a whole member: a single value for a one-value member, an array of exactly
            numElements entries for a member with several; anything else changes nothing.
            Audio thread. */
        void writeValue (juce::uint8* block, const juce::var& value) const noexcept;

        /** Writes the prototype's value; a one-value member declared as [5] starts at 5. Audio
            thread. */
        void resetToDefault (juce::uint8* block) const noexcept;

        /** -1, 0 or 1 by the values of two blocks; the first differing value decides. */
        int compare (const juce::uint8* a, const juce::uint8* b) const noexcept;

        juce::Identifier id;
        int type = Invalid;
        int offset = 0;
        int numElements = 0;
        juce::var defaultValue;
        Allocator::Ptr allocator;
    };

    virtual ~LayoutBase();

    /** The items of a prototype object, one per property in order. Errors (the last one wins)
        go into the result. */
    static MemoryLayoutItem::List createItems (const juce::var& prototype, Allocator::Ptr allocator, juce::Result& result);

    /** The string hash of every item's name followed by its type number. */
    static int computeLayoutHash (const MemoryLayoutItem::List& items);

    /** The bytes one object of these items takes. */
    static juce::int64 computeElementSize (const MemoryLayoutItem::List& items);

    /** Copies whole values from one block to another as the members' stores do, so that the
        debugger's reads meet no plain store. Audio thread. */
    static void copyValues (juce::uint8* to, const juce::uint8* from, int numBytes) noexcept;

    /** Whether two item lists place the same members of the same types at the same bytes. */
    static bool haveSameLayout (const MemoryLayoutItem::List& a, const MemoryLayoutItem::List& b);

    /** Takes the allocator and the items of another layout and hashes them. */
    void copyLayoutFrom (const LayoutBase& other);

    /** The item of a member name, or null. Any thread, the audio thread too: the text is compared
        with the names the layout made, so that no name is made of it (which waits on the shared
        name pool's lock). */
    MemoryLayoutItem* findItem (juce::StringRef name) const noexcept;

    Allocator::Ptr allocator;
    MemoryLayoutItem::List layoutItems;
    int layoutHash = 0;
    juce::Result initResult { juce::Result::ok() };

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (LayoutBase)
};
} // namespace norvo::fixobj
