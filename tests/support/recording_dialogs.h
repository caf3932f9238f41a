#pragma once

#include "app/common/dialogs.h"

#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace tonvale {

// Test double: records what was shown and answers from scripted replies.
// Unscripted questions answer No, file dialogs and text input answer Cancel.
class RecordingDialogs final : public Dialogs {
public:
    enum class Kind { Information, Warning, Critical, Question, OpenFile, SaveFile, TextInput };
    struct Shown {
        Kind kind;
        QString title;
        QString text;  // message text, caption or label
    };

    std::vector<Shown> shown;
    std::deque<bool> question_replies;
    std::deque<QString> file_replies;
    std::deque<std::optional<QString>> text_replies;

    void information(QWidget*, const QString& title, const QString& text) override;
    void warning(QWidget*, const QString& title, const QString& text) override;
    void critical(QWidget*, const QString& title, const QString& text) override;
    bool question(QWidget*, const QString& title, const QString& text) override;
    QString open_file(QWidget*, const QString& caption, const QString& dir,
                      const QString& filter) override;
    QString save_file(QWidget*, const QString& caption, const QString& dir,
                      const QString& filter) override;
    std::optional<QString> text_input(QWidget*, const QString& title, const QString& label,
                                      const QString& text) override;

    // The last thing shown, or nullptr.
    const Shown* last() const { return shown.empty() ? nullptr : &shown.back(); }
    int count(Kind kind) const;
};

// Installs a RecordingDialogs for the lifetime of the guard.
class ScopedRecordingDialogs {
public:
    ScopedRecordingDialogs();
    ~ScopedRecordingDialogs();
    RecordingDialogs& operator*() { return *recorder_; }
    RecordingDialogs* operator->() { return recorder_; }

private:
    RecordingDialogs* recorder_;
    std::unique_ptr<Dialogs> previous_;
};

}  // namespace tonvale
