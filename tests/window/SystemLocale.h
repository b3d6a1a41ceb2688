#pragma once

// The window under another locale than the test run's: a Polish Latin-2 locale, generated from
// the system's locale sources into a folder of the test's own, in force for this process (the
// C library's codeset) and for the children it starts, while the object lives.

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>
#include <clocale>
#include <langinfo.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SystemLocale {
  public:
    static constexpr const char* latin2 = "pl_PL.ISO-8859-2";

    SystemLocale() = default;
    SystemLocale(const SystemLocale&) = delete;
    SystemLocale& operator=(const SystemLocale&) = delete;
    ~SystemLocale() { leave(); }

    // False, with the reason in `why`, when the locale could not be generated or set.
    bool enterPolishLatin2(QString* why) { return enter("pl_PL", "ISO-8859-2", why); }
    // A codeset of characters of one to three bytes, for what must not take a byte for a
    // character.
    bool enterJapaneseEucJp(QString* why) { return enter("ja_JP", "EUC-JP", why); }

  private:
    // The locale `source`.`charmap`, generated once for the process into a folder of its own.
    bool enter(const char* source, const char* charmap, QString* why) {
        static QTemporaryDir folder;
        const QString name = QString::fromLatin1(source) + u'.' + QString::fromLatin1(charmap);
        if (!QFileInfo::exists(folder.filePath(name))) {
            QProcess localedef;
            localedef.start("localedef", {"-i", source, "-f", charmap, folder.filePath(name)});
            if (!localedef.waitForFinished(60'000) ||
                localedef.exitStatus() != QProcess::NormalExit || localedef.exitCode() != 0) {
                *why = "localedef failed: " + localedef.errorString() + " " +
                       QString::fromLocal8Bit(localedef.readAllStandardError());
                return false;
            }
        }
        leave();
        saved = std::setlocale(LC_ALL, nullptr);
        for (const char* variable : {"LOCPATH", "LC_ALL"}) {
            environment.emplace_back(variable, qEnvironmentVariableIsSet(variable)
                                                   ? std::optional(qgetenv(variable))
                                                   : std::nullopt);
        }
        qputenv("LOCPATH", folder.path().toLocal8Bit());
        qputenv("LC_ALL", name.toLatin1());
        if (std::setlocale(LC_ALL, name.toLatin1().constData()) == nullptr) {
            *why = "setlocale refused the generated locale";
            return false;
        }
        return true;
    }

    void leave() {
        if (saved) {
            std::setlocale(LC_ALL, saved->c_str());
            saved.reset();
        }
        for (const auto& [name, value] : environment) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
        environment.clear();
    }

    std::optional<std::string> saved;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> environment;
};
