#pragma once

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"
#include "panels/FloatingTileContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
class ModulatorSampler;

/** A panel of an interface layout for browsing sample maps: it keeps a sampler id and a list of
    sample names as layout properties, after the panel base's, and lays its columns out side by
    side. Message thread. */
class SampleMapBrowser : public juce::Component, public FloatingTileContent
{
public:
    enum SpecialPanelIds
    {
        SamplerId = FloatingTileContent::numPropertyIds,
        SampleList,
        numSpecialPanelIds
    };

    /** Shows the module of the scripted interface the tile sits in, when there is one. */
    explicit SampleMapBrowser (FloatingTile* parent = nullptr);
    ~SampleMapBrowser() override;

    juce::Identifier getPanelTypeId() const override;

    // Both properties are always written, empty ones too.
    juce::var toDynamicObject() const override;

    // Missing properties read as their defaults; a list that is not an array reads as empty.
    void fromDynamicObject (const juce::var& object) override;

    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    void setSamplerId (const juce::String& id) { samplerId = id; }
    juce::String getSamplerId() const { return samplerId; }
    void setSampleList (const juce::StringArray& names) { sampleList = names; }
    juce::StringArray getSampleList() const { return sampleList; }
    Processor* getScriptProcessor() const;

    /** The module of the tile's instance that "SamplerId" names, looked up as a job on it on every
        call so the browser follows the id and a removed sampler: while the job lives, the module
        stays whole though a script's builder deletes it on its thread. Null when no module has
        the id or it is being deleted; the module is the sampler when it is one. */
    ModuleJobGate::ScopedJob holdSampler() const;

    /** The sampler of a job holdSampler() gave; null for another kind of module or none. */
    static ModulatorSampler* samplerOf (const ModuleJobGate::ScopedJob& job);

    void addColumn (std::unique_ptr<juce::Component> column);
    int getNumColumns() const noexcept { return columns.size(); }
    juce::Component* getColumn (int index) const { return columns[index]; }

    void resized() override;

private:
    juce::String samplerId;
    juce::StringArray sampleList;
    juce::WeakReference<Processor> scriptProcessor;
    juce::OwnedArray<juce::Component> columns;
};
} // namespace norvo
