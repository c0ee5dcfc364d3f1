#pragma once

#include "engine/resources/SharedPoolBase.h"
#include "panels/FloatingTileContent.h"
#include "panels/frontend/SmallPanelIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** "AboutPagePanel": the product's name, version, framework version, build date and optional
    copyright and website lines, optionally over the project's "about.png". The text is made
    when the properties are read. Message thread. */
class AboutPagePanel : public juce::Component, public FloatingTileContent
{
public:
    enum AboutPropertyId
    {
        ShowProductName = FloatingTileContent::numPropertyIds,
        UseCustomImage,
        CopyrightNotice,
        ShowVersion,
        BuildDate,
        WebsiteURL,
        numAboutPropertyIds
    };

    // The text strip at the bottom of a custom image, at most this high.
    static constexpr int textStripHeight = 150;

    explicit AboutPagePanel (FloatingTile* parent);

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numAboutPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::Identifier getPanelTypeId() const override { return PanelIds::AboutPagePanel; }

    const juce::AttributedString& getText() const noexcept { return text; }
    const juce::Image* getImage() const noexcept { return image.getData(); }
    juce::Rectangle<int> getTextArea() const;

    /** Day, month and year of the build: "29 Dec 2026". */
    static juce::String getBuildDateText();

    void paint (juce::Graphics& g) override;

private:
    void rebuildText();

    ImagePool::ManagedEntryPtr image;
    juce::AttributedString text;
    bool showProductName = true;
    bool useCustomImage = false;
    bool showVersion = true;
    bool buildDate = true;
    juce::String copyrightNotice;
    juce::String websiteUrl;
};
} // namespace norvo
