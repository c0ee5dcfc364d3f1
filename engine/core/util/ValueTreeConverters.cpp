/*
 * Converts by recursion in two directions. Towards trees, fromObject and fromArray call each other
 * and share a Path of the containers now open; enter refuses one that is already open or too deep,
 * and whoever entered pops it again. Towards script values, toVar and listFrom call each other
 * with a depth count, and the tree's shape alone decides between list and object, since nothing in
 * the tree marks an array. Plain values then pass through varFromNumericText. The public functions
 * start a conversion with an empty path or depth 0.
 */
#include "engine/core/util/ValueTreeConverters.h"

#include "base/NumberLiteralText.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace norvo
{
namespace
{
const juce::Identifier valueId ("value");

// The objects and arrays being converted, outermost first: one met again holds itself.
using Path = std::vector<const void*>;

// Copies of a var share one array or object, so the address recognises a container under whatever
// name it is met.
const void* identityOf (const juce::var& v)
{
    if (auto* a = v.getArray())
        return a;

    return v.getObject();
}

// Pushes only when it returns true, so a caller must pop exactly then.
bool enter (Path& path, const juce::var& v)
{
    const auto* id = identityOf (v);

    if ((int) path.size() >= maxValueTreeConversionDepth || std::find (path.begin(), path.end(), id) != path.end())
        return false;

    path.push_back (id);
    return true;
}

void fromArray (juce::ValueTree& parent, const juce::Identifier& type, const juce::var& array, Path& path);

void fromObject (juce::ValueTree& tree, const juce::var& object, Path& path)
{
    auto* o = object.getDynamicObject();

    if (o == nullptr || ! enter (path, object))
        return;

    for (auto& member : o->getProperties())
    {
        if (member.value.isArray())
        {
            // Tested here as well as in enter, because fromArray appends a list tree even when
            // enter refuses the array.
            if (std::find (path.begin(), path.end(), identityOf (member.value)) == path.end())
                fromArray (tree, member.name, member.value, path);
        }
        else if (member.value.isObject())
        {
            if (std::find (path.begin(), path.end(), identityOf (member.value)) != path.end())
                continue;

            juce::ValueTree child (member.name);
            fromObject (child, member.value, path);
            tree.appendChild (child, nullptr);
        }
        else
        {
            tree.setProperty (member.name, member.value, nullptr);
        }
    }

    // Once popped, the same object may be converted again beside this one; only nesting inside
    // itself is refused.
    path.pop_back();
}

void fromArray (juce::ValueTree& parent, const juce::Identifier& type, const juce::var& array, Path& path)
{
    juce::ValueTree list (type);

    if (enter (path, array))
    {
        for (auto& e : *array.getArray())
        {
            // Under the type "a", [1, [2]] becomes a list "a" with two elements "a": the first has
            // the value 1, the second holds another list "a" whose one element has the value 2.
            juce::ValueTree element (type);

            if (e.isArray())
                fromArray (element, type, e, path);
            else if (e.isObject())
                fromObject (element, e, path);
            else
                element.setProperty (valueId, e, nullptr);

            // Appended even if its content was refused, so the later elements keep their
            // positions.
            list.appendChild (element, nullptr);
        }

        path.pop_back();
    }

    parent.appendChild (list, nullptr);
}

// Older user presets stored array elements as trees of the type "value", so a tree whose only
// child is of that type reads as a list as well.
bool isListShaped (const juce::ValueTree& tree)
{
    const auto numChildren = tree.getNumChildren();

    if (numChildren == 0 || tree.getNumProperties() != 0)
        return false;

    const auto firstType = tree.getChild (0).getType();

    // An only child of another type is an object member: a tree "a" holding just a child "b" must
    // stay an object.
    if (numChildren == 1)
        return firstType == tree.getType() || firstType == valueId;

    // Members of one object have different names, so several children of one type cannot have come
    // from an object.
    for (auto c : tree)
        if (c.getType() != firstType)
            return false;

    return true;
}

// An element that held an array wraps the array's list tree: one child of the list's type
// without properties, whose children are all of that type as well.
bool wrapsNestedList (const juce::ValueTree& element, const juce::Identifier& listType)
{
    if (element.getNumProperties() != 0 || element.getNumChildren() != 1)
        return false;

    const auto inner = element.getChild (0);

    if (! inner.hasType (listType) || inner.getNumProperties() != 0)
        return false;

    // An inner list without children passes, so an empty array inside an array stays an array.
    for (auto c : inner)
        if (! c.hasType (listType))
            return false;

    return true;
}

void toVar (juce::var& target, const juce::ValueTree& tree, int depth);

juce::var listFrom (const juce::ValueTree& list, int depth)
{
    juce::Array<juce::var> elements;

    if (depth >= maxValueTreeConversionDepth)
        return elements;

    for (auto element : list)
    {
        if (element.getNumProperties() == 1 && element.hasProperty (valueId))
        {
            elements.add (varFromNumericText (element.getProperty (valueId)));
        }
        else if (wrapsNestedList (element, list.getType()))
        {
            elements.add (listFrom (element.getChild (0), depth + 1));
        }
        else
        {
            juce::var object (new juce::DynamicObject());
            toVar (object, element, depth + 1);
            // Added only after toVar, which may have replaced the object with an array.
            elements.add (object);
        }
    }

    return elements;
}

void toVar (juce::var& target, const juce::ValueTree& tree, int depth)
{
    if (isListShaped (tree))
    {
        target = listFrom (tree, depth);
        return;
    }

    auto* o = target.getDynamicObject();

    if (o == nullptr || depth >= maxValueTreeConversionDepth)
        return;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        o->setProperty (name, varFromNumericText (tree.getProperty (name)));
    }

    for (auto child : tree)
    {
        juce::var member (new juce::DynamicObject());
        toVar (member, child, depth + 1);
        // Set after the properties, so a child replaces a property of the same name, and the last
        // of several children with one type wins.
        o->setProperty (child.getType(), member);
    }
}

bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }
} // namespace

juce::ValueTree valueTreeFromVar (const juce::var& value, const juce::Identifier& rootType)
{
    juce::ValueTree tree (rootType);
    Path path;

    if (value.isArray())
    {
        fromArray (tree, rootType, value, path);
        // fromArray appends in every case, so child 0 is the list; the tree around it only served
        // as its parent.
        return tree.getChild (0);
    }

    fromObject (tree, value, path);
    return tree;
}

void valueTreeFromVarArray (juce::ValueTree& parent, const juce::Identifier& type, const juce::var& array)
{
    Path path;

    if (array.isArray())
        fromArray (parent, type, array, path);
    else
        parent.appendChild (juce::ValueTree (type), nullptr);
}

void valueTreeFromVarObject (juce::ValueTree& tree, const juce::var& object)
{
    Path path;
    fromObject (tree, object, path);
}

void valueTreeToVar (juce::var& target, const juce::ValueTree& tree)
{
    toVar (target, tree, 0);
}

juce::var varFromNumericText (const juce::var& value)
{
    if (! value.isString())
        return value;

    const auto text = value.toString();
    auto p = text.getCharPointer();

    if (*p == '-')
        ++p;

    int numDigits = 0, numDots = 0;

    for (; ! p.isEmpty() && *p != 'e'; ++p)
    {
        if (isDigit (*p))
            ++numDigits;
        else if (*p == '.' && numDots == 0)
            ++numDots;
        else
            return value;
    }

    // Leaves an empty text, "-" and "." as they are.
    if (numDigits == 0)
        return value;

    // A double past a million or below 1e-5 is written as "2.5e7" or "1.0e-6": a point, then
    // the exponent. A text without the point ("1e5") stays text.
    if (*p == 'e')
    {
        if (numDots != 1)
            return value;

        ++p;

        if (*p == '-')
            ++p;

        if (p.isEmpty())
            return value;

        for (; ! p.isEmpty(); ++p)
            if (! isDigit (*p))
                return value;

        const auto d = doubleFromText (text);
        return std::isfinite (d) ? juce::var (d) : value;
    }

    if (numDots == 1)
        return doubleFromText (text);

    // Accumulated as a negative number, so that the smallest int64 fits.
    const bool negative = text.startsWithChar ('-');
    juce::int64 n = 0;
    constexpr auto lowest = std::numeric_limits<juce::int64>::min();

    for (auto d = text.getCharPointer() + (negative ? 1 : 0); ! d.isEmpty(); ++d)
    {
        const auto digit = (juce::int64) (*d - '0');

        // Tests whether n * 10 - digit would fall below the lowest int64, without computing it.
        // With n at -922337203685477580 the digit 8 still fits and lands on the lowest value; for
        // 9 the bound is -922337203685477579, so the text is returned.
        if (n < (lowest + digit) / 10)
            return value;

        n = n * 10 - digit;
    }

    if (! negative)
    {
        // The positive counterpart, 9223372036854775808, does not fit an int64, so the text stays.
        if (n == lowest)
            return value;

        n = -n;
    }

    // Both bounds are excluded: 2147483647 becomes an int, -2147483648 an int64.
    if (n > -(juce::int64) 0x80000000LL && n < (juce::int64) 0x80000000LL)
        return (int) n;

    return n;
}
} // namespace norvo
