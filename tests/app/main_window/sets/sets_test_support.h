#pragma once

#include "app/common/system_player.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace tonvale {
class ChordSetPanel;
}

namespace tonvale::test {

QByteArray read_bytes(const QString& path);
void write_bytes(const QString& path, const QByteArray& bytes);
// A file of this area's test data (tests/data/sets).
QString data_path(const QString& relative);
nlohmann::json read_json(const QString& relative);
// Runs the event loop until the panel's saves are written or reported (a minute at most);
// false when they were not.
bool settle(ChordSetPanel& panel);

// Takes the place of the desktop's file handler, recording every URL opened,
// and points the temp folder at a fresh one so played files stay out of the
// user's own.
class SystemPlayerRecorder : public QObject {
    Q_OBJECT
public:
    SystemPlayerRecorder();
    ~SystemPlayerRecorder() override;
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url);

private:
    QTemporaryDir temp_root_;
    QByteArray saved_tmpdir_;
    bool had_tmpdir_;
};

}  // namespace tonvale::test
