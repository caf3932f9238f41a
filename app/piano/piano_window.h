#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QScrollArea;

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

    // The size it opens with where the screen has room; beside another window it takes the
    // room there, down to what its controls need.
    static constexpr QSize PREFERRED_SIZE{1280, 800};

    // Sizes and places the window within the available screen area, beside the anchor window
    // when one is given (an invalid rectangle for none). Done on the first show by itself.
    void fit_into(const QRect& available, const QRect& anchor_frame);

    void setVisible(bool visible) override;

private:
    QRect _anchor_frame() const;
    // What the controls need, at the narrowest width at which they fit the available height;
    // less would draw them over each other.
    void _set_minimum_within(const QRect& available, const QMargins& frame);

    QScrollArea* page_;
    PianoWidget* panel_;
    bool placed_ = false;
    QRect available_;  // the screen area the window was placed in
    QMargins frame_;   // the window frame assumed then
};

// The piano running as a program of its own.
int run_standalone(int argc, char** argv);

}  // namespace piano
