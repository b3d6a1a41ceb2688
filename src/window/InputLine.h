#pragma once

#include <QLineEdit>
#include <QStringList>
#include <optional>

// The input line: Up and Down go through the lines sent before, as in a shell, and Down past
// the newest brings back what was being typed. With text typed, they go only through the lines
// that begin with it. As in a terminal, Ctrl+C without a selection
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
    // The nearest entry from `from` in the direction of `step` that begins with the user's text.
    std::optional<qsizetype> matching(qsizetype from, qsizetype step) const;
    void recall(qsizetype index);

    QStringList history;
    // The entry shown, or history.size() while the user's own text is shown.
    qsizetype shown = 0;
    QString draft;
};
