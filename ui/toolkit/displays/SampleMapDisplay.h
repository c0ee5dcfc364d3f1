#pragma once

#include "engine/data/MultiChannelAudioBuffer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
class XYZSampleMapProvider;

/** The samples of an audio-file slot that holds multi-dimensional audio, as rectangles over a
    128 x 128 grid of note number (x) and velocity (y, loud at the top). A double-click empties
    the slot. Message thread. */
class SimpleSampleMapDisplay : public ComplexDataUIBase::EditorBase,
                               public ComplexDataUIUpdaterBase::EventListener,
                               public juce::Component
{
public:
    SimpleSampleMapDisplay();
    ~SimpleSampleMapDisplay() override;

    // Listens to an audio-file buffer (anything else detaches); the map follows at its next event.
    void setEditedObject (ComplexDataUIBase* object) override;
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data) override;

    void rebuildMap();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    MultiChannelAudioBuffer* getBuffer() const { return buffer.get(); }
    juce::Rectangle<float> getMapArea() const noexcept { return area; }
    const juce::Path& getSamplePath() const noexcept { return samplePath; }

private:
    juce::Rectangle<float> area;
    juce::Path samplePath;
    // Held while shown: another thread may let go of it while this reads it.
    MultiChannelAudioBuffer::Ptr buffer;
};

/** The editor of a slot in sample-map mode: the map and a combo box of the pool's sample maps.
    Choosing a map loads it once; the slot's events set the box's text without loading again. */
class SampleMapProviderEditor : public ComplexDataUIBase::EditorBase,
                                public juce::Component,
                                public ComplexDataUIUpdaterBase::EventListener,
                                public juce::ComboBox::Listener
{
public:
    // Without a provider the box stays empty and chooses nothing.
    explicit SampleMapProviderEditor (XYZSampleMapProvider* provider);
    ~SampleMapProviderEditor() override;

    void setEditedObject (ComplexDataUIBase* object) override;
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data) override;
    void comboBoxChanged (juce::ComboBox* c) override;
    void resized() override;

    // Shows the name of the loaded map in the box.
    void updateComboBoxItem();

    SimpleSampleMapDisplay& getDisplay() noexcept { return display; }
    juce::ComboBox& getSelector() noexcept { return sampleMapSelector; }

private:
    SimpleSampleMapDisplay display;
    juce::ComboBox sampleMapSelector;
    juce::ReferenceCountedObjectPtr<XYZSampleMapProvider> provider;
    // Held while shown: another thread may let go of it while this reads it.
    MultiChannelAudioBuffer::Ptr buffer;
};

/** The editor of a slot in SFZ mode: the map and a target that takes one dropped SFZ file or
    opens a file browser. A file that does not load leaves the slot's samples as they were and
    shows why on the target. Message thread. */
class SfzProviderEditor : public juce::Component, public ComplexDataUIBase::EditorBase
{
public:
    class DropTarget : public juce::Component, public juce::FileDragAndDropTarget
    {
    public:
        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void fileDragEnter (const juce::StringArray& files, int x, int y) override;
        void fileDragExit (const juce::StringArray& files) override;
        void filesDropped (const juce::StringArray& files, int x, int y) override;

        bool isHovered() const noexcept { return hover; }

    private:
        bool hover = false;
        std::unique_ptr<juce::FileChooser> chooser;
    };

    SfzProviderEditor();

    void setEditedObject (ComplexDataUIBase* object) override;
    void resized() override;

    // Loads the file into the slot; the result is also what the target shows.
    juce::Result loadFile (const juce::File& sfzFile);

    juce::String getErrorMessage() const { return errorMessage; }
    SimpleSampleMapDisplay& getDisplay() noexcept { return display; }
    DropTarget& getDropTarget() noexcept { return dropTarget; }

private:
    SimpleSampleMapDisplay display;
    DropTarget dropTarget;
    juce::String errorMessage;
};
} // namespace norvo
