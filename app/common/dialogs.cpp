/*
 * Holds the single Dialogs instance that every message box, file picker and text prompt goes
 * through, and the Qt implementation that forwards each call to the matching static QMessageBox,
 * QFileDialog or QInputDialog helper. install_dialogs swaps in a replacement and hands back the
 * previous one, so the caller can reinstall it later.
 */
#include "dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace tonvale {

namespace {
std::unique_ptr<Dialogs>& instance()
{
    // The function-local static is built with the real dialogs on first use.
    static std::unique_ptr<Dialogs> current = std::make_unique<QtDialogs>();
    return current;
}
}  // namespace

Dialogs& dialogs() { return *instance(); }

std::unique_ptr<Dialogs> install_dialogs(std::unique_ptr<Dialogs> replacement)
{
    // A null replacement becomes a fresh QtDialogs, so the installed instance is never null and
    // dialogs() can always dereference it.
    if (!replacement)
        replacement = std::make_unique<QtDialogs>();
    // After the swap `replacement` holds the previous instance, and ownership of it passes to the
    // caller.
    std::swap(instance(), replacement);
    return replacement;
}

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

void QtDialogs::critical(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

bool QtDialogs::question(QWidget* parent, const QString& title, const QString& text)
{
    // Any result other than Yes, including a closed box, gives false.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString QtDialogs::open_file(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtDialogs::save_file(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

std::optional<QString> QtDialogs::text_input(QWidget* parent, const QString& title,
                                             const QString& label, const QString& text)
{
    bool ok = false;
    QString value = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    // Only a cancel leaves ok false; an accepted empty entry returns an empty string, not nullopt.
    if (!ok)
        return std::nullopt;
    return value;
}

}  // namespace tonvale
