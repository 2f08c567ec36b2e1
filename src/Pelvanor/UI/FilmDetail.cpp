/*
 * Builds the detail column for the current selection and redoes it when something it draws on
 * changes. Signals from the selection, the paging, the store, the film facts, the seen store and
 * the settings lead to refresh(), which picks the placeholder or the page of one film. For one
 * film shown() gathers a snapshot, and build() runs only when it differs from the one on screen.
 * Beside this a ViewTask, keyed by the film's id, looks up facts and poster. It touches no
 * widgets: its results come back through the facts' signals and so through refresh().
 */
#include "FilmDetail.h"

#include "FilmDetailParts.h"
#include "FlowLayout.h"
#include "FilmListParts.h"
#include "GridMarks.h"
#include "Symbols.h"
#include "ViewTask.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/ModelContext.h"
#include "Pelvanor/store/Prefs.h"
#include "Pelvanor/store/StoreContainer.h"

#include "PelvanorKit/Format.h"
#include "PelvanorKit/InternetArchive.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

constexpr int textWidth = 620;

// Looks up one film for the page. The pointer is checked again after a wait that has more work
// behind it, because the facts may be gone by then, and the film is held by value because the
// selection can change meanwhile. Without a single film it ends at once.
QCoro::Task<void> runFacts(QPointer<FilmFacts> facts, std::optional<Film> film, std::chrono::milliseconds wait,
                           CancelToken token)
{
    if (!facts || !film)
        co_return;
    // Only a film not yet asked about, with a token at hand, goes through the pause and the
    // request. Otherwise the code goes straight to the poster of facts already known.
    if (facts->hasToken() && !facts->asked(*film)) {
        co_await pause(wait, token);
        if (!facts || token.isCancelled())
            co_return;
        co_await facts->find(*film, token);
        if (!facts || token.isCancelled())
            co_return;
    }
    // Read from the facts and not from find()'s result, so a film known before and one just found
    // take the same way. No entry or an empty poster field ends the run without a picture.
    const std::optional<TMDB::Info> info = facts->info(*film);
    if (info && !info->poster.isEmpty())
        co_await facts->poster(info->poster);
}

QCoro::Task<void> runSeries(QPointer<AppModel> model, Film film)
{
    if (model)
        co_await model->findSeries(std::move(film));
}

QLabel *textLabel(const QString &text, QWidget *parent, bool selectable = true)
{
    auto *label = new QLabel(text, parent);
    // Plain text is set explicitly: by default QLabel guesses, and a title or description with
    // tags in it could be drawn as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A symbol before a text, both in the quieter style.
QWidget *noteLabel(const QString &symbol, const QString &text, const QFont &font, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new QLabel(row);
    // The symbol is as tall as one line of the text beside it. Its colour is fixed in the pixmap,
    // which is why changeEvent() has to build the page anew.
    const int side = QFontMetrics(font).height();
    icon->setPixmap(Symbols::icon(symbol, secondaryColor(row->palette())).pixmap(QSize(side, side),
                                                                                  row->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    auto *label = textLabel(text, row);
    label->setFont(font);
    makeSecondary(label);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return row;
}

QPushButton *button(const QString &symbol, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(Symbols::icon(symbol), text, parent);
    b->setAutoDefault(false);
    b->setProperty("symbol", symbol);
    return b;
}

} // namespace

FilmDetail::FilmDetail(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_stack(new QStackedLayout(this)), m_empty(new EmptyContent(this)),
      m_scroll(new QScrollArea(this)), m_settings(new SettingsWatch(model.context().settingsPath, this)),
      m_openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_scroll);
    connect(m_empty, &EmptyContent::clicked, this, [this] { m_model.download(m_model.selection().films()); });

    // One slot for these sources: refresh() compares before it builds, so a signal that changes
    // nothing on the page costs a snapshot and no new widgets.
    const auto refreshNow = [this] { refresh(); };
    connect(&model.selection(), &Selection::selectedFilmsChanged, this, refreshNow);
    connect(&model.paging(), &Paging::filmsChanged, this, refreshNow);
    connect(&model.browsing(), &Browsing::sidebarChanged, this, refreshNow);
    connect(&model.requests(), &Requests::seriesSearchChanged, this, refreshNow);
    if (ModelContext *store = model.container() ? model.container()->mainContext() : nullptr)
        connect(store, &ModelContext::changed, this, refreshNow);
    if (FilmFacts *facts = model.facts()) {
        connect(facts, &FilmFacts::knownChanged, this, refreshNow);
        connect(facts, &FilmFacts::postersChanged, this, refreshNow);
        connect(facts, &FilmFacts::refusalChanged, this, refreshNow);
    }
    if (SeenStore *seen = model.seen()) {
        connect(seen, &SeenStore::entriesChanged, this, refreshNow);
        connect(seen, &SeenStore::libraryChanged, this, refreshNow);
    }
    connect(m_settings, &SettingsWatch::changed, this, refreshNow);

    // The task calls single() when a run starts, so it takes the film chosen then. It has to exist
    // before the first refresh(), which hands it the film's id.
    m_facts = new ViewTask(this, [this, facts = QPointer<FilmFacts>(model.facts())](CancelToken token) {
        return runFacts(facts, single(), m_factsPause, std::move(token));
    });
    refresh();
}

FilmDetail::~FilmDetail() = default;

void FilmDetail::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The page's quieter texts and symbols took their colours from the palette before. Built anew
    // once every widget has the new palette.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) && m_shown
        && !m_rebuildQueued) {
        // One theme change can send both kinds of event; the flag folds them into a single
        // rebuild. Dropping m_shown forces it, as the snapshot itself holds no colours or fonts
        // and would compare equal.
        m_rebuildQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_rebuildQueued = false;
            m_shown.reset();
            refresh();
        }, Qt::QueuedConnection);
    }
}

std::optional<Film> FilmDetail::single() const
{
    const QList<Film> chosen = m_model.selection().films();
    if (chosen.size() != 1)
        return std::nullopt;
    return chosen.first();
}

DownloadRecord *FilmDetail::record(ModelContext &store, const Film &film)
{
    // Walked from the back, so the later of two records for the same film wins. Cancelled ones are
    // passed over: a film cancelled after an earlier finished download still counts as finished.
    const QList<DownloadRecord *> records = store.fetch();
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if ((*it)->filmID() == film.id && (*it)->state() != DownloadState::cancelled)
            return *it;
    }
    return nullptr;
}

std::optional<Quality> FilmDetail::best(const Film &film) const
{
    return film.bestQuality(Prefs::quality(m_model.context()), m_model.context().streams());
}

std::optional<QUrl> FilmDetail::webPage(const QString &link)
{
    const std::optional<QUrl> url = Link::parse(link);
    if (!url || url->host().isEmpty())
        return std::nullopt;
    const QString scheme = url->scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return url;
}

void FilmDetail::open(const QUrl &url)
{
    if (m_openUrl)
        m_openUrl(url);
}

// Gathers what the page depends on in one value that can be compared. A new part of the page that
// can change for the same film needs a field here, or refresh() would take the page for current
// and leave the old text standing.
FilmDetail::Shown FilmDetail::shown(const Film &film) const
{
    Shown s;
    s.film = film;
    ModelContext *store = m_model.container() ? m_model.container()->mainContext() : nullptr;
    // Record and state are set together or not at all, which primaryButton() relies on when it
    // reads the record's id.
    if (DownloadRecord *r = store ? record(*store, film) : nullptr) {
        s.record = r->uuid();
        s.state = r->state();
    }
    s.best = best(film);
    if (FilmFacts *facts = m_model.facts()) {
        s.info = facts->info(film);
        // True only with facts and a picture in the cache, so build() may read both without asking
        // again.
        s.poster = s.info && !s.info->poster.isEmpty() && facts->image(s.info->poster).has_value();
        if (!s.info && facts->hasToken() && !film.episode())
            s.refusal = facts->refusal();
    }
    // With a download record the main button already tells the film's state, so the memory's note
    // is left out.
    if (!s.record && m_model.seen())
        s.match = m_model.seen()->match(film);
    s.seriesRunning = m_model.requests().seriesSearch().has_value();
    return s;
}

void FilmDetail::refresh()
{
    const QList<Film> chosen = m_model.selection().films();
    // The identity is the film's id, or an empty value for none or several. Refreshes for the same
    // film pass the same id, so the look-up belongs to the film and not to the refresh.
    m_facts->setIdentity(chosen.size() == 1 ? QVariant(chosen.first().id) : QVariant());

    if (chosen.size() == 1) {
        const Shown now = shown(chosen.first());
        // An equal snapshot leaves the widgets alone, which keeps text the user has marked and the
        // scroll position.
        if (m_page != Page::one || !m_shown || !(*m_shown == now))
            build(now);
        m_page = Page::one;
        m_stack->setCurrentWidget(m_scroll);
        return;
    }

    // Forgotten together with the page, so choosing the same film again builds it from new, and
    // changeEvent() has nothing to redo for the placeholder.
    m_shown.reset();
    EmptyContent::Content c;
    if (chosen.isEmpty()) {
        m_page = Page::none;
        const auto page = m_model.browsing().sidebar();
        c.symbol = u"film"_s;
        c.label = u"Keine Sendung ausgewählt"_s;
        c.description = page ? hint(*page) : QString();
    } else {
        m_page = Page::several;
        // Each film is rounded to whole minutes before adding, so the sum agrees with the lengths
        // on the single pages: two films of 90 s give (90 + 30) / 60 = 2 each and 4 together, not
        // 3.
        qint64 minutes = 0;
        for (const Film &f : chosen)
            minutes += (f.duration + 30) / 60;
        const int n = int(chosen.size());
        c.symbol = u"square.stack"_s;
        c.label = u"%1 Sendungen ausgewählt"_s.arg(n);
        // Every length ends in an abbreviation's full stop, which also ends the sentence.
        QString length = Format::length(minutes);
        if (!length.endsWith(u'.'))
            length += u'.';
        c.description = u"Zusammen "_s + length + u" Sie laden der Reihe nach."_s;
        c.button = u"%1 laden"_s.arg(n);
        c.prominent = true;
    }
    m_empty->setContent(c);
    m_stack->setCurrentWidget(m_empty);
}

QPushButton *FilmDetail::primaryButton(const Shown &s)
{
    QPushButton *b = nullptr;
    const auto toQueue = [this] { m_model.browsing().setSidebar(SidebarItem::downloads); };
    // No record counts like a failed one: both offer to load the film. A cancelled state does not
    // come from shown(), since record() skips such records.
    switch (s.state.value_or(DownloadState::failed)) {
    case DownloadState::done: {
        b = button(u"folder"_s, u"Im Dateimanager zeigen"_s, m_content);
        makeProminent(b);
        // The click looks the record up again by its id. A pointer kept from now could be stale by
        // then, while an id whose record was deleted simply finds nothing.
        const QUuid uuid = *s.record;
        connect(b, &QPushButton::clicked, this, [this, uuid] {
            ModelContext *store = m_model.container()->mainContext();
            for (DownloadRecord *r : store->fetch()) {
                if (r->uuid() == uuid) {
                    m_model.downloads()->reveal(r);
                    return;
                }
            }
        });
        break;
    }
    case DownloadState::loading:
        b = button(u"arrow.down.circle"_s, u"Lädt gerade"_s, m_content);
        connect(b, &QPushButton::clicked, this, toQueue);
        break;
    case DownloadState::waiting:
        b = button(u"arrow.down.circle"_s, u"In der Warteschlange"_s, m_content);
        connect(b, &QPushButton::clicked, this, toQueue);
        break;
    case DownloadState::failed:
    case DownloadState::cancelled: {
        const QString label = s.best ? u"Laden ("_s + title(*s.best) + u')' : u"Laden"_s;
        b = button(u"arrow.down.circle"_s, label, m_content);
        makeProminent(b);
        b->setEnabled(s.best.has_value());
        const Film film = s.film;
        connect(b, &QPushButton::clicked, this, [this, film] { m_model.download({film}); });
        break;
    }
    }
    b->setObjectName(u"primary"_s);
    return b;
}

void FilmDetail::build(const Shown &s)
{
    // Compared before m_shown is overwritten. Only a rebuild for the same film, say when its
    // poster arrives, keeps the scroll position; another film starts at the top.
    const bool sameFilm = m_shown && m_shown->film.id == s.film.id;
    const int scrolled = sameFilm ? m_scroll->verticalScrollBar()->value() : 0;
    m_shown = s;
    const Film &film = s.film;

    // Made without a parent; setWidget() at the end takes it over. It must be set before
    // primaryButton(), which parents its button to m_content.
    m_content = new QWidget;
    m_content->setObjectName(u"film"_s);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    gridArea(m_content, u"film"_s, 20);
    const auto probe = [](QWidget *w, const QString &name) {
        w->setObjectName(name);
        gridProbe(w, name, u"film"_s);
    };

    // Poster, only once it is in the cache.
    if (s.poster) {
        auto *poster = new PosterView(*m_model.facts()->image(s.info->poster), s.info->title, m_content);
        probe(poster, u"poster"_s);
        column->addWidget(poster, 0, Qt::AlignLeft);
    }

    // Title, meta and the memory's note.
    auto *head = new QWidget(m_content);
    probe(head, u"title"_s);
    auto *headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(0, 0, 0, 0);
    headColumn->setSpacing(4);
    auto *titleLabel = textLabel(film.title, head);
    titleLabel->setObjectName(u"filmTitle"_s);
    QFont big = font();
    big.setBold(true);
    // A font sized in pixels reports a point size of -1; then a fixed 14 is used. A size of 10
    // becomes 14.5.
    big.setPointSizeF(big.pointSizeF() > 0 ? big.pointSizeF() * 1.45 : 14);
    titleLabel->setFont(big);
    headColumn->addWidget(titleLabel);
    auto *meta = textLabel(Format::meta(film), head);
    meta->setObjectName(u"meta"_s);
    makeSecondary(meta);
    headColumn->addWidget(meta);
    if (s.match) {
        headColumn->addSpacing(4);
        QWidget *note = noteLabel(s.match->kind == Seen::Match::Kind::otherVersion ? u"info.circle"_s
                                                                                     : u"checkmark.circle"_s,
                                  SeenStore::text(*s.match), font(), head);
        note->setObjectName(u"memory"_s);
        headColumn->addWidget(note);
    }
    column->addWidget(head);

    // Actions.
    auto *actions = new QWidget(m_content);
    probe(actions, u"actions"_s);
    auto *flow = new FlowLayout(actions, 8);
    flow->addWidget(primaryButton(s));
    const QPointer<AppModel> model(&m_model);
    if (film.hasSeriesTopic()) {
        QPushButton *series = button(u"square.stack"_s, u"Ganze Reihe laden …"_s, actions);
        series->setObjectName(u"series"_s);
        series->setToolTip(u"Alles laden, was "_s + film.channel + u" unter „"_s + film.topic + u"“ führt"_s);
        // The end of the search sends seriesSearchChanged, and the rebuild that follows enables
        // the button again.
        series->setEnabled(!s.seriesRunning);
        connect(series, &QPushButton::clicked, this, [model, film] { runSeries(model, film); });
        flow->addWidget(series);
    }
    if (const auto page = webPage(film.website)) {
        const bool archive = film.channel == InternetArchive::channel;
        QPushButton *site = button(u"safari"_s, archive ? u"Seite im Archiv"_s : u"Mediathek-Seite"_s, actions);
        site->setObjectName(u"website"_s);
        connect(site, &QPushButton::clicked, this, [this, url = *page] { open(url); });
        flow->addWidget(site);
    }
    if (s.best) {
        if (const auto video = webPage(film.link(*s.best))) {
            QPushButton *play = button(u"play"_s, u"Ansehen"_s, actions);
            play->setObjectName(u"play"_s);
            play->setToolTip(u"Spielt den Film im Browser ab"_s);
            connect(play, &QPushButton::clicked, this, [this, url = *video] { open(url); });
            flow->addWidget(play);
        }
    }
    column->addWidget(actions);

    // Description: the broadcaster's, else TMDb's.
    QString description = Format::description(film.description);
    if (description.isEmpty() && s.info)
        description = s.info->overview;
    if (!description.isEmpty()) {
        auto *text = textLabel(description, m_content);
        probe(text, u"description"_s);
        text->setMaximumWidth(textWidth);
        column->addWidget(text);
    }

    // Facts.
    auto *facts = new QWidget(m_content);
    probe(facts, u"facts"_s);
    facts->setMaximumWidth(textWidth);
    auto *grid = new QGridLayout(facts);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    const auto row = [&](const QString &label, const QString &value) {
        const int r = grid->rowCount();
        auto *l = textLabel(label, facts, false);
        l->setWordWrap(false);
        makeSecondary(l);
        auto *v = textLabel(value, facts);
        v->setObjectName(u"fact:"_s + label);
        grid->addWidget(l, r, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(v, r, 1, Qt::AlignTop);
    };
    row(u"Thema"_s, film.topic);
    row(u"Sender"_s, film.channel);
    if (s.info && !s.info->original.isEmpty() && s.info->original != film.title)
        row(u"Originaltitel"_s, s.info->original);
    if (const std::optional<int> year = s.info && s.info->year ? s.info->year : film.year())
        row(u"Jahr"_s, QString::number(*year));
    // A timestamp below 1 gets no row, so 0 does not appear as a date.
    if (const auto date = film.timestamp >= 1 ? film.date() : std::nullopt)
        row(u"Gesendet"_s, Format::dayAndTime(*date));
    // Half a minute is the least that gets a row: 29 + 30 = 59 falls short, 30 + 30 = 60 gives 1
    // minute.
    if (film.duration + 30 >= 60)
        row(u"Länge"_s, Format::length((film.duration + 30) / 60));
    QStringList qualities;
    for (Quality q : film.qualities(m_model.context().streams()))
        qualities << title(q);
    row(u"Qualität"_s, qualities.join(u", "_s));
    if (film.size >= 1)
        row(u"Größe"_s, u"etwa "_s + Format::bytes(film.size));
    if (!film.subtitle.isEmpty())
        row(u"Untertitel"_s, u"vorhanden"_s);
    if (s.info && !s.info->imdb.isEmpty())
        row(u"IMDb"_s, s.info->imdb);
    // shown() fills the refusal only when there are no facts, so at most one of these rows
    // appears. With neither of them the page says nothing about TMDb.
    if (s.info)
        row(u"Filmdaten"_s, u"Plakat, Jahr und Nummer von TMDb"_s);
    else if (s.refusal)
        row(u"Filmdaten"_s, *s.refusal);
    column->addWidget(facts);

    // The rights of films that users uploaded.
    if (film.channel == InternetArchive::channel) {
        QWidget *note = noteLabel(u"info.circle"_s,
                                  u"Im Internet Archive laden Nutzer die Filme selbst hoch. Viele sind in den USA "
                                  u"gemeinfrei, in Deutschland können sie noch geschützt sein."_s,
                                  smallerFont(font()), m_content);
        probe(note, u"rights"_s);
        note->setMaximumWidth(textWidth);
        column->addWidget(note);
    }
    column->addStretch(1);

    // The old page goes with setWidget.
    m_scroll->setWidget(m_content);
    if (scrolled)
        m_scroll->verticalScrollBar()->setValue(scrolled);
}

} // namespace pelvanor
