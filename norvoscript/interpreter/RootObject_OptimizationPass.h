#pragma once

// The framework of the passes that rewrite parsed statement trees.

namespace norvo
{
/** One rewriting pass: asked about every child of every statement, it may hand back a
    replacement for that child. */
struct NorvoJavascriptEngine::RootObject::OptimizationPass
{
    struct Result
    {
        juce::String passName;
        int numOptimizedStatements = 0;
    };

    virtual ~OptimizationPass() = default;

    virtual juce::String getPassName() const = 0;

    /** A statement to take the child's place, or null to keep it. */
    virtual script::StatementPtr getOptimizedStatement (Statement* parent, Statement* child) = 0;

    /** Walks the tree below the statement and applies the pass to every child. */
    Result executePass (Statement* root);
};
} // namespace norvo
