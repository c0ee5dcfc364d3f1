/*
 * Keeps one process-wide table of maker functions behind a mutex and uses it to turn nodes into
 * components. Setters store or erase a maker; the create functions copy the matching one out under
 * the lock, run it after the lock is released and return null when there is none. The two install
 * functions build nothing themselves: they leave a lambda on the node that looks its maker up at
 * each call, so a maker set after the install still counts.
 */
#include "patchgraph/core/NodeEditorMakers.h"

#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/OpaqueNodeDataHolder.h"

#include <map>
#include <mutex>

namespace patchgraph::NodeEditorMakers
{
namespace
{
struct Makers
{
    std::mutex lock;
    std::map<juce::String, EditorMaker> byPath;
    std::map<juce::String, PlainEditorMaker> plainByPath;
    EditorMaker fallback;
    NodeComponentMaker nodeComponent;
    NodeComponentMaker toolbar;
    OpaqueDataEditorMaker opaqueData;
    std::map<juce::String, NodeComponentMaker> toolbarByPath;
};

// The function-local static is built on the first call, so a setter may run during static
// initialisation without depending on the order of source files.
Makers& getMakers()
{
    static Makers makers;
    return makers;
}

// An empty maker takes the path's entry back.
template <typename Maker>
void setForPath (std::map<juce::String, Maker> Makers::*table, const juce::String& factoryPath, Maker maker)
{
    auto& m = getMakers();
    const std::lock_guard<std::mutex> l (m.lock);

    // An empty maker is erased rather than stored because a stored one would still be found by
    // path, and findMaker would return it instead of the fallback.
    if (maker)
        (m.*table)[factoryPath] = std::move (maker);
    else
        (m.*table).erase (factoryPath);
}

// Returns a copy, so the caller can run the maker with the mutex free and a replacement made
// meanwhile cannot destroy it in mid-call.
EditorMaker findMaker (const juce::String& factoryPath)
{
    auto& m = getMakers();
    const std::lock_guard<std::mutex> l (m.lock);
    const auto it = m.byPath.find (factoryPath);
    return it != m.byPath.end() ? it->second : m.fallback;
}
} // namespace

void setEditorMaker (const juce::String& factoryPath, EditorMaker maker)
{
    setForPath (&Makers::byPath, factoryPath, std::move (maker));
}

void setFallbackEditorMaker (EditorMaker maker)
{
    auto& m = getMakers();
    const std::lock_guard<std::mutex> l (m.lock);
    m.fallback = std::move (maker);
}

void setNodeComponentMaker (NodeComponentMaker maker)
{
    auto& m = getMakers();
    const std::lock_guard<std::mutex> l (m.lock);
    m.nodeComponent = std::move (maker);
}

void setPlainEditorMaker (const juce::String& factoryPath, PlainEditorMaker maker)
{
    setForPath (&Makers::plainByPath, factoryPath, std::move (maker));
}

juce::Component* createPlainEditor (NodeBase& node, norvo::PooledUIUpdater* updater)
{
    PlainEditorMaker maker;

    {
        // The block ends the lock before the maker runs. The mutex is not recursive, so a maker
        // that came back into this table under the lock would deadlock.
        auto& m = getMakers();
        const std::lock_guard<std::mutex> l (m.lock);
        const auto it = m.plainByPath.find (node.getValueTree()[NetworkKeys::FactoryPath].toString());

        // The fallback maker is not asked here: it takes an EditorSource, and a plain node has no
        // object to put in one.
        if (it != m.plainByPath.end())
            maker = it->second;
    }

    return maker ? maker (node, updater) : nullptr;
}

void setToolbarMaker (NodeComponentMaker maker)
{
    auto& m = getMakers();
    const std::lock_guard<std::mutex> l (m.lock);
    m.toolbar = std::move (maker);
}

juce::Component* createToolbar (NodeBase& container)
{
    NodeComponentMaker maker;

    {
        auto& m = getMakers();
        const std::lock_guard<std::mutex> l (m.lock);
        const auto it = m.toolbarByPath.find (container.getValueTree()[NetworkKeys::FactoryPath].toString());
        // A path's own toolbar wins; the general one serves the remaining paths.
        maker = it != m.toolbarByPath.end() ? it->second : m.toolbar;
    }

    return maker ? maker (container) : nullptr;
}

void setToolbarMaker (const juce::String& factoryPath, NodeComponentMaker maker)
{
    setForPath (&Makers::toolbarByPath, factoryPath, std::move (maker));
}

void installEditor (WrapperNode& node, data::pimpl::dynamic_base* slot)
{
    // The node is held by reference and the slot as a bare pointer, so both must still exist
    // whenever the lambda is called.
    node.setExtraComponentFactory ([&node, slot] (void* object, norvo::PooledUIUpdater* updater) -> juce::Component* {
        const auto maker = findMaker (node.getValueTree()[NetworkKeys::FactoryPath].toString());
        return maker ? maker ({ node, object, slot }, updater) : nullptr;
    });
}

juce::Component* createNodeComponent (NodeBase& node)
{
    NodeComponentMaker maker;

    {
        auto& m = getMakers();
        const std::lock_guard<std::mutex> l (m.lock);
        maker = m.nodeComponent;
    }

    return maker ? maker (node) : nullptr;
}

void setOpaqueDataEditorMaker (OpaqueDataEditorMaker maker)
{
    auto& m = getMakers();
    const std::lock_guard<std::mutex> l (m.lock);
    m.opaqueData = std::move (maker);
}

void installOpaqueDataEditor (WrapperNode& node, OpaqueNodeDataHolder* holder, bool addDragger)
{
    // Returning here leaves the node's extra component factory as it was. The slots are counted at
    // install only, so the holder must have them by then.
    if (holder == nullptr || holder->getNumSlots() == 0)
        return;

    // The holder is captured as a bare pointer and dereferenced at each call, so it must outlive
    // the factory set here.
    node.setExtraComponentFactory ([holder, addDragger] (void*, norvo::PooledUIUpdater* updater) -> juce::Component* {
        OpaqueDataEditorMaker maker;

        {
            auto& m = getMakers();
            const std::lock_guard<std::mutex> l (m.lock);
            maker = m.opaqueData;
        }

        return maker ? maker (*holder, updater, addDragger) : nullptr;
    });
}
} // namespace patchgraph::NodeEditorMakers
