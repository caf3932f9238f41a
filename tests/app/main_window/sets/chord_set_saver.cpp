// Saves COUNT chord sets named "PREFIX 0" … one at a time into PATH, as a window would,
// so a test can run two of these at once against one file.
#include "app/main_window/chord_set_store.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: chord_set_saver PATH PREFIX COUNT\n");
        return 2;
    }
    tonvale::ChordSetStore store(args[1]);
    store.load();
    store.set_lock_timeout_ms(30000);
    const int count = args[3].toInt();
    try {
        for (int i = 0; i < count; ++i)
            store.save({{QStringLiteral("%1 %2").arg(args[2]).arg(i), {QStringLiteral("C")}}});
    } catch (const tonvale::ChordSetError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
