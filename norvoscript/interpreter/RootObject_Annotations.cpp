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
// The locks this thread's blocks entered, innermost last; one entry per entered lock annotation,
// also when it took nothing, so that every exit pops its own entry. A fixed array: blocks run on
// the audio thread too, where nothing may allocate.
struct HeldLock
{
    EngineLockHandler* handler;
    int lockType;
    const RO::ScopedLocker* node;
    bool locked;
};

struct HeldLocks
{
    static constexpr int capacity = 64;
    std::array<HeldLock, capacity> entries;
    int size = 0;
};

thread_local HeldLocks heldLocks;
} // namespace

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
    auto* handler = s.root->lockHandler;

    if (heldLocks.size == HeldLocks::capacity)
        location.throwError ("Lock annotations are nested too deeply");

    auto& entry = heldLocks.entries[(size_t) heldLocks.size++];
    entry = { handler, lockType, this, false };

    if (handler == nullptr)
        return ok;

    // a lock an enclosing block of this thread took counts as held
    for (int i = 0; i < heldLocks.size - 1; ++i)
        if (auto& h = heldLocks.entries[(size_t) i]; h.locked && h.handler == handler && h.lockType == lockType)
            return ok;

    if (handler->currentThreadHoldsLock (lockType))
        return ok;

    if (auto error = handler->lock (lockType); error >= 0)
        location.throwError ("Error at acquiring " + getLockName (lockType) + ": " + getLockErrorName (error));

    entry.locked = true;
    return ok;
}

void RO::ScopedLocker::exitScope (const Scope&, const juce::var&)
{
    // Audio thread.
    if (heldLocks.size == 0 || heldLocks.entries[(size_t) heldLocks.size - 1].node != this)
        return;

    auto entry = heldLocks.entries[(size_t) --heldLocks.size];

    if (entry.locked)
        entry.handler->unlock (entry.lockType);
}

RO::Statement::ResultCode RO::ScopedSuspender::perform (const Scope& s, script::Value*) const
{
    if (auto* d = s.root->dispatchRoot)
        d->setState (path, dispatch::State::Suspended);

    return ok;
}

void RO::ScopedSuspender::exitScope (const Scope& s, const juce::var&)
{
    if (auto* d = s.root->dispatchRoot)
        d->setState (path, dispatch::State::Running);
}

RO::Statement::ResultCode RO::ScopedBypasser::perform (const Scope& s, script::Value*) const
{
    juce::var wasBypassed;
    enterScope (s, wasBypassed);
    return ok;
}

void RO::ScopedBypasser::enterScope (const Scope& s, juce::var& wasBypassed) const
{
    auto value = broadcasterExpression->getResult (s);
    auto* b = dynamic_cast<BypassableBroadcaster*> (value.getObject());

    // a leave after this throws must not reach the broadcaster of an earlier run
    broadcaster = b;

    if (b == nullptr)
        location.throwError ("expression is not a broadcaster");

    wasBypassed = b->isBypassed();

    if (! b->isBypassed())
        b->setBypassed (true);
}

void RO::ScopedBypasser::exitScope (const Scope&, const juce::var& enteredBypassed)
{
    const bool wasBypassed = enteredBypassed;

    if (auto* b = broadcaster.get(); b != nullptr && b->isBypassed() != wasBypassed)
    {
        b->setBypassed (wasBypassed);

        if (! wasBypassed)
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
        node = std::make_unique<ScopedSetter> (start, std::move (target), std::move (value));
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
