// The model's pending questions as the main window's alerts and sheets.
#include "MainWindow.h"

#include "FilingSheet.h"
#include "FilmChooser.h"
#include "Presenter.h"
#include "SortSheet.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/media/SortItem.h"
#include "Pelvanor/model/AppModel.h"

#include <QMessageBox>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

// Turns an optional offer into the optional text that identifies a question for the presenter: the
// offer's id without braces, or nothing when there is no offer. Offers with different ids differ
// here even if their content is the same.
template <typename Offer>
std::optional<QString> idOf(const std::optional<Offer> &offer)
{
    if (!offer)
        return std::nullopt;
    return offer->id.toString(QUuid::WithoutBraces);
}

// The button carries no action of its own; what clears the question in the model is handed to the
// presenter in watchQuestions().
AlertButton cancel()
{
    return {u"Abbrechen"_s, AlertButton::Role::cancel, {}};
}

QDialog *seriesAlert(QWidget *window, AppModel &model)
{
    // An offer must be present, since the optional is dereferenced unchecked. The button's action
    // holds its own copy and so does not depend on the model still having the offer at the click.
    const SeriesOffer offer = *model.seriesOffer();
    // The count appears in both title and button: three films give "3 Sendungen von …" and "3
    // laden".
    const QString count = QString::number(offer.films.size());
    return makeAlert(window, count + u" Sendungen von „"_s + offer.topic + u"“ laden?"_s, Format::offer(offer),
                     {{count + u" laden"_s, AlertButton::Role::primary, [&model, offer] { model.accept(offer); }},
                      cancel()});
}

QDialog *repeatAlert(QWidget *window, AppModel &model)
{
    const RepeatOffer offer = *model.repeatOffer();
    QList<AlertButton> buttons;
    // With a fresh label the alert has three buttons and the fresh one is primary; without one it
    // has two and none is primary. Both starting buttons use the offer's group.
    if (const auto fresh = offer.freshLabel()) {
        buttons.append({*fresh, AlertButton::Role::primary,
                        [&model, offer] { model.start(offer.fresh(), offer.group); }});
    }
    buttons.append({offer.allLabel(), AlertButton::Role::normal, [&model, offer] { model.start(offer.films, offer.group); }});
    buttons.append(cancel());
    return makeAlert(window, offer.title(), offer.message(), buttons);
}

QDialog *shrinkAlert(QWidget *window, AppModel &model)
{
    const ShrinkOffer offer = *model.shrinkOffer();
    const QList<DownloadRecord *> records = offer.alive();
    // The film's own title is used only for a single record that alive() still gives, as first()
    // must not be called on an empty list. Three records give "3 Filme kleiner machen?".
    const QString title = offer.records.size() == 1 && !records.isEmpty()
        ? u"„"_s + records.first()->title() + u"“ kleiner machen?"_s
        : QString::number(offer.records.size()) + u" Filme kleiner machen?"_s;
    // Turns null when the model is destroyed, so the button's action can tell that it has nothing
    // left to work on.
    const QPointer<AppModel> m(&model);
    return makeAlert(window, title, Format::offer(offer),
                     {{u"Kleiner machen"_s, AlertButton::Role::primary,
                       [m, offer] {
                           // alive() is asked again at the click, because records may have gone
                           // while the alert was open.
                           if (m)
                               m->downloads()->shrink(offer.alive());
                       }},
                      cancel()});
}

// The sheet follows the plans the model's look-ups bring for the offer it opened with.
QDialog *filingSheet(QWidget *window, AppModel &model)
{
    // The sheet reaches the model only through this pointer: one function fetches the current
    // offer, or nothing once the model is gone, and the other passes the plans on to the engine.
    const QPointer<AppModel> m(&model);
    auto *sheet = new FilingSheet(
        *model.filingOffer(), [m] { return m ? m->filingOffer() : std::nullopt; },
        [m](const QList<FilingPlan> &plans) {
            if (m)
                m->downloads()->file(plans);
        },
        window);
    // The sheet is the receiver, so the connection ends with it and no refresh reaches a closed
    // and deleted sheet.
    QObject::connect(&model, &AppModel::filingOfferChanged, sheet, &FilingSheet::refresh);
    return sheet;
}

QDialog *sortSheet(QWidget *window, AppModel &model)
{
    const QPointer<AppModel> m(&model);
    // The sort offer is passed on as a pointer, not copied like the offers of the alerts above, so
    // the sheet works on the model's own object.
    return new SortSheet(model.sortOffer(),
                         [m](const QList<SortItem *> &items) {
                             if (!m)
                                 return;
                             // The items go to the engine first; only then does the window turn to
                             // the downloads page.
                             m->downloads()->sort(items);
                             m->setSidebar(SidebarItem::downloads);
                         },
                         window);
}

QDialog *libraryAlert(QWidget *window, AppModel &model, const std::function<void()> &openSettings)
{
    // The action captures openSettings by value, since the reference passed in need not last until
    // the click.
    return makeAlert(window, u"Noch kein Jellyfin-Ordner gewählt"_s,
                     u"Wähle in den Einstellungen unter „Jellyfin“ den Ordner, in dem deine Filme liegen. Danach legt "
                     "Pelvanor geladene Filme dort mit passendem Namen ab."_s,
                     {{u"Einstellungen öffnen"_s, AlertButton::Role::primary,
                       [&model, openSettings] {
                           // The tab is chosen first, so the model already names it when the hook
                           // brings up the settings. Without a hook only the tab changes.
                           model.setSettingsTab(SettingsTab::general);
                           if (openSettings)
                               openSettings();
                       }},
                      cancel()});
}

// Needs an error text to be present, as it is dereferenced unchecked. The single button has no
// action; the alert is only acknowledged.
QDialog *seriesErrorAlert(QWidget *window, AppModel &model)
{
    return makeAlert(window, u"Die Reihe lässt sich nicht laden"_s, *model.seriesError(),
                     {{u"OK"_s, AlertButton::Role::normal, {}}});
}

} // namespace

// Each watch() gets a change signal and three functions: one giving the question's identity or
// nothing, one building its dialog and one clearing it in the model. The builders for optional
// offers dereference them unchecked, so they may run only while the first function gives a value.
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
    m_presenter->watch(model, &AppModel::shrinkOfferChanged,
                       {[model] { return idOf(model->shrinkOffer()); },
                        [model](QWidget *window) { return shrinkAlert(window, *model); },
                        [model] { model->setShrinkOffer(std::nullopt); }});
    m_presenter->watch(model, &AppModel::filingOfferChanged,
                       {[model] { return idOf(model->filingOffer()); },
                        [model](QWidget *window) { return filingSheet(window, *model); },
                        [model] { model->setFilingOffer(std::nullopt); }});
    m_presenter->watch(model, &AppModel::sortOfferChanged,
                       {[model]() -> std::optional<QString> {
                            // This offer is held by pointer, so idOf() does not fit; null means no
                            // question, and null also clears it below.
                            if (const SortOffer *offer = model->sortOffer())
                                return offer->id().toString(QUuid::WithoutBraces);
                            return std::nullopt;
                        },
                        [model](QWidget *window) { return sortSheet(window, *model); },
                        [model] { model->setSortOffer(nullptr); }});
    m_presenter->watch(model, &AppModel::needsLibraryChanged,
                       {[model]() -> std::optional<QString> {
                            // The question is a plain flag without an id, so a constant serves as
                            // its identity: it is either there or not.
                            if (model->needsLibrary())
                                return u"1"_s;
                            return std::nullopt;
                        },
                        [model, this](QWidget *window) { return libraryAlert(window, *model, m_hooks.openSettings); },
                        [model] { model->setNeedsLibrary(false); }});
    // The message itself is the identity here, so the same text twice looks like the same
    // question.
    m_presenter->watch(model, &AppModel::seriesErrorChanged,
                       {[model] { return model->seriesError(); },
                        [model](QWidget *window) { return seriesErrorAlert(window, *model); },
                        [model] { model->setSeriesError(std::nullopt); }});
    // The model asks for films to sort in through the window's chooser.
    const QPointer<MainWindow> self(this);
    // The model may outlive the window, so the function holds a guarded pointer instead of `this`.
    // Once the window is gone the request is dropped and `chosen` is not called.
    model->setFilmChooser([self](std::function<void(const QStringList &)> chosen) {
        if (self)
            FilmChooser::ask(self, std::move(chosen));
    });
}

} // namespace pelvanor
