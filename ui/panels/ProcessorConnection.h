#pragma once

#include "engine/core/processors/Processor.h"
#include "ui/toolkit/panels/ModuleConnectedPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** What a panel needs of the module tree it shows: its root and its modules by id. The
    interface of an instance implements it; tests use a host over a bare module tree. Message
    thread. */
class ProcessorConnectionHost
{
public:
    virtual ~ProcessorConnectionHost() = default;

    // Null while the instance has no tree.
    virtual Processor* getRootProcessor() = 0;

    // The first module with the id, depth first from the root; null when there is none.
    virtual Processor* getProcessorById (const juce::String& id);
};

/** A panel that shows something of one module: connected to a module by id (and an index where
    the panel offers one), it creates its content for it; disconnecting removes the content.
    The panel holds the module by weak reference: a module that goes leaves the content to
    draw its empty state. Message thread. */
class PanelWithProcessorConnectionBase : public juce::Component, public ModuleConnectedPanel
{
public:
    explicit PanelWithProcessorConnectionBase (ProcessorConnectionHost& host);
    ~PanelWithProcessorConnectionBase() override;

    // The type of module the connection offers.
    virtual juce::Identifier getProcessorTypeId() const = 0;

    // The ids of the modules the panel can connect to, in the order they are offered.
    virtual juce::StringArray fillModuleList() = 0;

    virtual bool usesIndexSelector() const { return false; }
    virtual juce::StringArray fillIndexList() { return {}; }

    // Null when the connected module has nothing to show at the index.
    virtual std::unique_ptr<juce::Component> createContentComponent (int index) = 0;

    // False, disconnected, for an id no module has.
    bool connect (const juce::String& processorId, int index);
    void disconnect();

    Processor* getConnectedProcessor() const { return connected.get(); }
    juce::String getConnectedProcessorId() const override;
    int getCurrentIndex() const noexcept { return currentIndex; }
    juce::Component* getContentComponent() const noexcept { return content.get(); }

    // The panel's colours, which its content draws with.
    void setPanelColours (juce::Colour background, juce::Colour item, juce::Colour item2);
    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }
    juce::Colour getItemColour() const noexcept { return itemColour; }
    juce::Colour getItemColour2() const noexcept { return itemColour2; }

    void resized() override;

protected:
    ProcessorConnectionHost& getHost() noexcept { return host; }

private:
    ProcessorConnectionHost& host;
    juce::WeakReference<Processor> connected;
    int currentIndex = -1;
    std::unique_ptr<juce::Component> content;
    juce::Colour backgroundColour { 0x00000000 }, itemColour { 0x0dffffff }, itemColour2 { 0xe6ffffff };
};
} // namespace norvo
