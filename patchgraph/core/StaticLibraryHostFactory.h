#pragma once

#include "patchgraph/core/ProjectNodeHolder.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace patchgraph::dll
{
/** A library of networks linked into the program: native node classes built into opaque
    nodes, or embedded network data that is run interpreted. Indexes are compared unsigned, so
    a negative one is out of range.
*/
class FactoryBase : public ProjectNodeHolder::Library
{
public:
    ~FactoryBase() override = default;

    virtual int countNodes() const = 0;
    virtual juce::String getNodeId (int index) const = 0;

    /** Builds the entry into the node; false (and the node untouched) when it cannot. */
    virtual bool buildIntoOpaqueNode (OpaqueNode* node, int index, bool polyphonicIfPossible) const = 0;

    virtual int countDataSlots (int index, int dataType) const = 0;
    virtual int getWrapperType (int index) const = 0;
    virtual juce::String getNetworkData (int index) const = 0;
    virtual int getEntryCode (int index) const = 0;
    virtual int getFlags() const = 0;

    /** Called by every holder of a node the library built, just before it destroys the node. */
    virtual void releaseOpaqueNode (OpaqueNode* node) const = 0;

    bool isStillLoaded() const override { return true; }

    //==============================================================================
    using Creator = std::function<std::shared_ptr<FactoryBase>()>;

    /** The front end installs the product's library at start-up; tests install fixtures. */
    static void setProjectLibraryCreator (Creator c);

    /** A new instance of the product's library; null while none is installed. */
    static std::shared_ptr<FactoryBase> createProjectLibrary();
};

/** The library over a static table of entries, filled by the product's table constructor. */
class StaticLibraryHostFactory : public FactoryBase
{
public:
    using CreateFunction = std::function<void (OpaqueNode*)>;

    struct Entry
    {
        juce::String networkData;
        juce::String id;
        juce::uint8 wrapperType = 0;
        CreateFunction monoCreate, polyCreate;
        std::array<int, OpaqueNode::numDataTypes> numDataSlots {};
    };

    int countNodes() const override { return (int) entries.size(); }
    juce::String getNodeId (int index) const override;
    bool buildIntoOpaqueNode (OpaqueNode* node, int index, bool polyphonicIfPossible) const override;
    int countDataSlots (int index, int dataType) const override;
    int getWrapperType (int index) const override;
    juce::String getNetworkData (int index) const override;
    int getEntryCode (int) const override { return -1; }
    Error getError() const override { return {}; }
    void clearError() override {}
    int getFlags() const override { return 0; }
    void releaseOpaqueNode (OpaqueNode*) const override {}

    /** Appends an entry; there is no removal. */
    void registerEntry (Entry e) { entries.push_back (std::move (e)); }

private:
    const Entry* getEntry (int index) const noexcept;

    std::vector<Entry> entries;
};
} // namespace patchgraph::dll
