/*
 * Builds the on-screen key buttons: each key takes the black or white style sheet and the fixed
 * size from piano_constants. flash swaps in a lighter style, and a single-shot timer later puts
 * the saved resting style back.
 */
#include "app/piano/piano_key.h"

#include "app/piano/piano_constants.h"

#include <QTimer>

namespace piano {

const char* const BLACK_KEY_STYLE =
    "QPushButton{background-color:#333;border:1px solid #555;border-radius:4px}"
    "QPushButton:pressed{background-color:#007acc}";
const char* const BLACK_KEY_FLASH_STYLE =
    "QPushButton{background-color:#555;border:1px solid #66a;border-radius:4px}";
const char* const WHITE_KEY_STYLE =
    "QPushButton{background-color:#fdfdfd;border:1px solid #ccc;border-radius:4px;color:#555;"
    "font-weight:bold;padding:0}QPushButton:pressed{background-color:#00aaff}";
const char* const WHITE_KEY_FLASH_STYLE =
    "QPushButton{background-color:#bfe9ff;border:1px solid #66a;border-radius:4px;color:#333;"
    "font-weight:bold;padding:0}";

PianoKey::PianoKey(const QString& pitch_name_, bool is_black_, QWidget* parent)
    : QPushButton(parent), pitch_name(pitch_name_), is_black(is_black_)
{
    // Kept so that flash can restore exactly this style.
    _base_style = QString::fromLatin1(is_black ? BLACK_KEY_STYLE : WHITE_KEY_STYLE);
    setStyleSheet(_base_style);
    if (is_black)
        setFixedSize(BLACK_KEY_W, BLACK_KEY_H);
    else
        setFixedSize(WHITE_KEY_W, WHITE_KEY_H);
}

void PianoKey::flash(int ms)
{
    // Each flash starts its own timer and none is cancelled; e.g. 200 ms flashes at 0 and 150 ms
    // both restore, the first one at 200 ms.
    setStyleSheet(QString::fromLatin1(is_black ? BLACK_KEY_FLASH_STYLE : WHITE_KEY_FLASH_STYLE));
    // The key is the timer's context: a key deleted before the timeout is never touched.
    QTimer::singleShot(ms, this, [this] { setStyleSheet(_base_style); });
}

}  // namespace piano
