/*
 * Turning a connection into a named local cable takes two stages: the cleanup runs at once, and
 * the creation waits for the answer to the name question.
 */
#include "patchgraph/editor/LocalCableEditing.h"

#include "patchgraph/core/routing/LocalCable.h"
#include "patchgraph/editor/NameQuestion.h"

namespace patchgraph::LocalCableEditing
{
void askAndCreate (juce::Component* origin, DspNetwork& network, const juce::ValueTree& connection)
{
    network.clear (false, true);

    NameQuestion::ask (origin, "Local cable", "Please enter the name of the local cable you want to create from this connection",
                       routing::LocalCableHelpers::getDefaultName (connection),
                       [safe = juce::WeakReference<DspNetwork> (&network), connection] (const juce::String& name) {
                           // The answer may come after the network is gone, hence the weak
                           // reference; the captured tree is a counted handle that keeps its own
                           // data alive.
                           if (auto* n = safe.get(); n != nullptr && name.isNotEmpty())
                               routing::LocalCableHelpers::create (*n, connection, name);
                       });
}
} // namespace patchgraph::LocalCableEditing
