#include "norvoscript/interpreter/RootObject.h"

#include "base/SaturatingCast.h"
#include "norvoscript/ScriptValueRelease.h"
#include "norvoscript/SharedValuesObject.h"

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

namespace
{
const juce::Identifier thisId ("this");

// More elements than a script could fill; a larger request is a mistake, not a plan.
constexpr int maxReserve = 1 << 24;

juce::Array<juce::var>* getArray (const juce::var::NativeFunctionArgs& a) { return script::VarKind::arrayOf (a.thisObject); }

juce::var arg (const juce::var::NativeFunctionArgs& a, int index) { return index < a.numArguments ? a.arguments[index] : juce::var(); }

bool isNumeric (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble() || v.isBool() || v.isUndefined(); }

// -1, 0 or 1; texts compare as texts (a default sort would otherwise leave them unordered)
int compareElements (const juce::var& a, const juce::var& b)
{
    if (isNumeric (a) && isNumeric (b))
    {
        auto numberOf = [] (const juce::var& v) { return v.isUndefined() ? 0.0 : (double) v; };

        if (a.isDouble() || b.isDouble())
        {
            auto x = numberOf (a), y = numberOf (b);
            return x == y ? 0 : (y < x ? 1 : -1);
        }

        auto x = a.isUndefined() ? 0 : (juce::int64) a, y = b.isUndefined() ? 0 : (juce::int64) b;
        return x == y ? 0 : (y < x ? 1 : -1);
    }

    if (a.isString() && b.isString())
        return juce::jlimit (-1, 1, a.toString().compare (b.toString()));

    if (a.isVoid() || (a.isUndefined() && ! isNumeric (b)))
        return 0;

    if (a.isArray() || a.isObject())
        throw juce::String ("Can't compare arrays or objects");

    return 0;
}

bool isCallable (const juce::var& f)
{
    return f.isMethod() || dynamic_cast<RO::FunctionObject*> (f.getObject()) != nullptr
           || dynamic_cast<RO::InlineFunction::Object*> (f.getObject()) != nullptr;
}

// Calls a script or inline function with a prepared scope object; native values are not called.
juce::var callFunctionValue (const juce::var& f, const RO::Scope& s, juce::DynamicObject* scopeObject, const juce::var* arguments, int numArguments)
{
    if (auto* fo = dynamic_cast<RO::FunctionObject*> (f.getObject()))
        return fo->invokeWithScopeObject (s, juce::var::NativeFunctionArgs (juce::var(), arguments, numArguments), scopeObject);

    if (auto* inl = dynamic_cast<RO::InlineFunction::Object*> (f.getObject()))
        return inl->callDynamically (s, arguments, numArguments);

    return {};
}

int getNumCallbackArguments (const juce::var& f)
{
    if (auto* fo = dynamic_cast<RO::FunctionObject*> (f.getObject()))
        return juce::jmin (3, fo->parameters.size());

    if (auto* inl = dynamic_cast<RO::InlineFunction::Object*> (f.getObject()))
        return juce::jmin (3, inl->getNumParameters());

    return 0;
}

// The step after each call: returns true to stop the walk.
using ElementCallback = bool (*) (int index, const juce::var& returnValue, const juce::var& element, juce::var& result);

juce::var callForEach (const juce::var::NativeFunctionArgs& a, const RO::Scope& s, ElementCallback step)
{
    auto* array = getArray (a);

    if (array == nullptr)
        return {};

    auto f = arg (a, 0);

    if (! isCallable (f))
        throw juce::String ("not a function");

    auto numArguments = getNumCallbackArguments (f);

    juce::DynamicObject::Ptr scopeObject (new juce::DynamicObject());
    scopeObject->setProperty (thisId, arg (a, 1));
    const RO::Scope walkScope (&s, s.root, scopeObject.get());

    juce::var result;
    auto size = SharedArrays::read (*array, [array] { return array->size(); });

    for (int i = 0; i < size; ++i)
    {
        auto element = SharedArrays::read (*array, [&] { return i < array->size() ? array->getReference (i) : juce::var(); });

        if (element.isVoid() || element.isUndefined())
            continue;

        const juce::var arguments[3] = { element, i, a.thisObject };
        auto returnValue = callFunctionValue (f, walkScope, scopeObject.get(), arguments, numArguments);

        if (step (i, returnValue, element, result))
            break;
    }

    return result;
}

void appendTo (juce::var& result, const juce::var& v)
{
    if (! result.isArray())
        result = juce::Array<juce::var>();

    result.append (v);
}

juce::var sortArray (const juce::var::NativeFunctionArgs& a, const RO::Scope& s)
{
    auto* array = getArray (a);

    if (array == nullptr)
        return a.thisObject;

    auto comparator = arg (a, 0);

    if (! comparator.isObject())
    {
        script::mergeSort (*array, [] (const juce::var& x, const juce::var& y) { return compareElements (x, y) < 0; });
        return a.thisObject;
    }

    juce::DynamicObject::Ptr scopeObject (new juce::DynamicObject());
    const RO::Scope sortScope (&s, s.root, scopeObject.get());

    script::mergeSort (*array, [&] (const juce::var& x, const juce::var& y) {
        const juce::var arguments[2] = { x, y };
        auto r = callFunctionValue (comparator, sortScope, scopeObject.get(), arguments, 2);
        return (r.isInt() || r.isInt64() || r.isDouble() || r.isBool()) && (double) r < 0.0;
    });

    return a.thisObject;
}

using ScopedMethod = juce::var (*) (const juce::var::NativeFunctionArgs&, const RO::Scope&);

struct ScopedMethodEntry
{
    juce::Identifier name;
    ScopedMethod method;
};

const std::vector<ScopedMethodEntry>& getScopedMethods()
{
    static const std::vector<ScopedMethodEntry> methods {
        { "find", [] (const juce::var::NativeFunctionArgs& a, const RO::Scope& s) { return callForEach (a, s, [] (int, const juce::var& r, const juce::var& e, juce::var& result) { return script::Value::isTrue (r) ? (result = e, true) : false; }); } },
        { "findIndex", [] (const juce::var::NativeFunctionArgs& a, const RO::Scope& s) { return callForEach (a, s, [] (int i, const juce::var& r, const juce::var&, juce::var& result) { return script::Value::isTrue (r) ? (result = i, true) : false; }); } },
        { "some", [] (const juce::var::NativeFunctionArgs& a, const RO::Scope& s) { return callForEach (a, s, [] (int, const juce::var& r, const juce::var&, juce::var& result) { result = script::Value::isTrue (r); return script::Value::isTrue (r); }); } },
        { "map", [] (const juce::var::NativeFunctionArgs& a, const RO::Scope& s) { return callForEach (a, s, [] (int, const juce::var& r, const juce::var&, juce::var& result) { appendTo (result, r); return false; }); } },
        { "filter", [] (const juce::var::NativeFunctionArgs& a, const RO::Scope& s) {
             return callForEach (a, s, [] (int, const juce::var& r, const juce::var& e, juce::var& result) {
                 if (! result.isArray())
                     result = juce::Array<juce::var>();

                 if (script::Value::isTrue (r))
                     result.append (e);

                 return false;
             });
         } },
        { "forEach", [] (const juce::var::NativeFunctionArgs& a, const RO::Scope& s) { callForEach (a, s, [] (int, const juce::var&, const juce::var&, juce::var&) { return false; }); return juce::var(); } },
        { "every", [] (const juce::var::NativeFunctionArgs& a, const RO::Scope& s) { return callForEach (a, s, [] (int, const juce::var& r, const juce::var&, juce::var& result) { result = script::Value::isTrue (r); return ! script::Value::isTrue (r); }); } },
        { "sort", sortArray },
    };

    return methods;
}

bool equalsElement (const juce::var& value, const juce::var& element) { return scriptValuesEqual (value, element); }
} // namespace

void script::mergeSort (juce::Array<juce::var>& values, const std::function<bool (const juce::var&, const juce::var&)>& isLess)
{
    // sorted from a copy, which the comparator may not change
    auto source = SharedArrays::read (values, [&] { return std::vector<juce::var> (values.begin(), values.end()); });
    const auto n = (int) source.size();

    if (n < 2)
        return;

    // bottom-up: every index is checked against the run bounds, whatever the comparator answers
    std::vector<juce::var> target ((size_t) n);

    for (int width = 1; width < n; width *= 2)
    {
        for (int left = 0; left < n; left += 2 * width)
        {
            auto middle = juce::jmin (left + width, n), right = juce::jmin (left + 2 * width, n);
            auto i = left, j = middle, k = left;

            while (i < middle && j < right)
                target[(size_t) k++] = isLess (source[(size_t) j], source[(size_t) i]) ? source[(size_t) j++] : source[(size_t) i++];

            while (i < middle)
                target[(size_t) k++] = source[(size_t) i++];

            while (j < right)
                target[(size_t) k++] = source[(size_t) j++];
        }

        std::swap (source, target);
    }

    // The comparator may have changed the array while it ran (a script's compare function can
    // pop, clear or push). As a script engine's sort does, the sorted elements go to the first n
    // places of the array as it is now: an array that shrank grows back to them, and elements
    // added past them stay. Nothing is written past the array's end. Only this goes in the
    // order of values that hold the array, the comparator never; what it replaces goes after.
    SharedArrays::write (values, [&] {
        values.ensureStorageAllocated (n);

        for (int i = 0; i < n; ++i)
        {
            if (i < values.size())
                std::swap (values.getReference (i), source[(size_t) i]);
            else
                values.add (std::move (source[(size_t) i]));
        }
    });
}

bool RO::ArrayClass::isScopedMethod (const juce::Identifier& name)
{
    for (auto& m : getScopedMethods())
        if (m.name == name)
            return true;

    return false;
}

juce::var RO::ArrayClass::callScopedMethod (const juce::Identifier& name, const juce::var::NativeFunctionArgs& args, const Scope& s)
{
    for (auto& m : getScopedMethods())
        if (m.name == name)
            return m.method (args, s);

    return {};
}

RO::ArrayClass::ArrayClass()
{
    using Args = const juce::var::NativeFunctionArgs&;

    setMethod ("contains", [] (Args a) -> juce::var {
        if (auto* array = getArray (a))
        {
            auto value = arg (a, 0);
            juce::Array<juce::var> copy;

            for (auto& e : SharedArrays::forWalk (*array, copy))
                if (equalsElement (value, e))
                    return true;
        }

        return false;
    });

    setMethod ("remove", [] (Args a) -> juce::var {
        if (auto* array = getArray (a))
        {
            auto value = arg (a, 0);

            // looked for and removed in one go, as another thread may change the array between
            juce::Array<juce::var> removed;
            SharedArrays::write (
                *array,
                [&] {
                    for (int i = array->size(); --i >= 0;)
                        if (equalsElement (value, array->getReference (i)))
                            removed.add (array->removeAndReturn (i));
                },
                [&] {
                    for (int i = array->size(); --i >= 0;)
                    {
                        if (equalsElement (value, array->getReference (i)))
                        {
                            auto element = array->removeAndReturn (i);
                            script::releaseReplacedValue (element);
                        }
                    }
                });

            for (auto& element : removed)
                script::releaseReplacedValue (element);
        }

        return {};
    });

    setMethod ("removeElement", [] (Args a) -> juce::var {
        if (auto* array = getArray (a))
        {
            const auto index = saturatingInt (arg (a, 0), -1);
            juce::var removed;

            SharedArrays::write (*array, [&] {
                if (juce::isPositiveAndBelow (index, array->size()))
                    removed = array->removeAndReturn (index);
            });

            script::releaseReplacedValue (removed);
        }

        return {};
    });

    setMethod ("join", [] (Args a) -> juce::var {
        juce::StringArray texts;
        const auto separator = arg (a, 0).toString();
        size_t numBytes = 0;

        if (auto* array = getArray (a))
        {
            juce::Array<juce::var> copy;

            for (auto& e : SharedArrays::forWalk (*array, copy))
            {
                texts.add (e.toString());
                numBytes += texts.getReference (texts.size() - 1).getNumBytesAsUTF8() + separator.getNumBytesAsUTF8();
                script::checkTextSize (numBytes);
            }
        }

        return texts.joinIntoString (separator);
    });

    setMethod ("push", [] (Args a) -> juce::var {
        if (auto* array = getArray (a))
        {
            int size = 0;
            SharedArrays::put (*array, a.arguments, a.numArguments, [&] (const juce::var* values) {
                for (int i = 0; i < a.numArguments; ++i)
                    array->add (values[i]);

                size = array->size();
            });

            return size;
        }

        return {};
    });

    setMethod ("pushIfNotAlreadyThere", [] (Args a) -> juce::var {
        if (auto* array = getArray (a))
        {
            int size = 0;

            // looked for where it is added, as another thread may change the array between
            for (int i = 0; i < a.numArguments; ++i)
                SharedArrays::put (*array, a.arguments + i, 1, [&] (const juce::var* value) {
                    if (std::none_of (array->begin(), array->end(), [&] (const juce::var& e) { return equalsElement (a.arguments[i], e); }))
                        array->add (*value);

                    size = array->size();
                });

            return size;
        }

        return {};
    });

    setMethod ("pop", [] (Args a) -> juce::var {
        juce::var removed;

        if (auto* array = getArray (a))
            SharedArrays::write (*array, [&] {
                if (! array->isEmpty())
                    removed = array->removeAndReturn (array->size() - 1);
            });

        return removed;

        return {};
    });

    setMethod ("sortNatural", [] (Args a) -> juce::var {
        if (auto* array = getArray (a))
            script::mergeSort (*array, [] (const juce::var& x, const juce::var& y) { return x.toString().compareNatural (y.toString()) < 0; });

        return a.thisObject;
    });

    setMethod ("insert", [] (Args a) -> juce::var {
        if (auto* array = getArray (a))
        {
            // In 64 bits, so an index near the top of the int range cannot overflow: it appends,
            // like every index outside the array.
            const auto index = (juce::int64) saturatingInt (arg (a, 0), -1);

            if (a.numArguments > 1)
                SharedArrays::put (*array, a.arguments + 1, a.numArguments - 1, [&] (const juce::var* values) {
                    for (int i = 1; i < a.numArguments; ++i)
                    {
                        const auto position = index + i - 1;
                        array->insert (juce::isPositiveAndNotGreaterThan (position, (juce::int64) array->size()) ? (int) position : -1,
                                       values[i - 1]);
                    }
                });
        }

        return {};
    });

    setMethod ("concat", [] (Args a) -> juce::var {
        if (auto* array = getArray (a))
            for (int i = 0; i < a.numArguments; ++i)
                if (auto* other = a.arguments[i].getArray())
                {
                    // a copy first: the argument may be the array itself
                    auto copy = SharedArrays::read (*other, [other] { return *other; });
                    SharedArrays::put (*array, copy.begin(), copy.size(), [&] (const juce::var* values) { array->addArray (values, copy.size()); });
                }

        return {};
    });

    setMethod ("indexOf", [] (Args a) -> juce::var {
        if (auto* array = getArray (a))
        {
            auto value = arg (a, 0);
            auto strict = saturatingInt (arg (a, 2)) != 0;
            juce::Array<juce::var> copy;
            const auto& elements = SharedArrays::forWalk (*array, copy);

            for (int i = juce::jmax (0, saturatingInt (arg (a, 1))); i < elements.size(); ++i)
            {
                auto& e = elements.getReference (i);

                if ((! strict || e.hasSameTypeAs (value)) && scriptValuesEqual (e, value))
                    return i;
            }
        }

        return -1;
    });

    setMethod ("isArray", [] (Args a) -> juce::var { return arg (a, 0).isArray(); });

    setMethod ("reverse", [] (Args a) -> juce::var {
        if (auto* array = getArray (a))
            SharedArrays::write (*array, [&] { std::reverse (array->begin(), array->end()); });

        return {};
    });

    setMethod ("reserve", [] (Args a) -> juce::var {
        if (auto* array = getArray (a))
        {
            const auto count = (double) arg (a, 0);

            if (std::isnan (count) || count > (double) maxReserve)
                throw juce::String ("reserve: the count " + arg (a, 0).toString() + " is beyond the limit of "
                                    + juce::String (maxReserve) + " elements");

            if (count >= 1.0)
                SharedArrays::write (*array, [&] { array->ensureStorageAllocated ((int) count); });
        }

        return {};
    });

    setMethod ("clear", [] (Args a) -> juce::var {
        if (auto* array = getArray (a))
        {
            // each element's chain goes level by level before the array lets go of it; an array
            // values hold gives its elements up in their order first, and its room with them
            juce::Array<juce::var> removed;

            SharedArrays::write (
                *array, [&] { removed.swapWith (*array); },
                [&] {
                    for (auto& element : *array)
                        script::releaseReplacedValue (element);

                    array->clearQuick();
                });

            for (auto& element : removed)
                script::releaseReplacedValue (element);
        }

        return {};
    });
}

RO::ObjectClass::ObjectClass()
{
    setMethod ("dump", [] (const juce::var::NativeFunctionArgs&) -> juce::var { return juce::var::undefined(); });
    setMethod ("clone", [] (const juce::var::NativeFunctionArgs& a) -> juce::var {
        // members another thread writes are cloned from a copy taken in the order they keep
        // and those met inside plain ones from what the check read of them
        return script::checkNestingForWalk (SharedValuesObject::forWalk (a.thisObject), "clone").clone();
    });
}
} // namespace norvo
