#pragma once

#include <QString>
#include <QStringList>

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

}  // namespace tonvale
