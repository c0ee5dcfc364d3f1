#pragma once

#include "patchgraph/core/Error.h"
#include "patchgraph/core/OpaqueNode.h"
#include "scripting/engine/ScriptParameterHandler.h"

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

    /** The library fills this node, then calls setLoaded. */
    OpaqueNode& getCompiledNode() noexcept { return compiledNode; }
    void setLoaded (std::shared_ptr<Library> libraryThatBuiltTheNode);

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
    std::atomic<bool> active { false };
};
} // namespace patchgraph
