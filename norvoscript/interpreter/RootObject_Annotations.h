#pragma once

// The annotations a block may start with (.lock(...), .defer(...), .bypass(...), the debugging
// aids) beside the value setter of the statements header.

#include "engine/core/dispatch/DispatchTypes.h"

namespace norvo
{
/** Holds an engine lock while its block runs. A lock this thread already holds (also one taken
    by an enclosing block) is not taken again; a lock the lock-order check refuses stops the
    block with a script error instead of running it unprotected. */
struct NorvoJavascriptEngine::RootObject::ScopedLocker : public ScopedBlockStatement
{
    ScopedLocker (const SourceLocation& l, int type) noexcept : ScopedBlockStatement (l), lockType (type) {}

    bool isDebugStatement() const override { return false; }
    ResultCode perform (const Scope& s, script::Value*) const override;
    void exitScope (const Scope& s) override;

    static juce::String getLockName (int lockType);
    static juce::String getLockErrorName (int errorKind);

    int lockType;
};

/** Suspends a dispatch path of the module while its block runs; leaving sets it running. */
struct NorvoJavascriptEngine::RootObject::ScopedSuspender : public ScopedBlockStatement
{
    ScopedSuspender (const SourceLocation& l, const dispatch::HashedPath& p) : ScopedBlockStatement (l), path (p) {}

    bool isDebugStatement() const override { return false; }
    ResultCode perform (const Scope& s, script::Value*) const override;
    void exitScope (const Scope& s) override;

    dispatch::HashedPath path;
};

/** Bypasses a broadcaster while its block runs; when that held messages back, the last one is
    sent again at the end. */
struct NorvoJavascriptEngine::RootObject::ScopedBypasser : public ScopedBlockStatement
{
    ScopedBypasser (const SourceLocation& l, script::ExpPtr e) noexcept : ScopedBlockStatement (l), broadcasterExpression (std::move (e)) {}

    bool isDebugStatement() const override { return false; }
    ResultCode perform (const Scope& s, script::Value*) const override;
    void exitScope (const Scope& s) override;

    script::ExpPtr broadcasterExpression;
};

/** The debugging aids (print, dump, count, profile, trace, noop, before, after): their syntax is
    checked, then the parser drops them. */
struct NorvoJavascriptEngine::RootObject::ScopedDebugStatement : public ScopedBlockStatement
{
    using ScopedBlockStatement::ScopedBlockStatement;

    bool isDebugStatement() const override { return true; }
    ResultCode perform (const Scope&, script::Value*) const override { return ok; }
    void exitScope (const Scope&) override {}
};
} // namespace norvo
