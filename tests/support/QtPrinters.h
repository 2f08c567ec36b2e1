#pragma once

#include <ostream>

#include <QString>
#include <QUrl>

// Readable Qt values in failure messages (GoogleTest finds these by argument-dependent lookup).
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QUrl &url, std::ostream *os)
{
    *os << '<' << url.toString(QUrl::FullyEncoded).toStdString() << '>';
}
