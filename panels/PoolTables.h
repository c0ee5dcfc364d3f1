#pragma once

#include "engine/resources/ExpansionHandler.h"
#include "engine/resources/SharedPoolBase.h"
#include "panels/FloatingTileContent.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"
#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** Preview images and the information page of pool entries. Message thread. */
namespace PoolTableHelpers
{
// Null data gives the "Missing" placeholder of width x 150.
juce::Image getPreviewImage (const juce::ValueTree* data, int width);
juce::Image getPreviewImage (const juce::AudioBuffer<float>* data, int width);
juce::Image getPreviewImage (const MidiFileReference* data, int width);
juce::Image getPreviewImage (const juce::Image* data, int width);

/** The markdown text about an entry: file, reference, hash code, its metadata object when it has
    one, and the preview link. */
juce::String createInformationPage (const PoolHelpers::Reference& ref, const juce::var& additionalData);

/** The pool tables' icons, by the slug of a name: "preview" and "reload". */
class Factory : public PathFactory
{
public:
    juce::String getId() const override { return "Pool Table Icons"; }
    juce::Path createPath (const juce::String& name) override;
};
} // namespace PoolTableHelpers

/** A panel that lists the entries of one pool: the pool of the current expansion, or the
    project's when none is current. Rows can be dragged (the drag carries the reference's
    description, the image previews the entry's data) and have a menu. Message thread. */
template <typename DataType>
class ExternalFileTableBase : public juce::Component,
                              public FloatingTileContent,
                              public juce::TableListBoxModel,
                              public PoolBase::Listener,
                              public juce::DragAndDropContainer,
                              public juce::Button::Listener,
                              public ExpansionHandler::Listener
{
public:
    using Pool = SharedPoolBase<DataType>;
    using Entry = PoolEntry<DataType>;

    enum MenuItems
    {
        Properties = 1,
        ShowInFileBrowser,
        LoadAllIntoPool,
        ReloadFile
    };

    /** The information page of an entry, with the entry's preview below the text. It only
        observes the entry: once the pool drops it, the text stays and the picture goes. */
    class PreviewComponent : public juce::Component
    {
    public:
        PreviewComponent (Entry* entry, const juce::String& pageText);

        const juce::String& getPageText() const noexcept { return pageText; }
        void paint (juce::Graphics& g) override;

    private:
        int getTextHeight (int width);

        juce::WeakReference<Entry> entry;
        juce::String pageText;
        juce::Image preview;
        std::unique_ptr<class MarkdownDisplay> text;
    };

    explicit ExternalFileTableBase (FloatingTile* parent);
    ~ExternalFileTableBase() override;

    static const juce::Identifier& getTypeId();
    juce::Identifier getPanelTypeId() const override { return getTypeId(); }

    /** Moves to the pool of the current expansion, or of the project. */
    void bindToCurrentPool();
    Pool* getPool() const { return dynamic_cast<Pool*> (pool.get()); }

    juce::String getHeaderText() const;
    juce::TableListBox& getTable() noexcept { return table; }

    juce::PopupMenu createRowMenu() const;
    void performMenuAction (int result, int row);

    /** What the row menu does with its result. It stays open while the pool may change, so it
        acts on the entry the row showed when it opened, wherever that entry is by then, and on
        nothing once the entry has left the pool. */
    std::function<void (int)> createRowMenuCallback (int row);

    /** The image a drag of the row shows: the entry's preview, or "Missing" when its reference
        points nowhere. */
    juce::Image createDragImage (int row) const;

    /** The information page of the row's entry, sized for its callout. */
    std::unique_ptr<PreviewComponent> createPreviewComponent (int row) const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void expansionPackLoaded (Expansion*) override { bindToCurrentPool(); }

    void poolEventWithoutReference0() override { refresh(); }
    void poolEventWithoutReference1() override { refresh(); }
    void poolEntryEvent (PoolHelpers::Reference) override { refresh(); }

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& e) override;

    /** Inserts the row's reference into the code editor that last had the focus, when the
        reference points to data. */
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent& e) override;

    void buttonClicked (juce::Button*) override {}
    juce::Button& getPreviewButton() noexcept { return previewButton; }
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

private:
    class CustomSnapshotTableListBox : public juce::TableListBox
    {
    public:
        explicit CustomSnapshotTableListBox (ExternalFileTableBase& owner) : juce::TableListBox (juce::String()), parent (owner) {}

        juce::ScaledImage createSnapshotOfRows (const juce::SparseSet<int>& rows, int& x, int& y) override;

    private:
        ExternalFileTableBase& parent;
    };

    void refresh();
    ExpansionHandler* getExpansionHandler() const;
    void showProperties (int row);

    juce::WeakReference<PoolBase> pool;
    PopupLookAndFeel laf;
    CustomSnapshotTableListBox table { *this };
    PoolTableHelpers::Factory factory;
    NorvoShapeButton previewButton { "Preview", this, factory };
    juce::Font font;
    TableHeaderLookAndFeel headerLaf;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExternalFileTableBase)
};

using SampleMapPoolTable = ExternalFileTableBase<juce::ValueTree>;
using AudioFilePoolTable = ExternalFileTableBase<juce::AudioBuffer<float>>;
using MidiFilePoolTable = ExternalFileTableBase<MidiFileReference>;
using ImagePoolTable = ExternalFileTableBase<juce::Image>;

extern template class ExternalFileTableBase<juce::ValueTree>;
extern template class ExternalFileTableBase<juce::AudioBuffer<float>>;
extern template class ExternalFileTableBase<MidiFileReference>;
extern template class ExternalFileTableBase<juce::Image>;
} // namespace norvo
