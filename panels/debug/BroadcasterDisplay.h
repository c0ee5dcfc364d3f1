#pragma once

#include "engine/core/updates/PooledUIUpdater.h"
#include "scripting/api/ScriptBroadcaster.h"
#include "norvoscript/ComponentForDebugInformation.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"
#include "ui/toolkit/views/ComponentWithPreferredSize.h"

#include <memory>
#include <utility>

namespace norvo::ScriptingObjects
{
/** A broadcaster's targets, one row each with its enable toggle, and its current values as
    text that can be edited and sent again. Typed values go through the broadcaster's plain
    text reader, never the script's engine. The rows are built again when targets come or go.
    Message thread. */
class ScriptBroadcaster::Display : public juce::Component,
                                   public ComponentWithPreferredSize,
                                   public ComponentForDebugInformation,
                                   public PooledUIUpdater::SimpleTimer,
                                   public juce::Label::Listener,
                                   public PathFactory
{
public:
    explicit Display (ScriptBroadcaster& b);
    ~Display() override;

    static constexpr int width = 400;
    static constexpr int rowHeight = 28;
    static constexpr int footerHeight = 60;

    /** One target. The script may remove the target on its thread at any time, so the row
        reads it only while the broadcaster's lists cannot change, and paints what it copied. */
    class Row : public juce::Component
    {
    public:
        /** What the row shows of its target, copied while the lists cannot change. */
        struct Copy
        {
            explicit Copy (const TargetBase& t);

            juce::var object;
            juce::Identifier metadataId;
            bool pendingCall = false;
        };

        // While the lists cannot change: the target is whole.
        Row (TargetBase& t, Display& d);

        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::ShapeButton& getEnableButton() noexcept { return enableButton; }

        /** The target's object as the row shows it, else its metadata's id; "Dangling" once
            the target has gone. As it read at the last refresh. */
        juce::String getTargetText() const { return targetText; }

        void show (const Copy& c);
        void showGone();

        // Only compared, never followed: the target may be gone.
        const TargetBase* getTarget() const noexcept { return target; }

    private:
        Display& display;
        juce::ShapeButton workspaceButton, enableButton;
        const TargetBase* target;
        juce::String targetText;
        bool pendingCall = false;
        juce::Path delayIcon;
    };

    int getPreferredWidth() const override { return width; }
    int getPreferredHeight() const override { return rowHeight * rows.size() + footerHeight; }

    const juce::OwnedArray<Row>& getRows() const noexcept { return rows; }
    juce::Label& getValueLabel() noexcept { return valueLabel; }
    juce::ShapeButton& getResetButton() noexcept { return resetButton; }
    juce::ShapeButton& getBreakpointButton() noexcept { return breakpointButton; }

    /** Opens the broadcaster's map as a pop-up of the nearest floating tile. */
    juce::ShapeButton& getMapButton() noexcept { return mapButton; }
    float getFlash() const noexcept { return flash; }

    juce::Path createPath (const juce::String& name) override;
    void labelTextChanged (juce::Label* l) override;
    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The longest the display's destructor waits for a typed text still being read. A read
        stops itself at its own bound, so the wait ends sooner; a reader still running past it
        is logged and left to end alone, holding nothing of the display. */
    static constexpr int maxReaderWaitMs = 2 * maxTextReadingMs + 500;

private:
    struct TextReader;

    ScriptBroadcaster* getBroadcaster() const { return dynamic_cast<ScriptBroadcaster*> (shown.get()); }
    void rebuildRows (ScriptBroadcaster* b);

    // The rows' copies again; false when the targets are no longer those of the rows.
    bool refreshRows (ScriptBroadcaster& b);

    // Message thread: what a typed text read as, for the broadcaster shown now.
    void sendRead (const juce::Result& read, const juce::var& values);
    void sendPendingReads();

    juce::WeakReference<DebugableObjectBase> shown;
    juce::OwnedArray<Row> rows;
    juce::Rectangle<int> valueArea;
    juce::Label valueLabel;
    juce::ShapeButton resetButton, breakpointButton, mapButton;
    juce::String sourceType;
    int lastCounter = 0;
    float flash = 0.0f;

    // Reads met while a rebuild held the object lock, sent at the next tick.
    juce::Array<std::pair<juce::Result, juce::var>> pendingReads;
    std::unique_ptr<TextReader> reader;
};
} // namespace norvo::ScriptingObjects
