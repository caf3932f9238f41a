#include "app/piano/piano_window.h"

#include "app/piano/piano_widget.h"
#include "app/piano/window_fit.h"

#include <QApplication>
#include <QScreen>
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
    panel_ = new PianoWidget(start_octave, num_octaves, this);
    layout->addWidget(panel_);
    panel_->set_keys_follow_width(true);
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (where)
        _set_minimum_within(where->availableGeometry(), {});
    else
        setMinimumSize(WANTED_MINIMUM);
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
    QSize minimum = fitted_minimum(WANTED_MINIMUM, available, frame);
    if (QLayout* content = layout()) {
        ensurePolished();
        content->activate();
        minimum = minimum.expandedTo(content->totalMinimumSize());
        if (content->hasHeightForWidth()) {
            // Controls that wrap need more height when narrow: on a low screen the window
            // stays wide enough for its controls to fit the screen's height.
            const QSize room = available.size().shrunkBy(frame);
            int width = minimum.width();
            while (width < room.width() && content->minimumHeightForWidth(width) > room.height())
                width = std::min(room.width(), width + 20);
            minimum.setWidth(width);
            minimum.setHeight(std::max(minimum.height(), content->minimumHeightForWidth(width)));
        }
    }
    setMinimumSize(minimum);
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
