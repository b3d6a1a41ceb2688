#pragma once

#include <QLineEdit>
#include <QStringList>

// The input line: Up and Down go through the lines sent before, as in a shell, and Down past
// the newest brings back what was being typed.
class InputLine : public QLineEdit {
  public:
    explicit InputLine(QWidget* parent = nullptr);

    // Keeps `line` as the newest entry; an empty line, or one equal to the newest, is not kept.
    void remember(const QString& line);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void recall(qsizetype index);

    QStringList history;
    // The entry shown, or history.size() while the user's own text is shown.
    qsizetype shown = 0;
    QString draft;
};
