/*
 * Shows one of three pages for the current selection: an empty state, the batch summary for two or
 * more entries, or a scrolling pane for one download. Model signals and window events go through
 * schedule() to refresh(), which picks the page. For a single download, describe() turns the
 * record into a plain Shown value, and its signature decides whether build() has to make the pane
 * again. Two tasks load the poster and the cover; their results reach the pane through another
 * refresh, not by touching widgets. m_shown, m_signature and m_cover carry the state between these
 * steps.
 */
#include "Pelvanor/UI/DownloadDetail.h"

#include "Pelvanor/UI/CoverCache.h"
#include "Pelvanor/UI/DownloadActions.h"
#include "Pelvanor/UI/DownloadBatchDetail.h"
#include "Pelvanor/UI/DownloadParts.h"
#include "Pelvanor/UI/FlowLayout.h"
#include "Pelvanor/UI/DownloadRow.h"
#include "Pelvanor/UI/GridMarks.h"
#include "Pelvanor/UI/SettingsForm.h"
#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/UI/ViewTask.h"
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"

#include "PelvanorKit/Format.h"
#include "PelvanorKit/Seen.h"
#include "PelvanorKit/Stock.h"
#include "Platform/Files.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pelvanor {

namespace {

// One segment of the versions picker: the chosen one filled with the accent, so it stands out in
// either appearance (the style's pressed look barely differs from the others).
class Segment : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // Works on a local style option, so the button's own palette stays as it is. Swapping State_On
    // for State_Raised asks the style for a normal raised button, which the highlight colours set
    // here then fill.
    void paintEvent(QPaintEvent *) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        if (isChecked()) {
            option.state &= ~QStyle::State_On;
            option.state |= QStyle::State_Raised;
            option.palette.setColor(QPalette::Button, palette().color(QPalette::Highlight));
            option.palette.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
        }
        QPainter painter(this);
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    }
};

constexpr int noteWidth = 620;

struct Fact {
    QString label;
    QString value;
    bool selectable = false;
    bool wide = false; // wraps at the note width
};

// Everything the pane shows of a record, as plain values: the pane is built anew only when this
// changes.
struct Shown {
    QList<std::pair<QUuid, QString>> versions;
    QUuid uuid;
    bool offline = false;
    std::optional<QImage> poster;
    QString title;
    QString stateWord;
    QString stateSymbol;
    QString message;
    QString missingNote;
    enum class Row { missing, notDone, done } row = Row::done;
    QList<Command> commands;
    QList<Fact> facts;

    // Joins the parts with the control character U+001F, so that "ab", "c" and "a", "bc" give
    // different strings. Whatever build() shows and can change on its own has to be in here, or
    // the pane keeps its old look. stateSymbol can stay out because stateLook() picks it together
    // with stateWord; the commands' actions can't be compared.
    QString signature() const
    {
        QStringList parts;
        for (const auto &[id, label] : versions)
            parts << id.toString() << label;
        // The poster counts by its cacheKey(), not by its pixels: copies that share data match,
        // while the same picture decoded afresh counts as a change and rebuilds the pane.
        parts << uuid.toString() << QString::number(offline) << (poster ? QString::number(poster->cacheKey()) : QString())
              << title << stateWord << message << missingNote << QString::number(int(row));
        for (const Command &c : commands)
            parts << c.label << QString::number(c.enabled) << c.help;
        for (const Fact &f : facts)
            parts << f.label << f.value;
        return parts.join(QChar(0x1f));
    }
};

using DownloadParts::secondaryLabel;

// A label with a symbol before it, wrapping at the note width.
QWidget *note(const QString &symbol, const QString &text, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QLabel *icon = DownloadParts::symbolLabel(symbol, 16, 0.6f, box);
    icon->setAlignment(Qt::AlignTop);
    auto *label = secondaryLabel(text, box);
    label->setWordWrap(true);
    label->setMaximumWidth(noteWidth);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    // 22 is the 16 of the symbol plus the 6 of spacing, so the text itself can still reach its
    // full 620 in a box of 642.
    box->setMaximumWidth(noteWidth + 22);
    return box;
}

// The picture with rounded corners, at `size` (device-independent pixels).
QPixmap rounded(const QImage &image, QSize size, qreal dpr, bool fill)
{
    // A size of 120 by 180 at dpr 2 gets 240 by 360 real pixels. The ratio is set before the
    // painter opens, so all the drawing below still counts in units of 120 by 180.
    QPixmap out(size * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 8, 8);
    p.setClipPath(clip);
    // With fill, the image covers the whole size and the overhang is cut off evenly: 400 by 300
    // into 120 by 180 becomes 240 by 180, drawn from x = (120 - 240) / 2 = -60, which loses 60 on
    // either side. Without fill it fits inside, and any rest stays transparent.
    const QSizeF drawn = QSizeF(image.size()).scaled(QSizeF(size), fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    p.drawImage(QRectF(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn), image);
    return out;
}

// The state's word and symbol under the title.
std::pair<QString, QString> stateLook(DownloadState state)
{
    switch (state) {
    case DownloadState::waiting: return {u"Wartet"_s, u"clock"_s};
    case DownloadState::loading: return {u"Lädt"_s, u"arrow.down.circle"_s};
    case DownloadState::done: return {u"Fertig"_s, u"checkmark.circle.fill"_s};
    case DownloadState::failed: return {u"Fehlgeschlagen"_s, u"exclamationmark.triangle"_s};
    case DownloadState::cancelled: return {u"Abgebrochen"_s, u"xmark.circle"_s};
    }
    // Reached only by a value outside the enumerators above; word and symbol are then both empty.
    return {};
}

} // namespace

// The first match wins: a running conversion, a waiting one, the finished result, then the job's
// note. The result needs bytes() below bytesBefore() as well as shrunk(), so a file that came out
// no smaller falls through to the note or the bare size. A running job without a fraction yet
// counts as 0.
QString DownloadDetail::sizeText(const DownloadRecord &r, const Job &shrink)
{
    const QString size = Format::bytes(r.bytes());
    if (shrink.isRunning())
        return size + u" · wird in HEVC umgerechnet, "_s + QString::number(wholePercent(shrink.fraction.value_or(0))) + u" %"_s;
    if (shrink.isWaiting())
        return size + u" · wartet aufs Umrechnen"_s;
    if (r.shrunk() && r.bytes() < r.bytesBefore())
        return size + u" in HEVC · vorher "_s + Format::bytes(r.bytesBefore());
    if (shrink.note)
        return size + u" · "_s + *shrink.note;
    return size;
}

// The record goes before the job: once tagged() holds, neither a running job nor its note shows. A
// cover without tagged() gets no text of its own and falls through to the job's state.
QString DownloadDetail::tagStatus(const DownloadRecord &r, const Job &tags)
{
    if (r.tagged() && r.hasCover())
        return u"Titel, Beschreibung und Titelbild stehen in der Datei"_s;
    if (r.tagged())
        return u"Titel und Beschreibung stehen in der Datei. Ein Titelbild hat die Seite des Senders nicht mehr."_s;
    if (tags.isActive())
        return u"Werden eingetragen …"_s;
    if (tags.note)
        return *tags.note;
    return u"Nur der Dateiname"_s;
}

// A value other than these three comes back unchanged, the empty string included.
QString DownloadDetail::qualityText(const QString &quality)
{
    if (quality == u"hd"_s)
        return u"HD"_s;
    if (quality == u"sd"_s)
        return u"Standard"_s;
    if (quality == u"low"_s)
        return u"Klein"_s;
    return quality;
}

// m_covers takes readCover from m_work because `work` has been moved from by then; this needs
// m_work declared before m_covers, as members are initialised in the order of their declaration.
DownloadDetail::DownloadDetail(AppModel &model, DownloadWork work, QWidget *parent)
    : QStackedWidget(parent), m_model(&model), m_work(std::move(work)), m_covers(m_work.readCover)
{
    setObjectName(u"downloadDetail"_s);
    m_empty = DownloadParts::emptyState(u"arrow.down.circle"_s, u"Kein Download ausgewählt"_s, {}, this);
    addWidget(m_empty);

    m_batch = new DownloadBatchDetail(model, m_work, this);
    addWidget(m_batch);

    m_pane = new QScrollArea(this);
    m_pane->setObjectName(u"downloadPane"_s);
    m_pane->setWidgetResizable(true);
    m_pane->setFrameShape(QFrame::NoFrame);
    m_pane->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    gridArea(m_pane, u"download"_s, 20);
    addWidget(m_pane);

    // The loaders get a weak pointer instead of `this`: they are coroutines, and the widget may be
    // destroyed while one of them is suspended.
    QPointer<DownloadDetail> self(this);
    m_posterTask = new ViewTask(m_pane, [self](CancelToken token) { return loadPoster(self, token); });
    m_coverTask = new ViewTask(m_pane, [self](CancelToken token) { return loadCover(self, token); });

    connect(&model.selection(), &Selection::selectedEntriesChanged, this, &DownloadDetail::schedule);
    connect(&model.selection(), &Selection::shownVersionChanged, this, &DownloadDetail::schedule);
    connect(&model.browsing(), &Browsing::sidebarChanged, this, &DownloadDetail::schedule);
    connect(&model.selection(), &Selection::downloadRowsChanged, this, &DownloadDetail::schedule);
    // For a single download only changes to that record matter. The batch page sums up several, so
    // there any changed record leads to a new count.
    connect(model.downloads(), &DownloadManager::recordsChanged, this, [this](const QSet<QUuid> &uuids) {
        if ((m_shown && uuids.contains(*m_shown)) || currentWidget() == m_batch)
            schedule();
    });
    // facts() and seen() may be null, in which case their signals are left out here and describe()
    // does without them.
    if (model.facts()) {
        connect(model.facts(), &FilmFacts::postersChanged, this, &DownloadDetail::schedule);
        connect(model.facts(), &FilmFacts::hasTokenChanged, this, &DownloadDetail::schedule);
    }
    if (model.seen())
        connect(model.seen(), &SeenStore::libraryChanged, this, &DownloadDetail::schedule);
    // Called directly, so the right page is already chosen when the constructor returns.
    refresh();
}

DownloadDetail::~DownloadDetail() = default;

// Looks the record up by uuid at each call instead of keeping a pointer, so a download that has
// left the choice, or a model that is gone, gives null. Callers have to check for it.
DownloadRecord *DownloadDetail::shown() const
{
    if (!m_model || !m_shown)
        return nullptr;
    for (DownloadRecord *r : m_model->selection().chosenDownloads()) {
        if (r->uuid() == *m_shown)
            return r;
    }
    return nullptr;
}

// A hidden widget skips this, because showEvent() asks for a refresh anyway. The event still goes
// to the base class in either case.
bool DownloadDetail::event(QEvent *event)
{
    // Files come and go without telling: look again when the window comes back to the front.
    if (event->type() == QEvent::WindowActivate && isVisible())
        schedule();
    return QStackedWidget::event(event);
}

void DownloadDetail::showEvent(QShowEvent *event)
{
    QStackedWidget::showEvent(event);
    schedule();
}

// The common way in for signals, events and loadCover(); m_scheduled is the flag onceThisTurn()
// uses to join several requests into one refresh().
void DownloadDetail::schedule()
{
    DownloadParts::onceThisTurn(this, m_scheduled, [this] { refresh(); });
}

// Chooses the page. Entries are counted, not downloads: one entry with several versions still gets
// the single pane, with a picker for the versions.
void DownloadDetail::refresh()
{
    if (!m_model)
        return;
    if (m_model->selection().selectedEntries().size() >= 2) {
        // Without m_shown, shown() returns null and the loaders find no record to work on.
        // m_signature and m_content stay, so going back to the same unchanged download can use the
        // finished pane again.
        m_shown.reset();
        setCurrentWidget(m_batch);
        m_batch->refresh();
        return;
    }
    // Has to be set before shown(), which searches for exactly this uuid.
    m_shown = m_model->selection().selectedDownload();
    DownloadRecord *record = shown();
    if (!record) {
        m_shown.reset();
        // No signature is ever empty, since its parts are joined with separators; clearing it
        // therefore forces a rebuild for the next download, even if that is the same one.
        m_signature.clear();
        setCurrentWidget(m_empty);
        return;
    }
    // Holds what loadPoster() decides by: the record, its poster path and whether there is a
    // token. A path found by a lookup or a token added later thus gives a new identity.
    const QString posterKey = record->uuid().toString(QUuid::WithoutBraces) + u'|' + record->poster() + u'|'
        + ((m_model->facts() && m_model->facts()->hasToken()) ? u"true"_s : u"false"_s);
    m_posterTask->setIdentity(posterKey);
    m_coverTask->setIdentity(record->uuid().toString() + u'|' + CoverCache::key(*record));

    const QString sig = signature(record);
    // Most signals change nothing the pane shows; skipping the rebuild then keeps the widgets, a
    // text selection and the scroll position.
    if (sig != m_signature || !m_content) {
        m_signature = sig;
        // Read before setWidget(), which deletes the old content together with its widgets.
        const int scrolled = m_pane->verticalScrollBar()->value();
        m_content = build(record);
        m_pane->setWidget(m_content);
        m_pane->verticalScrollBar()->setValue(scrolled);
        Q_EMIT rebuilt();
    }
    setCurrentWidget(m_pane);
}

namespace {

// Collects everything at one moment, reading the file system, the jobs and the stores. A rebuild
// runs it twice, once for the signature and once in build(), so it must not change anything
// itself.
Shown describe(AppModel &model, const DownloadWork &work, DownloadRecord *record, const std::optional<QImage> &cover)
{
    DownloadManager *downloads = model.downloads();
    const Job shrink = downloads->job(record->uuid(), Job::Kind::shrink);
    const Job tags = downloads->job(record->uuid(), Job::Kind::tags);
    const Job filing = downloads->job(record->uuid(), Job::Kind::filing);
    const bool done = record->state() == DownloadState::done;
    const bool present = Files::exists(record->filePath());
    const bool missing = downloads->isMissing(record);

    Shown s;
    s.uuid = record->uuid();
    // refresh() lets only a single entry get this far, so two or more chosen downloads are
    // versions of the same entry. With just one, `versions` stays empty and build() leaves out the
    // picker.
    const QList<DownloadRecord *> chosen = model.selection().chosenDownloads();
    if (chosen.size() >= 2) {
        for (const DownloadRecord *r : chosen)
            s.versions.append({r->uuid(), Stock::label(Seen::versionOfTitle(r->title()))});
    }
    // Only for a filed record whose file can't be found at its path; `missing` is the engine's own
    // verdict and is shown separately.
    s.offline = record->filed() && !present;
    // The film poster goes first. As long as the facts hold no image for it, the cover read by
    // loadCover() takes its place.
    if (!record->poster().isEmpty() && model.facts())
        s.poster = model.facts()->image(record->poster());
    if (!s.poster && cover)
        s.poster = cover; // told apart at build time by what the facts hold
    s.title = record->title();
    std::tie(s.stateWord, s.stateSymbol) = stateLook(record->state());
    s.message = record->message();
    if (missing) {
        s.missingNote = model.seen() && model.seen()->libraryHolds(*record)
            ? u"Die Datei liegt nicht mehr im Download-Ordner. In Jellyfin gibt es den Film in dieser Fassung."_s
            : u"Die Datei liegt nicht mehr im Download-Ordner und nicht in Jellyfin. Sie wurde gelöscht oder von Hand verschoben."_s;
    }

    QPointer<DownloadManager> engine(downloads);
    QPointer<DownloadRecord> weak(record);
    // Makes an action from a DownloadManager method. Both pointers are weak, as a button can
    // outlive the record or the engine; the action then does nothing.
    const auto onRecord = [engine, weak](void (DownloadManager::*op)(DownloadRecord *)) {
        return [engine, weak, op] {
            if (engine && weak)
                (engine.data()->*op)(weak.data());
        };
    };
    if (missing) {
        s.row = Shown::Row::missing;
        s.commands = {{u"Noch einmal laden"_s, u"arrow.clockwise"_s, {}, true, false, onRecord(&DownloadManager::reload)},
                      {u"Aus der Liste nehmen"_s, u"minus.circle"_s, {}, true, false, onRecord(&DownloadManager::remove)}};
    } else if (!done) {
        s.row = Shown::Row::notDone;
        s.commands = DownloadActions::commands(model, work, record);
    } else {
        s.row = Shown::Row::done;
        // Enabled by `present`, which is as old as this description; a file that returns enables
        // the button at the next refresh, because the signature includes `enabled`.
        s.commands.append({u"Abspielen"_s, u"play"_s, {}, present, false, [weak] {
                               if (weak)
                                   DownloadActions::play(weak.data());
                           }});
        s.commands.append({u"Im Dateimanager zeigen"_s, u"folder"_s, {}, true, false, onRecord(&DownloadManager::reveal)});
        if (!record->filed()) {
            s.commands.append({u"In Jellyfin ablegen …"_s, u"tray.and.arrow.down"_s, {},
                               work.canFile && work.canFile(record), false, [work, weak] {
                                   // canFile decides whether the button is enabled, offerFiling
                                   // does the work. Each may be unset, so each is tested where it
                                   // is used.
                                   if (weak && work.offerFiling)
                                       work.offerFiling({weak.data()});
                               }});
        }
    }

    const auto add = [&s](const QString &label, const QString &value, bool selectable = false, bool wide = false) {
        s.facts.append({label, value, selectable, wide});
    };
    add(u"Sender"_s, record->channel());
    add(u"Thema"_s, record->topic());
    // The size needs a finished download with known bytes; 0 leaves the row out instead of showing
    // an empty size.
    if (done && record->bytes() > 0)
        add(u"Größe"_s, DownloadDetail::sizeText(*record, shrink));
    add(u"Qualität"_s, DownloadDetail::qualityText(record->quality()));
    if (record->filmYear() >= 1)
        add(u"Jahr"_s, QString::number(record->filmYear()));
    if (!record->imdb().isEmpty())
        add(u"IMDb"_s, record->imdb(), true);
    if (!record->poster().isEmpty()) {
        add(u"Plakat"_s, record->posterInFile() ? u"Von TMDb, steht als Titelbild in der Datei"_s
                         : record->filed()      ? u"Von TMDb. In der Bibliothek holt Jellyfin es selbst."_s
                                                : u"Von TMDb. Die Datei trägt noch das Bild des Senders."_s);
    }
    if (done)
        add(u"Angaben"_s, DownloadDetail::tagStatus(*record, tags));
    // A note from the filing job takes the place of the path, and also brings up this row for a
    // record that isn't filed yet.
    if (done && (record->filed() || filing.note))
        add(u"Ablage"_s, filing.note ? *filing.note : withTilde(record->filePath()), true, true);
    if (!record->summary().isEmpty() && record->summary() != record->title())
        add(u"Inhalt"_s, Format::description(record->summary()), false, true);
    // A filed record leaves this row out, since its path belongs to "Ablage" above.
    if (!record->filed())
        add(u"Datei"_s, record->filePath(), true, true);
    return s;
}

} // namespace

QString DownloadDetail::signature(DownloadRecord *record) const
{
    return describe(*m_model, m_work, record, m_cover).signature();
}

// Makes the whole pane from one description and returns it without a parent; setWidget() in
// refresh() takes ownership. `record` must not be null, which refresh() has checked.
QWidget *DownloadDetail::build(DownloadRecord *record)
{
    const Shown s = describe(*m_model, m_work, record, m_cover);
    auto *content = new QWidget;
    content->setObjectName(u"downloadContent"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    if (!s.versions.isEmpty()) {
        auto *versions = new QWidget(content);
        versions->setObjectName(u"versions"_s);
        versions->setAccessibleName(u"Fassung"_s);
        auto *row = new QHBoxLayout(versions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *group = new QButtonGroup(versions);
        group->setExclusive(true);
        for (const auto &[id, label] : s.versions) {
            auto *segment = new Segment(label, versions);
            segment->setCheckable(true);
            // The checked segment follows the record described here. A click only sets the shown
            // version in the model, and the pane follows through shownVersionChanged.
            segment->setChecked(id == s.uuid);
            segment->setProperty("uuid", id);
            group->addButton(segment);
            row->addWidget(segment);
            QPointer<AppModel> m(m_model);
            connect(segment, &QPushButton::clicked, this, [m, id] {
                if (m)
                    m->selection().setShownVersion(id);
            });
        }
        row->addStretch();
        column->addWidget(versions);
        gridProbe(versions, u"versions"_s, u"download"_s);
    }
    if (s.offline) {
        QWidget *offline = note(u"externaldrive.badge.xmark"_s,
                                u"Das Laufwerk mit der Jellyfin-Bibliothek ist nicht verbunden, oder die Datei wurde dort verschoben."_s,
                                content);
        offline->setObjectName(u"offline"_s);
        column->addWidget(offline);
        gridProbe(offline, u"offline"_s, u"download"_s);
    }
    if (s.poster) {
        auto *picture = new QLabel(content);
        picture->setObjectName(u"cover"_s);
        const qreal dpr = devicePixelRatioF();
        // Repeats the test from describe() to learn where s.poster came from: a film poster fills
        // a fixed 120 by 180, a cover keeps its own proportions.
        const bool isPoster = !record->poster().isEmpty() && m_model->facts() && m_model->facts()->image(record->poster());
        if (isPoster) {
            picture->setPixmap(rounded(*s.poster, QSize(120, 180), dpr, true));
            picture->setAccessibleName(u"Filmplakat von "_s + s.title);
        } else {
            // Drawn at scale 2, at most 480 wide.
            QSizeF size = QSizeF(s.poster->size()) / 2;
            // The height of 1e9 never limits, so the width alone decides: 1280 by 720 halves to
            // 640 by 360 and is then reduced to 480 by 270.
            if (size.width() > 480)
                size = size.scaled(QSizeF(480, 1e9), Qt::KeepAspectRatio);
            // A very flat picture could round to a height of 0: 2000 by 1 ends at 480 by 0.24. The
            // lower bound of 1 by 1 keeps the pixmap from being empty.
            picture->setPixmap(rounded(*s.poster, size.toSize().expandedTo(QSize(1, 1)), dpr, false));
            picture->setAccessibleName(u"Titelbild von "_s + s.title);
        }
        column->addWidget(picture, 0, Qt::AlignLeft);
        gridProbe(picture, u"cover"_s, u"download"_s);
    }

    const auto [titleBlock, titleColumn, title] = DownloadParts::titleBlock(s.title, font(), content);
    title->setWordWrap(true);
    auto *stateRow = new QHBoxLayout;
    stateRow->setSpacing(6);
    stateRow->addWidget(DownloadParts::symbolLabel(s.stateSymbol, 16, 0.6f, titleBlock));
    auto *state = secondaryLabel(s.stateWord, titleBlock);
    state->setObjectName(u"state"_s);
    stateRow->addWidget(state);
    stateRow->addStretch();
    titleColumn->addLayout(stateRow);
    column->addWidget(titleBlock);
    gridProbe(titleBlock, u"title"_s, u"download"_s);

    if (!s.message.isEmpty()) {
        auto *message = new QLabel(s.message, content);
        message->setObjectName(u"message"_s);
        message->setWordWrap(true);
        message->setMaximumWidth(noteWidth);
        // Shows the message literally; by default QLabel would guess, and might take text with
        // tags for rich text.
        message->setTextFormat(Qt::PlainText);
        column->addWidget(message);
        gridProbe(message, u"message"_s, u"download"_s);
    }
    if (!s.missingNote.isEmpty()) {
        QWidget *missing = note(u"questionmark.folder"_s, s.missingNote, content);
        missing->setObjectName(u"missing"_s);
        column->addWidget(missing);
        gridProbe(missing, u"missing"_s, u"download"_s);
    }

    const auto [actions, actionRow] = DownloadParts::actionRow(content);
    for (const Command &c : s.commands)
        actionRow->addWidget(commandButton(c, actions));
    // Only this row needs the menu: an unfinished download already has its full command list as
    // buttons, and a missing one has its own two.
    if (s.row == Shown::Row::done) {
        QPointer<AppModel> m(m_model);
        QPointer<DownloadRecord> weak(record);
        const DownloadWork work = m_work;
        // The list is made when the menu asks for it, not here, so it can be newer than the
        // buttons beside it. Captures are weak pointers and a copy of the work, with nothing of
        // this widget.
        QToolButton *more = DownloadParts::moreButton(actions, [m, weak, work] {
            return m && weak ? DownloadActions::commands(*m, work, weak.data()) : QList<Command>();
        });
        actionRow->addWidget(more);
    }
    column->addWidget(actions);
    gridProbe(actions, u"actions"_s, u"download"_s);

    auto *facts = new QWidget(content);
    facts->setObjectName(u"facts"_s);
    QGridLayout *grid = DownloadParts::factGrid(facts);
    for (int i = 0; i < s.facts.size(); ++i) {
        const Fact &f = s.facts[i];
        grid->addWidget(secondaryLabel(f.label, facts), i, 0, Qt::AlignLeft | Qt::AlignTop);
        auto *value = new QLabel(f.value, facts);
        // Values such as titles and summaries come from outside the code, so markup in them stays
        // plain text.
        value->setTextFormat(Qt::PlainText);
        value->setObjectName(u"fact:"_s + f.label);
        if (f.selectable)
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Every value wraps rather than widen a narrow pane; the long ones at the note width.
        value->setWordWrap(true);
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QWidget *cell = value;
        if (f.wide) {
            // Capped in a cell of its own: a capped value in the grid caps its column, which
            // handed a wide pane's room to the labels.
            value->setMaximumWidth(noteWidth);
            cell = new QWidget(facts);
            auto *line = new QHBoxLayout(cell);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(0);
            line->addWidget(value, 1);
            line->addStretch(0);
        }
        grid->addWidget(cell, i, 1);
    }
    column->addWidget(facts);
    gridProbe(facts, u"facts"_s, u"download"_s);
    column->addStretch();
    return content;
}

// Looks up a poster path if the record has none, then has the facts fetch the image. Each co_await
// may outlast the widget, the model or the record, so they are held weakly and tested again before
// their next use.
QCoro::Task<void> DownloadDetail::loadPoster(QPointer<DownloadDetail> self, CancelToken token)
{
    if (!self || !self->m_model)
        co_return;
    QPointer<AppModel> model = self->m_model;
    QPointer<DownloadRecord> record = self->shown();
    if (!record)
        co_return;
    QPointer<FilmFacts> facts = model->facts();
    if (facts && facts->hasToken() && record->state() == DownloadState::done && record->poster().isEmpty()) {
        // A pause before the lookup: someone moving quickly through the list cancels the token
        // within these 350 ms, and no request is made for the films passed over.
        co_await QCoro::sleepFor(350ms);
        if (token.isCancelled() || !self || !record)
            co_return;
        // The copy keeps the function alive during the await, even if the widget and its m_work
        // are destroyed meanwhile.
        if (const auto lookUp = self->m_work.lookUp) {
            QList<DownloadRecord *> one{record.data()};
            co_await lookUp(one, false);
            if (token.isCancelled() || !record)
                co_return;
        }
    }
    // Tests poster() anew, as the lookup may just have filled it in. Without a token or for an
    // unfinished download, a path already known still gets its image.
    if (facts && record && !record->poster().isEmpty()) {
        const QString path = record->poster();
        co_await facts->poster(path); // the pane follows through postersChanged
    }
}

// Drops the old cover first and asks for a refresh, so that the previous download's picture
// doesn't stand beside the new title while this one is read.
QCoro::Task<void> DownloadDetail::loadCover(QPointer<DownloadDetail> self, CancelToken token)
{
    if (!self)
        co_return;
    self->m_cover.reset();
    self->schedule();
    DownloadRecord *record = self->shown();
    if (!record)
        co_return;
    std::optional<QImage> picture = co_await self->m_covers.cover(*record);
    // A cancelled load belongs to an identity that no longer counts; storing its result could put
    // an earlier download's cover in place of the current one.
    if (token.isCancelled() || !self)
        co_return;
    self->m_cover = std::move(picture);
    self->schedule();
}

} // namespace pelvanor
