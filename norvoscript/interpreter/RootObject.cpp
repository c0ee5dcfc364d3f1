/*
 * Serves running scripts with error positions and texts, time-outs and stops, and evaluates single
 * expressions for callers such as the debugger. An error gets its line and column when it is
 * thrown at a source location; createErrorMessage later joins it with the call stack into console
 * text. The time budget is one deadline on a coarse clock: startTimeOut sets it, extendTimeOut
 * moves it, and the running code compares against it now and then. Both ways of evaluating text
 * end in evaluateFirstExpression, but readNamedValue first turns away whatever is more than a
 * path.
 */
#include "norvoscript/interpreter/RootObject.h"

#include <limits>
#include <optional>
#include <pthread.h>
#include <time.h>

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

const juce::Identifier RO::stringClassId ("String");
const juce::Identifier RO::arrayClassId ("Array");
const juce::Identifier RO::objectClassId ("Object");

void RO::SourceLocation::throwError (const juce::String& message) const
{
    throw Error::fromLocation (*this, message);
}

RO::Error RO::Error::fromLocation (const SourceLocation& location, const juce::String& message)
{
    Error e;
    e.errorMessage = message;
    e.lineNumber = 1;
    e.columnNumber = 1;

    auto start = location.program.getCharPointer();

    if (location.position.getAddress() != nullptr)
    {
        for (auto t = start; t.getAddress() < location.position.getAddress() && ! t.isEmpty();)
        {
            ++e.columnNumber;

            if (t.getAndAdvance() == '\n')
            {
                e.columnNumber = 1;
                ++e.lineNumber;
            }
        }

        // A distance between addresses, whereas the column counts characters. Call stack positions
        // are added to an address in the same way in createErrorMessage.
        e.characterIndex = (int) (location.position.getAddress() - start.getAddress());
    }

    e.locationLabel = location.externalFile;
    return e;
}

RO::Error RO::Error::fromBreakpoint (const Breakpoint& breakpoint)
{
    Error e;
    // The index counts from 0, the text from 1.
    e.errorMessage = "Breakpoint " + juce::String (breakpoint.index + 1) + " was hit";
    e.locationLabel = breakpoint.locationLabel;
    e.characterIndex = breakpoint.characterIndex;
    e.lineNumber = breakpoint.lineNumber;
    e.columnNumber = breakpoint.columnNumber;
    return e;
}

void RO::applyBreakpointScope (Breakpoint& breakpoint)
{
    static const juce::Identifier thisId ("this");

    if (auto locals = breakpoint.localScope)
    {
        for (auto& p : locals->getProperties())
            if (p.name != thisId)
                setProperty (p.name, p.value);

        // Let go of once copied, so applying the same breakpoint again copies nothing and only
        // rebuilds the debug information.
        breakpoint.localScope = nullptr;
    }

    specialData->createDebugInformation (this);
}

juce::String RO::Error::getLocationString() const
{
    if (locationLabel.isEmpty() || locationLabel.contains ("()"))
        return "Line " + juce::String (lineNumber) + ", column " + juce::String (columnNumber);

    return locationLabel + " (" + juce::String (lineNumber) + ")";
}

bool RO::Statement::replaceChildStatement (script::StatementPtr&, Statement*)
{
    return false;
}

namespace script
{
namespace
{
/** The address below which the thread's stack counts as nearly used up, or null if unknown. */
const char* findStackLimit()
{
    const char* limit = nullptr;
    pthread_attr_t attributes;

    if (pthread_getattr_np (pthread_self(), &attributes) == 0)
    {
        void* address = nullptr;
        size_t size = 0;

        // The address is the stack's lowest and the stack grows down towards it, so the margin is
        // added. An 8 MB stack keeps 256 KB in reserve, a 512 KB one a quarter, 128 KB.
        if (pthread_attr_getstack (&attributes, &address, &size) == 0)
            limit = static_cast<const char*> (address) + juce::jmin ((size_t) 256 * 1024, size / 4);

        pthread_attr_destroy (&attributes);
    }

    return limit;
}
} // namespace

void StackLimit::find() noexcept
{
    address = findStackLimit();
    // Set even when the limit came back null, so that a failed lookup differs from one not made
    // yet.
    known = true;
}

void throwStackOverflow (const SourceLocation& location)
{
    location.throwError ("Stack overflow: the script nests calls too deeply");
}

bool areStrictlyEqual (const juce::var& a, const juce::var& b)
{
    if (! a.hasSameTypeAs (b))
        return false;

    // Functions and plain objects share one stored type, so the type test above cannot tell them
    // apart.
    auto isFunction = [] (const juce::var& v) { return dynamic_cast<RO::FunctionObject*> (v.getDynamicObject()) != nullptr; };

    if (isFunction (a) != isFunction (b))
        return false;

    if ((a.isUndefined() && b.isUndefined()) || (a.isVoid() && b.isVoid()))
        return true;

    if (a.isArray())
        return arraysAreEqual (a, b);

    return a.equalsWithSameType (b);
}
} // namespace script

//==============================================================================
RO::RootObject() : specialData (std::make_unique<NorvoSpecialData> (this))
{
}

RO::~RootObject()
{
    const juce::SpinLock::ScopedLockType sl (callStackLock);
    callStack.clear();
}

namespace
{
// Loops ask for the time on every iteration; the coarse clock costs a fraction of the precise one
// and its few milliseconds of resolution are plenty for a time-out.
juce::int64 getCoarseMilliseconds() noexcept
{
    timespec t;
    clock_gettime (CLOCK_MONOTONIC_COARSE, &t);
    // 5 s and 250000000 ns give 5250. The clock is monotonic, so setting the system's time does
    // not move a deadline.
    return (juce::int64) t.tv_sec * 1000 + t.tv_nsec / 1000000;
}
} // namespace

void RO::startTimeOut (juce::RelativeTime maximumTime)
{
    // 0 stands for no deadline, which is what a zero or negative budget gives; extendTimeOut and
    // the clock check both pass over it.
    timeOutDeadline = maximumTime.inMilliseconds() > 0 ? getCoarseMilliseconds() + maximumTime.inMilliseconds() : 0;
}

// A negative extension would cut the budget short, and a deadline past the largest count would
// wrap into the past: the first changes nothing, the second ends at the largest count.
void RO::extendTimeOut (int milliseconds) noexcept
{
    if (milliseconds <= 0)
        return;

    constexpr auto latest = std::numeric_limits<juce::int64>::max();
    auto deadline = timeOutDeadline.load();

    // A failed exchange reloads deadline, so an extension is added to whatever another thread has
    // just stored, and the loop ends if that is 0. Comparing with latest - milliseconds keeps the
    // test itself from overflowing.
    while (deadline != 0
           && ! timeOutDeadline.compare_exchange_weak (deadline, deadline > latest - milliseconds ? latest : deadline + milliseconds))
    {
    }
}

void RO::readClockForTimeOut (const SourceLocation& location) const
{
    // Must come before anything that throws: checkTimeOut has just decremented the unsigned
    // counter past 0, and left there it would skip billions of checks. From 15, the next 15 checks
    // pass and the 16th reads the clock again.
    checksUntilClockRead = 15;

    // Tested ahead of the deadline, so a stop also ends runs that have no time budget.
    if (runsStopped.load() || (threadStopFlag != nullptr && threadStopFlag->load()))
        location.throwError ("Execution stopped: the script's module or thread is going");

    auto deadline = timeOutDeadline.load (std::memory_order_relaxed);

    if (deadline != 0 && getCoarseMilliseconds() > deadline)
        location.throwError ("Execution timed-out");
}

juce::String RO::createErrorMessage (Error& error, const juce::Identifier& callbackId)
{
    auto& callbacks = specialData->callbacks;

    auto findCallback = [&callbacks] (const juce::Identifier& id) -> Callback* {
        for (auto* c : callbacks)
            if (c->callbackName == id)
                return c;

        return nullptr;
    };

    if (callStackEnabled)
    {
        juce::String text = error.errorMessage + " \n";
        Error current = error;
        bool callbackWasFound = false;
        int numEntries;

        {
            const juce::SpinLock::ScopedLockType sl (callStackLock);
            numEntries = callStack.size();
        }

        // Goes from the innermost call outwards. An entry's position is where its function was
        // called, so it becomes the location printed for the next line out. If f fails inside a
        // callback, the first line shows f with the error's place, the next the callback with the
        // place of the call.
        for (int i = numEntries - 1; i >= 0; --i)
        {
            CallStackEntry entry;

            {
                const juce::SpinLock::ScopedLockType sl (callStackLock);
                // The lock covers one entry's copy, not the text building. Should the stack have
                // shrunk meanwhile, the array answers a default entry for the index.
                entry = callStack[i];
            }

            if (auto* c = findCallback (entry.functionName))
            {
                current.locationLabel = c->getLabel();
                callbackWasFound = true;
            }

            text << ":\t\t\t" << entry.functionName.toString() << "() - " << current.getConsoleLocation() << "\n";

            SourceLocation call (entry.program, entry.externalFile);
            call.position = juce::String::CharPointerType (call.program.getCharPointer().getAddress() + entry.position);
            current = Error::fromLocation (call, {});
        }

        // The outermost caller has no entry of its own unless a callback was met on the way, so
        // its line is added here.
        if (! callbackWasFound)
            text << ":\t\t\t" << callbackId.toString() << "() - " << current.getConsoleLocation() << "\n";

        const juce::SpinLock::ScopedLockType sl (callStackLock);
        // Emptied so that the next error's text does not repeat these calls.
        callStack.clear();
        return text;
    }

    juce::String text;
    static const juce::Identifier onInit ("onInit");

    // The label is written into the caller's error as well, and getLocationString below already
    // reads it.
    if (auto* c = findCallback (callbackId); c != nullptr && error.locationLabel.isEmpty() && callbackId != onInit)
    {
        error.locationLabel = c->getLabel();
        text << error.locationLabel << " - ";
    }

    text << error.getLocationString() << ": " << error.errorMessage << " ";
    return text;
}

bool RO::checkOwnReferences (CheckState& state, const juce::Identifier&)
{
    state.reporter.showStatusMessage ("Checking root variables");

    // A copy, so the loop holds even if the root's variables change during the walk.
    auto variables = getProperties();

    for (auto& p : variables)
        if (! checkValue (state, p.value, p.name) || state.reporter.threadShouldExit())
            return false;

    return specialData->checkOwnReferences (state, "rootNamespace");
}

juce::var RO::evaluateExpression (const juce::String& code)
{
    ScriptParser parser (code, {}, specialData.get());

    if (code.isNotEmpty())
        parser.preprocess (code, {});

    return evaluateFirstExpression (parser);
}

std::optional<juce::var> RO::readNamedValue (const juce::String& path)
{
    // Texts such as "f()" or "a = 1" end here, before a parser sees them.
    if (! namesAValueOnly (path))
        return std::nullopt;

    // not preprocessed: the path declares nothing, and the engine's names are all known
    ScriptParser parser (path, {}, specialData.get());
    return evaluateFirstExpression (parser);
}

// For a.b[2][i.j], the name a is followed by .b and the literal index [2]. The next bracket holds
// no literal, so openBrackets becomes 1 and the outer loop reads i.j as a new path. The last
// bracket brings it back to 0, and the end of the text makes the answer true. a[1+2] fails at the
// plus, where a closing bracket is due.
bool RO::namesAValueOnly (const juce::String& text)
{
    namespace TT = TokenTypes;
    TokenReader reader (text, {});

    // name ('.' name | '[' (literal | path) ']')*; the brackets open around nested paths are
    // counted rather than read by recursion, so a deeply nested text costs no stack
    int openBrackets = 0;

    for (;;)
    {
        if (! reader.accept (TT::identifier))
            return false;

        for (;;)
        {
            if (reader.accept (TT::dot))
            {
                if (! reader.accept (TT::identifier))
                    return false;
            }
            else if (reader.accept (TT::openBracket))
            {
                if (! reader.accept (TT::literal))
                {
                    ++openBrackets;
                    break;
                }

                if (! reader.accept (TT::closeBracket))
                    return false;
            }
            else if (openBrackets > 0 && reader.accept (TT::closeBracket))
            {
                --openBrackets;
            }
            else
            {
                return openBrackets == 0 && reader.currentToken == TT::eof;
            }
        }
    }
}

juce::var RO::evaluateFirstExpression (ScriptParser& parser)
{
    juce::DynamicObject::Ptr scopeObject (this);

    // The creator is held weakly, so one that has gone reads as null and the expression is
    // evaluated in the root scope.
    if (auto* creator = localScopeCreators.get().get())
    {
        if (auto local = creator->createScope (this))
        {
            for (auto& p : getProperties())
                local->setProperty (p.name, p.value);

            scopeObject = local;
        }
    }

    // Reads one expression; whatever text follows it is not evaluated.
    auto expression = parser.readExpression();
    const Scope s (nullptr, this, scopeObject.get());
    return expression->getResult (s);
}
} // namespace norvo
