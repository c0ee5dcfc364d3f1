#pragma once

#include <juce_core/juce_core.h>

namespace patchgraph
{
/** The static properties of node types (polyphonic, processes events, control node and the
    other trait keys of NetworkKeys), recorded by node id when a node object is built, and the
    per-type lists of texts that control nodes register. One registry per process, alive while
    anybody holds a reference; every read and change of the tables takes its lock, so any thread
    may ask. */
class NodeTraitRegistry
{
public:
    static NodeTraitRegistry* acquireShared();
    static void releaseShared();

    /** Holds the shared registry for as long as it lives. */
    class Reference
    {
    public:
        Reference() : registry (acquireShared()) {}
        ~Reference() { releaseShared(); }
        Reference (const Reference&) = delete;
        Reference& operator= (const Reference&) = delete;

        NodeTraitRegistry* operator->() const noexcept { return registry; }
        NodeTraitRegistry& operator*() const noexcept { return *registry; }

    private:
        NodeTraitRegistry* registry;
    };

    // Each take their own reference around the change.
    static void addNodeIdToTrait (const juce::String& nodeId, const juce::Identifier& trait);
    static void appendToNodeList (const juce::String& nodeType, const juce::String& text);
    static void setModeNamespace (const juce::String& nodeId, const juce::String& namespaceText);

    bool hasTrait (const juce::String& nodeId, const juce::Identifier& trait) const;
    juce::StringArray getNodeIdsWithTrait (const juce::Identifier& trait) const;
    bool isInNodeList (const juce::String& nodeType, const juce::String& text) const;
    juce::StringArray getNodeList (const juce::String& nodeType) const;
    juce::String getModeNamespace (const juce::String& nodeId) const;

private:
    NodeTraitRegistry() = default;

    mutable juce::SpinLock tableLock;
    juce::NamedValueSet traits;
    juce::NamedValueSet nodeLists;
};

/** Part of every node type that has a polyphonic form; both forms register the same id. */
class polyphonic_base
{
public:
    polyphonic_base (const juce::Identifier& nodeId, bool addProcessEventFlag);
    virtual ~polyphonic_base() = default;
};
} // namespace patchgraph
