/*
 * Tests how the debugger's entries present script values: how many children a value lists, its
 * text and the names of its children. Entries are built around a getter function rather than a
 * stored value, so the tests change or release the source and then read an entry again. The
 * remaining tests cover printable copies of nested values and views that look up their object
 * again through a list holder.
 */
#include "engine/data/VariantBuffer.h"
#include "scripting/engine/ComponentForDebugInformation.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
// Gives the array 0 to n - 1, so each element's value equals its index.
juce::var numbers (int n)
{
    juce::Array<juce::var> a;

    for (int i = 0; i < n; ++i)
        a.add (i);

    return a;
}

LambdaValueInformation::Ptr entryOf (std::function<juce::var()> f, const char* name = "v")
{
    return new LambdaValueInformation (std::move (f), name, {}, 1, {}, {});
}

// A debuggable object with three children and a value text of its own.
struct ThreeChildren : public juce::ReferenceCountedObject,
                       public DebugableObjectBase
{
    juce::Identifier getObjectName() const override { return "Three"; }
    juce::String getDebugValue() const override { return "three"; }
    int getNumChildElements() const override { return 3; }

    DebugInformationBase::Ptr getChildElement (int index) override
    {
        // A new entry for each call; the returned pointer takes ownership. The concrete type lets
        // a test tell these entries from generated ones.
        auto* e = new SettableDebugInfo();
        e->name = "child" + juce::String (index);
        return e;
    }
};

TEST (DebugModel, ValueEntriesListWhatTheirValueHolds)
{
    struct Case
    {
        const char* what;
        juce::var value;
        int numChildren;
        juce::String valueText;
    };

    const juce::var object (new ThreeChildren());
    // Starts with no references, so the first var made from it becomes an owner. The "object" row
    // below stores such a var before its temporary for the text is released, and the cases array
    // then keeps the object alive to the end of the test.
    auto* dynamicObject = new juce::DynamicObject();
    dynamicObject->setProperty ("a", 1);
    dynamicObject->setProperty ("b", "x");

    // Long values are cut in two ways: 200 numbers list 128 children, while the text stops after
    // four elements, so five numbers already end in "(...)". A buffer lists 512 samples one by one
    // but none at 1024. Inside an array a script object shows its name, "Three"; on its own it
    // shows its value text, "three".
    const Case cases[] = {
        { "200 numbers", numbers (200), 128, "[0, 1, 2, 3, (...)]" },
        { "four numbers", numbers (4), 4, "[0, 1, 2, 3]" },
        { "nested arrays", juce::Array<juce::var> { numbers (5), object }, 2, "[[0, 1, 2, 3, (...)], Three]" },
        { "empty array", juce::Array<juce::var>(), 0, "[]" },
        { "512 samples", new VariantBuffer (512), 512, "Buffer (size: 512), Max: 0.000, RMS: 0.000" },
        { "1024 samples", new VariantBuffer (1024), 0, "Buffer (size: 1024), Max: 0.000, RMS: 0.000" },
        { "object", juce::var (dynamicObject), 2, juce::var (dynamicObject).toString() },
        { "script object", object, 3, "three" },
        { "number", 2.5, 0, "2.5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto v = c.value;
        auto e = entryOf ([v] { return v; });
        EXPECT_EQ (e->getNumChildElements(), c.numChildren);
        EXPECT_EQ (e->getValueText(), c.valueText);
    }

    auto buffer = entryOf ([] { return juce::var (new VariantBuffer (512)); });
    // A sample's name carries the literal token %PARENT%, whereas children of arrays and objects
    // carry the name of their entry, as in "obj.b".
    EXPECT_EQ (buffer->getChildElement (511)->getNameText(), "%PARENT%[511]");
    EXPECT_EQ ((double) dynamic_cast<DebugInformation*> (buffer->getChildElement (3).get())->getValue(), 0.0);

    auto properties = entryOf ([o = juce::var (dynamicObject)] { return o; }, "obj");
    EXPECT_EQ (properties->getChildElement (1)->getNameText(), "obj.b");
    EXPECT_EQ (dynamic_cast<DebugInformation*> (properties->getChildElement (1).get())->getValue(), juce::var ("x"));

    auto three = entryOf ([object] { return object; });
    EXPECT_EQ (three->getChildElement (2)->getNameText(), "child2");
    EXPECT_NE (dynamic_cast<SettableDebugInfo*> (three->getChildElement (0).get()), nullptr) << "the object's own entries";
}

TEST (DebugModel, ElementsOfShrunkArraysAndOrphansReadVoid)
{
    // The getter captures this variable by reference, so later changes to the array reach the
    // entry.
    juce::var array = numbers (10);
    auto parent = entryOf ([&array] { return array; }, "list");

    DebugInformationBase::Ptr fifth = parent->getChildElement (5);
    ASSERT_NE (dynamic_cast<DebugInformation*> (fifth.get()), nullptr);
    EXPECT_EQ (fifth->getNameText(), "list[5]");
    EXPECT_EQ ((int) dynamic_cast<DebugInformation*> (fifth.get())->getValue(), 5);

    // Removes indices 3 to 9 and leaves 0, 1 and 2. The entry for index 5 now reads void, so it
    // fetches its value through the parent instead of keeping the 5 it gave before.
    array.getArray()->removeRange (3, 7);
    EXPECT_TRUE (dynamic_cast<DebugInformation*> (fifth.get())->getValue().isVoid());
    // An index past the end still gives an entry, one without children, rather than null.
    EXPECT_EQ (parent->getChildElement (7)->getNumChildElements(), 0);

    DebugInformationBase::Ptr first = parent->getChildElement (0);
    // Element 0 is still in the array, so the void below comes from the loss of the parent alone:
    // a child does not keep its parent alive.
    parent = nullptr;
    EXPECT_TRUE (dynamic_cast<DebugInformation*> (first.get())->getValue().isVoid());
}

TEST (DebugModel, DisplayCopiesShowObjectsAndBuffersByTheirTexts)
{
    const juce::var object (new ThreeChildren());
    auto* inner = new juce::DynamicObject();
    inner->setProperty ("buffer", new VariantBuffer (2));
    const juce::var value (juce::Array<juce::var> { object, juce::var (inner), 4 });

    // A script object turns into "name: value text" and a buffer into its summary, also inside a
    // nested object, while plain numbers stay numbers.
    const auto copy = createDisplayCopy (value);
    EXPECT_EQ (juce::JSON::toString (copy, true), "[\"Three: three\", {\"buffer\": \"Buffer (size: 2), Max: 0.000, RMS: 0.000\"}, 4]");
    EXPECT_TRUE (inner->getProperty ("buffer").isObject()) << "the source is left as it was";
}

// Answers one entry per named value of its own, like a script's debug list.
struct TestListHolder : public DebugListHolder
{
    int getNumDebugListEntries() const override { return values.size(); }

    DebugInformationBase::Ptr getDebugListEntry (int index) const override
    {
        // Captured by value: an entry keeps the object it was made with, so finding a replacement
        // means asking the holder for a new entry.
        const auto object = values.getValueAt (index);
        return new LambdaValueInformation ([object] { return object; }, values.getName (index), {}, 2, {}, {});
    }

    juce::NamedValueSet values;
};

TEST (DebugModel, ViewsFindTheirObjectAgainByItsExpression)
{
    TestListHolder holder;
    holder.values.set ("first", 1);
    holder.values.set ("three", juce::var (new ThreeChildren()));

    // The entry is a temporary, but the object outlives it because the holder's values own it.
    // Fetching it this way also records the entry's name as the expression checked below.
    auto* old = holder.getDebugListEntry (1)->getObjectForView();
    ASSERT_NE (old, nullptr);
    EXPECT_EQ (old->getLastExpression(), "three");

    ComponentForDebugInformation view (old, &holder);
    EXPECT_EQ (&view.getObjectLock(), &holder.getDebugListLock());

    // Same name, different object: only the recorded expression "three" leads the view to the new
    // one.
    holder.values.set ("three", juce::var (new ThreeChildren()));
    auto* replacement = dynamic_cast<DebugableObjectBase*> (holder.values["three"].getObject());
    view.refreshObject();
    EXPECT_EQ (view.getObject(), replacement);

    // With no entry left under that name, the refresh leaves the view with a null object.
    holder.values.remove ("three");
    view.refreshObject();
    EXPECT_EQ (view.getObject(), nullptr);

    // An object of no holder (the replacement went with its removal).
    const juce::var looseObject (new ThreeChildren());
    ComponentForDebugInformation alone (dynamic_cast<DebugableObjectBase*> (looseObject.getObject()), nullptr);
    EXPECT_NE (&alone.getObjectLock(), &holder.getDebugListLock());
}
} // namespace
} // namespace norvo
