#include "app/CZelphutil.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CZelphutil window;
    window.show();
    return QApplication::exec();
}
