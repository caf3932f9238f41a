#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace piano {

class PianoWidget;

// The top-level piano window. Closing it only hides it; everything it owns lives on.
class PianoWindow : public QWidget {
    Q_OBJECT
public:
    using NoteCallback = std::function<void(const QString& note)>;

    explicit PianoWindow(int start_octave = 3, int num_octaves = 4, QWidget* parent = nullptr,
                         NoteCallback note_callback = {});

    void show_and_raise();

    PianoWidget* panel() const { return panel_; }

private:
    PianoWidget* panel_;
};

// The piano running as a program of its own.
int run_standalone(int argc, char** argv);

}  // namespace piano
