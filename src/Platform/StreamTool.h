#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// The ffmpeg program that stream downloads run.
namespace pelvanor::StreamTool {

// The first executable of "/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg" and
// "/usr/bin/ffmpeg", looked up once per process: an ffmpeg installed later counts from the next start.
std::optional<QString> path();
// The first of `candidates` that is an executable file.
std::optional<QString> find(const QStringList &candidates);

} // namespace pelvanor::StreamTool
