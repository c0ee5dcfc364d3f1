#pragma once

namespace norvo
{
/** Plugs the markdown renderer into the lower layers that draw markdown without knowing it:
    the toolkit's display creator (message boxes), the node help layout and the interface
    scripts' markdown objects; registers the module icons for "/images/icon_" links, gives the
    tile factory the "MarkdownPanel" and the browser its editor tabs. Called when an instance is made; calling it again changes
    nothing. Message thread. */
struct MarkdownHooks
{
    static void install();

    /** The font size node comments are laid out at. */
    static constexpr float nodeHelpFontSize = 15.0f;
};
} // namespace norvo
