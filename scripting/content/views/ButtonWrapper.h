#pragma once

#include "scripting/content/views/ScriptCreatedComponentWrapper.h"
#include "ui/toolkit/lookandfeel/FilmstripLookAndFeel.h"
#include "ui/toolkit/widgets/NvToggleButton.h"

#include <memory>

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script button as a module-bound toggle button: a click writes 1 or 0 into the script
    module's attribute at the component's index, which sets the value and runs the control
    callback; the button's properties (text, colours, filmstrip, radio group, momentary and
    mouse-down modes, MIDI learn, cursor, popup) follow onto the widget. Message thread. */
class ButtonWrapper : public ScriptCreatedComponentWrapper
{
public:
    ButtonWrapper (ScriptContentComponent* view, int componentIndex);
    ~ButtonWrapper() override;

    void updateComponent() override;
    void updateComponent (int propertyIndex, const juce::var& newValue) override;
    void updateValue (const juce::var& newValue) override;

    /** The widget colours of a value widget from the component's four colour properties. */
    static void updateColours (juce::Component& widget, const ScriptComponent& sc);

    NvToggleButton& getButton() const noexcept { return *button; }

    /** The look-and-feel the filmstrip is drawn with; null while the button draws by default. */
    FilmstripLookAndFeel* getFilmstripLookAndFeel() const noexcept { return filmstripLookAndFeel.get(); }

private:
    void updateRadioGroup (int newGroup);
    void updateFilmstrip();
    void updateCursor (const juce::String& cursorName);

    NvToggleButton* button = nullptr;
    std::unique_ptr<FilmstripLookAndFeel> filmstripLookAndFeel;
};
} // namespace norvo::ScriptCreatedComponentWrappers
