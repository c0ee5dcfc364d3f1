/*
 * Walks script values depth first and records links between them, so that a cycle shows as a link
 * whose two ends are the same value. checkValue records the link from parent to child before it
 * descends into the child, and recordReference joins that link with those already leading to the
 * parent. A run shares one CheckState: its links hold their values strongly, and linksByChild
 * stores positions in that list, so the two are filled and cleared together. A false result is
 * passed up and ends the run.
 */
#include "norvoscript/CyclicReferenceCheckBase.h"

#include "norvoscript/ScriptValueRelease.h"
#include "norvoscript/SharedValuesObject.h"

namespace norvo
{
using Check = NorvoJavascriptEngine::CyclicReferenceCheckBase;

namespace
{
// The == of two vars compares arrays element by element, so two separate arrays with equal
// contents would pass for one and give a cycle that isn't there. Objects are compared by pointer
// already.
bool isSameValue (const juce::var& a, const juce::var& b)
{
    if (a.isArray() && b.isArray())
        return a.getArray() == b.getArray();

    return a == b;
}

// What a link's value is filed under: the array or the object itself.
const void* lookUpKey (const juce::var& v)
{
    if (auto* a = v.getArray())
        return a;

    return v.getObject();
}

bool isObjectOrArray (const juce::var& v)
{
    return v.isObject() || v.isArray();
}
} // namespace

Check::ReferenceLink::ReferenceLink (const juce::var& p, const juce::var& c, const juce::Identifier& pId, const juce::Identifier& cId)
    : parent (p), child (c), parentId (pId), childId (cId)
{
    if (! isEmpty())
        description = "Reference: " + parentId.toString() + " -> " + childId.toString();
}

Check::CheckState::~CheckState()
{
    dropLinks();
}

void Check::CheckState::dropLinks()
{
    juce::Array<juce::var> held;
    held.ensureStorageAllocated (links.size() * 2);

    for (auto& l : links)
    {
        // Moved out, so that clearing the list below destroys only emptied vars and no chain is
        // released link by link.
        held.add (std::move (l.parent));
        held.add (std::move (l.child));
    }

    links.clear();
    linksByChild.clear();

    // one drop for all of them: what they reach is walked once
    juce::var all (std::move (held));
    releaseScriptValue (all);
}

bool Check::ReferenceLink::isSameLink (const ReferenceLink& other) const
{
    // The ids are left out: a second path between the same two values adds no link, and the
    // description keeps the path found first.
    return isSameValue (parent, other.parent) && isSameValue (child, other.child);
}

bool Check::checkValue (CheckState& state, const juce::var& value, const juce::Identifier& id)
{
    ++state.numVisited;

    // Nesting levels 0 to 199 are walked; a value at level 200 sets overflow. The early returns
    // don't count depth down again, as false ends the run.
    if (state.depth++ >= maxDepth)
    {
        state.overflow = true;
        return false;
    }

    // a cancelled dialog is heard inside one large value, not only between root variables
    if (state.reporter.threadShouldExit())
        return false;

    if (auto* participant = dynamic_cast<CyclicReferenceCheckBase*> (value.getObject()))
        if (! participant->checkOwnReferences (state, id))
            return false;

    auto visitChild = [&] (const juce::var& child, const juce::Identifier& childId) {
        // An array of numbers, for example, is neither recorded nor entered, which keeps the list
        // of links short.
        if (! mayHoldReferences (child))
            return true;

        state.recordCounter = 0;
        return recordReference (value, id, child, childId, state) && checkValue (state, child, childId);
    };

    // the walk reads its own copy of each level; values another thread writes are copied in their order
    if (auto* d = value.getDynamicObject())
    {
        juce::NamedValueSet ordered;
        const auto& members = SharedValuesObject::membersForWalk (*d, ordered);
        // The address tells whether ordered was filled; if so it is moved here rather than copied
        // a second time.
        auto properties = &members == &ordered ? std::move (ordered) : members;

        for (auto& p : properties)
            if (! visitChild (p.value, makeChildId (id, p.name.toString(), true)))
                return false;
    }
    else if (auto* a = value.getArray())
    {
        juce::Array<juce::var> ordered;
        const auto& held = SharedArrays::forWalk (*a, ordered);
        auto elements = &held == &ordered ? std::move (ordered) : held;

        for (int i = 0; i < elements.size(); ++i)
            if (! visitChild (elements.getReference (i), makeChildId (id, juce::String (i), false)))
                return false;
    }

    --state.depth;
    return true;
}

bool Check::recordReference (const juce::var& parent, const juce::Identifier& parentId, const juce::var& child,
                             const juce::Identifier& childId, CheckState& state)
{
    ++state.recordCounter;

    // Links are found through the value they lead to: a scan of the whole list for every link
    // made a check of a few thousand values take seconds and of a large graph minutes.
    auto addIfNew = [&state] (const ReferenceLink& link) {
        auto& sameChild = state.linksByChild[lookUpKey (link.child)];

        for (auto index : sameChild)
            if (state.links.getReference (index).isSameLink (link))
                return;

        sameChild.push_back (state.links.size());
        state.links.add (link);
    };

    // Only links present before this call are joined: positions rise within each list, so the
    // first one at or beyond numLinks ends the loop.
    const auto numLinks = state.links.size();
    const auto parentKey = lookUpKey (parent);

    // by position: links added below may join the list being walked
    for (size_t k = 0;; ++k)
    {
        const auto& intoParent = state.linksByChild[parentKey];

        if (k >= intoParent.size() || intoParent[k] >= numLinks)
            break;

        auto l = state.links.getReference (intoParent[k]);

        if (! isSameValue (l.child, parent))
            continue;

        // With a.b, b.c and c.x = a, walked from the root variable a: recording b -> c joins a ->
        // b to a -> c, and recording c -> a joins that to a -> a. The ends are the same, and the
        // description reads "Reference: a -> a.b.c.x".
        ReferenceLink joined (l.parent, child, l.parentId, childId);

        if (! joined.isEmpty() && isSameValue (joined.child, joined.parent))
        {
            state.dropLinks();
            state.cycleDescription = joined.description;
            return false;
        }

        addIfNew (joined);
    }

    // The plain link isn't compared with itself: a value that directly holds itself is stored here
    // first and found one level further down, when this link leads into the parent.
    addIfNew (ReferenceLink (parent, child, parentId, childId));
    --state.recordCounter;
    return true;
}

bool Check::mayHoldReferences (const juce::var& value)
{
    if (! isObjectOrArray (value))
        return false;

    if (dynamic_cast<CyclicReferenceCheckBase*> (value.getObject()) != nullptr)
        return true;

    if (auto* d = value.getDynamicObject())
    {
        juce::NamedValueSet ordered;

        // One level is enough: an array that holds an empty array counts, and the walk decides
        // about the inner one when it gets there.
        for (auto& p : SharedValuesObject::membersForWalk (*d, ordered))
            if (isObjectOrArray (p.value))
                return true;

        return false;
    }

    if (auto* a = value.getArray())
    {
        juce::Array<juce::var> ordered;

        for (auto& e : SharedArrays::forWalk (*a, ordered))
            if (isObjectOrArray (e))
                return true;

        return false;
    }

    return false;
}

juce::Identifier Check::makeChildId (const juce::Identifier& parentId, const juce::String& childName, bool isProperty)
{
    if (isProperty)
        return parentId.toString() + "." + childName;

    return parentId.toString() + "[" + childName + "]";
}
} // namespace norvo
