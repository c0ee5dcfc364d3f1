#pragma once

#include "engine/core/processors/ControlledObject.h"
#include "engine/core/threading/LockedTarget.h"
#include "engine/core/updates/ValueTreeListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

namespace norvo
{
class MarkdownDatabaseHolder;
}

namespace patchgraph
{
class NodeBase;

/** Keeps a node's comment and colour for the graph editor: the comment's tooltip, the width of
    its help box and the text colour, followed on the message thread. The help height is the
    comment's markdown layout through the layout function the markdown layer installs; without
    it the height is 0.
*/
class HelpManager : public norvo::ControlledObject
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void helpChanged (float newWidth, float newHeight) = 0;
        virtual void repaintHelp() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    static constexpr juce::uint32 defaultColour = 0xff90ffb1;
    static constexpr float maxHelpWidth = 300.0f;

    HelpManager (NodeBase* node, const juce::ValueTree& nodeTree);
    ~HelpManager() override;

    void addHelpListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeHelpListener (Listener* l) { listeners.removeAllInstancesOf (l); }

    /** Hidden comments tell the listeners nothing about their size. */
    void setHidden (bool shouldBeHidden) noexcept { hidden = shouldBeHidden; }
    bool isHidden() const noexcept { return hidden; }

    const juce::String& getComment() const noexcept { return comment; }
    juce::Colour getColour() const noexcept { return juce::Colour (colour); }
    float getHelpWidth() const noexcept { return helpWidth; }
    float getHelpHeight() const noexcept { return helpHeight; }

    /** The first line, with a hint to click when there are more. */
    const juce::String& getCommentTooltip() const noexcept { return tooltip; }

    /** The room the comment takes beside or below its node, rounded: 30 x 30 for its button
        while hidden or collapsed, the box with its margins once laid out, else none. */
    juce::Point<int> getHelpSize() const noexcept;

    /** Whether the comment shows only as its button instead of in full. Message thread. */
    bool isCollapsed() const noexcept { return collapsed; }
    void setCollapsed (bool shouldBeCollapsed) noexcept { collapsed = shouldBeCollapsed; }

    /** The comment's button, made by the editor. The help manager keeps it so that it moves
        from one container component to the next when they are rebuilt. Message thread. */
    juce::Button* getCommentButton() const noexcept { return commentButton.get(); }
    void setCommentButton (std::unique_ptr<juce::Button> newButton);

    /** The widest line in a 14-point font plus 10, at most 300; 0 for no text. */
    static float measureHelpWidth (const juce::String& text);

    /** The height of a comment laid out at a width, as the markdown renderer gives it: text in
        the node colour, links against the instance's documentation holder (may be null). */
    using LayoutFunction = std::function<float (const juce::String& comment, juce::Colour colour, norvo::MarkdownDatabaseHolder* holder, float width)>;

    /** Set once by the layer that renders markdown; comments read afterwards get its height.
        Message thread. */
    static void setLayoutFunction (LayoutFunction f);

private:
    void onColourChanged (const juce::var& newValue);
    void onCommentChanged (const juce::String& newComment);

    bool hidden = false;
    bool collapsed = false;
    std::unique_ptr<juce::Button> commentButton;
    juce::String comment, tooltip;
    juce::uint32 colour = defaultColour;
    float helpWidth = maxHelpWidth;
    float helpHeight = 0.0f;
    NodeBase* node;
    juce::Array<juce::WeakReference<Listener>> listeners;

    // The comment and colour are read on the thread that changes them and handed to the message
    // thread here: it never reads a tree another thread may be changing. A node may go on any
    // thread, so the hand-over finds its manager through a locked target, whole or gone.
    void deliverPending();

    juce::CriticalSection pendingLock;
    juce::NamedValueSet pendingValues;
    std::atomic<bool> deliveryPosted { false };
    norvo::LockedTarget<HelpManager> messageThreadTarget { *this };
    norvo::valuetree::PropertyListener propertyListener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HelpManager)
};
} // namespace patchgraph
