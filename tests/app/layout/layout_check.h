#pragma once

#include <QString>

#include <vector>

class QWidget;

namespace layout_test {

// One thing a user would see as unfinished: a text that does not fit its widget, two sibling
// widgets drawn over each other, or a widget sticking out of its parent.
struct LayoutFault {
    QString object;  // object name, or the class name for an unnamed widget
    QString text;
    QString problem;
};

// Every fault among the visible widgets of `window` (its own window only, not the dialogs it
// owns). Black piano keys lie over the white ones on purpose and are not reported.
std::vector<LayoutFault> find_layout_faults(QWidget* window);

QString describe(const std::vector<LayoutFault>& faults);

}  // namespace layout_test
