#pragma once

#include "Pelvanor/store/DownloadRecord.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Seen.h"
#include "PelvanorKit/TMDB.h"

#include <chrono>
#include <functional>
#include <optional>

#include <QUrl>
#include <QUuid>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace pelvanor {

class AppModel;
class EmptyContent;
class ModelContext;
class SettingsWatch;
class ViewTask;

// The right-hand column next to the film list. With no film selected a placeholder with the page's
// hint; with several a summary and one button that loads them all; with one its page: poster,
// title, the note of the memory of loaded films, the actions the film's download allows, the
// description, the facts and, for Internet Archive films, the note on rights.
//
// For the one film shown it asks TMDb for facts and the poster in the background, 0.35 s after the
// film was chosen (so skimming the list with the arrow keys asks nothing); choosing another film
// cancels the look-up. What arrives goes into the facts cache, and the page shows the cache's facts
// for the film shown now, so a late answer for another film changes nothing here.
class FilmDetail : public QWidget {
    Q_OBJECT
public:
    explicit FilmDetail(AppModel &model, QWidget *parent = nullptr);
    ~FilmDetail() override;

    static constexpr std::chrono::milliseconds factsPause{350};

    // Seams for tests: how links are opened (the desktop's browser), the look-up pause.
    using OpenUrl = std::function<void(const QUrl &url)>;
    void setOpenUrl(OpenUrl open) { m_openUrl = std::move(open); }
    void setFactsPause(std::chrono::milliseconds pause) { m_factsPause = pause; }

    enum class Page { none, several, one };
    Page page() const { return m_page; }
    EmptyContent *placeholder() const { return m_empty; }
    // The page of one film, while it is shown.
    QWidget *filmPage() const { return m_content; }
    ViewTask *factsTask() const { return m_facts; }

    // The film's download record: the newest one that is not cancelled; waiting, loading, finished
    // and failed ones all count.
    static DownloadRecord *record(ModelContext &store, const Film &film);
    // The quality "Laden" takes for the film: the wanted one of "download.quality" ("hd" when it
    // names none), else the nearest lower, else the nearest higher one with a usable link.
    std::optional<Quality> best(const Film &film) const;
    // The page address when it is a web page (http or https); other schemes are not offered.
    static std::optional<QUrl> webPage(const QString &link);

protected:
    void changeEvent(QEvent *event) override;

private:
    // Everything the page of one film shows: when it is unchanged, nothing is redone.
    struct Shown {
        Film film;
        std::optional<QUuid> record;
        std::optional<DownloadState> state;
        std::optional<Quality> best;
        std::optional<TMDB::Info> info;
        std::optional<QString> refusal; // why TMDb gave no facts
        bool poster = false;
        std::optional<Seen::Match> match;
        bool seriesRunning = false;
        bool operator==(const Shown &) const = default;
    };

    void refresh();
    Shown shown(const Film &film) const;
    void build(const Shown &shown);
    QPushButton *primaryButton(const Shown &shown);
    void open(const QUrl &url);
    std::optional<Film> single() const;

    AppModel &m_model;
    QStackedLayout *m_stack;
    EmptyContent *m_empty;
    QScrollArea *m_scroll;
    QWidget *m_content = nullptr;
    SettingsWatch *m_settings;
    ViewTask *m_facts;
    OpenUrl m_openUrl;
    std::chrono::milliseconds m_factsPause = factsPause;
    Page m_page = Page::none;
    bool m_rebuildQueued = false;
    std::optional<Shown> m_shown;
};

} // namespace pelvanor
