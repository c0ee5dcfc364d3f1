/*
 * Tests how script values are shown while debugging: as entries with a name, a value text and
 * children, as display copies compared by their JSON text, and as popups or views of the object
 * itself. An entry gets its value from a function, so the tests change the data behind it and ask
 * again. The view factories and the double-click handler live in DebugViewRegistry beyond a single
 * test and capture test locals by reference, so the tests that set them clear them at their end.
 * Cycles built here are opened by hand, because reference counting never frees them.
 */
#include "engine/data/VariantBuffer.h"
#include "norvoscript/ComponentForDebugInformation.h"
#include "norvoscript/DebugViewRegistry.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/HeldElsewhere.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace norvo
{
namespace
{
// Each element equals its index, so a value read back also tells which element it came from:
// numbers (4) is [0, 1, 2, 3].
juce::var numbers (int n)
{
    juce::Array<juce::var> a;

    for (int i = 0; i < n; ++i)
        a.add (i);

    return a;
}

// The debugger's click on a component of its own.
juce::MouseEvent clickOn (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    // The component is both the event's target and its originator, and one time serves for the
    // event and the press. The 2 is the number of clicks, and the final false says that the mouse
    // was not dragged.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier,
                             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, {}, now, 2, false);
}

// Takes a function instead of a value: a lambda that captures by reference lets a test change the
// data after the entry exists. The new object must go into a Ptr, which then owns it.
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
        // The type marks the entries that the object makes itself, so a test can tell them from
        // entries made for array elements, samples or properties.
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
    // A plain pointer with no owner yet. The first juce::var in its row below takes the reference,
    // and braces initialise from left to right, so the temporary that makes the text cannot delete
    // the object. The cases keep it alive for the property checks further down.
    auto* dynamicObject = new juce::DynamicObject();
    dynamicObject->setProperty ("a", 1);
    dynamicObject->setProperty ("b", "x");

    // Long values are cut in two ways. 200 numbers give 128 children, and the text stops after
    // four elements. A buffer lists every sample at 512 but none at 1024. Inside an array a script
    // object shows its object name, Three, while as the value itself it shows its debug value,
    // three.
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
    // 511 is the last valid index of 512 samples. A sample's name keeps the %PARENT% placeholder,
    // unlike the property below, whose name already carries the parent's: obj.b.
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
    juce::var array = numbers (10);
    // Captured by reference, so the entry sees the array shrink later on.
    auto parent = entryOf ([&array] { return array; }, "list");

    DebugInformationBase::Ptr fifth = parent->getChildElement (5);
    ASSERT_NE (dynamic_cast<DebugInformation*> (fifth.get()), nullptr);
    EXPECT_EQ (fifth->getNameText(), "list[5]");
    EXPECT_EQ ((int) dynamic_cast<DebugInformation*> (fifth.get())->getValue(), 5);

    // Removes seven elements from index 3 on, which leaves 0, 1, 2. The entry for index 5 was made
    // while the element existed, yet it now reads void, since it looks its element up at each read
    // instead of keeping the 5.
    array.getArray()->removeRange (3, 7);
    EXPECT_TRUE (dynamic_cast<DebugInformation*> (fifth.get())->getValue().isVoid());
    // An index past the end still gives an entry, not null, and that entry has no children.
    EXPECT_EQ (parent->getChildElement (7)->getNumChildElements(), 0);

    DebugInformationBase::Ptr first = parent->getChildElement (0);
    // Element 0 is still in the array, so a void here can only come from the lost parent: a child
    // entry reads through its parent and does not keep it alive.
    parent = nullptr;
    EXPECT_TRUE (dynamic_cast<DebugInformation*> (first.get())->getValue().isVoid());
}

TEST (DebugModel, DisplayCopiesShowObjectsAndBuffersByTheirTexts)
{
    const juce::var object (new ThreeChildren());
    auto* inner = new juce::DynamicObject();
    inner->setProperty ("buffer", new VariantBuffer (2));
    // The array now owns inner, so the plain pointer stays usable as long as value lives.
    const juce::var value (juce::Array<juce::var> { object, juce::var (inner), 4 });

    const auto copy = createDisplayCopy (value);
    EXPECT_EQ (juce::JSON::toString (copy, true), "[\"Three: three\", {\"buffer\": \"Buffer (size: 2), Max: 0.000, RMS: 0.000\"}, 4]");
    EXPECT_TRUE (inner->getProperty ("buffer").isObject()) << "the source is left as it was";
}

TEST (DebugModel, DisplayCopiesCutValuesThatHoldThemselves)
{
    juce::DynamicObject::Ptr a (new juce::DynamicObject());
    a->setProperty ("x", 1);
    a->setProperty ("self", juce::var (a.get()));
    EXPECT_EQ (juce::JSON::toString (createDisplayCopy (juce::var (a.get())), true), "{\"x\": 1, \"self\": \"<cycle>\"}");
    a->removeProperty ("self");

    juce::var list (juce::Array<juce::var> { 1 });
    // Copies of a juce::var share one array, so adding the list to its own array makes a real
    // cycle and not a nested snapshot.
    list.getArray()->add (list);
    EXPECT_EQ (juce::JSON::toString (createDisplayCopy (list), true), "[1, \"<cycle>\"]");
    list.getArray()->removeLast();

    // the same object twice beside itself is no cycle
    const juce::var shared (new juce::DynamicObject());
    EXPECT_EQ (juce::JSON::toString (createDisplayCopy (juce::Array<juce::var> { shared, shared }), true), "[{}, {}]");

    // One empty array wrapped maxDisplayCopyDepth + 50 times holds no cycle, but it is deeper than
    // a copy may go. The copy keeps maxDisplayCopyDepth arrays and puts the cycle text in place of
    // the next one.
    auto deep = juce::var (juce::Array<juce::var>());

    for (int i = 0; i < maxDisplayCopyDepth + 50; ++i)
        deep = juce::Array<juce::var> { deep };

    auto copy = createDisplayCopy (deep);
    int depth = 0;

    // The element lives in the array that copy holds, so it is copied into a temporary before copy
    // is replaced.
    for (; copy.isArray(); ++depth)
        copy = juce::var (copy[0]);

    EXPECT_EQ (depth, maxDisplayCopyDepth);
    EXPECT_EQ (copy.toString(), "<cycle>");
}

// Twenty levels, each object holding the next one twice: shown in full it would be two million
// objects, copied once each it is twenty-one.
TEST (DebugModel, DisplayCopiesCopyASharedObjectOnce)
{
    constexpr int depth = 20;
    juce::var chain (new juce::DynamicObject());

    for (int i = 0; i < depth; ++i)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("a", chain);
        o->setProperty ("b", chain);
        chain = o;
    }

    const auto copy = createDisplayCopy (chain);

    std::set<const void*> distinct;
    // Goes into an object only when insert reports it as new. This keeps the walk at one visit for
    // each distinct object, where following both properties each time would double the work at
    // every level.
    std::function<void (const juce::var&)> walk = [&] (const juce::var& v) {
        if (auto* o = v.getDynamicObject(); o != nullptr && distinct.insert (o).second)
            for (const auto& p : o->getProperties())
                walk (p.value);
    };
    walk (copy);

    EXPECT_EQ ((int) distinct.size(), depth + 1);
    EXPECT_NE (copy.getDynamicObject(), chain.getDynamicObject()) << "a copy, not the source";

    auto* level = copy.getDynamicObject();

    // The count alone does not show where the sharing is, so this goes down level by level and
    // checks that both properties hold the very same copy.
    for (int i = 0; i < depth; ++i)
    {
        ASSERT_EQ (level->getProperty ("a").getDynamicObject(), level->getProperty ("b").getDynamicObject());
        level = level->getProperty ("a").getDynamicObject();
        ASSERT_NE (level, nullptr);
    }
}

TEST (DebugModel, PopupsOfValuesShowTheirDisplayCopyUnderTheirKind)
{
    juce::StringArray titles;
    juce::String shown;
    // Uses the title as the component's name, so that a popup can be recognised as the one made
    // here.
    DebugViewRegistry::setValueViewFactory ([&] (const juce::String& title, const juce::var& copy) {
        titles.add (title);
        shown = juce::JSON::toString (copy, true);
        return std::make_unique<juce::Component> (title);
    });

    juce::DynamicObject::Ptr self (new juce::DynamicObject());
    self->setProperty ("self", juce::var (self.get()));

    // A null title means that the value gets no popup and the factory is not even asked.
    struct Case
    {
        juce::var value;
        const char* title;
        const char* shown;
    };

    const Case cases[] = { { juce::Array<juce::var> { juce::var (new ThreeChildren()), juce::var (new VariantBuffer (2)) },
                             "Show Array: x",
                             "[\"Three: three\", \"Buffer (size: 2), Max: 0.000, RMS: 0.000\"]" },
                           { juce::var (self.get()), "Show Object: x", "{\"self\": \"<cycle>\"}" },
                           { 5, nullptr, nullptr },
                           { juce::var (new VariantBuffer (4)), nullptr, nullptr } };

    juce::Component debugger;
    const auto click = clickOn (debugger);

    for (const auto& c : cases)
    {
        titles.clear();
        auto entry = entryOf ([v = c.value] { return v; }, "x");
        auto popup = entry->createPopupComponent (click, &debugger);
        SCOPED_TRACE (c.value.toString());

        if (c.title == nullptr)
        {
            EXPECT_TRUE (popup == nullptr);
            EXPECT_TRUE (titles.isEmpty());
            continue;
        }

        ASSERT_TRUE (popup != nullptr);
        EXPECT_EQ (popup->getName(), c.title);
        EXPECT_EQ (shown, c.shown);
    }

    // Opens the cycle; otherwise the object would hold itself for good.
    self->removeProperty ("self");

    // an object's own view comes first; its entry stored the expression it was reached by
    DebugViewRegistry::registerView ("Three", [] (DebugableObjectBase& o, juce::Component*) {
        return std::make_unique<juce::Component> ("view of " + o.getLastExpression());
    });
    const juce::var three (new ThreeChildren());
    // The entry is a temporary and gone after this statement, while the view it made lives on.
    auto view = entryOf ([three] { return three; }, "t")->createPopupComponent (click, &debugger);
    ASSERT_TRUE (view != nullptr);
    EXPECT_EQ (view->getName(), "view of t");

    // Null takes a registration out again. The value factory refers to titles and shown, which end
    // with this test.
    DebugViewRegistry::registerView ("Three", nullptr);
    DebugViewRegistry::setValueViewFactory (nullptr);
}

TEST (DebugModel, ADoubleClickHandsTheValueToTheRegisteredHandler)
{
    juce::Array<juce::var> clicked;
    juce::Component notified;
    juce::Component* seen = nullptr;
    DebugViewRegistry::setValueDoubleClick ([&] (const juce::var& v, juce::Component* c) {
        clicked.add (v);
        seen = c;
    });

    const auto click = clickOn (notified);
    entryOf ([] { return 7; })->onDoubleClick (click, &notified);
    // A plain base entry has no value, so its double click must not reach the handler.
    DebugInformationBase::Ptr empty (new DebugInformationBase());
    empty->onDoubleClick (click, &notified);

    EXPECT_EQ (clicked, juce::Array<juce::var> { 7 }) << "only entries with a value have one to hand over";
    EXPECT_EQ (seen, &notified);
    DebugViewRegistry::setValueDoubleClick (nullptr);
}

// Answers one entry per named value of its own, like a script's debug list.
struct TestListHolder : public DebugListHolder
{
    int getNumDebugListEntries() const override { return values.size(); }

    DebugInformationBase::Ptr getDebugListEntry (int index) const override
    {
        // A copy, so an entry keeps its object alive by itself even when the list gets another
        // value under that name.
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

    // The entry is a temporary, so only holder.values keeps this object alive, until the name is
    // set anew below. Reaching the object through its entry leaves the entry's name in it as the
    // last expression, and the view finds the replacement by that name.
    auto* old = holder.getDebugListEntry (1)->getObjectForView();
    ASSERT_NE (old, nullptr);
    EXPECT_EQ (old->getLastExpression(), "three");

    ComponentForDebugInformation view (old, &holder);
    // Addresses are compared, because the view must use the list's own lock and not one of its
    // kind.
    EXPECT_EQ (&view.getObjectLock(), &holder.getDebugListLock());

    holder.values.set ("three", juce::var (new ThreeChildren()));
    auto* replacement = dynamic_cast<DebugableObjectBase*> (holder.values["three"].getObject());
    view.refreshObject();
    EXPECT_EQ (view.getObject(), replacement);

    holder.values.remove ("three");
    view.refreshObject();
    EXPECT_EQ (view.getObject(), nullptr);

    // An object of no holder (the replacement went with its removal).
    const juce::var looseObject (new ThreeChildren());
    ComponentForDebugInformation alone (dynamic_cast<DebugableObjectBase*> (looseObject.getObject()), nullptr);
    EXPECT_NE (&alone.getObjectLock(), &holder.getDebugListLock());
}

// A compile holds the list for writing the whole time: a view's tick then skips the look-up
// instead of waiting on the message thread, and finds the object at the first tick after.
TEST (DebugModel, AViewLooksItsObjectUpOnlyWhenTheListIsFree)
{
    TestListHolder holder;
    holder.values.set ("three", juce::var (new ThreeChildren()));
    ComponentForDebugInformation view (holder.getDebugListEntry (0)->getObjectForView(), &holder);

    // Drops the list's reference to the first object, so the view has nothing to show until a
    // look-up succeeds.
    holder.values.set ("three", juce::var (new ThreeChildren()));
    auto* replacement = dynamic_cast<DebugableObjectBase*> (holder.values["three"].getObject());

    {
        const brindle::test::DeadlockWatchdog watchdog ("a view's look-up while the list is written", std::chrono::seconds (30));
        // The lock must be held by another thread: a juce::ReadWriteLock lets the thread that
        // writes read as well, so a lock taken here would not turn the look-up away.
        brindle::test::HeldElsewhere compile ([&] (const brindle::test::HeldElsewhere::Hold& hold) {
            const juce::ScopedWriteLock sl (holder.getDebugListLock());
            hold();
        });

        view.refreshObject();
        EXPECT_EQ (view.getObject(), nullptr) << "the look-up read the list while it was written";
        compile.release();
    }

    // The same call as before, now with the list free: only the lock made the difference.
    view.refreshObject();
    EXPECT_EQ (view.getObject(), replacement);
}
} // namespace
} // namespace norvo
