#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** The switches and the source of one web page that every view of it shares, kept by the
    instance per page id; the interface's web-view data derives from it and adds the page's
    resources, callbacks and views. Message thread. */
class WebViewRecord : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WebViewRecord>;

    enum ServerMode
    {
        serveNothing = 0,
        serveResourcesAndFiles = 1,
        serveResourcesOnly = 2
    };

    explicit WebViewRecord (const juce::String& baseFolderPath = {}) : baseFolder (baseFolderPath) {}

    /** The instance's base folder when the record was made. */
    const juce::String& getBaseFolder() const noexcept { return baseFolder; }

    bool scaleFactorToZoom = true;
    bool enablePersistence = true;
    bool enableDebugMode = false;
    bool enableCache = true;
    int serverMode = serveNothing;
    juce::File rootDirectory;
    juce::String indexFile { "/" };

private:
    juce::String baseFolder;
};
} // namespace norvo
