/*
 * Keeps the constants and native functions of a script API object in fixed-size tables and
 * resolves names to indexes. Constants fill the free slots in the order they are added. Functions
 * sit in one table per argument count, so a slot index means something only together with its
 * count. A caller resolves a name with findFunction, then passes the index and the same count to
 * callFunction.
 */
#include "norvoscript/ApiClass.h"
#include "norvoscript/DebugInformation.h"

namespace norvo
{
ApiClass::ApiClass (int numConstants)
{
    // A null name marks a free slot. addConstant takes the first one and drops the constant when
    // none is left, so numConstants must cover every constant added.
    constants.insertMultiple (0, { {}, juce::var() }, numConstants);
}

ApiClass::~ApiClass() = default;

void ApiClass::addConstant (const juce::String& name, const juce::var& value)
{
    for (auto& c : constants)
    {
        if (c.name.isNull())
        {
            c.name = juce::Identifier (name);
            c.value = value;
            return;
        }
    }
}

int ApiClass::getConstantIndex (const juce::Identifier& name) const
{
    for (int i = 0; i < constants.size(); ++i)
        if (constants.getReference (i).name == name)
            return i;

    return -1;
}

juce::Identifier ApiClass::getConstantName (int index) const
{
    return juce::isPositiveAndBelow (index, constants.size()) ? constants.getReference (index).name : juce::Identifier();
}

const juce::var& ApiClass::getConstantValue (int index) const
{
    // Static, so the reference returned for an index out of range stays valid after the call.
    static const juce::var empty;
    return juce::isPositiveAndBelow (index, constants.size()) ? constants.getReference (index).value : empty;
}

void ApiClass::addFunction (const juce::Identifier& name, int numArguments, Function function)
{
    jassert (juce::isPositiveAndNotGreaterThan (numArguments, maxArguments));

    // A name registered twice turns the shortcut through lastFound off for good, as a hint could
    // then match a different entry than the full search returns.
    if (int i, n; findFunction (name, i, n))
        namesAreUnique = false;

    for (int i = 0; i < numSlots; ++i)
    {
        if (functionNames[numArguments][i].isNull())
        {
            functionNames[numArguments][i] = name;
            functions[numArguments][i] = function;
            return;
        }
    }

    // all 64 slots of this table are taken: the function is not reachable
}

bool ApiClass::findFunction (const juce::Identifier& name, int& functionIndex, int& numArguments, std::atomic<int>& lastFound) const
{
    // The hint packs slot and count into one number: if maxArguments were 5, slot 3 with 2
    // arguments gives 3 * 6 + 2 = 20, and 20 / 6 and 20 % 6 give both back. It must not be
    // negative. Relaxed order is enough, because the name is compared again and a stale hint only
    // costs a full search.
    const auto last = lastFound.load (std::memory_order_relaxed);
    const auto index = last / (maxArguments + 1), count = last % (maxArguments + 1);

    if (namesAreUnique && index < numSlots && functionNames[count][index] == name)
    {
        functionIndex = index;
        numArguments = count;
        return true;
    }

    if (! findFunction (name, functionIndex, numArguments))
        return false;

    lastFound.store (functionIndex * (maxArguments + 1) + numArguments, std::memory_order_relaxed);
    return true;
}

bool ApiClass::findFunction (const juce::Identifier& name, int& functionIndex, int& numArguments) const
{
    // Among equal names the lowest slot wins, then the fewest arguments.
    for (int i = 0; i < numSlots; ++i)
    {
        for (int n = 0; n <= maxArguments; ++n)
        {
            if (functionNames[n][i] == name)
            {
                functionIndex = i;
                numArguments = n;
                return true;
            }
        }
    }

    functionIndex = -1;
    numArguments = -1;
    return false;
}

DebugInformationBase::Ptr ApiClass::getChildElement (int index)
{
    auto* info = new SettableDebugInfo();
    info->insertText = "%PARENT%." + getConstantName (index).toString();
    info->value = getConstantValue (index).toString();
    return info;
}

void ApiClass::getAllConstants (juce::Array<juce::Identifier>& names) const
{
    for (auto& c : constants)
        if (c.name.isValid())
            names.add (c.name);
}

void ApiClass::getAllFunctionNames (juce::Array<juce::Identifier>& names) const
{
    names.ensureStorageAllocated (names.size() + numSlots * (maxArguments + 1));

    for (int i = 0; i < numSlots; ++i)
        for (int n = 0; n <= maxArguments; ++n)
            if (functionNames[n][i].isValid())
                names.add (functionNames[n][i]);

    // Sorts the whole array, including names the caller had already put there.
    std::sort (names.begin(), names.end(), [] (const juce::Identifier& a, const juce::Identifier& b) {
        return a.toString().compare (b.toString()) < 0;
    });
}

juce::var ApiClass::callFunction (int functionIndex, const juce::var* arguments, int numArguments)
{
    if (! juce::isPositiveAndBelow (functionIndex, numSlots) || ! juce::isPositiveAndNotGreaterThan (numArguments, maxArguments))
        return {};

    // An empty slot yields an undefined value. The function gets no count, so arguments must hold
    // numArguments values.
    if (auto f = functions[numArguments][functionIndex])
        return f (*this, arguments);

    return {};
}

juce::uint32 getColourValueFromVar (const juce::var& value)
{
    // Keeps the low 32 bits, so -1 becomes 0xFFFFFFFF.
    if (value.isInt() || value.isInt64())
        return (juce::uint32) (juce::int64) value;

    if (value.isString())
    {
        auto text = value.toString();
        // Parsed as 64 bits because an opaque colour such as 0xFF000000 exceeds a signed 32-bit
        // integer. Without the lowercase 0x prefix the text is read as decimal.
        auto number = text.startsWith ("0x") ? text.getHexValue64() : text.getLargeIntValue();
        return (juce::uint32) number;
    }

    return 0;
}
} // namespace norvo
