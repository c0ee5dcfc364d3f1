#pragma once

#include "ui/dialogs/core/Constants.h"

namespace norvo::multipage::factory
{
/** Publishes the running system: WINDOWS, MAC_OS, LINUX, their negations, OS (the asset system
    code), OS_String and LINK_FILENAME (the sample folder's link file). */
class OperatingSystem : public Constants
{
public:
    using Constants::Constants;

    juce::String getDescription() const override { return "Operating System"; }
    void loadConstants() override { loadConstantsFor (Asset::getThisSystemCode()); }

    /** The constants of the system with the asset code (1 Windows, 2 macOS, 3 Linux). */
    void loadConstantsFor (int systemCode);
};

/** Publishes company, product and version from the dialog's properties. */
class ProjectInfo : public Constants
{
public:
    using Constants::Constants;

    juce::String getDescription() const override { return "Project Info"; }
    void loadConstants() override;
};
} // namespace norvo::multipage::factory
