#pragma once

#include "ui/toolkit/views/WebViewKit.h"

#include <string>
#include <vector>

namespace norvo
{
/** The kit every web view uses unless it is given another: WebKitGTK in this process. Its GTK
    widget sits in a plug embedded into the editor's window, and its main loop is pumped from
    the message thread, so the resource provider and the page's calls run there. Pages load
    from the "norvo" scheme, whose every request goes to the view's fetch function; a path it
    has nothing for gets a 404 page. Only pages of that scheme reach the bound functions, and
    only the names bound. Without a display the views stay empty. The libraries load with the
    first view; where they cannot, the first view reports why and every view stays empty. One
    kit per process, made on first use; any thread may hold it, it is released on the message
    thread. */
std::shared_ptr<WebViewKit> getNativeWebViewKit();

/** A kit of its own that loads the named libraries (sonames, in order) in place of WebKitGTK's
    installed ones: how a test sees what a missing library does. */
std::shared_ptr<WebViewKit> makeNativeWebViewKit (std::vector<std::string> libraries);
} // namespace norvo
