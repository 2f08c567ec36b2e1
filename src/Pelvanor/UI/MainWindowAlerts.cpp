// The model's pending questions as the main window's alerts and sheets.
#include "MainWindow.h"

#include "FilingSheet.h"
#include "FilmChooser.h"
#include "Presenter.h"
#include "SortSheet.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/media/SortItem.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"

#include <QMessageBox>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

// Turns an offer's id into text without braces, or nullopt when nothing is pending. The presenter
// compares this text with that of the dialog it shows: the same id leaves the dialog open, another
// id or none closes it.
template <typename Offer>
std::optional<QString> idOf(const std::optional<Offer> &offer)
{
    if (!offer)
        return std::nullopt;
    return offer->id.toString(QUuid::WithoutBraces);
}

// The action is empty because cancelling needs no work of its own. makeAlert() makes this the
// escape button, and Presenter::finished() clears the pending value once the box has closed.
AlertButton cancel()
{
    return {u"Abbrechen"_s, AlertButton::Role::cancel, {}};
}

QDialog *seriesAlert(QWidget *window, AppModel &model)
{
    // The optional holds a value here, since showNext() checks pending() just before it builds the
    // dialog. The copy lets the button's action work later with the very films the question named,
    // whatever the model's offer has become by then.
    const SeriesOffer offer = *model.offers().seriesOffer();
    const QString count = QString::number(offer.films.size());
    return makeAlert(window, count + u" Sendungen von „"_s + offer.topic + u"“ laden?"_s, Format::offer(offer),
                     {{count + u" laden"_s, AlertButton::Role::primary, [&model, offer] { model.accept(offer); }},
                      cancel()});
}

// With a fresh label, the primary button starts only offer.fresh() and Return takes it. Without
// one the alert has no primary button, so Return has no default to press and the keyboard rests on
// cancelling.
QDialog *repeatAlert(QWidget *window, AppModel &model)
{
    const RepeatOffer offer = *model.offers().repeatOffer();
    QList<AlertButton> buttons;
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
    // alive() is asked twice, for the title and again at the click, because records can go while
    // the alert is open.
    const ShrinkOffer offer = *model.offers().shrinkOffer();
    const QList<DownloadRecord *> records = offer.alive();
    // The title names the film only if the offer has exactly one record and alive() still returns
    // it; first() on an empty list would be invalid. Otherwise the count stands in, so three
    // records give "3 Filme kleiner machen?".
    const QString title = offer.records.size() == 1 && !records.isEmpty()
        ? u"„"_s + records.first()->title() + u"“ kleiner machen?"_s
        : QString::number(offer.records.size()) + u" Filme kleiner machen?"_s;
    const QPointer<AppModel> m(&model);
    return makeAlert(window, title, Format::offer(offer),
                     {{u"Kleiner machen"_s, AlertButton::Role::primary,
                       [m, offer] {
                           if (m)
                               m->downloads()->shrinkQueue().shrink(offer.alive());
                       }},
                      cancel()});
}

// The sheet follows the plans the model's look-ups bring for the offer it opened with.
QDialog *filingSheet(QWidget *window, AppModel &model)
{
    // The sheet's functions can be called long after this one returns. The guarded pointer becomes
    // null when the model is destroyed; the getter then reports no offer and filing does nothing.
    const QPointer<AppModel> m(&model);
    auto *sheet = new FilingSheet(
        *model.offers().filingOffer(), [m] { return m ? m->offers().filingOffer() : std::nullopt; },
        [m](const QList<FilingPlan> &plans) {
            if (m)
                m->downloads()->filing().file(plans);
        },
        window);
    // A change that keeps the offer's id leaves the sheet open in Presenter::refresh(), so this
    // connection is what brings in new plans. With the sheet as receiver, the connection ends when
    // the sheet is deleted.
    QObject::connect(&model.offers(), &Offers::filingOfferChanged, sheet, &FilingSheet::refresh);
    return sheet;
}

QDialog *sortSheet(QWidget *window, AppModel &model)
{
    const QPointer<AppModel> m(&model);
    return new SortSheet(model.offers().sortOffer(),
                         [m](const QList<SortItem *> &items) {
                             if (!m)
                                 return;
                             m->downloads()->filing().sort(items);
                             m->browsing().setSidebar(SidebarItem::downloads);
                         },
                         window);
}

// The hook is captured by value, so the button does not depend on the caller's reference. It may
// be empty, and calling an empty std::function would throw, hence the test; the settings tab is
// chosen before the hook runs.
QDialog *libraryAlert(QWidget *window, AppModel &model, const std::function<void()> &openSettings)
{
    return makeAlert(window, u"Noch kein Jellyfin-Ordner gewählt"_s,
                     u"Wähle in den Einstellungen unter „Jellyfin“ den Ordner, in dem deine Filme liegen. Danach legt "
                     "Pelvanor geladene Filme dort mit passendem Namen ab."_s,
                     {{u"Einstellungen öffnen"_s, AlertButton::Role::primary,
                       [&model, openSettings] {
                           model.browsing().setSettingsTab(SettingsTab::general);
                           if (openSettings)
                               openSettings();
                       }},
                      cancel()});
}

QDialog *seriesErrorAlert(QWidget *window, AppModel &model)
{
    // The error text must be present, which the pending() check before building ensures. The lone
    // button becomes both default and escape button in makeAlert(), so Return and Escape both
    // dismiss the alert.
    return makeAlert(window, u"Die Reihe lässt sich nicht laden"_s, *model.offers().seriesError(),
                     {{u"OK"_s, AlertButton::Role::normal, {}}});
}

QDialog *memoryNotSavedAlert(QWidget *window, const SeenStore &seen)
{
    return makeAlert(window, u"Der Lade-Verlauf lässt sich nicht sichern"_s, seen.saveNotice().value_or(QString()),
                     {{u"OK"_s, AlertButton::Role::normal, {}}});
}

} // namespace

// Each question is registered as three functions: what is pending, how to build its dialog, how to
// clear it. The clearing one runs after a dialog finishes, and only if the pending id is still the
// one shown, so a newer offer survives the closing of an older one.
void MainWindow::watchQuestions()
{
    // The functions below keep these plain pointers, so the model and its offers must outlive
    // their use by the presenter.
    AppModel *model = &m_model;
    Offers *offers = &model->offers();
    // In the order the window attaches them; the presenter shows one at a time, in the order they came.
    m_presenter->watch(offers, &Offers::seriesOfferChanged,
                       {[offers] { return idOf(offers->seriesOffer()); },
                        [model](QWidget *window) { return seriesAlert(window, *model); },
                        [offers] { offers->setSeriesOffer(std::nullopt); }});
    m_presenter->watch(offers, &Offers::repeatOfferChanged,
                       {[offers] { return idOf(offers->repeatOffer()); },
                        [model](QWidget *window) { return repeatAlert(window, *model); },
                        [offers] { offers->setRepeatOffer(std::nullopt); }});
    m_presenter->watch(offers, &Offers::shrinkOfferChanged,
                       {[offers] { return idOf(offers->shrinkOffer()); },
                        [model](QWidget *window) { return shrinkAlert(window, *model); },
                        [offers] { offers->setShrinkOffer(std::nullopt); }});
    m_presenter->watch(offers, &Offers::filingOfferChanged,
                       {[offers] { return idOf(offers->filingOffer()); },
                        [model](QWidget *window) { return filingSheet(window, *model); },
                        [offers] { offers->setFilingOffer(std::nullopt); }});
    // The sort offer is held by pointer rather than in an optional, so idOf() does not fit and
    // clearing means setting null.
    m_presenter->watch(offers, &Offers::sortOfferChanged,
                       {[offers]() -> std::optional<QString> {
                            if (const SortOffer *offer = offers->sortOffer())
                                return offer->id().toString(QUuid::WithoutBraces);
                            return std::nullopt;
                        },
                        [model](QWidget *window) { return sortSheet(window, *model); },
                        [offers] { offers->setSortOffer(nullptr); }});
    m_presenter->watch(offers, &Offers::needsLibraryChanged,
                       {[offers]() -> std::optional<QString> {
                            // This question is a mere flag without an id, so a fixed text serves
                            // as one. Raising the flag again while the alert is open changes
                            // nothing; lowering it closes the alert.
                            if (offers->needsLibrary())
                                return u"1"_s;
                            return std::nullopt;
                        },
                        [model, this](QWidget *window) { return libraryAlert(window, *model, m_hooks.openSettings); },
                        [offers] { offers->setNeedsLibrary(false); }});
    // The message is its own id: a different error replaces the open alert, the same text leaves
    // it standing.
    m_presenter->watch(offers, &Offers::seriesErrorChanged,
                       {[offers] { return offers->seriesError(); },
                        [model](QWidget *window) { return seriesErrorAlert(window, *model); },
                        [offers] { offers->setSeriesError(std::nullopt); }});
    // Without a store there is no save notice to watch, so the question is not registered.
    if (SeenStore *seen = model->seen()) {
        m_presenter->watch(seen, &SeenStore::saveNoticeChanged,
                           {[seen] { return seen->saveNotice(); },
                            [seen](QWidget *window) { return memoryNotSavedAlert(window, *seen); },
                            [seen] { seen->clearSaveNotice(); }});
    }
    // The model asks for films to sort in through the window's chooser.
    const QPointer<MainWindow> self(this);
    // The offers keep this function and may outlive the window. Once the window is gone the call
    // does nothing and "chosen" is never called.
    offers->setFilmChooser([self](std::function<void(const QStringList &)> chosen) {
        if (self)
            FilmChooser::ask(self, std::move(chosen));
    });
}

} // namespace pelvanor
