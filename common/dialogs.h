#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace tonvale {

// Every message box, file dialog and input dialog of the program goes through
// this interface, so tests can answer them without a modal loop.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    // Yes/No question; true only for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // Empty string when the user cancels.
    virtual QString open_file(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) = 0;
    virtual QString save_file(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) = 0;
    // nullopt when the user cancels.
    virtual std::optional<QString> text_input(QWidget* parent, const QString& title,
                                              const QString& label, const QString& text) = 0;
};

// The process-wide instance; the real Qt dialogs unless a test installed another.
Dialogs& dialogs();
// Installs a replacement and returns the previous one (nullptr restores the real dialogs).
std::unique_ptr<Dialogs> install_dialogs(std::unique_ptr<Dialogs> replacement);

class QtDialogs final : public Dialogs {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    QString open_file(QWidget* parent, const QString& caption, const QString& dir,
                      const QString& filter) override;
    QString save_file(QWidget* parent, const QString& caption, const QString& dir,
                      const QString& filter) override;
    std::optional<QString> text_input(QWidget* parent, const QString& title, const QString& label,
                                      const QString& text) override;
};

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
