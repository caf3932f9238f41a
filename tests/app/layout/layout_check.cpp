/*
 * Walks every visible widget of one window and collects layout faults. For buttons, labels,
 * non-editable combo boxes and spin boxes it measures the text as drawn against the rectangle the
 * style leaves for it. For each widget it also checks the visible child widgets in the same
 * window: a child sticking out of its parent is reported, and so is any pair of siblings that
 * intersect. find_layout_faults gathers the window and its visible descendants, then runs
 * check_text and check_children on each, and both append to one shared fault list. describe turns
 * that list into one indented line per fault.
 */
#include "layout_check.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>

#include <algorithm>

namespace layout_test {

namespace {

// Room each side of a line edit's text, as QLineEdit keeps it.
constexpr int LINE_EDIT_TEXT_MARGIN = 2;
// Room each side of a combo box's text: the plain styles keep one pixel, a style sheet none.
int combo_text_margin(const QComboBox* combo)
{
    // The style-sheet style is matched by class name through inherits, so no header for that class
    // is needed.
    return combo->style()->inherits("QStyleSheetStyle") ? 0 : 1;
}

// Falls back to the class name, so an unnamed QLabel is reported as "QLabel" and every fault still
// names something.
QString name_of(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

// The text as drawn: "&&" shows one ampersand, a single "&" marks a mnemonic and shows nothing.
QString shown_text(QString text)
{
    // Doubled ampersands are first swapped for the \x01 character, so that removing single ones
    // spares them. For example, "Save && &Load" becomes "Save \x01 &Load", then "Save \x01 Load",
    // then "Save & Load".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Width is the advance of the widest line, and height is the line count times the font's line
// height. For example, "Ab\nLonger" needs the advance of "Longer" by two line heights. An empty
// string still counts as one line.
QSize text_size(const QFontMetrics& fm, const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, fm.horizontalAdvance(line));
    return {width, static_cast<int>(lines.size()) * fm.height()};
}

// Pairs what a widget's text needs with where it may draw it. text is the string as shown, needed
// is its measured size, and room is a rectangle in the widget's own coordinates.
struct TextRoom {
    QString text;
    QSize needed;
    QRect room;
};

// Builds the option the button would paint with, copying the checked, flat and default states, so
// that the style's contents rectangle is computed as for the real button.
QStyleOptionButton button_option(const QAbstractButton* button)
{
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    opt.icon = button->icon();
    opt.iconSize = button->iconSize();
    if (button->isChecked())
        opt.state |= QStyle::State_On;
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        if (push->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        if (push->isDefault())
            opt.features |= QStyleOptionButton::DefaultButton;
    }
    return opt;
}

// Returns nothing when the shown text is empty, such as for an icon-only button or a text of "&"
// alone.
std::optional<TextRoom> button_room(const QAbstractButton* button)
{
    const QString text = shown_text(button->text());
    if (text.isEmpty())
        return std::nullopt;
    const QStyleOptionButton opt = button_option(button);
    // Check boxes are measured against the area beside their indicator. Every other button type,
    // radio buttons included, is measured against the push-button contents rectangle.
    const auto element = qobject_cast<const QCheckBox*>(button) ? QStyle::SE_CheckBoxContents
                                                                : QStyle::SE_PushButtonContents;
    QRect room = button->style()->subElementRect(element, &opt, button);
    // The icon's width plus a 4 px gap is taken from the left of the room; with a 16 px icon, the
    // text starts 20 px further right.
    if (!button->icon().isNull())
        room.setLeft(room.left() + button->iconSize().width() + 4);
    return TextRoom{text, text_size(button->fontMetrics(), text), room};
}

std::optional<TextRoom> label_room(const QLabel* label)
{
    const QString text = label->text();
    if (text.isEmpty())
        return std::nullopt;
    const int margin = label->margin();
    // The margin shrinks the contents rectangle on all four sides: a frameless 100×30 label with
    // margin 3 leaves 94×24.
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QFontMetrics fm = label->fontMetrics();
    // AutoText labels count as rich text when Qt::mightBeRichText finds markup in them.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        // Rich text is laid out in a document with the label's font and no document margin, so its
        // size is the formatted text alone. With word wrap, the width is fixed to the room, so
        // only the height can grow.
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        if (label->wordWrap())
            doc.setTextWidth(room.width());
        // The plain text without tags is reported, so fault messages stay readable.
        return TextRoom{doc.toPlainText(), doc.size().toSize(), room};
    }
    if (label->wordWrap()) {
        // The box is 2^20 px tall so wrapping can grow the height freely. The label then fails
        // only when the wrapped height, or one word wider than the room, does not fit.
        const QRect bounds = fm.boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                             Qt::TextWordWrap | label->alignment(), text);
        return TextRoom{text, bounds.size(), room};
    }
    return TextRoom{text, text_size(fm, text), room};
}

std::optional<TextRoom> combo_room(const QComboBox* combo)
{
    const QString text = combo->currentText();
    // Editable combo boxes and empty selections report nothing.
    if (text.isEmpty() || combo->isEditable())
        return std::nullopt;
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = false;
    opt.frame = combo->hasFrame();
    opt.currentText = text;
    // The edit-field rectangle is asked for with every sub-control present, so the arrow's width
    // is already outside the room.
    opt.subControls = QStyle::SC_All;
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                       QStyle::SC_ComboBoxEditField, combo);
    const int margin = combo_text_margin(combo);
    // Only the sides are trimmed; the room keeps the field's full height.
    const QRect room = field.adjusted(margin, 0, -margin, 0);
    return TextRoom{text, text_size(combo->fontMetrics(), text), room};
}

// A spin box must show its widest value whole, whatever value it holds now.
std::optional<TextRoom> spin_room(const QSpinBox* spin)
{
    // The spin box draws its text in its child QLineEdit, so the font, margins and room come from
    // that child. Without such a child, nothing is checked.
    const QLineEdit* edit = spin->findChild<QLineEdit*>();
    if (!edit)
        return std::nullopt;
    const auto with_affixes = [spin](int v) {
        return spin->prefix() + QString::number(v) + spin->suffix();
    };
    // Only the two bounds are measured, each with prefix and suffix. For a range of -5..100 with
    // suffix " %", "-5 %" and "100 %" are compared and the wider wins; on a tie the minimum is
    // kept.
    QString widest = with_affixes(spin->minimum());
    const QString top = with_affixes(spin->maximum());
    const QFontMetrics fm = edit->fontMetrics();
    if (fm.horizontalAdvance(top) > fm.horizontalAdvance(widest))
        widest = top;
    const QMargins tm = edit->textMargins();
    // The room is the edit's contents rectangle, less its text margins and less the 2 px kept on
    // each side.
    const QRect room = edit->contentsRect().marginsRemoved(tm).adjusted(LINE_EDIT_TEXT_MARGIN, 0,
                                                                        -LINE_EDIT_TEXT_MARGIN, 0);
    return TextRoom{widest, text_size(fm, widest), room};
}

// Widgets of any other type, such as a plain QLineEdit, get no text check and are checked only for
// geometry.
std::optional<TextRoom> text_room(const QWidget* w)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button_room(button);
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label_room(label);
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo_room(combo);
    if (const auto* spin = qobject_cast<const QSpinBox*>(w))
        return spin_room(spin);
    return std::nullopt;
}

QString size_text(QSize s) { return QStringLiteral("%1×%2").arg(s.width()).arg(s.height()); }

// A widget counts only when it is visible and its top-level window is the checked one. This drops
// widgets inside separate dialogs or popups.
bool drawn_in_own_window(const QWidget* w, const QWidget* window)
{
    return w->isVisible() && w->window() == window;
}

// Keys of the on-screen keyboard: the black ones lie over the white ones by design.
bool is_piano_key(const QWidget* w) { return w->inherits("piano::PianoKey"); }

// The widget a scroll area scrolls may be larger than the viewport that holds it.
bool is_scrolled_content(const QWidget* w)
{
    // True when the parent is a scroll area's viewport, as for a tall form inside a QScrollArea,
    // which may exceed the viewport without being reported as sticking out.
    const QWidget* parent = w->parentWidget();
    const QWidget* area = parent ? parent->parentWidget() : nullptr;
    const auto* scroll = qobject_cast<const QAbstractScrollArea*>(area);
    return scroll && scroll->viewport() == parent;
}

void check_text(const QWidget* w, std::vector<LayoutFault>& faults)
{
    const auto room = text_room(w);
    if (!room)
        return;
    // A fault is reported when the needed size exceeds the room in either direction. Equal sizes
    // pass, so a 60 px text in a 60 px room is fine.
    if (room->needed.width() > room->room.width() || room->needed.height() > room->room.height())
        faults.push_back({name_of(w), room->text,
                          QStringLiteral("text needs %1 px, has %2 px")
                              .arg(size_text(room->needed), size_text(room->room.size()))});
}

void check_children(const QWidget* parent, const QWidget* window, std::vector<LayoutFault>& faults)
{
    // Collects the visible non-window children, then checks each child against the parent's
    // rectangle and each pair once, with j starting after i. Three children give three overlap
    // tests, and each overlap is reported under the child that comes first in children().
    std::vector<const QWidget*> shown;
    for (const QObject* child : parent->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (w && !w->isWindow() && drawn_in_own_window(w, window))
            shown.push_back(w);
    }
    // Child geometry is in parent coordinates, so the parent's own rectangle starts at 0,0.
    const QRect inside(QPoint(0, 0), parent->size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QWidget* a = shown[i];
        // Scrolled content and piano keys are exempt here. A child exactly filling its parent is
        // contained and passes.
        if (!inside.contains(a->geometry()) && !is_scrolled_content(a) && !is_piano_key(a))
            faults.push_back({name_of(a), text_room(a) ? text_room(a)->text : QString(),
                              QStringLiteral("lies outside its parent %1 (%2 at %3,%4 in %5)")
                                  .arg(name_of(parent), size_text(a->size()))
                                  .arg(a->x())
                                  .arg(a->y())
                                  .arg(size_text(parent->size()))});
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            const QWidget* b = shown[j];
            // Only key-against-key overlaps are skipped; a key overlapping any other widget is
            // still reported.
            if (is_piano_key(a) && is_piano_key(b))
                continue;
            // QRect::intersects needs a shared area, so widgets spanning 0..29 and 30..59 only
            // touch and are not reported.
            if (a->geometry().intersects(b->geometry()))
                faults.push_back(
                    {name_of(a), text_room(a) ? text_room(a)->text : QString(),
                     QStringLiteral("overlaps %1 \"%2\"")
                         .arg(name_of(b), text_room(b) ? text_room(b)->text : QString())});
        }
    }
}

}  // namespace

std::vector<LayoutFault> find_layout_faults(QWidget* window)
{
    std::vector<LayoutFault> faults;
    // The window is listed first, so its direct children are compared too. Every listed widget is
    // both text-checked and checked as a parent, and findChildren reaches all depths.
    std::vector<const QWidget*> widgets{window};
    for (QWidget* w : window->findChildren<QWidget*>())
        if (drawn_in_own_window(w, window))
            widgets.push_back(w);
    for (const QWidget* w : widgets) {
        check_text(w, faults);
        check_children(w, window, faults);
    }
    return faults;
}

QString describe(const std::vector<LayoutFault>& faults)
{
    // Produces one line per fault, indented by two spaces and ended by a newline, for gtest
    // messages; an empty list gives an empty string.
    QString out;
    for (const LayoutFault& f : faults)
        out += QStringLiteral("  %1 \"%2\": %3\n").arg(f.object, f.text, f.problem);
    return out;
}

}  // namespace layout_test
