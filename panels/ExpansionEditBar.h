#pragma once

#include "engine/resources/ExpansionHandler.h"
#include "panels/FloatingTileContent.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/lookandfeel/NvPropertyPanelLookAndFeel.h"
#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"
#include "ui/toolkit/views/MarkdownDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
class ResourceHost;

/** The expansion icons, looked up by the slug of a name; "edit" shares the "open" shape. */
class ExpansionPathFactory : public PathFactory
{
public:
    juce::String getId() const override { return "Expansion Pack"; }
    juce::Path createPath (const juce::String& name) override;
};

/** A popup about the expansions: a markdown text below a strip of controls. It closes itself
    when another expansion is loaded, since what it shows is then out of date. Message thread. */
class ExpansionPopupBase : public juce::Component, public ExpansionHandler::Listener
{
public:
    explicit ExpansionPopupBase (MainController* mc);
    ~ExpansionPopupBase() override;

    /** Builds the text and controls and sizes the popup; call it before showing it. */
    virtual void initialise() = 0;

    void expansionPackLoaded (Expansion*) override;

    void paint (juce::Graphics& g) override;

    const juce::String& getMarkdownText() const noexcept { return markdownText; }
    int getTopHeight() const noexcept { return top; }

protected:
    ExpansionHandler* getExpansionHandler() const;

    /** Sets the text and the size: the text's height at the width below the top strip. */
    void setContent (const juce::String& text, int width, int topHeight);

    MainController* const mc;
    ExpansionPathFactory factory;

private:
    juce::String markdownText;
    std::unique_ptr<MarkdownDisplay> display;
    int top = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExpansionPopupBase)
};

/** The handler's state: the expansion count, the current one, the allowed types, the list and
    the errors of the expansions that failed. */
class ExpansionHandlerPopup : public ExpansionPopupBase
{
public:
    explicit ExpansionHandlerPopup (MainController* mc);
    ~ExpansionHandlerPopup() override;

    void initialise() override;
    void resized() override;

    /** Scans the expansion folder again and rebuilds the text. */
    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }

private:
    BlackTextButtonLookAndFeel buttonLaf;
    juce::TextButton refreshButton { "Refresh expansions" };
};

/** The properties of the current expansion as text rows, which change the expansion as they
    are edited, and a table of its content. Empty without a current expansion. */
class ExpansionEditPopup : public ExpansionPopupBase, private juce::ValueTree::Listener
{
public:
    using ExpansionPopupBase::ExpansionPopupBase;
    ~ExpansionEditPopup() override;

    void initialise() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::PropertyPanel& getPropertyPanel() noexcept { return panel; }
    juce::ValueTree getEditedProperties() const { return properties; }
    int getExpansionType() const noexcept { return type; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override;

    // The rows edit a copy of the expansion's properties, which hands each change on.
    juce::ValueTree properties;
    juce::WeakReference<Expansion> expansion;
    int type = Expansion::FileBased;
    NvPropertyPanelLookAndFeel panelLaf;
    juce::PropertyPanel panel;
};

/** The developer strip for expansions: a button that makes a new expansion folder, the selector
    of the current expansion, buttons that show the handler's state and edit the current
    expansion in the tile's popup, and one that opens the encoding dialog. Message thread. */
class ExpansionEditBar : public juce::Component,
                         public FloatingTileContent,
                         public juce::Button::Listener,
                         public ExpansionHandler::Listener,
                         public juce::ComboBox::Listener
{
public:
    static constexpr int noExpansionId = 4096;

    explicit ExpansionEditBar (FloatingTile* parent);
    ~ExpansionEditBar() override;

    juce::Identifier getPanelTypeId() const override;
    int getHeightHint() const override { return 28; }

    /** "New" with the folder the user chose: a child of the expansion folder becomes an
        expansion, anything else is refused with a message. */
    void createExpansionInFolder (const juce::File& folder);

    void refreshComboBox();

    void paint (juce::Graphics& g) override;
    void resized() override;

    void buttonClicked (juce::Button* b) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void expansionListChanged (Expansion* current) override;
    void expansionPackLoaded (Expansion* current) override;

    juce::ComboBox& getComboBox() noexcept { return selector; }
    /** Null for a button the bar does not offer. */
    juce::Button* getButton (const juce::String& name) const;

private:
    void showPopup (std::unique_ptr<ExpansionPopupBase> popup, juce::Button& origin);
    void showEncodingWindow();
    ExpansionHandler* getExpansionHandler() const;
    ResourceHost* getHost() const;

    ExpansionPathFactory factory;
    juce::OwnedArray<NorvoShapeButton> buttons;
    juce::ComboBox selector;
};
} // namespace norvo
