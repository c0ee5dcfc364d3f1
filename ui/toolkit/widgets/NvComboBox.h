#pragma once

#include "ui/toolkit/widgets/MacroControlledComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** A combo box whose menu can be rebuilt from its item texts with the menu markup, and whose
    sub-menu entries are ticked when they hold the selected item. Message thread, except that a
    selection may change on any thread: the ticks follow on the message thread. */
class SubmenuComboBox : public juce::ComboBox
{
public:
    explicit SubmenuComboBox (const juce::String& name);
    ~SubmenuComboBox() override;

    /** Builds the menu from the texts with the markup, ticking the given ids; replaceable. */
    virtual void createPopupMenu (juce::PopupMenu& menuToFill, const juce::StringArray& itemTexts, const juce::Array<int>& tickedIds);

    /** With the custom popup on: the box's menu again from its own item texts, through
        createPopupMenu, then the ticks. */
    void rebuildPopupMenu();

    /** Ticks each top-level sub-menu entry that holds the selected id, at any depth. */
    void refreshTickState();

    bool useCustomPopup = false;

private:
    struct Updater : public juce::ComboBox::Listener
    {
        // The weak-reference master is made here, so that other threads only copy it.
        explicit Updater (SubmenuComboBox& b) : box (b), self (this) {}
        ~Updater() override { masterReference.clear(); }
        void comboBoxChanged (juce::ComboBox*) override;

        SubmenuComboBox& box;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Updater)
        const juce::WeakReference<Updater> self;
    };

    Updater updater { *this };
};

/** The module-bound combo box: the selected item id is its attribute's value, a selection is
    written back (with undo when the widget asks for it), drives the slot of a macro that
    controls it and joins the learning slot. Message thread. */
class NvComboBox : public SubmenuComboBox, private juce::ComboBox::Listener, public MacroControlledComponent
{
public:
    explicit NvComboBox (const juce::String& name);
    ~NvComboBox() override;

    void updateValue (juce::NotificationType n) override;
    RangeMapping::Range getRange() const override;
    ValueToTextConverter getValueToTextConverter() const override;

    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;

private:
    void comboBoxChanged (juce::ComboBox*) override;
};
} // namespace norvo
