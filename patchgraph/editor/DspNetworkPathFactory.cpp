/*
 * Turns a fixed table of icon names into the descriptions that the factory reports, pairing each
 * name with the slug made from it. The order and length of the result come from that table alone.
 */
#include "patchgraph/editor/DspNetworkPathFactory.h"

#include "ui/toolkit/UrlSlug.h"

namespace patchgraph
{
juce::Array<norvo::PathFactory::Description> DspNetworkPathFactory::getPathDescriptions() const
{
    // In the toolbar's order; "export" is offered twice, as the toolbar shows it twice.
    static const char* const names[] = { "probe", "colour", "cable", "fold", "foldunselected", "deselect", "undo",
                                         "eject", "redo", "rebuild", "goto", "properties", "bypass", "profile",
                                         "swap-orientation", "copy", "delete", "duplicate", "add", "zoom",
                                         "zoom-out", "zoom-fit", "zoom-sel", "signal", "error", "export", "wrap",
                                         "parameters", "surround", "save", "export", "debug" };

    juce::Array<Description> descriptions;

    // The slug goes first and the plain name second. Nothing filters repeats, so the list holds
    // two entries named "export".
    for (const auto* name : names)
        descriptions.add ({ norvo::createUrlSlug (name), name });

    return descriptions;
}
} // namespace patchgraph
