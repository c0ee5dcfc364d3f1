#include "patchgraph/core/HelpManager.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"
#include "patchgraph/core/DspNetwork.h"

#include <memory>

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
HelpManager::LayoutFunction& getLayoutFunction()
{
    static HelpManager::LayoutFunction f;
    return f;
}
} // namespace

juce::Point<int> HelpManager::getHelpSize() const noexcept
{
    // A comment the editor shows as its button takes the button's room.
    if (hidden || collapsed)
        return (helpWidth != 0.0f || helpHeight != 0.0f) ? juce::Point<int> (30, 30) : juce::Point<int>();

    if (helpHeight > 0.0f)
        return { juce::roundToInt (helpWidth + 30.0f), juce::roundToInt (helpHeight + 20.0f) };

    return {};
}

void HelpManager::setLayoutFunction (LayoutFunction f)
{
    getLayoutFunction() = std::move (f);
}

HelpManager::HelpManager (NodeBase* n, const juce::ValueTree& nodeTree)
    : ControlledObject (n->getRootNetwork() != nullptr ? n->getRootNetwork()->getMainController() : nullptr), node (n)
{
    const auto settingUp = std::make_shared<bool> (true);

    propertyListener.setCallback (nodeTree, { Keys::Comment, Keys::NodeColour }, norvo::valuetree::AsyncMode::Synchronously,
                                  [this, settingUp] (const juce::Identifier& id, const juce::var& newValue) {
                                      // At set-up only what the tree holds, as a change would bring it.
                                      if (*settingUp && newValue.isVoid())
                                          return;

                                      {
                                          const juce::ScopedLock sl (pendingLock);
                                          pendingValues.set (id, newValue);
                                      }

                                      if (! deliveryPosted.exchange (true))
                                          juce::MessageManager::callAsync ([target = messageThreadTarget.getHandle()] {
                                              target.call ([] (HelpManager& h) { h.deliverPending(); });
                                          });
                                  });
    *settingUp = false;
}

void HelpManager::deliverPending()
{
    juce::NamedValueSet changed;
    deliveryPosted = false;

    {
        const juce::ScopedLock sl (pendingLock);
        std::swap (changed, pendingValues);
    }

    // The colour first: the comment's height is laid out in it.
    if (const auto* c = changed.getVarPointer (Keys::NodeColour))
        onColourChanged (*c);

    if (const auto* c = changed.getVarPointer (Keys::Comment))
        onCommentChanged (c->toString());
}

HelpManager::~HelpManager()
{
    // Waits for a hand-over running on the message thread; none starts after this.
    messageThreadTarget.clear();
    masterReference.clear();
}

float HelpManager::measureHelpWidth (const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;

    const juce::Font font (14.0f);
    juce::StringArray lines;
    lines.addLines (text);

    float widest = 0.0f;

    for (const auto& line : lines)
        widest = juce::jmax (widest, font.getStringWidthFloat (line) + 10.0f);

    return juce::jmin (widest, maxHelpWidth);
}

void HelpManager::onColourChanged (const juce::var& newValue)
{
    // Without alpha the text would be invisible.
    const auto stored = norvo::saturatingColour (newValue);
    colour = stored < 0x1000000 ? defaultColour : stored;

    if (comment.isNotEmpty())
        for (auto& l : listeners)
            if (auto* listener = l.get())
                listener->repaintHelp();
}

void HelpManager::setCommentButton (std::unique_ptr<juce::Button> newButton)
{
    commentButton = std::move (newButton);

    if (commentButton != nullptr)
        commentButton->setTooltip (tooltip);
}

void HelpManager::onCommentChanged (const juce::String& newComment)
{
    comment = newComment;

    juce::StringArray lines;
    lines.addLines (comment);
    tooltip = lines[0];

    if (lines.size() > 1)
        tooltip << " [...] (click to show full content)";

    if (commentButton != nullptr)
        commentButton->setTooltip (tooltip);

    helpWidth = measureHelpWidth (comment);
    const auto& layout = getLayoutFunction();
    auto* mc = getMainController();
    auto* holder = mc != nullptr ? mc->getProjectDocHolder() : nullptr;
    helpHeight = (layout && comment.isNotEmpty()) ? layout (comment, juce::Colour (colour), holder, helpWidth) : 0.0f;

    if (! hidden)
        for (auto& l : listeners)
            if (auto* listener = l.get())
                listener->helpChanged (helpWidth + 30.0f, helpHeight);
}
} // namespace patchgraph
