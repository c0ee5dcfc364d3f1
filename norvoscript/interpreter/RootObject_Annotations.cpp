#include "norvoscript/interpreter/RootObject.h"

#include "engine/core/dispatch/RootObject.h"

#include <array>
#include <limits>

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;
using namespace script;
namespace TT = TokenTypes;

namespace
{
// What the annotations this thread's blocks entered hold until they are left, innermost last: a
// block may run within itself (a recursion) or on two threads at once, so a run's value, lock or
// bypass cannot be kept in the node. Every entry reached takes one place, also when it fails or
// the array is full, so that every exit leaves its own place. A fixed array: blocks run on the
// audio thread too, where nothing may allocate.
struct EnteredScope
{
    const RO::ScopedBlockStatement* node = nullptr;
    juce::var previousValue, pinnedOperands[2];
    bool operandsTaken[2] = { false, false };
    juce::WeakReference<BypassableBroadcaster> broadcaster;
    EngineLockHandler* handler = nullptr;
    int lockType = 0;
    dispatch::RootObject* dispatchRoot = nullptr;
    const dispatch::HashedPath* suspendedPath = nullptr;
    bool locked = false, wasBypassed = false, valueSet = false;
};

struct EnteredScopes
{
    static constexpr int capacity = 256;
    std::array<EnteredScope, capacity> entries;
    int size = 0;
};

thread_local EnteredScopes enteredScopes;

EnteredScope& enterScope (const RO::ScopedBlockStatement& node)
{
    const auto index = enteredScopes.size++;

    if (index >= EnteredScopes::capacity)
        node.location.throwError ("Annotations are nested too deeply");

    auto& entry = enteredScopes.entries[(size_t) index];
    entry.node = &node;
    return entry;
}

// The entry the node's exit leaves, moved out of its place; empty when its entry found no room.
EnteredScope leaveScope (const RO::ScopedBlockStatement& node)
{
    if (enteredScopes.size == 0)
        return {};

    const auto index = --enteredScopes.size;

    if (index >= EnteredScopes::capacity || enteredScopes.entries[(size_t) index].node != &node)
        return {};

    auto entry = std::move (enteredScopes.entries[(size_t) index]);
    enteredScopes.entries[(size_t) index] = {};
    return entry;
}
} // namespace

// The target's pinned object and index run once, on entry: the exit puts the value back where it
// was read and set.
RO::Statement::ResultCode RO::ScopedSetter::perform (const Scope& s, script::Value*) const
{
    auto& entry = enterScope (*this);
    const PinnedOperand::Run run (this);
    auto previous = target->getResult (s);
    target->assign (s, value->getResult (s));
    entry.previousValue = std::move (previous);
    entry.valueSet = true;

    for (int i = 0; i < 2; ++i)
    {
        entry.pinnedOperands[i] = run.values[i];
        entry.operandsTaken[i] = run.taken[i];
    }

    return ok;
}

void RO::ScopedSetter::exitScope (const Scope& s)
{
    // a set that failed has nothing to put back
    auto entry = leaveScope (*this);

    if (! entry.valueSet)
        return;

    PinnedOperand::Run run (this);

    for (int i = 0; i < 2; ++i)
    {
        run.values[i] = entry.pinnedOperands[i];
        run.taken[i] = entry.operandsTaken[i];
    }

    target->assign (s, entry.previousValue);
}

juce::String RO::ScopedLocker::getLockName (int type)
{
    static const char* names[] = { "MessageLock", "ScriptLock", "SampleLock", "IteratorLock", "AudioLock" };
    return juce::isPositiveAndBelow (type, (int) std::size (names)) ? names[type] : "";
}

juce::String RO::ScopedLocker::getLockErrorName (int errorKind)
{
    static const char* names[] = { "LockedBySameThread", "WhyULockMessageThread", "MessageThreadIsLocked", "PossibleDeadlock",
                                   "SampleLockWhileIterating" };
    return juce::isPositiveAndBelow (errorKind, (int) std::size (names)) ? names[errorKind] : "";
}

RO::Statement::ResultCode RO::ScopedLocker::perform (const Scope& s, script::Value*) const
{
    // Audio thread.
    auto& entry = enterScope (*this);
    auto* handler = s.root->lockHandler;

    if (handler == nullptr)
        return ok;

    // a lock an enclosing block of this thread took counts as held
    for (int i = 0; i < enteredScopes.size - 1; ++i)
        if (auto& h = enteredScopes.entries[(size_t) i]; h.locked && h.handler == handler && h.lockType == lockType)
            return ok;

    if (handler->currentThreadHoldsLock (lockType))
        return ok;

    if (auto error = handler->lock (lockType); error >= 0)
        location.throwError ("Error at acquiring " + getLockName (lockType) + ": " + getLockErrorName (error));

    entry.handler = handler;
    entry.lockType = lockType;
    entry.locked = true;
    return ok;
}

void RO::ScopedLocker::exitScope (const Scope&)
{
    // Audio thread.
    if (auto entry = leaveScope (*this); entry.locked)
        entry.handler->unlock (entry.lockType);
}

RO::Statement::ResultCode RO::ScopedSuspender::perform (const Scope& s, script::Value*) const
{
    auto& entry = enterScope (*this);
    auto* d = s.root->dispatchRoot;

    if (d == nullptr)
        return ok;

    // a path an enclosing block of this thread suspended runs again when that block ends
    for (int i = 0; i < enteredScopes.size - 1; ++i)
        if (auto& e = enteredScopes.entries[(size_t) i]; e.suspendedPath != nullptr && e.dispatchRoot == d && e.suspendedPath->toString() == path.toString())
            return ok;

    d->setState (path, dispatch::State::Suspended);
    entry.dispatchRoot = d;
    entry.suspendedPath = &path;
    return ok;
}

void RO::ScopedSuspender::exitScope (const Scope&)
{
    if (auto entry = leaveScope (*this); entry.suspendedPath != nullptr)
        entry.dispatchRoot->setState (*entry.suspendedPath, dispatch::State::Running);
}

RO::Statement::ResultCode RO::ScopedBypasser::perform (const Scope& s, script::Value*) const
{
    auto& entry = enterScope (*this);
    auto value = broadcasterExpression->getResult (s);
    auto* b = dynamic_cast<BypassableBroadcaster*> (value.getObject());

    if (b == nullptr)
        location.throwError ("expression is not a broadcaster");

    entry.broadcaster = b;
    entry.wasBypassed = b->isBypassed();

    if (! entry.wasBypassed)
        b->setBypassed (true);

    return ok;
}

void RO::ScopedBypasser::exitScope (const Scope&)
{
    auto entry = leaveScope (*this);

    if (auto* b = entry.broadcaster.get(); b != nullptr && b->isBypassed() != entry.wasBypassed)
    {
        b->setBypassed (entry.wasBypassed);

        if (! entry.wasBypassed)
            b->resendLastMessage (false);
    }
}

//==============================================================================
int RO::ScriptParser::readLockType()
{
    auto e = readExpression();
    auto* root = specialData != nullptr ? specialData->root : nullptr;

    // evaluated once, now; without a root only expressions that need no scope can be read
    if (root == nullptr && ! e->isConstant())
        throwError ("The lock type must be a constant");

    juce::DynamicObject::Ptr scopeObject (new juce::DynamicObject());
    const Scope s (nullptr, root, scopeObject.get());
    const auto type = e->getResult (s);

    // A number beyond an int has no int to stand for it: converting it would be undefined.
    if (type.isDouble() || type.isInt64())
        if (const auto d = (double) type; ! (d >= (double) std::numeric_limits<int>::min() && d <= (double) std::numeric_limits<int>::max()))
            throwError ("The lock type is not a number within the range of an int: " + type.toString());

    return (int) type;
}

std::unique_ptr<RO::ScopedBlockStatement> RO::ScriptParser::readAnnotation()
{
    auto start = location;
    expect (TT::dot);

    ExpPtr condition;

    if (accept (TT::if_))
    {
        expect (TT::openParen);
        condition = readExpression();
        expect (TT::closeParen);
        expect (TT::colon);
    }

    auto keyword = readIdentifier().toString();
    std::unique_ptr<ScopedBlockStatement> node;

    auto readPair = [this] (ExpPtr& first, ExpPtr& second) {
        expect (TT::openParen);
        first = readExpression();
        expect (TT::comma);
        second = readExpression();
        expect (TT::closeParen);
    };

    // a label must be a literal
    auto readLabel = [this] {
        expect (TT::openParen);
        expect (TT::literal);
        expect (TT::closeParen);
    };

    auto readExpressionsUntilClose = [this] {
        int numRead = 0;

        while (currentToken != TT::closeParen && currentToken != TT::eof)
        {
            readExpression();
            ++numRead;
            accept (TT::comma);
        }

        advance();
        return numRead;
    };

    if (keyword == "set")
    {
        ExpPtr target, value;
        readPair (target, value);
        auto setter = std::make_unique<ScopedSetter> (start, std::move (target), std::move (value));

        for (auto* p : pinTargetOperands (*setter->target, *setter->value))
            p->assignment = setter.get();

        node = std::move (setter);
    }
    else if (keyword == "defer")
    {
        expect (TT::openParen);
        dispatch::HashedPath path;

        // segments after the fourth are ignored
        auto text = currentValue.toString();

        if (auto segments = juce::StringArray::fromTokens (text, ".", ""); segments.size() > 4 && ! text.startsWithChar ('.'))
            text = juce::StringArray (segments.begin(), 4).joinIntoString (".");

        if (currentToken != TT::literal || dispatch::HashedPath::parse (text, path).failed())
            throwError ("unknown scope statement type " + keyword);

        expect (TT::literal);
        expect (TT::closeParen);
        node = std::make_unique<ScopedSuspender> (start, path);
    }
    else if (keyword == "bypass")
    {
        expect (TT::openParen);
        auto e = readExpression();
        expect (TT::closeParen);
        node = std::make_unique<ScopedBypasser> (start, std::move (e));
    }
    else if (keyword == "trace" || keyword == "profile" || keyword == "count" || keyword == "print")
    {
        readLabel();
        node = std::make_unique<ScopedDebugStatement> (start);
    }
    else if (keyword == "dump")
    {
        expect (TT::openParen);

        if (readExpressionsUntilClose() == 0)
            throwError ("expected expressions");

        node = std::make_unique<ScopedDebugStatement> (start);
    }
    else if (keyword == "noop")
    {
        expect (TT::openParen);
        readExpressionsUntilClose();
        accept (TT::closeParen);
        node = std::make_unique<ScopedDebugStatement> (start);
    }
    else if (keyword == "lock")
    {
        expect (TT::openParen);
        auto type = readLockType();
        expect (TT::closeParen);
        node = std::make_unique<ScopedLocker> (start, type);
    }
    else if (keyword == "before" || keyword == "after")
    {
        ExpPtr first, second;
        readPair (first, second);
        node = std::make_unique<ScopedDebugStatement> (start);
    }
    else
    {
        throwError ("unknown scope statement type " + keyword);
    }

    node->condition = std::move (condition);
    return node;
}
} // namespace norvo
