#pragma once

#include "norvoscript/fixobj/ObjectReference.h"

#include <memory>

namespace norvo::fixobj
{
/** A fixed number of fixed-layout objects of one layout in a single block. The block and the
    element objects are made once; index access, filling and clearing work in place and
    allocate nothing, so arrays may be used from MIDI callbacks. */
class Array : public LayoutBase,
              public AssignableObject,
              public ObjectWithJSONConverter,
              public ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Array>;

    /** More elements than this are refused, so that a typing error cannot exhaust memory. */
    static constexpr int maxNumElements = 65536;
    static constexpr juce::int64 maxTotalSize = 256 * 1024 * 1024;

    Array (Processor* owner, int length);
    ~Array() override;

    /** Takes the factory's layout and makes the block and its elements. A negative length
        counts as 0. */
    void init (const LayoutBase& factory);

    /** Throws the script error text when an array of that many elements is not made. */
    static void checkSize (juce::int64 length, juce::int64 elementSize);

    juce::Identifier getObjectName() const override;
    int getNumChildElements() const override { return elements.size(); }
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

    /** Copies a fixed-layout object into the element; anything else is ignored. Audio thread. */
    void assign (int index, const juce::var& newValue) override;
    /** The element itself, so that changes through it land in the block. Audio thread. */
    juce::var getAssignedValue (int index) const override;
    int getCachedIndex (const juce::var& indexExpression) const override { return saturatingInt (indexExpression, -1); }

    /** Every element gets a copy of the object, or its defaults for any other value. Audio
        thread. */
    void fill (const juce::var& value);
    virtual void clear();

    /** The elements that lookup, sorting and the JSON text cover. */
    virtual int size() const { return elements.size(); }

    /** The first element below size() that the compare function finds equal, or -1. */
    int indexOf (const juce::var& value) const;

    /** Copies one member of every element (block order) into a buffer or a script array. */
    bool copy (const juce::String& memberName, const juce::var& target) const;

    /** Orders the first size() elements with the compare function; the bytes stay in place.
        The sort keeps the compare function it began with: one set meanwhile orders the next.
        A sort from inside its own compare function is refused with a script error, thrown
        once the sort under way ended. */
    void sort();

    juce::String toBase64() const;
    bool fromBase64 (const juce::String& text);

    void writeAsJSON (juce::OutputStream& out, int indentLevel, bool allOnOneLine, int maximumDecimalPlaces) override;

    static Array* get (const juce::var& value) { return dynamic_cast<Array*> (value.getObject()); }

    /** The array, stack or member handle a value holds, found by a type test that is cheaper
        than a cast search (subscripts in MIDI callbacks); null for anything else. */
    static AssignableObject* getIndexable (const juce::var& value);

    /** Shared with the factory; null for the default order. */
    std::shared_ptr<const ObjectReference::CompareFunction> compareFunction;
    juce::int64 elementSize = 0;
    int numElements = 0;
    juce::int64 totalSize = 0;
    juce::ReferenceCountedArray<ObjectReference> elements;
    juce::uint8* data = nullptr;

protected:
    /** An element list's slot, loaded whole beside a sort on another thread. Any thread. */
    static ObjectReference* loadSlot (ObjectReference* const* slot) noexcept;

private:
    bool sorting = false;
    bool sortedFromCompare = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Array)
};
} // namespace norvo::fixobj
