#pragma once

#include "Pelvanor/engine/DownloadEvent.h"
#include "Pelvanor/engine/StreamOutput.h"

#include "PelvanorKit/Http.h"

#include <optional>

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QElapsedTimer>
#include <QTimer>

#include <QCoro/QCoroTask>

namespace pelvanor {

// One stream download: reads the HLS playlists, lets ffmpeg copy the chosen renditions into the
// hidden work file, and puts that in the target's place once the whole film has arrived. Lives and
// works on the thread that made it (the GUI thread; the work waits on I/O only). Reports through
// `send`: any number of progress events, then exactly one finished or failed event, never to be
// retried. Whoever owns it keeps it until that closing event, which removes a partial work file.
// ffmpeg dies with the program; destroying a running StreamLoad kills it without waiting.
class StreamLoad : public QObject {
    Q_OBJECT

public:
    // `temp`: the work file beside `target` (see workFile); `seconds`: the film's length as the
    // record knows it, 0 when unknown; `maxHeight`: the tallest picture wanted; `program`: ffmpeg.
    StreamLoad(const QUuid &id, const QString &target, const QString &temp, int seconds, const QString &link,
               int maxHeight, const QString &program, DownloadSink send, QObject *parent = nullptr);
    ~StreamLoad() override;

    // Begins the work and returns at once; no event is sent before it has returned. Call once.
    void start();
    // Stops the download wherever it is (reading playlists, waiting for its work file, launching
    // ffmpeg, or running it); the closing event is then a failed one with `cancelled` true.
    void cancel();
    // Another process still holds the work file (an ffmpeg of an earlier run): ffmpeg starts once
    // it is free; after two minutes the download fails.
    bool isWaitingForWorkFile() const;

    // What ffmpeg reads for a stream link.
    struct Inputs {
        // The inputs, each as "-user_agent … -protocol_whitelist … -i <url>", then the stream maps
        // and subtitle arguments.
        QStringList arguments;
        // The stream's length in seconds, when a finished playlist tells it.
        std::optional<double> seconds;

        bool operator==(const Inputs &) const = default;
    };
    // Reads the master playlist and the chosen renditions' playlists: each rendition goes to ffmpeg
    // as its one file when its playlist addresses one by byte ranges, else as its playlist; a link
    // that leads to no choice goes as it is. Nothing for a link that is no http or https URL.
    static QCoro::Task<std::optional<Inputs>> inputs(QString link, int maxHeight, CancelToken cancel = {});
    // ffmpeg's whole command line for `inputs` (see Inputs::arguments) writing into `temp`.
    static QStringList arguments(const QStringList &inputs, const QString &temp);
    // The user's message for ffmpeg's kept log text: a disk that refused the film, in German; the
    // HTTP status 403 or 404 of one of ffmpeg's status lines; else ffmpeg's last line.
    static QString message(const QString &errors);
    // The hidden work file ".<name>.laden.mp4" beside `target`.
    static QString workFile(const QString &target);

    // How far short of its playlists' length a film may end and still count as whole.
    static constexpr double lengthTolerance = 2.0;

private:
    enum class Stage { created, resolving, waiting, launching, running, ended };

    void resolve();
    void launch(std::optional<Inputs> inputs);
    void checkWorkFile();
    void run();
    void stop();
    void finish(int code, QProcess::ExitStatus status);
    void report(const QList<DownloadEvent> &events);
    void close(const DownloadEvent &event);

    const QUuid m_id;
    const QString m_target;
    const QString m_temp;
    const int m_seconds;
    const QString m_link;
    const int m_maxHeight;
    const QString m_program;
    const DownloadSink m_send;

    Stage m_stage = Stage::created;
    bool m_cancelled = false;
    bool m_killArmed = false;
    bool m_ownsWorkFile = false; // registered as in use, from the launch to the clean-up
    CancelToken m_reads;
    QPointer<QProcess> m_process;
    QStringList m_arguments;
    QTimer m_holderCheck;
    QElapsedTimer m_waited;
    StreamOutput m_output;
    std::optional<double> m_length;
};

} // namespace pelvanor
