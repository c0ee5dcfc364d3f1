/*
 * Runs the rewriting passes over a script's parsed statement trees and counts the replacements.
 * NorvoSpecialData hands each pass the function bodies, callbacks and namespaces it holds,
 * executePass walks one tree from its root, and callForEach does the recursion. The counts add up
 * to the total that applyOptimisationPasses returns.
 */
#include "norvoscript/interpreter/RootObject.h"

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

// Visits a statement before its children and stops as soon as the function returns true. A null
// statement, such as an absent body, counts as nothing found.
bool RO::Statement::callForEach (Statement* statement, const std::function<bool (Statement*)>& function)
{
    if (statement == nullptr)
        return false;

    if (function (statement))
        return true;

    for (int i = 0; auto* child = statement->getChildStatement (i); ++i)
        if (callForEach (child, function))
            return true;

    return false;
}

RO::OptimizationPass::Result RO::OptimizationPass::executePass (Statement* root)
{
    Result result { getPassName(), 0 };

    // The root is visited only as a parent, so it is not replaced itself. A replacement is walked
    // in its turn, because callForEach fetches the children after this function has returned.
    Statement::callForEach (root, [&] (Statement* parent) {
        for (int i = 0; auto* child = parent->getChildStatement (i); ++i)
        {
            if (auto replacement = getOptimizedStatement (parent, child))
            {
                // the old child comes back in replacement and is disposed of with it
                if (parent->replaceChildStatement (replacement, child))
                    ++result.numOptimizedStatements;
            }
        }

        // Returning true would end the walk at the first statement.
        return false;
    });

    return result;
}

namespace
{
// The replacements in the body of a script or inline function; nothing for any other value.
int optimiseFunction (RO::OptimizationPass& pass, const juce::var& value)
{
    if (auto* f = dynamic_cast<RO::FunctionObject*> (value.getObject()))
        return pass.executePass (f->body.get()).numOptimizedStatements;

    if (auto* inl = dynamic_cast<RO::InlineFunction::Object*> (value.getObject()))
        return pass.executePass (inl->body.get()).numOptimizedStatements;

    return 0;
}

int optimiseKeptFunctions (RO::OptimizationPass& pass, ApiClass& api)
{
    juce::Array<juce::var> kept;
    api.addKeptFunctions (kept);

    int numReplaced = 0;

    for (const auto& f : kept)
        numReplaced += optimiseFunction (pass, f);

    return numReplaced;
}
} // namespace
void RO::JavascriptNamespace::applyOptimisationPass (OptimizationPass& pass, int& numReplaced)
{
    for (auto* f : inlineFunctions)
        numReplaced += pass.executePass (f->body.get()).numOptimizedStatements;

    // an API object that only a constant holds keeps functions no other tree reaches
    for (const auto& c : constObjects)
        if (auto* api = dynamic_cast<ApiClass*> (c.value.getObject()))
            numReplaced += optimiseKeptFunctions (pass, *api);
}

int RO::NorvoSpecialData::applyOptimisationPass (OptimizationPass& pass)
{
    int numReplaced = 0;
    // The qualified name is needed because the one-argument overload hides the base version.
    JavascriptNamespace::applyOptimisationPass (pass, numReplaced);

    for (auto* api : apiClasses)
        numReplaced += optimiseKeptFunctions (pass, *api);

    for (auto& p : root->getProperties())
        numReplaced += optimiseFunction (pass, p.value);

    for (auto* ns : namespaces)
        ns->applyOptimisationPass (pass, numReplaced);

    for (auto* c : callbacks)
        numReplaced += pass.executePass (c->statements.get()).numOptimizedStatements;

    return numReplaced;
}

int RO::NorvoSpecialData::applyOptimisationPasses()
{
    int numReplaced = 0;

    // Each pass covers the whole script before the next one starts, so a later pass sees the trees
    // as the earlier ones left them.
    for (auto* pass : optimisationPasses)
        numReplaced += applyOptimisationPass (*pass);

    return numReplaced;
}
} // namespace norvo
