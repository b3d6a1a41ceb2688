#pragma once

// GoogleTest's messages show Qt's strings as text, with the code of each character outside
// printable ASCII.

#include <QByteArray>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"';
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            *out << char(c.unicode());
        } else {
            *out << "\\u" << QString::number(c.unicode(), 16).rightJustified(4, u'0').toStdString();
        }
    }
    *out << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << '"' << bytes.toPercentEncoding(" ").toStdString() << '"';
}
