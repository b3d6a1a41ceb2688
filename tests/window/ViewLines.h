#pragma once

// What the window's view shows, as the tests read it: its lines, and the grey row that tells of
// a child's start with the PID the window gives it.

#include "OutputView.h"

#include <QRegularExpression>
#include <QStringList>

inline QStringList viewLines(const OutputView& view) {
    QStringList lines;
    for (int i = 0; i < view.lineCount(); ++i) {
        lines << view.lineText(i);
    }
    return lines;
}

// The newest row " Uruchomiono PROGRAM (PID N)." with a PID above 0; empty when none is shown.
inline QString startedRowOf(const OutputView& view, const QString& program) {
    const QRegularExpression row("^ Uruchomiono " + QRegularExpression::escape(program) +
                                 " \\(PID [1-9][0-9]*\\)\\.$");
    const QStringList lines = viewLines(view);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (row.match(*line).hasMatch()) {
            return *line;
        }
    }
    return {};
}

// The PID that a row of startedRowOf names.
inline int startedPid(const QString& row) {
    return row.section(QLatin1String("(PID "), 1).section(u')', 0, 0).toInt();
}
