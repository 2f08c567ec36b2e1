#pragma once

// The built program started with a probe or the live self-test, on a test store of its own and with
// every web service at the local services of this test process.

#include "ProgramSandbox.h"

#include "support/LocalServices.h"
#include "support/QtPrinters.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pelvanor::test {

class ProgramAgainstServices : public ::testing::Test {
protected:
    // One set per test process, made on first use.
    static LocalServices &services()
    {
        static LocalServices made;
        return made;
    }

    void SetUp() override
    {
        box.env.insert(u"APP_STORE"_s, box.store());
        box.env.insert(u"APP_SERVICES"_s, services().variable());
    }

    Outcome run(const QStringList &arguments, int timeoutMs = 100'000) const
    {
        return box.run(QStringLiteral(PELVANOR_PROGRAM), arguments, timeoutMs);
    }

    // The lines with every duration written as "<t>", since no two runs take the same time.
    static QStringList timeless(const QStringList &lines)
    {
        static const QRegularExpression seconds(QStringLiteral("[0-9]+\\.[0-9]+ seconds"));
        QStringList out;
        for (QString line : lines)
            out.append(line.replace(seconds, QStringLiteral("<t>")));
        return out;
    }

    Sandbox box;
};

} // namespace pelvanor::test
