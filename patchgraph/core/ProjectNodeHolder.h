#pragma once

#include "patchgraph/core/Error.h"
#include "patchgraph/core/OpaqueNode.h"
#include "norvoscript/ScriptParameterHandler.h"

#include <atomic>
#include <memory>

namespace patchgraph
{
class DspNetwork;

/** The frozen form of a network: the compiled node of the same network, run instead of the
    interpreted nodes while it is switched on. Unloaded until the compiled-network library
    hands a node over; an unloaded holder cannot be switched on.
*/
class ProjectNodeHolder : public norvo::ScriptParameterHandler
{
public:
    /** What the compiled-network library tells about itself. */
    class Library
    {
    public:
        virtual ~Library() = default;

        virtual bool isStillLoaded() const = 0;

        /** The error the library recorded since it was last cleared; code 0 when none. */
        virtual Error getError() const = 0;
        virtual void clearError() = 0;
    };

    static constexpr int numCachedValues = 16;

    explicit ProjectNodeHolder (DspNetwork& owner);
    ~ProjectNodeHolder() override;

    /** The library fills this node, then calls setLoaded, which takes the network's tree as
        the one the node was compiled from. */
    OpaqueNode& getCompiledNode() noexcept { return compiledNode; }
    void setLoaded (std::shared_ptr<Library> libraryThatBuiltTheNode);

    /** Takes the network's tree as it is now as the compiled node's source (once the network
        has built its nodes from it). Message thread. */
    void rememberSource();

    /** Whether the network's tree still has the fingerprint of the compiled node's source:
        false once an edit changed what the compiled code depends on. Editor-only properties
        and the values of parameters driven at run time do not count. Message thread. */
    bool matchesSource() const;

    /** A 64-bit fingerprint of what a network's compiled code depends on. */
    static juce::uint64 getFingerprint (const juce::ValueTree& networkTree);

    bool isLoaded() const noexcept { return loaded; }
    bool isActive() const noexcept { return active.load(); }

    /** Switches the frozen form on or off and copies the parameter values over to the side that
        takes over. Switching on with complete specs prepares the compiled node first; when its
        check fails the error is thrown and the holder stays off. */
    void setEnabled (bool shouldBeEnabled);

    /** Prepares and resets the compiled node; throws the library's error. */
    void prepare (const ProcessSpecs& specs);

    void process (BlockData& d) { compiledNode.process (d); }
    void reset() { compiledNode.reset(); }

    juce::String getParameterId (int index) const override;
    juce::Identifier getParameterIdentifier (int index) const override;
    int findParameterIndex (const juce::String& id) const override;
    int countParameters() const override;
    void setParameterValue (int index, float newValue) override;
    float getParameterValue (int index) const override;

private:
    std::array<std::atomic<float>, numCachedValues> cache {};
    DspNetwork& network;
    std::shared_ptr<Library> library;
    OpaqueNode compiledNode;
    bool loaded = false;
    juce::uint64 sourceFingerprint = 0;
    std::atomic<bool> active { false };
};
} // namespace patchgraph
