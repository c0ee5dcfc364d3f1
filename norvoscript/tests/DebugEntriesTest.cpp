/*
 * Checks how debugger entries answer when their object is missing, destroyed, hidden or a plain
 * dynamic object, without running a script. Named supplies fixed answers from its fields, and
 * ObjectList wraps such objects in entries that the inherited lookup by name can search. Objects
 * are held by raw pointer throughout, so each test keeps them in its own scope for as long as they
 * are needed.
 */
#include "norvoscript/ComponentForDebugInformation.h"
#include "norvoscript/DynamicDebugableObjectWrapper.h"

#include <gtest/gtest.h>

#include <memory>

namespace norvo
{
namespace
{
struct Named : public DebugableObjectBase
{
    // The default of -1 children stands for an object that reports no child list, which is not the
    // same as an empty one.
    Named (const char* n, bool hidden, int children = -1) : name (n), hiddenFromLookup (hidden), numChildren (children) {}

    juce::Identifier getObjectName() const override { return name; }
    bool isHiddenFromLookup() const override { return hiddenFromLookup; }
    int getNumChildElements() const override { return numChildren; }

    juce::Identifier name;
    bool hiddenFromLookup;
    int numChildren;
};

struct ObjectList : public DebugListHolder
{
    int getNumDebugListEntries() const override { return objects.size(); }
    // Each call makes a new entry around the same object, so lookups must compare the object and
    // not the entry.
    DebugInformationBase::Ptr getDebugListEntry (int index) const override { return new ObjectDebugInformation (objects[index]); }

    juce::Array<DebugableObjectBase*> objects;
};
} // namespace

TEST (DebugEntriesTest, AnEntryWithoutObjectAndAnObjectWithoutChildListAnswerSafely)
{
    ObjectDebugInformation empty (nullptr);
    EXPECT_EQ (empty.getNameText(), "undefined");
    EXPECT_EQ (empty.getNumChildElements(), 0);
    EXPECT_EQ (empty.getChildElement (0), nullptr);
    EXPECT_EQ (empty.getTypeNumber(), 0);
    EXPECT_TRUE (empty.isShownInWatchTable());
    EXPECT_TRUE (empty.isOfferedForAutocomplete());
    EXPECT_EQ (empty.getObjectForView(), nullptr);

    // A reported -1 must come out as 0, while 0 and 4 pass through unchanged.
    for (const int reported : { -1, 0, 4 })
    {
        Named o ("o", false, reported);
        ObjectDebugInformation entry (&o);
        EXPECT_EQ (entry.getNumChildElements(), juce::jmax (0, reported)) << reported;
    }
}

TEST (DebugEntriesTest, ANamedEntryOfAnObjectThatWentAnswersEmptyAndIsNotWatched)
{
    auto o = std::make_unique<Named> ("o", false, 3);
    DebugableObjectInformation entry (o.get(), "shown", 5);
    EXPECT_EQ (entry.getNameText(), "shown");
    EXPECT_TRUE (entry.isShownInWatchTable());

    // The entry does not keep its object alive: this destroys it, and even the name "shown", given
    // to the entry itself, must then read empty.
    o.reset();
    EXPECT_EQ (entry.getNumChildElements(), 0);
    EXPECT_EQ (entry.getNameText(), "");
    EXPECT_EQ (entry.getValueText(), "");
    EXPECT_FALSE (entry.isShownInWatchTable());
}

TEST (DebugEntriesTest, ADynamicObjectListsItsMethodsAsFunctionsAndTheRestAsConstants)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("a", 1);
    // JUCE stores a method as a property holding a function, so the wrapper has to tell the two
    // apart by value.
    object->setMethod ("f", [] (const juce::var::NativeFunctionArgs&) { return juce::var(); });

    DynamicDebugableObjectWrapper w (object, "Settings", "Dialog state");
    juce::Array<juce::Identifier> functions, constants;
    w.addFunctionNames (functions);
    w.addConstantNames (constants);

    EXPECT_EQ (functions, juce::Array<juce::Identifier> ({ "f" }));
    EXPECT_EQ (constants, juce::Array<juce::Identifier> ({ "a" }));
    EXPECT_EQ (w.getConstantValue (0), juce::var (1));
    // Only index 0 exists, so 5 and -1 probe both sides of the range.
    EXPECT_TRUE (w.getConstantValue (5).isVoid());
    EXPECT_TRUE (w.getConstantValue (-1).isVoid());
    EXPECT_EQ (w.getObjectName().toString(), "Settings");
    EXPECT_EQ (w.getCategoryText(), "Dialog state");
}

TEST (DebugEntriesTest, TheLookUpByNameSkipsHiddenObjectsAndFindsNothingForTheEmptyToken)
{
    Named hidden ("Knob1", true), shown ("Knob1", false), other ("Other", false);
    ObjectList list;
    // The hidden object comes before the visible one of the same name, so a lookup stopping at the
    // first match would fail here.
    list.objects = { &other, &hidden, &shown };

    EXPECT_EQ (list.getDebugObject ("Knob1"), &shown);
    EXPECT_EQ (list.getDebugObject ("Other"), &other);
    EXPECT_EQ (list.getDebugObject (""), nullptr);
    EXPECT_EQ (list.getDebugObject ("Missing"), nullptr);
}
} // namespace norvo
