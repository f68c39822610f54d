// The yardstick for the program's start-up: a minimal Qt widgets window with
// a dock, a slider and a line edit, which quits after its first paint. It
// stays a second on screen, so that an observer outside sees that paint.
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class QuitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !quitting) {
            quitting = true;
            QTimer::singleShot(1000, qApp, &QApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool quitting = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(new QLineEdit("0", central));
    layout->addWidget(new QSlider(central));
    window.setCentralWidget(central);
    auto* dock = new QDockWidget("Status", &window);
    dock->setWidget(new QLabel("status", dock));
    window.addDockWidget(Qt::TopDockWidgetArea, dock);
    window.setWindowTitle("minimal");
    QuitAfterFirstPaint quitter;
    app.installEventFilter(&quitter);
    window.show();
    return QApplication::exec();
}
