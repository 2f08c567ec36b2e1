#pragma once

#include "PelvanorKit/Http.h"

#include <functional>
#include <memory>
#include <optional>

#include <QString>

namespace pelvanor {

// Re-encodes a film's picture to HEVC with libx265 through the FFmpeg libraries and copies the rest:
// sound, subtitles, the cover picture, the file's tags and the picture's rotation. One object per
// film; it works synchronously, so run it off the GUI thread.
//
//     HevcEncoder encoder(film);
//     if (encoder.failure()) …                     // could not be opened
//     encoder.encode(target, settings, cancel, progress);
class HevcEncoder {
public:
    // The source's first picture track (a cover picture is no picture track).
    struct Source {
        int width = 0;
        int height = 0;
        double bitRate = 0;   // bits per second of the picture track; 0 when the file does not tell
        double frameRate = 0; // nominal frames per second; 0 when unknown
        bool hevc = false;    // the picture is HEVC already, whatever its tag
        double seconds = 0;   // the film's length; NaN when unknown
    };

    struct Settings {
        qint64 bitRate = 0;         // average bits per second of the new picture
        double frameRate = 25;      // frames per second the encoder plans its rate and key frames for
        double keyFrameSeconds = 4; // longest distance between key frames
        QString preset;             // x265 preset; "" for the chosen default
        bool quickTime = false;     // a QuickTime movie instead of an MPEG-4 file
    };

    enum class Fault {
        CannotRead,   // the film cannot be opened or read at all
        NoPicture,    // no picture track
        CannotEncode, // no decoder for the picture, or the HEVC encoder refuses the settings
        CannotWrite,  // the new file cannot be made
        Broken,       // reading, decoding, encoding or writing failed on the way
        Cancelled,
    };
    struct Failure {
        Fault fault;
        QString text; // German; "" when nothing more is known than the fault

        bool operator==(const Failure &) const = default;
    };

    // Reports the presentation time, in seconds from the film's start, of each picture read.
    using Progress = std::function<void(double seconds)>;

    // The preset the program encodes with, chosen by measuring speed against size.
    static const char *const defaultPreset;

    // Opens the film; failure() tells when that did not work.
    explicit HevcEncoder(const QString &film);
    ~HevcEncoder();
    HevcEncoder(const HevcEncoder &) = delete;
    HevcEncoder &operator=(const HevcEncoder &) = delete;

    // Set after a failed open or encode.
    const std::optional<Failure> &failure() const;
    // Valid after a successful open.
    const Source &source() const;

    // Writes the re-encoded film to `target` (replaced if present). Stops between pictures once
    // `cancel` is cancelled. True on success; otherwise failure() says why, and `target` may hold a
    // partial file, which the caller removes.
    bool encode(const QString &target, const Settings &settings, const CancelToken &cancel = {},
                const Progress &progress = {});

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace pelvanor
