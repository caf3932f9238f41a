/*
 * Builds the piano's Qt style sheets as literal text. The standalone sheet is the base sheet with
 * more rules appended. Since later rules win when selectors match equally, the appended block can
 * add to or override base rules, as it does for #sectionTitle, which then gets both the base
 * weight and colour and the added font size.
 */
#include "themes.h"

namespace tonvale::styles {

QString load_stylesheet()
{
    // The base sheet styles main windows, dialogs, message boxes and common input controls, but
    // has no rule for a plain QWidget. A top-level QWidget therefore keeps the style's own
    // background.
    return QStringLiteral(R"(QMainWindow, QDialog, QMessageBox {
    font-size: 10.5pt;
    background-color: #0d1117;
    color: #e8eef7;
    font-family: 'Segoe UI', 'Helvetica', 'Arial', sans-serif;
}
QMessageBox QPushButton {
    min-width: 5em;
    font-size: 9.8pt;
}
QComboBox, QSpinBox {
    background-color: #0f1522;
    color: #e8eef7;
    border: 1px solid #30415d;
    padding: 2px 6px;
    border-radius: 6px;
}
QPushButton {
    background-color: #12233a;
    color: #e8eef7;
    border: 1px solid #2f4c7a;
    padding: 6px 8px;
    border-radius: 8px;
}
QPushButton:checked {
    background-color: #1b3b66;
}
QPushButton:hover {
    background-color: #18365e;
}
#sectionTitle {
    font-weight: 600;
    color: #9ecbff;
}
)");
}

QString load_standalone_stylesheet()
{
    // #mainWindow matches the object name that PianoWindow gives itself, and so reaches that plain
    // widget. The spin box's 20 px right padding leaves room for the 18 px step buttons and their
    // 1 px border. Each arrow is a box of zero size whose one coloured border and two transparent
    // borders form a triangle.
    return load_stylesheet() + QStringLiteral(R"(#mainWindow {
    background-color: #0d1117;
    color: #e8eef7;
}
QLabel, QCheckBox {
    color: #e8eef7;
}
#sectionTitle {
    font-size: 11pt;
}
#keyboardHint {
    color: #a9b8cc;
}
QLineEdit, QListWidget, QScrollArea {
    background-color: #0f1522;
    color: #e8eef7;
    border: 1px solid #30415d;
    border-radius: 6px;
}
QLineEdit {
    padding: 2px 6px;
}
QSpinBox {
    padding-right: 20px;
}
QSpinBox::up-button, QSpinBox::down-button {
    subcontrol-origin: border;
    width: 18px;
    background-color: #1b3b66;
    border-left: 1px solid #30415d;
}
QSpinBox::up-button {
    subcontrol-position: top right;
    border-top-right-radius: 6px;
}
QSpinBox::down-button {
    subcontrol-position: bottom right;
    border-bottom-right-radius: 6px;
}
QSpinBox::up-button:hover, QSpinBox::down-button:hover {
    background-color: #2f5a94;
}
QSpinBox::up-arrow {
    width: 0px;
    height: 0px;
    border-left: 5px solid transparent;
    border-right: 5px solid transparent;
    border-bottom: 6px solid #e8eef7;
}
QSpinBox::down-arrow {
    width: 0px;
    height: 0px;
    border-left: 5px solid transparent;
    border-right: 5px solid transparent;
    border-top: 6px solid #e8eef7;
}
QComboBox::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: top right;
    width: 18px;
    border-left: 1px solid #30415d;
}
QComboBox::down-arrow {
    width: 0px;
    height: 0px;
    border-left: 5px solid transparent;
    border-right: 5px solid transparent;
    border-top: 6px solid #e8eef7;
}
QComboBox QAbstractItemView {
    background-color: #0f1522;
    color: #e8eef7;
    selection-background-color: #1b3b66;
}
)");
}

}  // namespace tonvale::styles
