#pragma once

// The tests' view of the window: its controller, which the program cannot reach, and the lines
// of its output view.

#include "Unit1.h"

#include <QFileInfo>
#include <QStringList>

struct TForm1TestAccess {
    static pipeCtrl* controller(TForm1& window) { return window.pipe.get(); }

    // The grey row that the start of the window's current child added.
    static QString startedNote(TForm1& window) {
        return startedNote(QFileInfo(window.Edit2->text()).fileName(),
                           static_cast<int>(window.pipe->processId()));
    }
    static QString startedNote(const QString& program, int pid) {
        return QString::fromUtf8(" Uruchomiono %1 (PID %2).").arg(program).arg(pid);
    }

    // The bytes of output that the window has taken from its current child.
    static std::uint64_t bytesTaken(const TForm1& window) { return window.childWatch.bytesShown(); }

    static QStringList memoLines(const TForm1& window) {
        QStringList lines;
        for (int i = 0; i < window.Memo1->lineCount(); ++i) {
            lines << window.Memo1->lineText(i);
        }
        return lines;
    }
};
