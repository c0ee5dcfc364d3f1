#pragma once

#include "base/SaturatingCast.h"
#include "norvoscript/ObjectWithJSONConverter.h"
#include "norvoscript/ScriptingObject.h"
#include "norvoscript/fixobj/LayoutBase.h"

#include <functional>
#include <typeinfo>

namespace norvo::fixobj
{
/** A record of numeric members at fixed byte offsets in a block of the factory's memory: reading
    and writing a member goes straight to the block and allocates nothing. */
class ObjectReference final : public LayoutBase,
                              public juce::ReferenceCountedObject,
                              public DebugableObjectBase,
                              public ObjectWithJSONConverter
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ObjectReference>;

    /** -1, 0 or 1; a compare function orders and finds objects in arrays and stacks. */
    using CompareFunction = std::function<int (const ObjectReference&, const ObjectReference&)>;

    /** The handle of one member (index -1) or of one value of a member with several. Scripts
        index the handle of a member with several values. */
    struct MemberReference final : public juce::ReferenceCountedObject,
                                   public AssignableObject,
                                   public DebugableObjectBase
    {
        MemberReference (MemoryLayoutItem::Ptr itemToUse, juce::uint8* block, int indexToUse);
        ~MemberReference() override;

        juce::Identifier getObjectName() const override;
        juce::String getDebugValue() const override;
        juce::String getDebugName() const override;
        juce::String getDataTypeText() const override;
        int getNumChildElements() const override { return children.size(); }
        juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

        /** Audio thread. */
        void assign (int index, const juce::var& newValue) override;
        /** Audio thread. */
        juce::var getAssignedValue (int index) const override;
        int getCachedIndex (const juce::var& indexExpression) const override { return saturatingInt (indexExpression, -1); }

        /** Stores into the value this handle stands for; a whole member with several values
            takes nothing. Audio thread. */
        void writeOwnValue (const juce::var& newValue);

        bool hasSeveralValues() const noexcept { return index < 0 && item->numElements != 1; }

        MemoryLayoutItem::Ptr item;
        juce::ReferenceCountedArray<MemberReference> children;
        juce::uint8* data = nullptr;
        int index = -1;

        JUCE_DECLARE_WEAK_REFERENCEABLE (MemberReference)
    };

    /** Compares one member, all its values in order. */
    struct NumberComparator
    {
        int operator() (const ObjectReference& a, const ObjectReference& b) const;

        MemoryLayoutItem::Ptr item;
    };

    /** Compares two to four members: a tie on one goes to the next. */
    struct MultiComparator
    {
        int operator() (const ObjectReference& a, const ObjectReference& b) const;

        juce::Array<NumberComparator> comparators;
    };

    /** An unbound object: no block, no layout. */
    ObjectReference();
    ~ObjectReference() override;

    /** Binds the object to a layout and a block, writes the defaults and makes the member
        handles. */
    void init (LayoutBase* layoutToUse, juce::uint8* block);

    /** Assignment by value: an unbound object shares the source's block, a bound one takes a
        copy of its bytes, and an unbound source unbinds the target. Objects of another layout
        are refused and nothing changes. Audio thread when both are bound. */
    ObjectReference& operator= (const ObjectReference& other);

    bool isBound() const noexcept { return data != nullptr && layout.get() != nullptr; }

    /** Whether a value of the other object can be copied here. */
    bool hasSameLayoutAs (const ObjectReference& other) const;

    /** The handle of a member, or null. */
    MemberReference* getMember (const juce::Identifier& id) const noexcept;

    /** A member read by name: its value, or its handle for a member with several values; void
        when the object has no block. Audio thread. */
    juce::var readMember (const MemberReference& member) const;

    /** Stores into a member with one value; members with several values take nothing. Audio
        thread. */
    void writeMember (const MemberReference& member, const juce::var& newValue);

    /** Every member back to the prototype's value. Audio thread. */
    void resetToDefaults();

    /** Whether the two blocks hold the same bytes (as 32-bit words). */
    bool hasSameBytesAs (const ObjectReference& other) const;

    /** 0 for one block, or for objects of one layout with the same bytes; otherwise by address:
        an arbitrary but consistent order. */
    static int compareBlocks (const ObjectReference& a, const ObjectReference& b);

    /** The object a value holds when it has a block to copy, or null. An object whose layout
        has gone holds no values: copied into an array's element it would unbind the element and
        take it off the array's block. */
    static ObjectReference* getBound (const juce::var& value)
    {
        auto* o = get (value);
        return o != nullptr && o->isBound() ? o : nullptr;
    }

    /** The object a value holds, or null. A type test instead of a cast search keeps member
        access in callbacks cheap; the identity of the type settles it for this type and for plain
        dynamic objects, so that member access on those compares no type names either. */
    static ObjectReference* get (const juce::var& value)
    {
        auto* o = value.getObject();

        if (o == nullptr)
            return nullptr;

        const auto& type = typeid (*o);

        if (&type == &typeid (ObjectReference))
            return static_cast<ObjectReference*> (o);

        return &type != &typeid (juce::DynamicObject) && type == typeid (ObjectReference) ? static_cast<ObjectReference*> (o) : nullptr;
    }

    juce::Identifier getObjectName() const override;
    int getNumChildElements() const override { return members.size(); }
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

    void writeAsJSON (juce::OutputStream& out, int indentLevel, bool allOnOneLine, int maximumDecimalPlaces) override;

    juce::int64 elementSize = 0;
    juce::uint8* data = nullptr;
    juce::WeakReference<LayoutBase> layout;
    juce::NamedValueSet members;

private:
    void unbind();

    ObjectReference (const ObjectReference&) = delete;
};

/** The number text of a member value in generated code and dumps: "2." for 2.0, "0.5", "-7";
    with `floatSuffix` a float literal ("2.f"). */
juce::String toNumberText (const juce::var& value, bool asFloatingPoint, bool floatSuffix = false);
} // namespace norvo::fixobj
