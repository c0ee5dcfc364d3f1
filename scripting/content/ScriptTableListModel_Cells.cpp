#include "scripting/content/ScriptTableListModel.h"

#include "patchgraph/core/ParameterRange.h"
#include "scripting/content/TableModelKeys.h"
#include "ui/toolkit/widgets/NvSlider.h"
#include "ui/toolkit/widgets/NvToggleButton.h"

namespace norvo
{
namespace
{
namespace TK = TableModelKeys;

const juce::Identifier rowIndexProperty { "RowIndex" };
const juce::Identifier suffixKey { "suffix" };
const juce::Identifier defaultValueKey { "defaultValue" };
const juce::Identifier showTextBoxKey { "showTextBox" };
const juce::Identifier styleKey { "style" };
const juce::Identifier itemsKey { "items" };

const char* const valueModeNames[] = { "ID", "Index", "Text" };

enum ValueMode
{
    IdMode = 0,
    IndexMode,
    TextMode
};

// The widgets' colours as the framework's widgets start.
void setDefaultColours (juce::Component& c)
{
    c.setColour (0xff123532, juce::Colour (0x00000000));
    c.setColour (0xff123533, juce::Colour (0x66333333));
    c.setColour (0xff123534, juce::Colour (0xfb111111));
    c.setColour (0xff123535, juce::Colour (0x4cffffff));
    c.setColour (0xff123536, juce::Colour (0xffffffff));
}

int rowOf (const juce::Component& c)
{
    return (int) c.getProperties().getWithDefault (rowIndexProperty, -1);
}

// A slider cell: shift-click types a value.
class ShiftSlider : public juce::Slider,
                    public SliderWithShiftTextBox
{
public:
    explicit ShiftSlider (const juce::String& name) : juce::Slider (name), SliderWithShiftTextBox (static_cast<juce::Slider&> (*this)) {}

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (! onShiftClick (e.mods, false))
            juce::Slider::mouseDown (e);
    }

    juce::String getTextFromValue (double v) override { return juce::Slider::getTextFromValue (v); }
};

// The range keys of a slider cell's data; returns whether the data was an object.
bool updateSliderRange (juce::Slider& s, const juce::var& data, int keySet, bool callbackOnDrag)
{
    if (! data.isObject())
        return false;

    const auto r = patchgraph::readRangeFromVar (data, (patchgraph::RangeKeySet) keySet).rng;
    s.setNormalisableRange ({ r.start, juce::jmax (r.start, r.end), r.interval, r.skew, false });

    if (const auto suffix = data.getProperty (suffixKey, "").toString(); suffix != s.getTextValueSuffix())
        s.setTextValueSuffix (suffix);

    if (data.hasProperty (defaultValueKey))
        s.setDoubleClickReturnValue (true, (double) data.getProperty (defaultValueKey, 0.0), juce::ModifierKeys::altModifier);
    else
        s.setDoubleClickReturnValue (false, 0.0);

    s.setChangeNotificationOnlyOnRelease (! callbackOnDrag);

    if (auto* shift = dynamic_cast<SliderWithShiftTextBox*> (&s))
        shift->textInputEnabled = (bool) data.getProperty (showTextBoxKey, true);

    const auto style = data.getProperty (styleKey, "").toString();
    auto wanted = s.getSliderStyle();

    if (style == "Knob")
        wanted = juce::Slider::RotaryHorizontalVerticalDrag;
    else if (style == "Horizontal")
        wanted = juce::Slider::LinearBar;
    else if (style == "Vertical")
        wanted = juce::Slider::LinearBarVertical;

    if (wanted != s.getSliderStyle())
        s.setSliderStyle (wanted);

    return true;
}

void updateSliderValue (juce::Slider& s, const juce::var& value)
{
    const auto v = ScriptTableListModel::resolveCellValue (value);

    if (! v.isUndefined() && ! v.isVoid())
        s.setValue ((double) v, juce::dontSendNotification);
}

bool updateComboBoxItems (juce::ComboBox& cb, const juce::var& data)
{
    const auto* items = data.isObject() ? data.getProperty (itemsKey, {}).getArray() : nullptr;

    if (items == nullptr)
        return false;

    cb.clear (juce::dontSendNotification);
    int id = 1;

    for (const auto& item : *items)
        cb.addItem (item.toString(), id++);

    return true;
}

void updateComboBoxValue (juce::ComboBox& cb, int mode, const juce::var& value)
{
    const auto v = ScriptTableListModel::resolveCellValue (value);

    if (v.isUndefined() || v.isVoid())
    {
        cb.setSelectedId (0, juce::dontSendNotification);
        return;
    }

    if (mode == TextMode)
    {
        for (int i = 0; i < cb.getNumItems(); ++i)
            if (cb.getItemText (i) == v.toString())
            {
                cb.setSelectedItemIndex (i, juce::dontSendNotification);
                return;
            }

        cb.setText (v.toString(), juce::dontSendNotification);
        return;
    }

    const int n = ScriptTableListModel::toInt (v, -1);

    if (mode == IndexMode && n != -1 && n >= 0 && n < cb.getNumItems())
        cb.setSelectedId (cb.getItemId (n), juce::dontSendNotification);
    else if (mode == IdMode && n >= 1 && n <= cb.getNumItems())
        cb.setSelectedId (n, juce::dontSendNotification);
}

juce::var comboBoxValue (const juce::ComboBox& cb, int mode)
{
    switch (mode)
    {
        case IdMode:
            return cb.getSelectedId();
        case IndexMode:
            return cb.getSelectedItemIndex();
        case TextMode:
            return cb.getText();
        default:
            return {};
    }
}
} // namespace

//==============================================================================
int ScriptTableListModel::getValueMode (int columnIndex) const
{
    const auto name = getColumn (columnIndex).getProperty (TK::ValueMode, "ID").toString();

    for (int i = 0; i < (int) std::size (valueModeNames); ++i)
        if (name == valueModeNames[i])
            return i;

    return -1;
}

juce::Component* ScriptTableListModel::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    const int c = columnId - 1;
    const auto type = getCellType (c);

    if (type != CellType::Button && type != CellType::Slider && type != CellType::ComboBox)
    {
        delete existing;
        return nullptr;
    }

    const auto v = getCellValue (row, c);

    if (v.isVoid() || v.isUndefined())
    {
        delete existing;
        return nullptr;
    }

    const auto column = getColumn (c);
    const auto rangeData = sliderRangeIdSet == 0 ? v : getRow (row);

    if (existing != nullptr)
    {
        existing->getProperties().set (rowIndexProperty, row);

        if (auto* cb = dynamic_cast<juce::ComboBox*> (existing))
        {
            updateComboBoxItems (*cb, v);
            updateComboBoxValue (*cb, getValueMode (c), v);
        }
        else if (auto* s = dynamic_cast<juce::Slider*> (existing))
        {
            updateSliderRange (*s, rangeData, sliderRangeIdSet, shouldCallbackOnSliderDrag());
            updateSliderValue (*s, v);
        }
        else if (auto* b = dynamic_cast<juce::Button*> (existing))
            b->setToggleState ((bool) v, juce::dontSendNotification);

        return existing;
    }

    // The widgets find their row through their property, as the table reuses them for others.
    // The table's wrapper holds the model until after the table and its widgets are gone.
    auto* model = this;
    const auto id = column.getProperty (TK::ID, "").toString();

    if (type == CellType::Button)
    {
        auto* b = new MomentaryToggleButton (column.getProperty (TK::Text, "Button").toString());
        b->setButtonText (b->getName());
        const bool toggle = (bool) column.getProperty (TK::Toggle, false);
        b->isMomentary = ! toggle;
        b->getProperties().set (rowIndexProperty, row);
        b->onClick = [model, columnId, b] { model->cellValueEdited (rowOf (*b), columnId, b->getToggleState(), EventType::Button); };
        setDefaultColours (*b);

        if (toggle)
            b->setToggleState ((bool) v, juce::dontSendNotification);

        return b;
    }

    if (type == CellType::Slider)
    {
        auto* s = new ShiftSlider (id + juce::String (row));
        s->getProperties().set (rowIndexProperty, row);
        s->setScrollWheelEnabled (false);
        s->onValueChange = [model, columnId, s] { model->cellValueEdited (rowOf (*s), columnId, s->getValue(), EventType::Slider); };
        setDefaultColours (*s);
        s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

        if (! updateSliderRange (*s, rangeData, sliderRangeIdSet, shouldCallbackOnSliderDrag()))
            updateSliderRange (*s, column, sliderRangeIdSet, shouldCallbackOnSliderDrag());

        updateSliderValue (*s, v);
        return s;
    }

    auto* cb = new juce::ComboBox (id + juce::String (row));
    const int mode = getValueMode (c);
    cb->getProperties().set (rowIndexProperty, row);
    cb->setTextWhenNothingSelected (column.getProperty (TK::Text, "No selection").toString());
    cb->onChange = [model, columnId, cb, mode] { model->cellValueEdited (rowOf (*cb), columnId, comboBoxValue (*cb, mode), EventType::ComboBox); };
    setDefaultColours (*cb);

    if (! updateComboBoxItems (*cb, v))
        updateComboBoxItems (*cb, column);

    updateComboBoxValue (*cb, mode, v);
    return cb;
}

void ScriptTableListModel::addRepainter (juce::TableListBox& table)
{
    repainters.add (new TableRepainter (table, *this));
}

//==============================================================================
ScriptTableListModel::TableRepainter::TableRepainter (juce::TableListBox& t, ScriptTableListModel& m) : table (&t), model (m)
{
    t.addMouseListener (this, true);
    t.addKeyListener (this);
}

ScriptTableListModel::TableRepainter::~TableRepainter()
{
    if (auto* t = table.getComponent())
    {
        t->removeMouseListener (this);
        t->removeKeyListener (this);
    }
}

void ScriptTableListModel::TableRepainter::repaintRow (int row)
{
    if (auto* t = table.getComponent(); t != nullptr && row >= 0)
        t->repaintRow (row);
}

void ScriptTableListModel::TableRepainter::mouseMove (const juce::MouseEvent& e)
{
    auto* t = table.getComponent();

    if (t == nullptr)
        return;

    const auto pos = e.getEventRelativeTo (t).getPosition();
    const int row = pos.x < t->getWidth() ? t->getRowContainingPosition (pos.x, pos.y) : -1;
    int column = 0;

    if (model.isMultiColumnMode() && row != -1)
    {
        for (int id = 1; id <= t->getHeader().getNumColumns (false); ++id)
        {
            const auto cell = t->getCellPosition (id, row, true);

            if (cell.isEmpty())
                break;

            if (cell.contains (pos))
            {
                column = id;
                break;
            }
        }
    }

    const auto old = model.getHoverCell();

    if (model.setHoverCell ({ column, row }))
    {
        repaintRow (old.row);
        repaintRow (row);
    }
}

void ScriptTableListModel::TableRepainter::mouseExit (const juce::MouseEvent&)
{
    const auto old = model.getHoverCell();
    repaintRow (old.row);
    model.setHoverCell ({ 0, -1 });
}

void ScriptTableListModel::TableRepainter::mouseDown (const juce::MouseEvent& e)
{
    if (dynamic_cast<juce::Button*> (e.eventComponent) != nullptr || dynamic_cast<juce::Slider*> (e.eventComponent) != nullptr)
        return;

    if (dynamic_cast<juce::ScrollBar*> (e.eventComponent) == nullptr)
        model.takeHoverCellAsClicked();

    repaintRow (model.getHoverCell().row);
}

bool ScriptTableListModel::TableRepainter::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    if (key == juce::KeyPress::spaceKey)
        return model.spaceKeyPressed();

    if (key == juce::KeyPress::leftKey || key == juce::KeyPress::rightKey)
    {
        repaintRow (model.moveClickedColumn (key == juce::KeyPress::leftKey ? -1 : 1));
        return true;
    }

    return false;
}
} // namespace norvo
