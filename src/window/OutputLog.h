#pragma once

#include <QFile>
#include <QString>
#include <string_view>

// "Zapisuj do pliku...": every byte of output that the window takes from the child, appended to
// a file as it is taken, exactly as handed over and without any bound. Nothing is held back in
// memory: each piece is written before the next is taken.
class OutputLog {
  public:
    // Starts appending to the file at `path`, made when it is not there. False, with the grey
    // note that says why, when it cannot be opened.
    bool start(const QString& path, QString* failureNote);
    // Closes the file; nothing more is written.
    void stop();
    bool active() const { return file.isOpen(); }
    // Appends `bytes` while the log is active. A failed write stops the log: false, with the
    // grey note that names the file and the cause.
    bool write(std::string_view bytes, QString* failureNote);

  private:
    QString failure(const char* what, int systemCause) const;

    QFile file;
};
