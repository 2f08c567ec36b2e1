#pragma once

#include "PelvanorKit/Http.h"

#include <functional>
#include <optional>

#include <QString>

// Re-encodes a film's picture to HEVC with libx265 through the FFmpeg libraries and copies the rest
// as it is: sound, subtitles, the cover picture, the file's tags and the picture's rotation. Works
// synchronously: run it off the GUI thread.
namespace pelvanor::HevcEncoder {

struct Settings {
    qint64 bitRate = 0;         // average bits per second of the new picture
    double frameRate = 25;      // frames per second the encoder plans its rate and key frames for
    double keyFrameSeconds = 4; // longest distance between key frames
    QString preset;             // x265 preset; "" for defaultPreset
    int threads = 0;            // x265's frames in parallel; 0 chooses by the cores
    bool quickTime = false;     // a QuickTime movie instead of an MPEG-4 file
    // Where the film's later half waits, encoded, while the first is written: a hidden work file
    // beside `target`, removed on every outcome. "" encodes the film in one piece.
    QString spill;
    int pieces = 0; // 1 or 2 parts encoded at once; 0 chooses by the film's length and the cores
};

// The x265 preset the program encodes with, chosen by measuring speed against size and quality.
inline constexpr const char *defaultPreset = "fast";

enum class Fault {
    CannotRead,   // the film cannot be opened
    NoPicture,    // it has no picture track (a cover is none)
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

// Writes the film's first picture track re-encoded, and its sound, subtitle and cover streams
// copied, to `target` (replaced if present). Stops between two pictures once `cancel` is cancelled.
// Gives nothing on success; otherwise why it failed, and `target` may hold a partial file, which the
// caller removes.
std::optional<Failure> encode(const QString &film, const QString &target, const Settings &settings,
                              const CancelToken &cancel = {}, const Progress &progress = {});

} // namespace pelvanor::HevcEncoder
