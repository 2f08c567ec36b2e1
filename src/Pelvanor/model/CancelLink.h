#pragma once

#include "PelvanorKit/Http.h"

#include <initializer_list>
#include <vector>

#include <QObject>

namespace pelvanor {

// A token of its own that is cancelled as soon as any of its sources is (also one cancelled
// before). The links end with the object, so a long-lived source keeps no listeners of ended work.
class CancelLink {
public:
    CancelLink(QObject *context, std::initializer_list<CancelToken> sources)
    {
        for (const CancelToken &source : sources) {
            if (source.isCancelled())
                m_token.cancel();
            m_links.push_back(source.onCancel(context, [token = m_token] { token.cancel(); }));
        }
    }
    ~CancelLink()
    {
        for (const QMetaObject::Connection &link : m_links)
            QObject::disconnect(link);
    }
    CancelLink(const CancelLink &) = delete;
    CancelLink &operator=(const CancelLink &) = delete;

    const CancelToken &token() const { return m_token; }
    bool isCancelled() const { return m_token.isCancelled(); }

private:
    CancelToken m_token;
    std::vector<QMetaObject::Connection> m_links;
};

} // namespace pelvanor
