// The least a Qt program does to show the window's 16 widgets: the window and its 15 controls,
// with the same captions at the same places, and nothing else. The first-window benchmark
// measures the program against it.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace {

template <typename Control> void place(Control* control, int x, int y, int width, int height) {
    control->setGeometry(x, y, width, height);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pipe control"));
    window.resize(701, 580);
    place(new QLabel(QStringLiteral("Sciezka do procesu:"), &window), 12, 16, 97, 13);
    place(new QLabel(QStringLiteral("Przeslij plik:"), &window), 56, 72, 54, 13);
    place(new QLabel(QStringLiteral("Parametry wywolania:"), &window), 12, 44, 102, 13);
    place(new QPlainTextEdit(&window), 12, 96, 604, 455);
    place(new QLineEdit(&window), 12, 554, 604, 21);
    place(new QPushButton(QStringLiteral("Wyslij"), &window), 621, 554, 75, 24);
    place(new QLineEdit(QStringLiteral("/bin/sh"), &window), 116, 12, 333, 21);
    place(new QPushButton(QStringLiteral("Uruchom"), &window), 536, 12, 75, 53);
    place(new QPushButton(QStringLiteral("Zabij proces"), &window), 616, 12, 75, 53);
    place(new QLineEdit(&window), 116, 68, 333, 21);
    place(new QPushButton(QStringLiteral("Wybierz plik..."), &window), 456, 68, 75, 25);
    place(new QPushButton(QStringLiteral("Przeslij"), &window), 536, 68, 75, 25);
    place(new QPushButton(QStringLiteral("Wybierz..."), &window), 456, 12, 75, 25);
    place(new QLineEdit(&window), 116, 40, 333, 21);
    place(new QPushButton(QStringLiteral("Odczytaj"), &window), 621, 527, 75, 25);
    window.show();
    return QApplication::exec();
}
