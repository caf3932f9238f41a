#include "app/piano/piano_window.h"

#include "app/piano/piano_widget.h"

#include <QVBoxLayout>

namespace piano {

PianoWindow::PianoWindow(int start_octave, int num_octaves, QWidget* parent,
                         NoteCallback note_callback)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Interactive Piano"));
    setMinimumSize(900, 800);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* layout = new QVBoxLayout(this);
    panel_ = new PianoWidget(start_octave, num_octaves, this);
    layout->addWidget(panel_);
    if (note_callback)
        connect(panel_, &PianoWidget::notePlayed, this, std::move(note_callback));
}

void PianoWindow::show_and_raise()
{
    show();
    raise();
    activateWindow();
}

}  // namespace piano
