#pragma once

#include "ui/dialogs/core/DialogDescription.h"
#include "ui/dialogs/core/PageBase.h"

namespace norvo::multipage
{
/** Content that an application supplies in code for a "Placeholder" element; every content is
    also a juce::Component. */
class PlaceholderContentBase
{
public:
    virtual ~PlaceholderContentBase() = default;

    /** The page around the content is set up. */
    virtual void postInit() = 0;

    /** Blocks the dialog's next step with a failure. */
    virtual juce::Result checkGlobalState (const juce::var& state) = 0;
};

namespace factory
{
/** What a placeholder shows when no creator serves its content type: a frame reading
    "Placeholder for " and the type. */
class DummyContent : public juce::Component, public PlaceholderContentBase
{
public:
    DummyContent (Dialog& dialog, const juce::var& infoObject);

    void paint (juce::Graphics& g) override;
    void postInit() override {}
    juce::Result checkGlobalState (const juce::var&) override { return juce::Result::ok(); }

    Dialog& dialog;
    juce::var info;
    juce::String contentType;
};

/** Hosts the content that the dialog's creator for its "ContentType" makes, filling the
    element, and forwards the page's start and check to it. Message thread. */
template <typename FallbackContent>
class Placeholder : public Dialog::PageBase
{
public:
    Placeholder (Dialog& dialog, int width, const juce::var& infoObject);
    ~Placeholder() override;

    void postInit() override { content->postInit(); }
    juce::Result checkGlobalState (juce::var state) override { return content->checkGlobalState (copyVarTree (state)); }

    juce::Component& getContentComponent() const { return *dynamic_cast<juce::Component*> (content.get()); }

    std::unique_ptr<PlaceholderContentBase> content;
};

extern template class Placeholder<DummyContent>;
} // namespace factory
} // namespace norvo::multipage
