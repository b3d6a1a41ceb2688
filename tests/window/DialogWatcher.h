#pragma once

// Closes every modal dialog that opens while it lives, as a user would, and keeps what each
// message box showed.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

class DialogWatcher : public QObject {
  public:
    struct Message {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        Qt::TextFormat format;
        QStringList buttons;
        bool modal;
    };

    // What to do with an open file dialog; by default it is cancelled.
    std::function<void(QFileDialog&)> onFileDialog = [](QFileDialog& dialog) { dialog.reject(); };
    QList<Message> messages;
    int fileDialogs = 0;

    // `path` chosen in a file dialog as a click in its list would choose it (selectFile leaves
    // a name field that has the focus alone, and its completer would not wait), then its Open
    // or Save button.
    static void choose(QFileDialog& dialog, const QString& path) {
        dialog.findChild<QLineEdit*>("fileNameEdit")->clearFocus();
        dialog.selectFile(path);
        static_cast<QDialog&>(dialog).accept();
    }

    DialogWatcher() {
        connect(&timer, &QTimer::timeout, this, &DialogWatcher::closeModal);
        timer.start(5);
    }

  private:
    void closeModal() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            QStringList buttons;
            for (QAbstractButton* b : box->buttons()) {
                buttons << b->text().remove(u'&');
            }
            messages.append({box->windowTitle(), box->text(), box->icon(), box->textFormat(),
                             buttons, box->isModal()});
            // Pressed like the user would; a box without OK is rejected so the test goes on.
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                ok->click();
            } else {
                box->reject();
            }
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            ++fileDialogs;
            onFileDialog(*dialog);
        }
    }

    QTimer timer;
};
