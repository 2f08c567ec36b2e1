#pragma once

#include "Pelvanor/store/AppContext.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Http.h"
#include "PelvanorKit/TMDB.h"

#include <optional>

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

namespace pelvanor {

// What TMDb said about the films looked at in this run (also that it knew nothing), and their
// posters by poster path; nothing is kept on disk. Lives on the GUI thread.
class FilmFacts : public QObject {
    Q_OBJECT

public:
    // Notes whether a token is stored right now (through the context's keyring rules); asks TMDb
    // at the context's endpoints.
    explicit FilmFacts(const AppContext &context, QObject *parent = nullptr);
    ~FilmFacts() override;

    bool hasToken() const { return m_hasToken; }
    void setHasToken(bool hasToken);

    // The facts found for the film; none when it was not asked about yet or nothing fitted.
    std::optional<TMDB::Info> info(const Film &film) const;
    // Whether the film was asked about, with facts found or not.
    bool asked(const Film &film) const;
    // The poster fetched or set for the path; never fetches.
    std::optional<QImage> image(const QString &path) const;

    // The film's facts, asking TMDb once per film. Episodes, a missing token and a look-up
    // cancelled through `cancel` give none and store nothing; so does a token TMDb refuses, whose
    // reason is kept until TMDb answers again or the token comes or goes.
    QCoro::Task<std::optional<TMDB::Info>> find(Film film, CancelToken cancel = {});
    // Why TMDb refused the token at the last look-up; none when it did not.
    std::optional<QString> refusal() const { return m_refusal; }
    // The poster of the path (342 pixels wide), fetched once; a failed fetch is tried again next time.
    QCoro::Task<std::optional<QImage>> poster(QString path);

    // Stores facts (none: asked, nothing found) and, when both are given, the poster under the
    // facts' poster path.
    void set(const std::optional<TMDB::Info> &info, const QString &id, const std::optional<QImage> &poster);

Q_SIGNALS:
    void hasTokenChanged(bool hasToken);
    void knownChanged(const QString &id);
    void postersChanged(const QString &path);
    void refusalChanged();

private:
    void remember(const QString &id, const std::optional<TMDB::Info> &info);
    void keep(const QString &path, const QImage &image);
    void setRefusal(std::optional<QString> refusal);

    const AppContext m_app;
    QHash<QString, std::optional<TMDB::Info>> m_known; // by film id
    QHash<QString, QImage> m_posters;                  // by poster path
    bool m_hasToken = false;
    std::optional<QString> m_refusal;
};

} // namespace pelvanor
