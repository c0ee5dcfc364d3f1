/*
 * Walks from a node up through its ancestors, and converts trees to JSON objects and back. Writing
 * recurses over the children and picks one of two shapes per node: a typed list when the children
 * share a type, or one property per child type when they differ. Reading tells the shapes apart by
 * the ChildId key and rebuilds the children by the same kind of recursion.
 */
#include "engine/core/updates/ValueTreeHelpers.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo::valuetree
{
bool forEachParent (juce::ValueTree tree, const std::function<bool (juce::ValueTree&)>& f)
{
    // f gets the walk's own handle, so assigning another tree to it moves the walk there.
    for (auto t = tree; t.isValid(); t = t.getParent())
        if (f (t))
            return true;

    return false;
}

juce::ValueTree findParentWithType (const juce::ValueTree& tree, const juce::Identifier& type)
{
    for (auto p = tree.getParent(); p.isValid(); p = p.getParent())
        if (p.getType() == type)
            return p;

    return {};
}

namespace
{
juce::var toJSON (const juce::ValueTree& tree, juce::StringArray& lost)
{
    auto* object = new juce::DynamicObject();
    // The var owns the object by reference count from here on, so each return path hands it out
    // without clean-up.
    juce::var result (object);

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto id = tree.getPropertyName (i);
        object->setProperty (id, tree[id]);
    }

    const auto numChildren = tree.getNumChildren();

    if (numChildren == 0)
        return result;

    const auto firstType = tree.getChild (0).getType();
    auto uniform = true;

    for (const auto& c : tree)
        uniform = uniform && c.getType() == firstType;

    if (uniform)
    {
        // Empty children go into the list too, so that the list keeps every child and its order.
        juce::Array<juce::var> list;

        for (const auto& c : tree)
            list.add (toJSON (c, lost));

        object->setProperty (ValueTreeKeys::ChildId, firstType.toString());
        object->setProperty (ValueTreeKeys::Children, list);
        return result;
    }

    for (int i = 0; i < numChildren; ++i)
    {
        const auto c = tree.getChild (i);

        for (int later = i + 1; later < numChildren; ++later)
        {
            // For children A, B, A the pair 0 and 2 matches: child 0 is noted as lost, and the
            // write of child 2 below replaces it. The inner loop stops at the first match, so a
            // child is named once.
            if (tree.getChild (later).getType() == c.getType())
            {
                lost.add ("child " + juce::String (i) + " (\"" + c.getType().toString() + "\") of \""
                          + tree.getType().toString() + "\"");
                break;
            }
        }

        object->setProperty (c.getType(), toJSON (c, lost));
    }

    return result;
}
} // namespace

juce::var valueTreeToJSON (const juce::ValueTree& tree, juce::Result* result)
{
    juce::StringArray lost;
    auto json = toJSON (tree, lost);

    if (result != nullptr)
    {
        *result = lost.isEmpty() ? juce::Result::ok()
                                 : juce::Result::fail ("A later child of the same type replaced "
                                                       + lost.joinIntoString (", ")
                                                       + ": mixed children keep one child per type");
    }

    return json;
}

juce::ValueTree jsonToValueTree (juce::var object, const juce::Identifier& type, bool unwrap)
{
    if (unwrap)
        object = object.getProperty (type, {});

    juce::ValueTree tree (type);
    auto* d = object.getDynamicObject();

    if (d == nullptr)
        return tree;

    const auto& properties = d->getProperties();

    if (properties.contains (ValueTreeKeys::ChildId))
    {
        const auto childType = properties[ValueTreeKeys::ChildId].toString();

        for (const auto& p : properties)
            if (p.name != ValueTreeKeys::ChildId && p.name != ValueTreeKeys::Children)
                tree.setProperty (p.name, p.value, nullptr);

        // A JUCE identifier must not be empty, so without a child type the list is left out.
        if (childType.isNotEmpty())
            if (auto* list = properties[ValueTreeKeys::Children].getArray())
                for (const auto& c : *list)
                    tree.appendChild (jsonToValueTree (c, juce::Identifier (childType), false), nullptr);

        return tree;
    }

    for (const auto& p : properties)
    {
        // Without the ChildId key the value decides: an object becomes a child typed by its key,
        // an array is left out, anything else is a property. An object with a = 1 and B = {} gives
        // property a and an empty child B.
        if (p.value.getDynamicObject() != nullptr)
            tree.appendChild (jsonToValueTree (p.value, p.name, false), nullptr);
        else if (! p.value.isArray())
            tree.setProperty (p.name, p.value, nullptr);
    }

    return tree;
}
} // namespace norvo::valuetree
