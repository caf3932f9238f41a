#include "themes.h"

namespace tonvale::styles {

QString load_stylesheet()
{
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

}  // namespace tonvale::styles
