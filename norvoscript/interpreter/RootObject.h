#pragma once

#include "engine/core/threading/SpinReadWriteLock.h"
#include "norvoscript/interpreter/CapturedValues.h"
#include "norvoscript/interpreter/DebugReadGate.h"
#include "norvoscript/interpreter/ValueOfEachThread.h"
#include "norvoscript/CyclicReferenceCheckBase.h"
#include "norvoscript/WeakCallbackHolder.h"
#include "norvoscript/DebugInformation.h"
#include "norvoscript/ScriptValueRelease.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace norvo
{
/** The root scope of an engine: its properties are the top-level variables; it owns the tables
    the parser fills (in the special data) and the call stack used by error texts. */
class NorvoJavascriptEngine::RootObject : public juce::DynamicObject,
                                          public NorvoJavascriptEngine::CyclicReferenceCheckBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<RootObject>;

    struct SourceLocation;
    struct Error;
    struct Scope;
    struct Statement;
    struct Expression;
    struct TokenReader;
    struct ScriptParser;

    struct BlockStatement;
    struct ScopedBlockStatement;
    struct ScopedSetter;
    struct ScopedLocker;
    struct ScopedSuspender;
    struct ScopedBypasser;
    struct ScopedDebugStatement;
    struct IfStatement;
    struct LoopStatement;
    struct SwitchStatement;
    struct CaseStatement;
    struct BreakStatement;
    struct ContinueStatement;
    struct ReturnStatement;
    struct VarStatement;
    struct ConstVarStatement;
    struct RegisterVarStatement;
    struct GlobalVarStatement;
    struct LocalVarStatement;
    struct CallbackLocalStatement;

    struct LiteralValue;
    struct ApiConstant;
    struct UnqualifiedName;
    struct GlobalReference;
    struct RegisterName;
    struct ConstReference;
    struct CallbackLocalReference;
    struct CallbackParameterReference;
    struct LocalReference;
    struct ArrayDeclaration;
    struct ObjectDeclaration;
    struct ExpressionList;
    struct ArraySubscript;
    struct DotOperator;
    struct IsDefinedTest;
    struct AnonymousFunctionWithCapture;

    struct BinaryOperatorBase;
    struct BinaryOperator;
    struct AdditionOp;
    struct SubtractionOp;
    struct MultiplyOp;
    struct DivideOp;
    struct ModuloOp;
    struct BitwiseAndOp;
    struct BitwiseOrOp;
    struct BitwiseXorOp;
    struct LeftShiftOp;
    struct RightShiftOp;
    struct RightShiftUnsignedOp;
    struct EqualsOp;
    struct NotEqualsOp;
    struct LessThanOp;
    struct LessThanOrEqualOp;
    struct GreaterThanOp;
    struct GreaterThanOrEqualOp;
    struct TypeEqualsOp;
    struct TypeNotEqualsOp;
    struct LogicalAndOp;
    struct LogicalOrOp;
    struct LogicalNotOp;
    struct PinnedOperand;
    struct SelfAssignment;
    struct PostAssignment;
    struct Assignment;
    struct ConditionalOp;

    struct FunctionCall;
    struct ApiCall;
    struct FunctionObject;
    struct InlineFunction;

    struct LocalScopeCreator;
    struct CallScopeObject;
    struct CallFrame;
    struct RegisterStorage;
    struct JavascriptNamespace;
    struct Callback;
    struct NorvoSpecialData;
    struct OptimizationPass;

    struct ObjectClass;
    struct ArrayClass;
    struct StringClass;
    struct JSONClass;
    struct IntegerClass;
    struct MathClass;

    RootObject();
    ~RootObject() override;

    void prepareCycleCheck() override {}

    /** Walks the root variables, then the root namespace (as "rootNamespace"). */
    bool checkOwnReferences (CheckState& state, const juce::Identifier& id) override;

    /** Reads one expression of the text and evaluates it in the root scope. */
    juce::var evaluateExpression (const juce::String& code);

    /** The value a path of names, members and indexes names (a.b[2]["c"][i]), read in the root
        scope as evaluateExpression reads it; nothing for any other text. Reading it runs none of
        the script's code and declares nothing, so a debugger may ask for it at any time. */
    std::optional<juce::var> readNamedValue (const juce::String& path);

    /** The console text of an error raised while the given callback ran. */
    juce::String createErrorMessage (Error& error, const juce::Identifier& callbackId);

    /** Shows the locals of a breakpoint among the root's variables and rebuilds the debug
        information. */
    void applyBreakpointScope (Breakpoint& breakpoint);

    /** Starts a run's time budget. */
    void startTimeOut (juce::RelativeTime maximumTime);

    /** Moves a running budget's end later (not one that was never started); any thread. */
    void extendTimeOut (int milliseconds) noexcept;

    /** Raises the time-out error at the location once the run's budget is spent, and the stop
        error once runs were stopped. Every call and every pass of a loop checks; the coarse clock
        moves in steps of milliseconds, so reading it on every 16th check still stops a run in
        time. */
    void checkTimeOut (const SourceLocation& location) const
    {
        if (checksUntilClockRead-- == 0)
            readClockForTimeOut (location);
    }

    /** Any thread: every run of this root's code, on any thread, ends with an error at its next
        check, and so does every later one, time budget or not. For code whose module goes: it
        must not outlive what it uses. */
    void stopRuns() noexcept { runsStopped.store (true); }

    /** The calling thread's stop: once the flag is set, code the thread runs ends as if its
        root's runs were stopped. For a thread whose stop may not wait for a script that ignores
        it; the flag must outlive the thread's runs. Null takes it back. */
    static void setThreadStopFlag (const std::atomic<bool>* flag) noexcept { threadStopFlag = flag; }

    NorvoSpecialData& getSpecialData() const noexcept { return *specialData; }

    /** The object "this" reads when no scope declares it (set by the callback entry points). */
    script::ValueOfEachThread<juce::var> currentThisObject;

    /** Per thread, what supplies the variables an evaluation sees (a breakpoint's function). */
    script::ValueOfEachThread<juce::WeakReference<LocalScopeCreator>> localScopeCreators;

    struct CallStackEntry
    {
        juce::var function;
        juce::Identifier functionName;
        juce::String program, externalFile;
        int position = 0;
    };

    EngineLockHandler* lockHandler = nullptr;
    dispatch::RootObject* dispatchRoot = nullptr;

    juce::SpinLock callStackLock;
    juce::Array<CallStackEntry> callStack;
    bool callStackEnabled = false;

    /** The built-in class objects that method calls on strings, arrays and other values search. */
    static const juce::Identifier stringClassId, arrayClassId, objectClassId;

private:
    std::unique_ptr<NorvoSpecialData> specialData;
    std::atomic<juce::int64> timeOutDeadline { 0 };
    std::atomic<bool> runsStopped { false };
    static inline thread_local unsigned int checksUntilClockRead = 0;
    static inline thread_local const std::atomic<bool>* threadStopFlag = nullptr;

    void readClockForTimeOut (const SourceLocation& location) const;
    juce::var evaluateFirstExpression (ScriptParser& parser);

    // Throws the tokenizer's error for a text it cannot read.
    static bool namesAValueOnly (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE (RootObject)
};
} // namespace norvo

#include "norvoscript/interpreter/RootObject_Nodes.h"
#include "norvoscript/interpreter/RootObject_Tokenizer.h"
#include "norvoscript/interpreter/RootObject_Namespaces.h"
#include "norvoscript/interpreter/RootObject_Operators.h"
#include "norvoscript/interpreter/RootObject_References.h"
#include "norvoscript/interpreter/RootObject_Statements.h"
#include "norvoscript/interpreter/RootObject_Annotations.h"
#include "norvoscript/interpreter/RootObject_Functions.h"
#include "norvoscript/interpreter/RootObject_Parser.h"
#include "norvoscript/interpreter/RootObject_BuiltinClasses.h"
#include "norvoscript/interpreter/RootObject_OptimizationPass.h"
