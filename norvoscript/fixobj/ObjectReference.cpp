/*
 * Binds a script object to a block of memory and gives named access to the values in it. init
 * takes over the layout's items, writes the defaults and makes a handle for each member, with
 * child handles for the values of a member that has several. Handles carry a raw pointer to the
 * block, so whatever moves the object to another block has to move them too. The comparators and
 * compareBlocks read the blocks directly and serve as the orders of arrays and stacks.
 */
#include "norvoscript/fixobj/ObjectReference.h"

#include "base/NumberLiteralText.h"
#include "base/SaturatingCast.h"
#include "norvoscript/DebugInformation.h"

#include <cstring>

namespace norvo::fixobj
{
namespace
{
constexpr int globalsType = 4;

juce::String typeNameOf (int type)
{
    switch (type)
    {
        case LayoutBase::Integer: return "int";
        case LayoutBase::Boolean: return "bool";
        case LayoutBase::Float: return "float";
        default: return {};
    }
}
} // namespace

juce::String toNumberText (const juce::var& value, bool asFloatingPoint, bool floatSuffix)
{
    if (! asFloatingPoint)
        return juce::String (saturatingInt (value));

    return floatingPointLiteral ((double) value, floatSuffix, true);
}

//==============================================================================
ObjectReference::MemberReference::MemberReference (MemoryLayoutItem::Ptr itemToUse, juce::uint8* block, int indexToUse)
    : item (std::move (itemToUse)), data (block), index (indexToUse)
{
    // Only the handle of a whole member makes children. They get indexes from 0 up, so the
    // recursion ends after one level: a member with four values has four children and those have
    // none.
    if (index == -1 && item->numElements > 1)
        for (int i = 0; i < item->numElements; ++i)
            children.add (new MemberReference (item, block, i));
}

ObjectReference::MemberReference::~MemberReference()
{
    masterReference.clear();
}

juce::Identifier ObjectReference::MemberReference::getObjectName() const
{
    static const juce::Identifier name ("FixObjectMember");
    return name;
}

juce::String ObjectReference::MemberReference::getDebugValue() const
{
    if (data == nullptr || hasSeveralValues())
        return {};

    // The handle of a one-value member has index -1, which stands for value 0 in the block.
    return item->readValue (data, juce::jmax (0, index)).toString();
}

juce::String ObjectReference::MemberReference::getDebugName() const
{
    return "%PARENT%." + item->id.toString();
}

juce::String ObjectReference::MemberReference::getDataTypeText() const
{
    auto text = typeNameOf (item->type);

    // An invalid type has no name and so gets no length either; a member with four floats reads
    // "float[4]".
    if (hasSeveralValues() && text.isNotEmpty())
        text << "[" << item->numElements << "]";

    return text;
}

juce::ReferenceCountedObjectPtr<DebugInformationBase> ObjectReference::MemberReference::getChildElement (int i)
{
    if (! juce::isPositiveAndBelow (i, children.size()))
        return nullptr;

    // Counted, as an array's element entries hold their array: the debugger reads the entry on
    // the message thread, where a weak reference could meet the member going on the script's.
    auto value = [member = juce::ReferenceCountedObjectPtr<MemberReference> (this), i]() -> juce::var { return juce::var (member->children[i].get()); };

    return new LambdaValueInformation (value, AssignableObject::getIndexedName (i), {}, globalsType, getLocation(), {});
}

void ObjectReference::MemberReference::assign (int i, const juce::var& newValue)
{
    // The children give the valid range. A one-value member and a single value's handle have none,
    // so a subscript on either is ignored, as is index 4 on a member with four values.
    if (juce::isPositiveAndBelow (i, children.size()))
        item->writeValueAt (data, i, newValue);
}

juce::var ObjectReference::MemberReference::getAssignedValue (int i) const
{
    if (juce::isPositiveAndBelow (i, children.size()))
        return item->readValue (data, i);

    return juce::var::undefined();
}

void ObjectReference::MemberReference::writeOwnValue (const juce::var& newValue)
{
    // A child writes to its own position, and a one-value member's -1 becomes 0.
    if (! hasSeveralValues())
        item->writeValueAt (data, juce::jmax (0, index), newValue);
}

//==============================================================================
int ObjectReference::NumberComparator::operator() (const ObjectReference& a, const ObjectReference& b) const
{
    return item != nullptr ? item->compare (a.data, b.data) : 0;
}

int ObjectReference::MultiComparator::operator() (const ObjectReference& a, const ObjectReference& b) const
{
    // The order of the keys matters: with x before gain, (1, 0.5) against (1, 0.2) ties on x and
    // gain then gives 1.
    for (auto& c : comparators)
        if (auto r = c (a, b); r != 0)
            return r;

    return 0;
}

//==============================================================================
ObjectReference::ObjectReference()
{
    // The layout base starts out as ok, so an object without a block has to be marked as failed
    // until init or an assignment binds it.
    initResult = juce::Result::fail ("uninitialised");
}

ObjectReference::~ObjectReference() = default;

void ObjectReference::init (LayoutBase* layoutToUse, juce::uint8* block)
{
    data = block;
    // A weak reference, so objects do not keep their factory alive. Once it is gone, isBound is
    // false although data still points to the block.
    layout = layoutToUse;
    members.clear();

    // Also takes a counted reference to the allocator, which the raw block pointer alone would not
    // keep alive.
    if (layoutToUse != nullptr)
        copyLayoutFrom (*layoutToUse);

    initResult = juce::Result::ok();
    elementSize = computeElementSize (layoutItems);

    // Without a block the object keeps the items and the element size but gets no member handles.
    if (layoutToUse == nullptr || block == nullptr)
        return;

    for (auto* item : layoutItems)
    {
        // Binding overwrites whatever the block held, so init is not a way to look at existing
        // values.
        item->resetToDefault (block);
        members.set (item->id, juce::var (new MemberReference (item, block, -1)));
    }
}

bool ObjectReference::hasSameLayoutAs (const ObjectReference& other) const
{
    return haveSameLayout (layoutItems, other.layoutItems);
}

ObjectReference& ObjectReference::operator= (const ObjectReference& other)
{
    if (&other == this)
        return *this;

    // copying bytes of another layout would scramble the members or read past the source
    if (other.isBound() && ! layoutItems.isEmpty() && ! hasSameLayoutAs (other))
        return *this;

    if (! isBound())
    {
        // the block belongs to the source's allocator: keep it alive with this object
        allocator = other.allocator;
        // From here on both objects use one block, and a write through either shows in the other.
        data = other.data;
        elementSize = other.elementSize;
        layout = other.layout.get();
        initResult = other.initResult;

        // Each handle has its own copy of the block pointer. Left as they are, handles that a
        // script already holds would go on using the former block.
        for (auto& m : members)
        {
            auto* member = static_cast<MemberReference*> (m.value.getObject());
            member->data = data;

            for (auto* child : member->children)
                child->data = data;
        }
    }
    else if (other.isBound())
    {
        // Two objects may share a block after an earlier assignment, and then there is nothing to
        // copy.
        if (data != other.data)
            copyValues (data, other.data, (int) juce::jmin (elementSize, other.elementSize));
    }
    else
    {
        unbind();
    }

    return *this;
}

// Returns the object to the state of a new one, except that its items stay. A later source of
// another layout is therefore still refused.
void ObjectReference::unbind()
{
    data = nullptr;
    layout = nullptr;
    elementSize = 0;
    initResult = juce::Result::fail ("uninitialised");
}

ObjectReference::MemberReference* ObjectReference::getMember (const juce::Identifier& id) const noexcept
{
    if (auto* v = members.getVarPointer (id))
        return static_cast<MemberReference*> (v->getObject());

    return nullptr;
}

juce::var ObjectReference::readMember (const MemberReference& member) const
{
    if (data == nullptr)
        return {};

    // The handle is returned instead of a copied array, so that a subscript on the result reads
    // and writes the block.
    if (member.hasSeveralValues())
        return juce::var (const_cast<MemberReference*> (&member));

    return member.item->readValue (data, 0);
}

void ObjectReference::writeMember (const MemberReference& member, const juce::var& newValue)
{
    if (! member.hasSeveralValues())
        member.item->writeValueAt (data, 0, newValue);
}

void ObjectReference::resetToDefaults()
{
    if (data != nullptr)
        for (auto* item : layoutItems)
            item->resetToDefault (data);
}

bool ObjectReference::hasSameBytesAs (const ObjectReference& other) const
{
    // memcmp needs two blocks of one size. Otherwise the objects match only if both the sizes and
    // the pointers do, as for two unbound objects.
    if (elementSize != other.elementSize || data == nullptr || other.data == nullptr)
        return elementSize == other.elementSize && data == other.data;

    // Bits are compared, not numbers: 0.0 and -0.0 differ here although NumberComparator calls
    // them a tie, and a NaN equals another with the same bits.
    return std::memcmp (data, other.data, (size_t) elementSize) == 0;
}

int ObjectReference::compareBlocks (const ObjectReference& a, const ObjectReference& b)
{
    // Sharing the first item shows cheaply that both lists stem from one factory. Objects of two
    // factories are not equal here even when their layouts and bytes match.
    if (a.data == b.data || (a.layoutItems.getFirst() == b.layoutItems.getFirst() && a.hasSameBytesAs (b)))
        return 0;

    return b.data < a.data ? 1 : -1;
}

juce::Identifier ObjectReference::getObjectName() const
{
    static const juce::Identifier name ("FixObject");
    return name;
}

juce::ReferenceCountedObjectPtr<DebugInformationBase> ObjectReference::getChildElement (int index)
{
    if (! juce::isPositiveAndBelow (index, members.size()))
        return nullptr;

    auto* member = static_cast<MemberReference*> (members.getValueAt (index).getObject());
    return new DebugableObjectInformation (member, "%PARENT%." + members.getName (index).toString(), globalsType);
}

// Names are written without quotes and the limit on decimal places is not used. On one line each
// line break becomes a space, so an object with x at 7 gives "{ x: 7 }" followed by a space.
void ObjectReference::writeAsJSON (juce::OutputStream& out, int indentLevel, bool allOnOneLine, int)
{
    const juce::String newLine = allOnOneLine ? juce::String (" ") : juce::String (out.getNewLineString());
    const auto indent = allOnOneLine ? juce::String() : juce::String::repeatedString (" ", indentLevel);

    auto valueText = [this] (const MemoryLayoutItem& item) {
        const auto isFloat = item.type == Float;

        // There is no value in the block to read for an invalid member, and the text still needs
        // one after the name.
        if (item.type == Invalid)
            return juce::String ("0");

        if (item.numElements == 1)
            return toNumberText (item.readValue (data, 0), isFloat);

        juce::StringArray values;

        for (int i = 0; i < item.numElements; ++i)
            values.add (toNumberText (item.readValue (data, i), isFloat));

        return "[" + values.joinIntoString (", ") + "]";
    };

    out << "{" << newLine;

    for (int i = 0; i < layoutItems.size(); ++i)
    {
        auto& item = *layoutItems.getObjectPointerUnchecked (i);
        out << indent << item.id.toString() << ": " << valueText (item) << (i < layoutItems.size() - 1 ? "," : "") << newLine;
    }

    out << "}" << newLine;
}
} // namespace norvo::fixobj
