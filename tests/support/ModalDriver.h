#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

// Answers the modal windows a command opens, one step per window, in order. Each step
// waits until a new modal widget is active, checks it and acts on it. A window nobody
// expected, or one that never comes, fails the test instead of hanging it: after 5 s
// every modal is closed.
class ModalDriver {
public:
    using Step = std::function<void(QWidget *)>;

    ModalDriver()
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
        m_sinceLastStep.start();
    }

    ~ModalDriver()
    {
        EXPECT_TRUE(m_steps.empty()) << m_steps.size() << " expected window(s) never appeared";
    }

    void then(Step step) { m_steps.push_back(std::move(step)); }

    // Message boxes: record what they showed, then press their one button.
    struct Shown {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
    };
    void thenMessage(Shown *shown = nullptr)
    {
        then([shown](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            ASSERT_NE(box, nullptr) << "expected a message window, got " << w->metaObject()->className();
            if (shown)
                *shown = {box->windowTitle(), box->text(), box->icon(), int(box->buttons().size())};
            box->accept();
        });
    }

    // File dialogs: note the preset name, then type a name and confirm, or cancel.
    void thenFileDialog(const QString &typedName, QString *preset = nullptr)
    {
        then([typedName, preset](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            ASSERT_NE(dialog, nullptr) << "expected a file dialog, got " << w->metaObject()->className();
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            // The preset is the name standing in the name box, in the folder shown.
            if (preset)
                *preset = edit->text().isEmpty() ? QString() : dialog->directory().absoluteFilePath(edit->text());
            if (typedName.isNull()) {
                dialog->reject();
                return;
            }
            // As a user would: the list's selection goes, the name is typed, Enter.
            if (auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView")))
                list->clearSelection();
            edit->setText(typedName);
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        });
    }
    void thenCancelFileDialog(QString *preset = nullptr) { thenFileDialog(QString(), preset); }

    bool unexpectedWindow() const { return m_unexpected; }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != m_lastHandled && modal->isVisible()) {
            m_lastHandled = modal;
            m_sinceLastStep.restart();
            if (m_steps.empty()) {
                m_unexpected = true;
                ADD_FAILURE() << "unexpected modal window: " << modal->windowTitle().toStdString()
                              << " / " << modalText(modal).toStdString();
                closeAll();
                return;
            }
            Step step = std::move(m_steps.front());
            m_steps.pop_front();
            step(modal);
            return;
        }
        if (m_sinceLastStep.elapsed() > 5000 && QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a modal window was left open";
            closeAll();
            m_sinceLastStep.restart();
        }
    }

    static QString modalText(QWidget *w)
    {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            return box->text();
        return QString::fromLatin1(w->metaObject()->className());
    }

    static void closeAll()
    {
        while (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
            if (QApplication::activeModalWidget() == modal)
                break;
        }
    }

    QTimer m_poll;
    QElapsedTimer m_sinceLastStep;
    QPointer<QWidget> m_lastHandled;
    std::deque<Step> m_steps;
    bool m_unexpected = false;
};
