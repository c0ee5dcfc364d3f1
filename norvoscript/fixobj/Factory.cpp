/*
 * Turns a prototype object into a member layout and makes objects, arrays and stacks of that
 * layout for scripts. The constructor parses the prototype once; a failure stays in initResult and
 * makes create and createArray return undefined. The factory keeps a counted reference to what it
 * makes, and the list of arrays lets a later setCompareFunction reach those already handed out.
 * Member names become comparators on the layout's items, while a script function is wrapped so
 * that it can outlive the factory.
 */
#include "norvoscript/fixobj/Factory.h"

#include "base/SaturatingCast.h"
#include "norvoscript/ScriptErrorReport.h"

namespace norvo::fixobj
{
namespace
{
// The cast is unchecked. It holds because the constructor registers these functions on the factory
// itself.
Factory& self (ApiClass& a) { return static_cast<Factory&> (a); }

bool isCallable (const juce::var& v)
{
    return dynamic_cast<WeakCallbackHolder::CallableObject*> (v.getObject()) != nullptr;
}
} // namespace

Factory::Factory (Processor* owner, NorvoJavascriptEngine* e, const juce::var& prototype)
    : ConstScriptingObject (owner, 1), engine (e)
{
    // Scripts can read the prototype back, but changing it later leaves the layout alone, since
    // the items hold their own copies of the defaults.
    addConstant ("prototype", prototype);

    // Has to exist before the items, because each item keeps a counted reference to it.
    allocator = new Allocator();
    layoutItems = createItems (prototype, allocator, initResult);
    layoutHash = computeLayoutHash (layoutItems);

    addFunction ("create", 0, [] (ApiClass& a, const juce::var*) -> juce::var { return self (a).create(); });
    addFunction ("createArray", 1, [] (ApiClass& a, const juce::var* args) -> juce::var { return self (a).createArray (saturatingInt (args[0]), false); });
    addFunction ("createStack", 1, [] (ApiClass& a, const juce::var* args) -> juce::var { return self (a).createArray (saturatingInt (args[0]), true); });
    addFunction ("setCompareFunction", 1, [] (ApiClass& a, const juce::var* args) -> juce::var {
        self (a).setCompareFunction (args[0]);
        return juce::var::undefined();
    });
}

Factory::~Factory()
{
    // Compare functions hold the factory weakly and may still be in use by arrays, so their
    // references must read null before the members go.
    masterReference.clear();
}

juce::Identifier Factory::getObjectName() const
{
    static const juce::Identifier name ("FixObjectFactory");
    return name;
}

juce::var Factory::create()
{
    if (initResult.failed())
        return juce::var::undefined();

    ObjectReference::Ptr object (new ObjectReference());
    object->init (this, allocator->allocate (computeElementSize (layoutItems)));
    objects.add (object);
    return juce::var (object.get());
}

juce::var Factory::createArray (int length, bool asStack)
{
    if (initResult.failed())
        return juce::var::undefined();

    length = juce::jmax (0, length);
    // Throws for a refused size before an array exists, so the list of arrays stays unchanged.
    Array::checkSize (length, computeElementSize (layoutItems));

    Array::Ptr array (asStack ? new Stack (getOwningProcessor(), length) : new Array (getOwningProcessor(), length));
    array->compareFunction = compareFunction;
    array->init (*this);
    arrays.add (array);
    return juce::var (array.get());
}

void Factory::setCompareFunction (const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString();

        // Names are taken as written: "x, y" names " y", which is no member.
        if (! text.containsChar (','))
        {
            if (auto* item = findItem (text))
            {
                // An invalid member takes no bytes and has nothing to compare, so the function set
                // before stays in place.
                if (item->type != Invalid)
                    compareFunction = std::make_shared<const ObjectReference::CompareFunction> (ObjectReference::NumberComparator { item });
            }
            else
            {
                reportScriptError (getOwningProcessor(), "Can't find property ", text);
            }
        }
        else
        {
            const auto names = juce::StringArray::fromTokens (text, ",", {});
            ObjectReference::MultiComparator multi;

            for (auto& name : names)
                if (auto* item = findItem (name))
                    multi.comparators.add ({ item });

            const auto numKeys = multi.comparators.size();

            if (numKeys < names.size())
                reportScriptError (getOwningProcessor(), "unknown properties: ", text);

            if (numKeys < 2)
                reportScriptError (getOwningProcessor(), "Redundant comma");

            if (numKeys < 2 || numKeys > 4)
                reportScriptError (getOwningProcessor(), "At this point you might want to use a custom function");
            else
                compareFunction = std::make_shared<const ObjectReference::CompareFunction> (multi);
        }
    }
    else if (isCallable (value))
    {
        compareFunction = createCallbackCompareFunction (value);
    }
    else
    {
        compareFunction = nullptr;
    }

    // Only the pointers are replaced. A sort that holds the former function through its own shared
    // pointer keeps it alive.
    for (auto* a : arrays)
        a->compareFunction = compareFunction;
}

std::shared_ptr<const ObjectReference::CompareFunction> Factory::createCallbackCompareFunction (const juce::var& function)
{
    // the holder goes with the last sort that holds it, not inside its own call
    auto callback = std::make_shared<WeakCallbackHolder> (getOwningProcessor(), engine.get(), function, 2);
    // Weak because the factory owns the compare function; a counted reference back would keep both
    // alive for good.
    juce::WeakReference<Factory> factory (this);

    return std::make_shared<const ObjectReference::CompareFunction> ([factory, callback] (const ObjectReference& a, const ObjectReference& b) {
        if (factory.get() == nullptr || callback->isEmpty())
            return ObjectReference::compareBlocks (a, b);

        // The script receives the elements themselves and not copies, so a member it writes while
        // comparing changes the block.
        juce::var arguments[2] = { juce::var (const_cast<ObjectReference*> (&a)), juce::var (const_cast<ObjectReference*> (&b)) };
        juce::var result;
        // The result starts as void, which converts to 0, so a call that sets nothing counts as a
        // tie.
        callback->callSync (arguments, 2, &result);

        // By the sign: a result of -0.3 still orders, where a conversion to int would make it 0.
        const auto r = (double) result;
        // A NaN fails both tests and also counts as a tie.
        return r < 0.0 ? -1 : (r > 0.0 ? 1 : 0);
    });
}
} // namespace norvo::fixobj
