/*
 * Connects the piano widget to instrument loading, with a status label in the top bar. The loader
 * is made on first use; switch_instrument starts a load at the current output rate, the loader's
 * sink installs the finished sample table into the engine, and the progress, loaded and failed
 * signals update or hide the label. Until a loader exists, instrument_loading reports false and
 * wait_for_instrument reports idle.
 */
#include "piano_widget/piano_widget.h"

#include "piano_widget/instrument_loader.h"
#include "piano_widget/instrument_source.h"

#include <QLabel>

#include <cstdio>
#include <utility>

namespace piano {

QLabel* PianoWidget::_build_instrument_status()
{
    instrument_status = new QLabel();
    instrument_status->setObjectName(QStringLiteral("instrumentStatus"));
    // Takes room in the crowded top bar only while there is something to say.
    instrument_status->setVisible(false);
    return instrument_status;
}

// The first call creates the loader, parented to the widget so it is deleted with it, and connects
// its signals once; later calls return the same loader.
InstrumentLoader* PianoWidget::_loader()
{
    if (_instrument_loader)
        return _instrument_loader;
    // The engine is touched here, on the GUI thread, and only with a finished table.
    _instrument_loader = new InstrumentLoader(
        [this](LoadedInstrument loaded) {
            engine->install_samples(std::move(loaded.samples), loaded.samples_fs);
        },
        this);
    connect(_instrument_loader, &InstrumentLoader::progress, this,
            [this](const QString&, int done, int total) {
                // e.g. 12 of 88 files shows "Loading… 12 / 88".
                _show_instrument_status(QStringLiteral("Loading… %1 / %2").arg(done).arg(total));
            });
    connect(_instrument_loader, &InstrumentLoader::loaded, this, [this](const QString& name) {
        // An empty text hides the label.
        _show_instrument_status(QString());
        emit instrumentLoaded(name);
    });
    connect(_instrument_loader, &InstrumentLoader::failed, this,
            [this](const QString& name, const QString& error) {
                std::printf("Failed to load instrument %s: %s\n", name.toUtf8().constData(),
                            error.toUtf8().constData());
                std::fflush(stdout);
                // The tooltip is set after _show_instrument_status, which clears it, so the error
                // stays readable on hover.
                _show_instrument_status(QStringLiteral("Could not load"));
                instrument_status->setToolTip(error);
            });
    return _instrument_loader;
}

void PianoWidget::switch_instrument(const QString& name)
{
    // The rate is refreshed first so the load targets the current output rate.
    engine->set_fs(output_sample_rate());
    // The previous instrument plays on until the new one is ready.
    _loader()->start(name, make_instrument_source(name), engine->fs());
    _show_instrument_status(QStringLiteral("Loading…"));
}

bool PianoWidget::instrument_loading() const
{
    return _instrument_loader && _instrument_loader->busy();
}

bool PianoWidget::wait_for_instrument(int timeout_ms)
{
    // With no loader nothing was ever started, so it counts as idle and returns true at once.
    return !_instrument_loader || _instrument_loader->wait_until_idle(timeout_ms);
}

void PianoWidget::_show_instrument_status(const QString& text)
{
    // The label may not exist yet, before _build_instrument_status has run; then nothing shows.
    if (!instrument_status)
        return;
    instrument_status->setText(text);
    instrument_status->setToolTip(QString());
    instrument_status->setVisible(!text.isEmpty());
}

}  // namespace piano
