#pragma once

#include "norvoscript/WeakCallbackHolder.h"
#include "norvoscript/fixobj/Stack.h"

namespace norvo::fixobj
{
/** Makes fixed-layout objects, arrays and stacks of the layout that a prototype object
    describes: each property is a member, its value the type and the default ({ x: 0, gain: 1.0,
    on: false, steps: [0, 0, 0, 0] }). The script namespace's factory method builds one for its
    script processor and engine. */
class Factory : public LayoutBase,
                public ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Factory>;

    Factory (Processor* owner, NorvoJavascriptEngine* engine, const juce::var& prototype);
    ~Factory() override;

    juce::Identifier getObjectName() const override;

    /** A new bound object with the prototype's values; undefined when the layout has an error. */
    juce::var create();

    /** A new array or stack of that many elements; undefined when the layout has an error. */
    juce::var createArray (int length, bool asStack);

    /** A member name, two to four names separated by commas, a script function (two arguments)
        or anything else for the default order. Every array and stack made here follows. */
    void setCompareFunction (const juce::var& value);

    /** Null for the default order: equal blocks compare as 0 and others by address, an
        arbitrary but consistent order. Shared with the arrays, which keep it for a sort. */
    std::shared_ptr<const ObjectReference::CompareFunction> compareFunction;

private:
    // A script function's order; arrays that outlive the factory compare bytes only.
    std::shared_ptr<const ObjectReference::CompareFunction> createCallbackCompareFunction (const juce::var& function);

    juce::WeakReference<NorvoJavascriptEngine> engine;
    juce::ReferenceCountedArray<ObjectReference> objects;
    juce::ReferenceCountedArray<Array> arrays;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Factory)
};
} // namespace norvo::fixobj
