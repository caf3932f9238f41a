#pragma once

#include <QPushButton>
#include <QString>

namespace piano {

// One key of the on-screen keyboard; its resting look comes from its own style sheet.
class PianoKey : public QPushButton {
    Q_OBJECT
public:
    explicit PianoKey(const QString& pitch_name, bool is_black = false, QWidget* parent = nullptr);

    // Highlights the key for ms milliseconds. A second flash does not extend the first: the
    // earliest pending restore ends the highlight.
    void flash(int ms = 200);

    QString pitch_name;
    bool is_black = false;
    QString _base_style;
};

extern const char* const BLACK_KEY_STYLE;
extern const char* const BLACK_KEY_FLASH_STYLE;
extern const char* const WHITE_KEY_STYLE;
extern const char* const WHITE_KEY_FLASH_STYLE;

}  // namespace piano
