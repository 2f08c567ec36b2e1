/*
 * Both functions encode each part themselves and hand QUrl finished text: one builds the path from
 * raw segments, the other sets the query on any address, such as the one just built.
 */
#include "Url.h"

namespace pelvanor::Url {

QUrl below(const QUrl &base, const QStringList &segments)
{
    QString path = base.path(QUrl::FullyEncoded);
    // "/a/" and "/a" give the same result: segment "b" makes "/a/b" either way, without a double
    // slash.
    if (path.endsWith(u'/'))
        path.chop(1);
    // Besides letters, digits and "-._~", a segment may hold the sub-delimiters, ":" and "@".
    static const QByteArray allowed = QByteArrayLiteral("!$&'()*+,;=:@");
    for (const auto &segment : segments)
        path += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment, allowed));
    QUrl url = base;
    url.setPath(path, QUrl::TolerantMode);
    // A null string removes the base's query altogether, so no bare "?" stays behind.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QUrl withQuery(QUrl url, const QueryItems &items)
{
    QByteArray query;
    for (const auto &[name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    url.setQuery(items.isEmpty() ? QString() : QString::fromLatin1(query), QUrl::TolerantMode);
    return url;
}

} // namespace pelvanor::Url
