#pragma once

#include <QLineEdit>
#include <QStringList>

// The input line: Up and Down go through the lines sent before, as in a shell, and Down past
// the newest brings back what was being typed. As in a terminal, Ctrl+C without a selection
// asks to interrupt the child, and Ctrl+D on an empty line to end its input.
class InputLine : public QLineEdit {
    Q_OBJECT

  public:
    explicit InputLine(QWidget* parent = nullptr);

    // Keeps `line` as the newest entry; an empty line, or one equal to the newest, is not kept.
    void remember(const QString& line);

  signals:
    void interruptRequested();
    void endOfInputRequested();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void recall(qsizetype index);

    QStringList history;
    // The entry shown, or history.size() while the user's own text is shown.
    qsizetype shown = 0;
    QString draft;
};
