/*
 * Appends bytes to one file, whose open state is the log's only state. Starting closes a previous
 * file first, and a failed write closes the current one, so later writes do nothing and report
 * success.
 */
#include "OutputLog.h"

#include "Messages.h"

#include <QDir>
#include <cerrno>

bool OutputLog::start(const QString& path, QString* failureNote) {
    stop();
    file.setFileName(path);
    // Cleared so that a value left by an earlier call is not reported as this failure's cause.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *failureNote = failure(" Nie otwarto pliku '%1' do zapisywania wyjścia.", errno);
        return false;
    }
    return true;
}

void OutputLog::stop() {
    if (file.isOpen()) {
        file.close();
    }
}

bool OutputLog::write(std::string_view bytes, QString* failureNote) {
    if (!file.isOpen() || bytes.empty()) {
        return true;
    }
    const auto size = static_cast<qint64>(bytes.size());
    qint64 written = 0;
    // A write may take only part of the bytes; the next one goes on from there.
    while (written < size) {
        errno = 0;
        const qint64 part = file.write(bytes.data() + written, size - written);
        // Zero counts as failure too, or the loop would never end. The note is built before
        // stop(), because closing resets the file's error string.
        if (part <= 0) {
            *failureNote = failure(" Przerwano zapisywanie wyjścia do pliku '%1'.", errno);
            stop();
            return false;
        }
        written += part;
    }
    return true;
}

// The system's own cause where the C library tells it (POSIX); Qt's words elsewhere.
QString OutputLog::failure(const char* what, int systemCause) const {
    const QString note = QString::fromUtf8(what).arg(QDir::toNativeSeparators(file.fileName()));
#ifdef Q_OS_WIN
    static_cast<void>(systemCause);
    return note + u' ' + file.errorString() + u'.';
#else
    const std::string cause = messages::causeText(systemCause);
    return cause.empty() ? note + u' ' + file.errorString() + u'.'
                         : note + QString::fromUtf8(cause.data(), qsizetype(cause.size()));
#endif
}
