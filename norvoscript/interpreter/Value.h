#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace norvo::script
{
/** The kind of a var told from the address of its type, for the number kinds the arithmetic
    takes: each test of a kind the var offers is a virtual call, and a loop over variables that
    hold numbers makes several per operator. The var's layout (the type's address, then the
    value) is checked once against vars of each kind; where it is not that layout, the var's own
    tests are asked instead. */
class VarKind
{
public:
    enum Kind : std::uint8_t
    {
        other,
        int64,
        real,
        int32
    };

    [[gnu::always_inline]] static Kind of (const juce::var& v) noexcept
    {
        if (! types.known)
            return v.isInt64() ? int64 : v.isDouble() ? real
                                     : v.isInt()      ? int32
                                                      : other;

        const auto* type = typeOf (v);
        return type == types.int64Type ? int64 : type == types.realType ? real
                                             : type == types.int32Type  ? int32
                                                                        : other;
    }

    /** var::getObject, without the virtual call for a var that holds an object (not an array). */
    [[gnu::always_inline]] static juce::ReferenceCountedObject* objectOf (const juce::var& v) noexcept
    {
        if (types.known && typeOf (v) == types.objectType)
            return read<juce::ReferenceCountedObject*> (v);

        return v.getObject();
    }

    /** var::getArray, without the virtual call and the dynamic_cast for a var that holds an
        array, and without any call for a var of a number, a text or an object. */
    [[gnu::always_inline]] static juce::Array<juce::var>* arrayOf (const juce::var& v) noexcept
    {
        if (! types.known)
            return v.getArray();

        const auto* type = typeOf (v);

        if (type == types.arrayType)
            return storedArray (v);

        if (type == types.int64Type || type == types.realType || type == types.int32Type || type == types.objectType || type == types.stringType)
            return nullptr;

        return v.getArray();
    }

    /** Whether the var holds an object (not an array), told without a virtual call; false can
        also mean that the var has to be asked. */
    static bool holdsObject (const juce::var& v) noexcept { return types.known && typeOf (v) == types.objectType; }

    /** The text a var holds, where the var stores it (no copy, no virtual call); null for a var
        that holds no text, and for any var where the layout is not the known one (then the var
        has to be asked). Valid while the var is neither changed nor destroyed. */
    [[gnu::always_inline]] static const juce::String* textOf (const juce::var& v) noexcept
    {
        if (types.known && typeOf (v) == types.stringType)
            return storedText (v);

        return nullptr;
    }

    /** textOf for a text that is to be changed where the var stores it (grown in place, say):
        the var keeps the changed text. */
    [[gnu::always_inline]] static juce::String* textOf (juce::var& v) noexcept
    {
        return const_cast<juce::String*> (textOf (static_cast<const juce::var&> (v)));
    }

    /** Sets a var that holds a number to another number of the three kinds, the type and the
        value written where they are stored, as assigning a new var would leave them: a number
        needs no clean-up. False, leaving the var alone, when either is no such number or the
        layout is not the known one. */
    template <typename ValueType>
    [[gnu::always_inline]] static bool assignNumber (juce::var& v, const ValueType& n) noexcept
    {
        if (! types.known || (typeOf (v) != types.int64Type && typeOf (v) != types.realType && typeOf (v) != types.int32Type))
            return false;

        switch (n.getKind())
        {
            case ValueType::Kind::int64: write (v, types.int64Type, n.asInt64()); return true;
            case ValueType::Kind::real: write (v, types.realType, n.asDouble()); return true;
            case ValueType::Kind::int32: write (v, types.int32Type, (int) n.asInt64()); return true;
            default: return false;
        }
    }

    /** The number of a var of that kind. */
    static juce::int64 int64Of (const juce::var& v) noexcept { return types.known ? read<juce::int64> (v) : (juce::int64) v; }
    static double realOf (const juce::var& v) noexcept { return types.known ? read<double> (v) : (double) v; }
    static int int32Of (const juce::var& v) noexcept { return types.known ? read<int> (v) : (int) v; }

private:
    static const void* typeOf (const juce::var& v) noexcept
    {
        const void* type;
        std::memcpy (&type, &v, sizeof (type));
        return type;
    }

    template <typename T>
    static T read (const juce::var& v) noexcept
    {
        T value;
        std::memcpy (&value, reinterpret_cast<const unsigned char*> (&v) + sizeof (void*), sizeof (T));
        return value;
    }

    template <typename T>
    static void write (juce::var& v, const void* type, T value) noexcept
    {
        std::memcpy (reinterpret_cast<unsigned char*> (&v), &type, sizeof (type));
        std::memcpy (reinterpret_cast<unsigned char*> (&v) + sizeof (void*), &value, sizeof (T));
    }

    // a var of a text holds the text object itself after its type
    static const juce::String* storedText (const juce::var& v) noexcept
    {
        return std::launder (reinterpret_cast<const juce::String*> (reinterpret_cast<const unsigned char*> (&v) + sizeof (void*)));
    }

    // a var of an array holds the object that holds the elements, at the same offset in each
    static juce::Array<juce::var>* storedArray (const juce::var& v) noexcept
    {
        return reinterpret_cast<juce::Array<juce::var>*> (reinterpret_cast<unsigned char*> (read<juce::ReferenceCountedObject*> (v)) + types.arrayOffset);
    }

    struct Types
    {
        const void* int64Type = nullptr;
        const void* realType = nullptr;
        const void* int32Type = nullptr;
        const void* objectType = nullptr;
        const void* stringType = nullptr;
        const void* arrayType = nullptr;
        std::ptrdiff_t arrayOffset = 0;
        bool known = false;
    };

    // where the elements of a var of an array are, measured against two arrays; false when the
    // layout is not the one arrayOf reads
    static bool findArrayLayout (Types& t) noexcept
    {
        const juce::var empty { juce::Array<juce::var>() }, full { juce::Array<juce::var> { 1, "two", 3.0 } };
        auto offsetIn = [] (const juce::var& a) {
            return reinterpret_cast<const unsigned char*> (a.getArray()) - reinterpret_cast<const unsigned char*> (read<juce::ReferenceCountedObject*> (a));
        };

        t.arrayType = typeOf (empty);
        t.arrayOffset = offsetIn (empty);

        for (auto* other : { t.int64Type, t.realType, t.int32Type, t.objectType, t.stringType })
            if (other == t.arrayType)
                return false;

        return empty.isArray() && full.isArray() && typeOf (full) == t.arrayType && offsetIn (full) == t.arrayOffset && full.getArray()->size() == 3;
    }

    static Types findTypes() noexcept
    {
        if constexpr (sizeof (juce::var) != 2 * sizeof (void*))
            return {};

        const juce::var a ((juce::int64) 0x123456789a), b (0.375), c (-77), other[] = { juce::var(), juce::var (true), juce::var ("x") };
        const juce::var a2 ((juce::int64) -5), b2 (-2.5e300), c2 (12);
        const juce::DynamicObject::Ptr held (new juce::DynamicObject());
        const juce::var o (held.get());
        const juce::var text ("text"), otherText (juce::String ("other"));
        Types t { typeOf (a), typeOf (b), typeOf (c), typeOf (o), typeOf (text), nullptr, 0, true };

        const bool sameTypes = typeOf (a2) == t.int64Type && typeOf (b2) == t.realType && typeOf (c2) == t.int32Type;
        const bool distinct = t.int64Type != t.realType && t.realType != t.int32Type && t.int64Type != t.int32Type;
        const bool valuesRead = read<juce::int64> (a) == (juce::int64) 0x123456789a && read<double> (b) == 0.375 && read<int> (c) == -77
                                && read<juce::int64> (a2) == -5 && read<double> (b2) == -2.5e300 && read<int> (c2) == 12;
        bool othersDiffer = true;

        for (auto& x : other)
            othersDiffer = othersDiffer && typeOf (x) != t.int64Type && typeOf (x) != t.realType && typeOf (x) != t.int32Type
                           && typeOf (x) != t.objectType;

        const juce::var array { juce::Array<juce::var>() };
        const bool objectRead = o.isObject() && ! o.isArray() && read<juce::ReferenceCountedObject*> (o) == held.get()
                                && typeOf (array) != t.objectType && t.objectType != t.int64Type && t.objectType != t.realType
                                && t.objectType != t.int32Type;

        const bool textRead = text.isString() && typeOf (otherText) == t.stringType && typeOf (text) != t.objectType
                              && typeOf (text) != t.int64Type && typeOf (text) != t.realType && typeOf (text) != t.int32Type
                              && typeOf (other[0]) != t.stringType && typeOf (array) != t.stringType
                              && storedText (text)->getCharPointer() == text.toString().getCharPointer()
                              && storedText (otherText)->getCharPointer() == otherText.toString().getCharPointer();

        if (! (sameTypes && distinct && valuesRead && othersDiffer && objectRead && textRead && a.isInt64() && b.isDouble() && c.isInt()))
            return {};

        // a number written where the var keeps it reads back through the var's own tests (only
        // tried on the layout found above, as a type written elsewhere would break the var)
        juce::var written (0.5);
        write (written, t.int64Type, (juce::int64) -0x123456789a);
        const bool int64Written = written.isInt64() && (juce::int64) written == -0x123456789a;
        write (written, t.int32Type, 41);
        const bool int32Written = written.isInt() && ! written.isInt64() && (int) written == 41;
        write (written, t.realType, 1.25);
        const bool realWritten = written.isDouble() && (double) written == 1.25;

        if (! (int64Written && int32Written && realWritten && findArrayLayout (t)))
            return {};

        return t;
    }

    static inline const Types types = findTypes();
};

/** A value inside the interpreter. Numbers, booleans, undefined and void are held as they are, so
    that making, testing, copying and destroying them calls nothing; every other value (texts,
    arrays, objects, functions) is held in a var. The kinds are the var's own, so a value turned
    back into a var is exactly the var it stands for. Like a var, one value is for one thread at
    a time. */
class Value
{
public:
    enum class Kind : std::uint8_t
    {
        empty,
        undefined,
        boolean,
        int32,
        int64,
        real,
        boxed
    };

    Value() noexcept : kind (Kind::empty) { number.i = 0; }

    // exact types only, so that a pointer or a float cannot turn into a bool or an int unseen
    template <typename T, std::enable_if_t<std::is_same_v<T, bool>, int> = 0>
    Value (T b) noexcept : kind (Kind::boolean)
    {
        number.b = b;
    }

    template <typename T, std::enable_if_t<std::is_same_v<T, int>, int> = 0>
    Value (T i) noexcept : kind (Kind::int32)
    {
        number.i = i;
    }

    template <typename T, std::enable_if_t<std::is_same_v<T, juce::int64>, int> = 0>
    Value (T i) noexcept : kind (Kind::int64)
    {
        number.i = i;
    }

    template <typename T, std::enable_if_t<std::is_same_v<T, double>, int> = 0>
    Value (T d) noexcept : kind (Kind::real)
    {
        number.d = d;
    }

    Value (const juce::var& v) : kind (Kind::boxed) { new (storage) juce::var (v); }
    Value (juce::var&& v) noexcept : kind (Kind::boxed) { new (storage) juce::var (std::move (v)); }

    Value (const Value& other) : kind (other.kind)
    {
        if (kind == Kind::boxed)
            new (storage) juce::var (other.var());
        else
            number = other.number;
    }

    Value (Value&& other) noexcept : kind (other.kind)
    {
        if (kind == Kind::boxed)
            new (storage) juce::var (std::move (other.var()));
        else
            number = other.number;
    }

    Value& operator= (const Value& other)
    {
        if (kind != Kind::boxed && other.kind != Kind::boxed)
        {
            kind = other.kind;
            number = other.number;
        }
        else if (this != &other)
        {
            Value copy (other);
            *this = std::move (copy);
        }

        return *this;
    }

    Value& operator= (Value&& other) noexcept
    {
        if (kind == Kind::boxed && other.kind == Kind::boxed)
        {
            var().swapWith (other.var());
            return *this;
        }

        if (other.kind == Kind::boxed)
        {
            new (storage) juce::var (std::move (other.var()));
            kind = Kind::boxed;
            return *this;
        }

        // the old var goes last: destroying it may run code that reads this value
        if (kind == Kind::boxed)
        {
            auto old = std::move (var());
            var().~var();
            kind = other.kind;
            number = other.number;
            return *this;
        }

        kind = other.kind;
        number = other.number;
        return *this;
    }

    ~Value()
    {
        if (kind == Kind::boxed)
            var().~var();
    }

    /** Empties the value. */
    void reset() noexcept
    {
        if (kind == Kind::boxed)
            var().~var();

        kind = Kind::empty;
    }

    /** Moves the other value into this one, which must hold no var (a free slot of a frame):
        unlike the assignment, nothing old is released, so a number moves without a call. */
    [[gnu::always_inline]] void takeOver (Value&& other) noexcept
    {
        kind = other.kind;

        if (kind == Kind::boxed)
            new (storage) juce::var (std::move (other.var()));
        else
            number = other.number;
    }

    /** takeOver for a copy of a var. */
    [[gnu::always_inline]] void takeCopy (const juce::var& v)
    {
        new (storage) juce::var (v);
        kind = Kind::boxed;
    }

    static Value undefined() noexcept
    {
        Value v;
        v.kind = Kind::undefined;
        return v;
    }

    /** Reads a var of a number, a boolean, undefined or void into a value that is not boxed;
        false for any other var. The kinds are tested in the order of how often scripts make them. */
    static bool readNumber (const juce::var& v, Value& result)
    {
        if (v.isInt64())
            result = (juce::int64) v;
        else if (v.isDouble())
            result = (double) v;
        else if (v.isInt())
            result = (int) v;
        else if (v.isBool())
            result = (bool) v;
        else if (v.isUndefined())
            result = undefined();
        else if (v.isVoid())
            result = {};
        else
            return false;

        return true;
    }

    /** The var as a value, unboxed when it is a number, a boolean, undefined or void. */
    static Value unboxed (const juce::var& v)
    {
        Value result;

        if (! readNumber (v, result))
            result = v;

        return result;
    }

    /** The var as a value, unboxed when it holds one of the two number kinds scripts make most
        (64-bit integers and doubles), so that other values pay two tests only. */
    static Value compact (juce::var&& v)
    {
        switch (VarKind::of (v))
        {
            case VarKind::int64: return VarKind::int64Of (v);
            case VarKind::real: return VarKind::realOf (v);
            default: return std::move (v);
        }
    }

    /** compact for a var that stays where it is: a number is read out of it, not copied first. */
    static Value compact (const juce::var& v)
    {
        switch (VarKind::of (v))
        {
            case VarKind::int64: return VarKind::int64Of (v);
            case VarKind::real: return VarKind::realOf (v);
            default: return v;
        }
    }

    /** compact, and a 32-bit integer unboxed too: for results that are often one (lengths,
        the values native functions return). */
    static Value compactNumber (juce::var&& v)
    {
        if (VarKind::of (v) == VarKind::int32)
            return VarKind::int32Of (v);

        return compact (std::move (v));
    }

    static Value compactNumber (const juce::var& v)
    {
        if (VarKind::of (v) == VarKind::int32)
            return VarKind::int32Of (v);

        return compact (v);
    }

    /** The number a var holds as a value that is not boxed, for the three number kinds; false
        for any other var. */
    [[gnu::always_inline]] static bool readNumberKind (const juce::var& v, Value& result) noexcept
    {
        switch (VarKind::of (v))
        {
            case VarKind::int64: result.setNumber (Kind::int64, VarKind::int64Of (v)); return true;
            case VarKind::real: result.setReal (VarKind::realOf (v)); return true;
            case VarKind::int32: result.setNumber (Kind::int32, VarKind::int32Of (v)); return true;
            default: return false;
        }
    }

    Kind getKind() const noexcept { return kind; }
    bool isBoxed() const noexcept { return kind == Kind::boxed; }

    /** For values that are not boxed: the number the arithmetic takes, as the var does. These
        are on every operator's path, so the compiler is not left to decide. */
    [[gnu::always_inline]] juce::int64 asInt64() const noexcept
    {
        switch (kind)
        {
            case Kind::boolean: return number.b ? 1 : 0;
            case Kind::int32:
            case Kind::int64: return number.i;
            case Kind::real: return (juce::int64) number.d;
            default: return 0;
        }
    }

    [[gnu::always_inline]] double asDouble() const noexcept
    {
        switch (kind)
        {
            case Kind::boolean: return number.b ? 1.0 : 0.0;
            case Kind::int32:
            case Kind::int64: return (double) number.i;
            case Kind::real: return number.d;
            default: return 0.0;
        }
    }

    /** The value as a condition: see script::isTrue. */
    [[gnu::always_inline]] bool isTrue() const noexcept
    {
        switch (kind)
        {
            case Kind::boolean: return number.b;
            case Kind::int32:
            case Kind::int64: return number.i != 0;
            case Kind::real: return number.d != 0.0;
            case Kind::boxed: return isTrue (var());
            default: return false;
        }
    }

    /** A var as a condition, the one reading every condition of the language uses: numbers and
        booleans when not zero, undefined and void never, a text unless it is empty or "0" (the
        var's own reading would make "abc" false), arrays, objects and functions always. */
    static bool isTrue (const juce::var& v) noexcept
    {
        if (v.isString())
        {
            const auto text = v.toString();
            return text.isNotEmpty() && text != "0";
        }

        return (bool) v;
    }

    juce::var toVar() const&
    {
        switch (kind)
        {
            case Kind::undefined: return juce::var::undefined();
            case Kind::boolean: return number.b;
            case Kind::int32: return (int) number.i;
            case Kind::int64: return number.i;
            case Kind::real: return number.d;
            case Kind::boxed: return var();
            default: return {};
        }
    }

    juce::var toVar() &&
    {
        if (kind == Kind::boxed)
            return std::move (var());

        return std::as_const (*this).toVar();
    }

    /** The var held, or null when the value is not boxed. */
    const juce::var* getBoxed() const noexcept { return kind == Kind::boxed ? &var() : nullptr; }

    /** Turns the value into a var where it stands, so that code that reads and writes vars can
        reach it; the value stays boxed. */
    juce::var& box()
    {
        if (kind != Kind::boxed)
        {
            auto v = toVar();
            new (storage) juce::var (std::move (v));
            kind = Kind::boxed;
        }

        return var();
    }

private:
    // for a value that is not boxed
    void setNumber (Kind k, juce::int64 i) noexcept
    {
        kind = k;
        number.i = i;
    }

    void setReal (double d) noexcept
    {
        kind = Kind::real;
        number.d = d;
    }

    juce::var& var() noexcept { return *std::launder (reinterpret_cast<juce::var*> (storage)); }
    const juce::var& var() const noexcept { return *std::launder (reinterpret_cast<const juce::var*> (storage)); }

    union Number
    {
        bool b;
        juce::int64 i;
        double d;
    };

    union
    {
        Number number;
        alignas (juce::var) unsigned char storage[sizeof (juce::var)];
    };

    Kind kind;
};
} // namespace norvo::script
