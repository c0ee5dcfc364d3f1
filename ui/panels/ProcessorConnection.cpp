/*
 * Ties a panel to one module: connect() finds the module by id, asks the derived panel for content
 * and lays it over the whole panel. It drops the previous connection first, so a failed lookup
 * leaves the panel empty with index -1.
 */
#include "ui/panels/ProcessorConnection.h"

namespace norvo
{
Processor* ProcessorConnectionHost::getProcessorById (const juce::String& id)
{
    Processor::Iterator<Processor> it (getRootProcessor());

    while (auto* p = it.getNextProcessor())
        if (p->getId() == id)
            return p;

    return nullptr;
}

PanelWithProcessorConnectionBase::PanelWithProcessorConnectionBase (ProcessorConnectionHost& h) : host (h) {}

PanelWithProcessorConnectionBase::~PanelWithProcessorConnectionBase() = default;

bool PanelWithProcessorConnectionBase::connect (const juce::String& processorId, int index)
{
    disconnect();
    connected = host.getProcessorById (processorId);

    if (connected == nullptr)
        return false;

    currentIndex = index;
    // The module and the index are set by now, so the derived class can read both while it builds;
    // null content still counts as connected.
    content = createContentComponent (index);

    if (content != nullptr)
    {
        if (backgroundColour.isOpaque())
            content->setOpaque (true);

        addAndMakeVisible (*content);
        resized();
    }

    return true;
}

void PanelWithProcessorConnectionBase::disconnect()
{
    // The content is destroyed while the module reference is still set, so its destructor can
    // still ask for the module.
    content.reset();
    connected = nullptr;
    currentIndex = -1;
}

juce::String PanelWithProcessorConnectionBase::getConnectedProcessorId() const
{
    return connected != nullptr ? connected->getId() : juce::String();
}

void PanelWithProcessorConnectionBase::setPanelColours (juce::Colour background, juce::Colour item, juce::Colour item2)
{
    backgroundColour = background;
    itemColour = item;
    itemColour2 = item2;
    repaint();
}

void PanelWithProcessorConnectionBase::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}
} // namespace norvo
