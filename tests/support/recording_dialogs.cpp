/*
 * Records each dialog shown, in order, and answers from queues that a test fills, taking replies
 * from the front. open_file and save_file share one queue of file replies, and the count helper
 * tallies recorded dialogs by kind. ScopedRecordingDialogs installs a fresh recorder and
 * reinstalls the previous dialogs when it is destroyed.
 */
#include "tests/support/recording_dialogs.h"

namespace tonvale {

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
    // With no scripted reply, a question answers No.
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
    // With no scripted reply, the empty string stands for a cancelled file dialog.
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
    shown.push_back({Kind::TextInput, title, label});
    if (text_replies.empty())
        return std::nullopt;
    // The text is taken out on its own: copying the optional whole trips GCC's
    // maybe-uninitialized false alarm in optimised builds.
    const bool cancelled = !text_replies.front().has_value();
    // A nullopt entry is a scripted cancel and is used up just like a text reply.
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
    // The raw pointer is taken before ownership moves to install_dialogs, which returns the
    // dialogs it replaces.
    recorder_ = recorder.get();
    previous_ = install_dialogs(std::move(recorder));
}

ScopedRecordingDialogs::~ScopedRecordingDialogs() { install_dialogs(std::move(previous_)); }

}  // namespace tonvale
