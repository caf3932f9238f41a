#include "app/piano/piano_window.h"

#include "app/piano/piano_widget.h"
#include "app/piano/window_fit.h"

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace piano {

PianoWindow::PianoWindow(int start_octave, int num_octaves, QWidget* parent,
                         NoteCallback note_callback)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Interactive Piano"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // On a screen too low for every control at the width beside another window, the lower
    // controls scroll rather than the window growing wider or over that window.
    page_ = new QScrollArea(this);
    page_->setObjectName(QStringLiteral("pianoPage"));
    page_->setStyleSheet(QStringLiteral("#pianoPage { border: none; background: transparent; }"));
    page_->setFrameShape(QFrame::NoFrame);
    page_->setFocusPolicy(Qt::NoFocus);
    page_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page_->setWidgetResizable(true);
    panel_ = new PianoWidget(start_octave, num_octaves);
    page_->setWidget(panel_);
    layout->addWidget(page_);
    panel_->set_keys_follow_width(true);
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    _set_minimum_within(where ? where->availableGeometry() : QRect(QPoint(), PREFERRED_SIZE), {});
    if (note_callback)
        connect(panel_, &PianoWidget::notePlayed, this, std::move(note_callback));
}

void PianoWindow::show_and_raise()
{
    show();
    raise();
    activateWindow();
}

QRect PianoWindow::_anchor_frame() const
{
    QWidget* anchor = QApplication::activeWindow();
    if (!anchor || anchor == this || !anchor->isVisible()) {
        anchor = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != this && w->isVisible() && w->windowType() == Qt::Window) {
                anchor = w;
                break;
            }
        }
    }
    return anchor ? anchor->frameGeometry() : QRect();
}

void PianoWindow::fit_into(const QRect& available, const QRect& anchor_frame)
{
    // Before the first show the frame is unknown; a typical title bar is assumed.
    const QMargins frame = isVisible() ? QMargins(geometry().left() - frameGeometry().left(),
                                                  geometry().top() - frameGeometry().top(),
                                                  frameGeometry().right() - geometry().right(),
                                                  frameGeometry().bottom() - geometry().bottom())
                                       : QMargins(0, 30, 0, 0);
    available_ = available;
    frame_ = frame;
    _set_minimum_within(available, frame);
    const QRect client =
        place_window(anchor_frame, available, PREFERRED_SIZE, minimumSize(), frame);
    resize(client.size());
    move(client.topLeft() - QPoint(frame.left(), frame.top()));
    placed_ = true;
}

void PianoWindow::_set_minimum_within(const QRect& available, const QMargins& frame)
{
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    QLayout* content = panel_->layout();
    ensurePolished();
    content->activate();
    // As narrow as the widest control that cannot wrap, with room for the scroll bar; the
    // controls wrap onto more lines instead.
    const int bar = page_->verticalScrollBar()->sizeHint().width();
    const int width = std::min(content->totalMinimumSize().width() + bar, room.width());
    // Every control shows when the screen has the height; on a lower one the rest scrolls.
    const int height =
        std::min(content->minimumHeightForWidth(std::max(1, width - bar)), room.height());
    setMinimumSize(width, std::max(1, height));
}

void PianoWindow::setVisible(bool visible)
{
    // The look may have changed the controls' sizes since the window was placed.
    if (visible && placed_ && isWindow())
        _set_minimum_within(available_, frame_);
    if (visible && !placed_ && isWindow()) {
        const QRect anchor = _anchor_frame();
        const QScreen* where =
            anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
        if (!where)
            where = screen() ? screen() : QGuiApplication::primaryScreen();
        if (where)
            fit_into(where->availableGeometry(), anchor);
    }
    QWidget::setVisible(visible);
}

}  // namespace piano
