/*
 * Routes the program's message boxes, file pickers and text prompts through one replaceable
 * Dialogs object kept in a function-local static. QtDialogs hands each call to the matching Qt
 * static dialog. RecordingDialogs appends each call to `shown` and answers from scripted deques,
 * taking replies from the front. ScopedRecordingDialogs swaps a recorder in when built and
 * restores the previous object when destroyed, so nested guards must end in reverse order of
 * creation.
 */
#include "dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace tonvale {

namespace {
std::unique_ptr<Dialogs>& instance()
{
    // Created on first use, so dialogs() called before any install already returns the Qt
    // implementation.
    static std::unique_ptr<Dialogs> current = std::make_unique<QtDialogs>();
    return current;
}
}  // namespace

Dialogs& dialogs() { return *instance(); }

std::unique_ptr<Dialogs> install_dialogs(std::unique_ptr<Dialogs> replacement)
{
    // Replacing null first keeps the slot from ever holding null, so dialogs() can dereference
    // without a check.
    if (!replacement)
        replacement = std::make_unique<QtDialogs>();
    // After the swap, `replacement` holds the old object and ownership passes to the caller.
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
    // Any result other than Yes, including a dismissed box, counts as No.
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
    // `ok` is false only on cancel; an accepted empty entry still returns an empty string rather
    // than nullopt.
    QString value = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

void RecordingDialogs::information(QWidget*, const QString& title, const QString& text)
{
    shown.push_back({Kind::Information, title, text});
}

void RecordingDialogs::warning(QWidget*, const QString& title, const QString& text)
{
    shown.push_back({Kind::Warning, title, text});
}

void RecordingDialogs::critical(QWidget*, const QString& title, const QString& text)
{
    shown.push_back({Kind::Critical, title, text});
}

bool RecordingDialogs::question(QWidget*, const QString& title, const QString& text)
{
    shown.push_back({Kind::Question, title, text});
    // The question is recorded even when no reply is scripted.
    if (question_replies.empty())
        return false;
    bool reply = question_replies.front();
    question_replies.pop_front();
    return reply;
}

QString RecordingDialogs::open_file(QWidget*, const QString& caption, const QString&,
                                    const QString&)
{
    shown.push_back({Kind::OpenFile, caption, {}});
    // open_file and save_file both draw from file_replies, so the queued paths are used in the
    // order either dialog is called.
    if (file_replies.empty())
        return {};
    QString reply = file_replies.front();
    file_replies.pop_front();
    return reply;
}

QString RecordingDialogs::save_file(QWidget*, const QString& caption, const QString&,
                                    const QString&)
{
    shown.push_back({Kind::SaveFile, caption, {}});
    if (file_replies.empty())
        return {};
    QString reply = file_replies.front();
    file_replies.pop_front();
    return reply;
}

std::optional<QString> RecordingDialogs::text_input(QWidget*, const QString& title,
                                                    const QString& label, const QString&)
{
    // The label goes into the `text` field of the record.
    shown.push_back({Kind::TextInput, title, label});
    if (text_replies.empty())
        return std::nullopt;
    // The text is taken out on its own: copying the optional whole trips GCC's
    // maybe-uninitialized false alarm in optimised builds.
    const bool cancelled = !text_replies.front().has_value();
    QString text = cancelled ? QString() : *text_replies.front();
    text_replies.pop_front();
    if (cancelled)
        return std::nullopt;
    return text;
}

int RecordingDialogs::count(Kind kind) const
{
    int n = 0;
    for (const auto& s : shown)
        n += s.kind == kind;
    return n;
}

ScopedRecordingDialogs::ScopedRecordingDialogs()
{
    auto recorder = std::make_unique<RecordingDialogs>();
    // The pointer is taken before the move. It stays valid only while this recorder remains
    // installed.
    recorder_ = recorder.get();
    previous_ = install_dialogs(std::move(recorder));
}

// install_dialogs returns the recorder here, and it is destroyed at once, so recorder_ must not be
// used after this.
ScopedRecordingDialogs::~ScopedRecordingDialogs() { install_dialogs(std::move(previous_)); }

}  // namespace tonvale
