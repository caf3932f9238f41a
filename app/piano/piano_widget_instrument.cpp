#include "app/piano/piano_widget.h"

#include "app/piano/instrument_catalog.h"
#include "app/piano/instrument_loader.h"
#include "app/piano/instrument_source.h"

#include <QComboBox>
#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace piano {

namespace {

// Keeps the room of its longest message whether it shows one or not, so that the controls
// around it stay where they are while an instrument loads.
class StatusLabel : public QLabel {
public:
    QSize sizeHint() const override { return _widest(QLabel::sizeHint()); }
    QSize minimumSizeHint() const override { return _widest(QLabel::minimumSizeHint()); }

private:
    QSize _widest(QSize hint) const
    {
        const int longest = fontMetrics().horizontalAdvance(QStringLiteral("Loading… 888 / 888"));
        return QSize(std::max(hint.width(), longest + 2 * margin() + 4), hint.height());
    }
};

}  // namespace

QLabel* PianoWidget::_build_instrument_status()
{
    instrument_status = new StatusLabel();
    QSizePolicy policy = instrument_status->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    instrument_status->setSizePolicy(policy);
    instrument_status->setObjectName(QStringLiteral("instrumentStatus"));
    // Takes room in the crowded top bar only while there is something to say.
    instrument_status->setVisible(false);
    return instrument_status;
}

void PianoWidget::_fill_instrument_combo()
{
    const InstrumentCatalog& catalog = refresh_instrument_catalog();
    instrument_combo->addItems(catalog.names());
    // Without an instrument folder a fresh machine still starts with a piano.
    if (!catalog.has_folder_instruments() && catalog.find(DEFAULT_SOUNDFONT_INSTRUMENT))
        instrument_combo->setCurrentText(DEFAULT_SOUNDFONT_INSTRUMENT);
}

InstrumentLoader* PianoWidget::_loader()
{
    if (_instrument_loader)
        return _instrument_loader;
    // The engine is touched here, on the GUI thread, and only with finished notes.
    _instrument_loader = new InstrumentLoader(
        [this](LoadedInstrument loaded) {
            if (!loaded.replace) {
                engine->add_samples(std::move(loaded.samples), loaded.samples_fs);
                return;
            }
            engine->install_samples(std::move(loaded.samples), loaded.samples_fs);
            engine->set_note_renderer(std::move(loaded.renderer));
            engine->set_even_levels(loaded.even_levels);
        },
        this);
    connect(_instrument_loader, &InstrumentLoader::progress, this,
            [this](const QString&, int done, int total) {
                _show_instrument_status(QStringLiteral("Loading… %1 / %2").arg(done).arg(total));
            });
    connect(_instrument_loader, &InstrumentLoader::loaded, this, [this](const QString& name) {
        _show_instrument_status(QString());
        emit instrumentLoaded(name);
    });
    connect(_instrument_loader, &InstrumentLoader::failed, this,
            [this](const QString& name, const QString& error) {
                std::printf("Failed to load instrument %s: %s\n", name.toUtf8().constData(),
                            error.toUtf8().constData());
                std::fflush(stdout);
                _show_instrument_status(QStringLiteral("Could not load"));
                instrument_status->setToolTip(error);
            });
    return _instrument_loader;
}

void PianoWidget::switch_instrument(const QString& name)
{
    engine->set_fs(output_sample_rate());
    auto source = make_instrument_source(name);
    // A source that renders its notes makes the keys on screen playable first.
    std::vector<std::string> visible;
    for (const auto& [key_name, key] : key_map())
        visible.push_back(key_name);
    source->prefer(std::move(visible));
    // The previous instrument plays on until the new one (or its first part) is ready.
    _loader()->start(name, std::move(source), engine->fs());
    _show_instrument_status(QStringLiteral("Loading…"));
}

bool PianoWidget::instrument_loading() const
{
    return _instrument_loader && _instrument_loader->busy();
}

bool PianoWidget::wait_for_instrument(int timeout_ms)
{
    return !_instrument_loader || _instrument_loader->wait_until_idle(timeout_ms);
}

void PianoWidget::_show_instrument_status(const QString& text)
{
    if (!instrument_status)
        return;
    instrument_status->setText(text);
    instrument_status->setToolTip(QString());
    instrument_status->setVisible(!text.isEmpty());
}

}  // namespace piano
