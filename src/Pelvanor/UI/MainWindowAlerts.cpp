// The model's pending questions as the main window's alerts and sheets.
#include "MainWindow.h"

#include "Presenter.h"

#include "Pelvanor/model/AppModel.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

template <typename Offer>
std::optional<QString> idOf(const std::optional<Offer> &offer)
{
    if (!offer)
        return std::nullopt;
    return offer->id.toString(QUuid::WithoutBraces);
}

AlertButton cancel()
{
    return {u"Abbrechen"_s, AlertButton::Role::cancel, {}};
}

QDialog *seriesAlert(QWidget *window, AppModel &model)
{
    const SeriesOffer offer = *model.seriesOffer();
    const QString count = QString::number(offer.films.size());
    return makeAlert(window, count + u" Sendungen von „"_s + offer.topic + u"“ laden?"_s, Format::offer(offer),
                     {{count + u" laden"_s, AlertButton::Role::primary, [&model, offer] { model.accept(offer); }},
                      cancel()});
}

QDialog *repeatAlert(QWidget *window, AppModel &model)
{
    const RepeatOffer offer = *model.repeatOffer();
    QList<AlertButton> buttons;
    if (const auto fresh = offer.freshLabel()) {
        buttons.append({*fresh, AlertButton::Role::primary,
                        [&model, offer] { model.start(offer.fresh(), offer.group); }});
    }
    buttons.append({offer.allLabel(), AlertButton::Role::normal, [&model, offer] { model.start(offer.films, offer.group); }});
    buttons.append(cancel());
    return makeAlert(window, offer.title(), offer.message(), buttons);
}

QDialog *libraryAlert(QWidget *window, AppModel &model, const std::function<void()> &openSettings)
{
    return makeAlert(window, u"Noch kein Jellyfin-Ordner gewählt"_s,
                     u"Wähle in den Einstellungen unter „Jellyfin“ den Ordner, in dem deine Filme liegen. Danach legt "
                     "Pelvanor geladene Filme dort mit passendem Namen ab."_s,
                     {{u"Einstellungen öffnen"_s, AlertButton::Role::primary,
                       [&model, openSettings] {
                           model.setSettingsTab(SettingsTab::general);
                           if (openSettings)
                               openSettings();
                       }},
                      cancel()});
}

QDialog *seriesErrorAlert(QWidget *window, AppModel &model)
{
    return makeAlert(window, u"Die Reihe lässt sich nicht laden"_s, *model.seriesError(),
                     {{u"OK"_s, AlertButton::Role::normal, {}}});
}

} // namespace

void MainWindow::watchQuestions()
{
    AppModel *model = &m_model;
    // In the order the window attaches them; the presenter shows one at a time, in the order they came.
    m_presenter->watch(model, &AppModel::seriesOfferChanged,
                       {[model] { return idOf(model->seriesOffer()); },
                        [model](QWidget *window) { return seriesAlert(window, *model); },
                        [model] { model->setSeriesOffer(std::nullopt); }});
    m_presenter->watch(model, &AppModel::repeatOfferChanged,
                       {[model] { return idOf(model->repeatOffer()); },
                        [model](QWidget *window) { return repeatAlert(window, *model); },
                        [model] { model->setRepeatOffer(std::nullopt); }});
    // The shrink alert, the filing sheet and the sorting sheet join here, in this order, once the
    // model holds their offers (shrinkOffer, filingOffer, sortOffer): each a watch() like the two
    // above, its build() making the alert or the sheet (a QDialog) for the offer held then.
    m_presenter->watch(model, &AppModel::needsLibraryChanged,
                       {[model]() -> std::optional<QString> {
                            if (model->needsLibrary())
                                return u"1"_s;
                            return std::nullopt;
                        },
                        [model, this](QWidget *window) { return libraryAlert(window, *model, m_hooks.openSettings); },
                        [model] { model->setNeedsLibrary(false); }});
    m_presenter->watch(model, &AppModel::seriesErrorChanged,
                       {[model] { return model->seriesError(); },
                        [model](QWidget *window) { return seriesErrorAlert(window, *model); },
                        [model] { model->setSeriesError(std::nullopt); }});
}

} // namespace pelvanor
