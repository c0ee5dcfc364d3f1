#pragma once

#include "engine/data/MultiChannelAudioBuffer.h"
#include "ui/toolkit/views/AudioDisplayComponent.h"

namespace norvo
{
/** The waveform editor of one audio-file buffer: its single area is the buffer's playback range.
    A dropped file, one picked in the browser (right click) or a double click (which empties the
    buffer) loads through the buffer's undo manager, one undo step each. It shows the file name,
    a hint while empty, the play cursor and the loop points.

    Message thread. The buffer's events may come from any thread: a load moves its work to the
    message thread, and the play position is stored atomically. The thumbnail gets its own copy
    of the channels, so a reload while it builds never pulls the samples from under it. */
class MultiChannelAudioBufferDisplay : public AudioDisplayComponent,
                                       public juce::FileDragAndDropTarget,
                                       public juce::DragAndDropTarget,
                                       public ComplexDataUIBase::EditorBase,
                                       public MultiChannelAudioBuffer::Listener,
                                       public AudioDisplayComponent::Listener
{
public:
    /** Draws with the thumbnail's defaults. */
    class BufferLookAndFeel : public juce::LookAndFeel_V3, public NorvoAudioThumbnail::LookAndFeelMethods
    {
    };

    MultiChannelAudioBufferDisplay();
    ~MultiChannelAudioBufferDisplay() override;

    // Anything but an audio-file buffer is ignored.
    void setEditedObject (ComplexDataUIBase* object) override;
    void setEditorLookAndFeel (juce::LookAndFeel* l, bool takeOwnership) override;

    void setAudioFile (MultiChannelAudioBuffer* b);
    MultiChannelAudioBuffer* getBuffer() const { return buffer.get(); }

    void setShowLoop (bool shouldShowLoop);
    bool isShowingLoop() const noexcept { return showLoop; }
    void setShowFileName (bool shouldShow) noexcept { showFileName = shouldShow; }
    void setLoadWithLeftClick (bool shouldLoad) noexcept { loadWithLeftClick = shouldLoad; }

    // Where the file browser opens: the folder of the current file, else the provider's root.
    juce::File getBrowserStartFolder() const;

    // The absolute path of an existing file of a format this program reads.
    static bool isAudioFile (const juce::String& text);

    // The hint, or an empty text when the component is too narrow or holds audio.
    juce::String getHintText() const;
    // The file name drawn at the top right, empty when none is drawn.
    juce::String getShownFileName() const;

    float getLoopStartX() const noexcept { return loopStartX; }
    float getLoopEndX() const noexcept { return loopEndX; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

    void updateRanges (SampleArea* areaToSkip) override;
    // The rate of the shown material, 0 without a buffer.
    double getSampleRate() const override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    void bufferWasLoaded() override;
    void bufferWasModified() override;
    void sampleIndexChanged (int sampleIndex) override;

    void rangeChanged (AudioDisplayComponent* display, int changedArea) override;

private:
    void showBuffer();
    void loadUndoably (const juce::String& reference);
    void updateLoopPositions();

    // Held while shown: another thread may let go of it while this reads it.
    MultiChannelAudioBuffer::Ptr buffer;
    bool draggedOver = false;
    bool loadWithLeftClick = false;
    bool showLoop = false;
    bool showFileName = true;
    juce::Path loopIcon;
    float loopStartX = 0.0f;
    float loopEndX = 0.0f;
    juce::Colour bgColour { 0xff555555 };
    // The rate of the material the thumbnail shows, read with its samples: the buffer may be
    // loading something else on another thread.
    double shownSampleRate = 0.0;
    std::unique_ptr<juce::FileChooser> chooser;
    // Made on the message thread, so the weak references that events from other threads take
    // find their master made already.
    juce::Component::SafePointer<juce::Component> self;

    JUCE_DECLARE_NON_COPYABLE (MultiChannelAudioBufferDisplay)
};

/** The editor of an audio-file buffer that may also hold mapped sample sets: a row of buttons,
    "Single Sample" and one per XYZ provider the buffer may use, over the editor of the buffer's
    current mode. Message thread. */
class XYZMultiChannelAudioBufferEditor : public juce::Component,
                                         public ComplexDataUIBase::EditorBase,
                                         private juce::Button::Listener
{
public:
    XYZMultiChannelAudioBufferEditor() = default;
    ~XYZMultiChannelAudioBufferEditor() override;

    void setEditedObject (ComplexDataUIBase* object) override;

    // Replaces the content with the editor of the buffer's current mode.
    void rebuildEditor();

    int getNumButtons() const noexcept { return buttons.size(); }
    juce::TextButton* getButton (int index) const { return buttons[index]; }
    juce::Component* getContent() const noexcept { return content.get(); }

    void paint (juce::Graphics&) override {}
    void resized() override;

private:
    void addButton (const juce::String& text, const juce::Identifier& activeProvider);
    void buttonClicked (juce::Button* b) override;

    juce::OwnedArray<juce::TextButton> buttons;
    std::unique_ptr<juce::Component> content;
    // Held while shown: another thread may let go of it while this reads it.
    MultiChannelAudioBuffer::Ptr buffer;

    JUCE_DECLARE_NON_COPYABLE (XYZMultiChannelAudioBufferEditor)
};
} // namespace norvo
