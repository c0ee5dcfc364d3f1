#pragma once

#include "engine/data/ComplexDataFactory.h"
#include "panels/ProcessorConnection.h"

namespace norvo
{
/** Edits one complex data object of a module, chosen by the panel's index among the module's
    objects of one type, with the object's standard editor. Message thread. */
class ComplexDataEditorPanel : public PanelWithProcessorConnection
{
public:
    ComplexDataEditorPanel (FloatingTile* parent, ComplexDataType type);

    bool usesIndexSelector() const override { return true; }

    // The modules that own at least one object of the type, depth first.
    juce::StringArray fillModuleList() override;

    // "Table1", "Table2" ... for the current module's objects of the type.
    juce::StringArray fillIndexList() override;

    // Null for an index past the module's objects of the type.
    std::unique_ptr<juce::Component> createContentComponent (int index) override;

    ComplexDataType getDataType() const noexcept { return dataType; }

private:
    const ComplexDataType dataType;
};

class TableEditorPanel : public ComplexDataEditorPanel
{
public:
    explicit TableEditorPanel (FloatingTile* parent) : ComplexDataEditorPanel (parent, ComplexDataType::Table) {}
    juce::Identifier getPanelTypeId() const override;
};

class SliderPackPanel : public ComplexDataEditorPanel
{
public:
    explicit SliderPackPanel (FloatingTile* parent) : ComplexDataEditorPanel (parent, ComplexDataType::SliderPack) {}
    juce::Identifier getPanelTypeId() const override;
};
} // namespace norvo
