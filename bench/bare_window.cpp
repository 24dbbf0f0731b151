// The start benchmark's peer: the least a Qt 6 Widgets program does to show
// a window of the program's size (its client area, 4695 x 3855 twips).
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(313, 257);
    window.show();
    return app.exec();
}
