#pragma once

#include <QString>
#include <QStringList>

namespace tonvale {

// The recording named on the command line (`tonvale FILE`, as a file manager's
// "Open with" starts it).
struct StartupRecording {
    QString path;     // absolute; empty when nothing is to be loaded
    QString message;  // one line for standard output, or empty
};

// `arguments` without the program name. A file URL is taken as its local path. A
// name that does not exist or is a folder is not loaded and the message says
// why; a file that exists is loaded as the open dialog would load it, readable or
// not. Only the first argument is used.
StartupRecording recording_to_open(const QStringList& arguments);

}  // namespace tonvale
