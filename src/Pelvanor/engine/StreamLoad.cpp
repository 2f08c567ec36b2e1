#include "Pelvanor/engine/StreamLoad.h"

#include "Platform/Files.h"
#include "Platform/Process.h"

#include "PelvanorKit/Text.h"

#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <unistd.h>

namespace pelvanor {

namespace {

// ffmpeg ends at once on SIGTERM unless it hangs in a read; then it is killed.
constexpr int killAfterMs = 5000;
// How often a work file that another process still writes is looked at again, and for how long.
constexpr int holderCheckMs = 200;
constexpr int holderWaitMs = 120'000;

QString launchFailure(const QString &description)
{
    return QStringLiteral("ffmpeg lässt sich nicht starten: ") + description;
}

// The work files of this program's stream downloads from the moment their ffmpeg may write until
// they are cleaned up; GUI thread only. A cancelled download's ffmpeg may still be ending when the
// download starts again, and must not take the new run's work file with it.
QSet<QString> &workFilesInUse()
{
    static QSet<QString> inUse;
    return inUse;
}

bool isHeld(const QString &workFile)
{
    return workFilesInUse().contains(workFile) || !Process::holders(workFile).isEmpty();
}

} // namespace

StreamLoad::StreamLoad(const QUuid &id, const QString &target, const QString &temp, int seconds, const QString &link,
                       int maxHeight, const QString &program, DownloadSink send, QObject *parent)
    : QObject(parent),
      m_id(id),
      m_target(target),
      m_temp(temp),
      m_seconds(seconds),
      m_link(link),
      m_maxHeight(maxHeight),
      m_program(program),
      m_send(std::move(send)),
      m_output(seconds)
{
}

StreamLoad::~StreamLoad()
{
    m_reads.cancel();
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            // Never waited for here (QProcess's own destructor would): the process lives on without
            // us until it has ended, then takes its partial work file with it.
            m_process->setParent(nullptr);
            connect(m_process, &QProcess::finished, m_process, [process = m_process.data(), temp = m_temp] {
                QFile::remove(temp);
                workFilesInUse().remove(temp);
                process->deleteLater();
            });
            m_process->kill();
            return;
        }
    }
    if (m_ownsWorkFile)
        workFilesInUse().remove(m_temp);
}

void StreamLoad::start()
{
    if (m_stage != Stage::created)
        return;
    m_stage = Stage::resolving;
    QMetaObject::invokeMethod(this, &StreamLoad::resolve, Qt::QueuedConnection);
}

void StreamLoad::cancel()
{
    if (m_stage == Stage::ended)
        return;
    m_cancelled = true;
    m_reads.cancel();
    if (m_stage == Stage::waiting) {
        m_holderCheck.stop();
        close(DownloadEvent::failed(QString(), true, false));
        return;
    }
    stop();
}

bool StreamLoad::isWaitingForWorkFile() const
{
    return m_stage == Stage::waiting;
}

void StreamLoad::resolve()
{
    if (m_cancelled) {
        close(DownloadEvent::failed(QString(), true, false));
        return;
    }
    QCoro::connect(inputs(m_link, m_maxHeight, m_reads), this,
                   [this](std::optional<Inputs> found) { launch(std::move(found)); });
}

void StreamLoad::launch(std::optional<Inputs> inputs)
{
    if (m_stage != Stage::resolving)
        return;
    if (m_cancelled) {
        close(DownloadEvent::failed(QString(), true, false));
        return;
    }
    if (!inputs) {
        close(DownloadEvent::failed(QStringLiteral("Der Link ist ungültig."), false, false));
        return;
    }
    m_length = inputs->seconds;
    m_arguments = arguments(inputs->arguments, m_temp);
    // An ffmpeg of an earlier run (one that outlived its program, or another program's) may still
    // write into this work file: it is removed and written anew only once nobody holds it.
    if (isHeld(m_temp)) {
        m_stage = Stage::waiting;
        m_waited.start();
        connect(&m_holderCheck, &QTimer::timeout, this, &StreamLoad::checkWorkFile);
        m_holderCheck.start(holderCheckMs);
        return;
    }
    run();
}

void StreamLoad::checkWorkFile()
{
    if (isHeld(m_temp)) {
        if (m_waited.hasExpired(holderWaitMs)) {
            m_holderCheck.stop();
            close(DownloadEvent::failed(
                QStringLiteral("Ein anderer Vorgang schreibt noch in die Arbeitsdatei dieses Films. "
                               "Bitte später noch einmal versuchen."),
                false, false));
        }
        return;
    }
    m_holderCheck.stop();
    run();
}

void StreamLoad::run()
{
    workFilesInUse().insert(m_temp);
    m_ownsWorkFile = true;
    QFile::remove(m_temp);
    // QProcess names a missing or forbidden program only in English, and only later.
    if (::access(QFile::encodeName(m_program).constData(), X_OK) != 0) {
        close(DownloadEvent::failed(launchFailure(Files::errorText(errno)), false, false));
        return;
    }

    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    m_process->setArguments(m_arguments);
    Process::dieWithParent(*m_process);
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::started, this, [this] {
        m_stage = Stage::running;
        if (m_cancelled) // the cancel came while the process was still being made
            stop();
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { report(m_output.readProgress(m_process->readAllStandardOutput())); });
    connect(m_process, &QProcess::readyReadStandardError, this,
            [this] { m_output.readLog(m_process->readAllStandardError()); });
    connect(m_process, &QProcess::finished, this, &StreamLoad::finish);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && m_stage != Stage::ended)
            close(DownloadEvent::failed(launchFailure(m_process->errorString()), m_cancelled, false));
    });
    m_stage = Stage::launching;
    m_process->start();
}

void StreamLoad::stop()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    // While the process is still being made this reaches nothing; `started` then calls again.
    m_process->terminate();
    if (!m_killArmed && m_process->processId() > 0) {
        m_killArmed = true;
        QTimer::singleShot(killAfterMs, m_process, [process = m_process] {
            if (process && process->state() != QProcess::NotRunning)
                process->kill();
        });
    }
}

void StreamLoad::finish(int code, QProcess::ExitStatus status)
{
    if (m_stage == Stage::ended)
        return;
    report(m_output.readProgress(m_process->readAllStandardOutput()));
    m_output.readLog(m_process->readAllStandardError());
    report(m_output.end());

    // ffmpeg exits 0 also after it skipped segments it could not load, or when the server went
    // away before the end: only a film without holes and of its whole length counts.
    const bool whole = status == QProcess::NormalExit && code == 0 && !m_output.segmentFailed()
        && (!m_length || m_output.reached() + lengthTolerance >= *m_length);
    if (m_cancelled || !whole) {
        QFile::remove(m_temp);
        close(DownloadEvent::failed(message(m_output.errors()), m_cancelled, false));
        return;
    }
    if (const auto moved = Files::replace(m_temp, m_target); !moved) {
        close(DownloadEvent::failed(QStringLiteral("Die Datei lässt sich nicht speichern: ") + moved.error().message,
                                    false, false));
        return;
    }
    close(DownloadEvent::finished(QFileInfo(m_target).size()));
}

void StreamLoad::report(const QList<DownloadEvent> &events)
{
    if (m_stage == Stage::ended || !m_send)
        return;
    for (const auto &event : events)
        m_send(m_id, event);
}

void StreamLoad::close(const DownloadEvent &event)
{
    m_stage = Stage::ended;
    if (std::exchange(m_ownsWorkFile, false))
        workFilesInUse().remove(m_temp);
    if (m_send)
        m_send(m_id, event);
}

namespace {

// The system error a line of ffmpeg's ends with when it cannot write the film: "Error closing file
// /x/.Film.mp4.laden.mp4: No space left on device". Only errors no network read gives.
std::optional<int> diskError(QStringView line)
{
    static const std::array<std::pair<QLatin1StringView, int>, 3> errors = {{
        {QLatin1StringView(": No space left on device"), ENOSPC},
        {QLatin1StringView(": Disk quota exceeded"), EDQUOT},
        {QLatin1StringView(": Read-only file system"), EROFS},
    }};
    line = line.trimmed();
    for (const auto &[text, code] : errors) {
        if (line.endsWith(text))
            return code;
    }
    return std::nullopt;
}

// The HTTP status of one of ffmpeg's status lines: "[http] HTTP error 404 Not Found" (a segment),
// "http://x/master.m3u8: Server returned 403 Forbidden (access denied)" (a playlist). Digits
// elsewhere, as in a film named "Folge 404", are no status.
std::optional<int> httpStatus(const QString &line)
{
    static const QRegularExpression status =
        Text::regex(QStringLiteral(R"(^(?:\[[^\]]*\] )?(?:HTTP error |(?:.*: )?Server returned )([1-5][0-9][0-9])(?: |$))"));
    const QRegularExpressionMatch match = status.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

} // namespace

QString StreamLoad::message(const QString &errors)
{
    const QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts);
    QSet<int> statuses;
    for (const QString &line : lines) {
        // In German, as the HTTP download says it.
        if (const std::optional<int> error = diskError(line))
            return QStringLiteral("Die Datei lässt sich nicht speichern: ") + Files::errorText(*error);
        if (const std::optional<int> status = httpStatus(line))
            statuses.insert(*status);
    }
    if (statuses.contains(403))
        return QStringLiteral("Der Sender gibt diesen Stream hier nicht frei. Vermutlich ist er nur im Land des Senders abrufbar.");
    if (statuses.contains(404))
        return QStringLiteral("Den Stream gibt es nicht mehr. Der Link ist vermutlich abgelaufen.");
    if (!lines.isEmpty())
        return QStringLiteral("Der Stream ließ sich nicht laden: ") + lines.last();
    return QStringLiteral("Der Stream ließ sich nicht laden.");
}

QString StreamLoad::workFile(const QString &target)
{
    const QFileInfo info(target);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".laden.mp4");
}

} // namespace pelvanor
