#pragma once

// The tests' view of the window: its controller, which the program cannot reach, and the lines
// of its output view.

#include "Unit1.h"

#include <QStringList>

struct TForm1TestAccess {
    static pipeCtrl* controller(TForm1& window) { return window.pipe.get(); }

    static QStringList memoLines(const TForm1& window) {
        QStringList lines;
        for (int i = 0; i < window.Memo1->lineCount(); ++i) {
            lines << window.Memo1->lineText(i);
        }
        return lines;
    }
};
