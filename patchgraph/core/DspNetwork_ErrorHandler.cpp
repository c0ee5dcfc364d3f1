/*
 * Keeps a locked list of errors, at most one entry per node, and turns a node's entry into display
 * text. Adding and removing both change the list under the lock and send an asynchronous broadcast
 * once it is released. The public removal methods differ only in the node and code tests they pass
 * to removeWhere, which does the erasing, the recount and the notification. Text is built on
 * request from the stored code and its two numbers, unless the entry carries a custom message.
 */
#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
namespace
{
juce::String valueReport (const juce::String& description, const Error& e)
{
    // The two spaces before the newline are a Markdown hard line break, so the values land on
    // their own line.
    return "**" + description + "**:  \n`" + juce::String (e.actual) + "` (expected: `" + juce::String (e.expected) + "`)";
}

// Unpacks a version stored as major * 1000000 + minor * 1000 + patch: 2050003 gives "2.50.3".
juce::String versionText (int v)
{
    return juce::String (v / 1000000) + "." + juce::String ((v % 1000000) / 1000) + "." + juce::String (v % 1000);
}
} // namespace

DspNetwork::ErrorHandler::ErrorHandler() = default;

void DspNetwork::ErrorHandler::addError (NodeBase* node, Error e, const juce::String& customMessage)
{
    {
        const juce::ScopedLock sl (lock);

        for (auto& item : items)
        {
            // A second error for the same node overwrites the first in place. The count stays the
            // same and no message is sent, and the earlier code is forgotten, so removing by that
            // code no longer matches.
            if (item.node.get() == node)
            {
                item.error = e;
                item.customMessage = customMessage;
                return;
            }
        }

        items.add ({ node, e, customMessage });
        numErrors.store (items.size());
    }

    errorBroadcaster.sendMessage (juce::sendNotificationAsync, node, e);
}

// These two codes survive a blanket removal. They go when named exactly, through removeAllOf, or
// when their node no longer exists.
bool DspNetwork::ErrorHandler::isRemovedByAnyError (int code)
{
    return code != Error::ReplaceWithOtherNode && code != Error::IllegalBypassConnection;
}

// A null node matches every node. With AnyError and a null node, the whole list is emptied except
// for the codes isRemovedByAnyError holds back.
void DspNetwork::ErrorHandler::removeError (NodeBase* node, int code)
{
    removeWhere ([node] (NodeBase* n) { return node == nullptr || n == node; },
                 [code] (int c) { return c == code || (code == Error::AnyError && isRemovedByAnyError (c)); });
}

void DspNetwork::ErrorHandler::removeAllOf (NodeBase* node)
{
    removeWhere ([node] (NodeBase* n) { return n == node; }, [] (int) { return true; });
}

void DspNetwork::ErrorHandler::removeErrorsWithin (const juce::ValueTree& nodeTree)
{
    removeWhere (
        [&nodeTree] (NodeBase* n) {
            const auto t = n->getValueTree();
            // isAChildOf looks through all ancestors, so nodes nested at any depth count, as does
            // the node that owns nodeTree itself.
            return t == nodeTree || t.isAChildOf (nodeTree);
        },
        isRemovedByAnyError);
}

// Works like a removal with AnyError, but also leaves RootIdMismatch in place.
void DspNetwork::ErrorHandler::removePreparationErrors (NodeBase* node)
{
    removeWhere ([node] (NodeBase* n) { return node == nullptr || n == node; },
                 [] (int c) { return c != Error::RootIdMismatch && isRemovedByAnyError (c); });
}

void DspNetwork::ErrorHandler::removeWhere (const std::function<bool (NodeBase* node)>& nodeMatches, const std::function<bool (int code)>& codeMatches)
{
    NodeBase* lastNode = nullptr;
    Error lastError {};
    bool removed = false;

    {
        const juce::ScopedLock sl (lock);

        for (int i = 0; i < items.size();)
        {
            const auto& item = items.getReference (i);
            auto* itemNode = item.node.get();

            // Entries whose node has gone are dropped on every pass, whatever was asked for.
            // Testing for null first also keeps the predicates from receiving a null node, which
            // removeErrorsWithin would dereference.
            if (itemNode == nullptr || (nodeMatches (itemNode) && codeMatches (item.error.error)))
            {
                items.remove (i);
                removed = true;
            }
            else
            {
                // Advances only when nothing was removed, since a removal shifts the next entry
                // into slot i.
                ++i;
            }
        }

        numErrors.store (items.size());

        // Listeners are told the last error still standing, or a null node with a default error
        // once the list is empty.
        if (! items.isEmpty())
        {
            lastNode = items.getLast().node.get();
            lastError = items.getLast().error;
        }
    }

    if (removed)
        errorBroadcaster.sendMessage (juce::sendNotificationAsync, lastNode, lastError);
}

juce::String DspNetwork::ErrorHandler::getErrorMessage (const NodeBase* node) const
{
    const juce::ScopedLock sl (lock);

    for (const auto& item : items)
    {
        if (item.node.get() == node)
        {
            // A null argument can match an entry whose node has gone, so it must return before
            // getId is called. Code 0 yields no text even if a custom message is set.
            if (node == nullptr || item.error.error == 0)
                return {};

            // The current id: the node may have been renamed since it was built.
            return node->getId() + " - " + (item.customMessage.isNotEmpty() ? item.customMessage : getErrorText (item.error));
        }
    }

    return {};
}

juce::String DspNetwork::ErrorHandler::getErrorText (const Error& e)
{
    switch (e.error)
    {
        case 1: return "Can't find suitable parent node";
        case 3: return valueReport ("Channel amount mismatch", e);
        case 4: return valueReport ("Blocksize mismatch", e);
        case 5: return "**Can't be used in frame processing context";
        case 6: return "**Illegal block size: " + juce::String (e.actual);
        case 7: return valueReport ("Samplerate mismatch", e);
        case 8: return "Initialisation error";
        case 9: return "**Number of child nodes (" + juce::String (e.actual) + ") exceed channels (" + juce::String (e.expected) + ").";
        case 10: return "**Number of modulation sources (" + juce::String (e.actual) + ") exceed limit (" + juce::String (e.expected) + ").";
        // The two numbers change meaning with the code: here expected holds the line and actual
        // the column.
        case 11: return "**Compilation error** at Line " + juce::String (e.expected) + ", Column " + juce::String (e.actual);
        case 12: return "Node is being debugged";
        case 13: return "Buffer used multiple times";
        case 14:
            // Here actual selects the message rather than being shown; values other than 1 and 2
            // give an empty text.
            if (e.actual == 1)
                return "The OpType is not SetValue\n(use control.pma instead)";
            if (e.actual == 2)
                return "The Converter is not identity\n(use the control.xfader instead)";
            return {};
        case 15: return "Can't use this node in a polyphonic network";
        case 16: return "Can't use this node in a monophonic network";
        case 17: return "Use a `container.soft_bypass` node";
        case 18: return "Can't compile networks with this node. Uncheck the `AllowCompilation` flag to remove the error.";
        case 19: return "Faust is disabled. Enable faust and recompile NORVO.";
        case 20:
            // actual packs both channel counts as inputs * 1000 + outputs: 2004 reads as 2 in and
            // 4 out.
            return "**Faust node channel mismatch. Expected channels: `" + juce::String (e.expected) + "`  \nActual input channels: `"
                   + juce::String (e.actual / 1000) + "`  \nActual output channels: `" + juce::String (e.actual % 1000) + "`";
        case 21:
            return "**Your Faust version is too old (" + versionText (e.actual) + "). Min required version: " + versionText (e.expected) + ". ";
        case 22: return "Clone container must have equal child nodes";
        case 24: return "**Unscaled mod range mismatch.  \n> Copy range to source";
        case 25: return "**Uncompiled Third Party Node. Export the DLL and restart NORVO to load this node.";
        case 26: return "No global routing manager present.";
        // Codes without a case, such as 2 and 23, still show their two numbers, under an empty
        // description.
        default: return valueReport ({}, e);
    }
}
} // namespace patchgraph
