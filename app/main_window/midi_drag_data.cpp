#include "midi_drag_data.h"

#include "app/common/temp_dir.h"
#include "core/midi/midi_file.h"
#include "progression.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <cstdio>
#include <exception>

namespace tonvale {

std::unique_ptr<QMimeData> create_midi_mime_data(const std::optional<theory::NoteStream>& stream,
                                                 const QString& file_name)
{
    if (!stream_has_content(stream))
        return nullptr;
    try {
        // A private folder rather than the shared temp folder: the names are
        // fixed, so another user could otherwise plant a link under them.
        const QString path = private_temp_path(file_name);
        theory::write_midi_file(*stream, QFile::encodeName(path).toStdString());
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(path)});
        return data;
    } catch (const std::exception& e) {
        std::printf("Error creating MIDI drag data: %s\n", e.what());
        std::fflush(stdout);
        return nullptr;
    }
}

}  // namespace tonvale
