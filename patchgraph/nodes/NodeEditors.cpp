/*
 * Keeps one process-wide table of editor makers by factory path. A node's hook searches it when a
 * component is requested, so maker and node may arrive in either order.
 */
#include "patchgraph/nodes/NodeEditors.h"

#include <map>
#include <mutex>

namespace patchgraph::nodes
{
namespace
{
struct Makers
{
    std::mutex lock;
    std::map<juce::String, EditorMaker> byPath;
};

Makers& getMakers()
{
    static Makers makers;
    return makers;
}

EditorMaker findMaker (const juce::String& factoryPath)
{
    auto& m = getMakers();
    const std::lock_guard<std::mutex> l (m.lock);
    const auto it = m.byPath.find (factoryPath);
    // Returns a copy, so the lock is released before the maker runs and a maker may call
    // setEditorMaker() itself without deadlock.
    return it != m.byPath.end() ? it->second : EditorMaker();
}
} // namespace

void setEditorMaker (const juce::String& factoryPath, EditorMaker maker)
{
    auto& m = getMakers();
    const std::lock_guard<std::mutex> l (m.lock);

    if (maker)
        m.byPath[factoryPath] = std::move (maker);
    else
        m.byPath.erase (factoryPath);
}

void installEditor (WrapperNode& node, data::pimpl::dynamic_base* slot)
{
    // The lambda keeps a reference and a raw pointer, so node and slot must still exist whenever
    // it runs.
    node.setExtraComponentFactory ([&node, slot] (void* object, norvo::PooledUIUpdater* updater) -> juce::Component* {
        const auto maker = findMaker (node.getValueTree()[NetworkKeys::FactoryPath].toString());
        return maker ? maker ({ node, object, slot }, updater) : nullptr;
    });
}
} // namespace patchgraph::nodes
