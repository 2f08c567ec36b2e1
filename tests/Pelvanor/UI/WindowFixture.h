#pragma once

#include "Pelvanor/UI/MainWindow.h"
#include "Pelvanor/UI/Presenter.h"

#include "model/ModelFixture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace pelvanor::test {

// A model of the test's own (ModelTest) with a main window on it, shown and active.
class WindowTest : public ModelTest {
protected:
    void TearDown() override
    {
        window.reset();
        ModelTest::TearDown();
    }

    MainWindow &open(AppModel &m)
    {
        hooks.openSettings = [this] { ++settingsOpened; };
        window = std::make_unique<MainWindow>(m, hooks);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }

    Film film(const QString &id, const QString &title, const QString &topic = QStringLiteral("Spielfilm"))
    {
        Film f;
        f.id = id;
        f.channel = QStringLiteral("ZDF");
        f.topic = topic;
        f.title = title;
        f.duration = 5400;
        f.video = QStringLiteral("https://media.example.org/") + id + QStringLiteral(".mp4");
        return f;
    }

    // A record of the film in the store, in `state`.
    DownloadRecord *recordOf(const Film &f, DownloadState state, bool withFile = false)
    {
        const QString path = downloadFolder() + u'/' + f.id + QStringLiteral(".mp4");
        auto made = std::make_unique<DownloadRecord>(f.id, f.title, f.channel, f.topic, f.video, QStringLiteral("hd"), path);
        made->setState(state);
        if (withFile) {
            QDir().mkpath(downloadFolder());
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        DownloadRecord *r = store().insert(std::move(made));
        EXPECT_TRUE(store().save().ok());
        return r;
    }

    // Presses a key combination in the window, as a shortcut would come.
    void press(QKeyCombination keys)
    {
        QTest::keyClick(window.get(), keys.key(), keys.keyboardModifiers());
    }

    // The dialog of this type the presenter shows now, once it is there.
    template <typename Dialog>
    Dialog *shown()
    {
        Dialog *dialog = nullptr;
        waitUntil([&] {
            dialog = qobject_cast<Dialog *>(window->presenter()->shown());
            return dialog && dialog->isVisible();
        });
        return dialog;
    }
    QMessageBox *alert() { return shown<QMessageBox>(); }
    static QStringList labels(QMessageBox *box)
    {
        QStringList out;
        for (QAbstractButton *b : box->buttons())
            out.append(b->text());
        return out;
    }
    static QAbstractButton *button(QMessageBox *box, const QString &label)
    {
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == label)
                return b;
        }
        return nullptr;
    }

    MainWindow::Hooks hooks;
    std::unique_ptr<MainWindow> window;
    int settingsOpened = 0;
};

} // namespace pelvanor::test
