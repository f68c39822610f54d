// Shows the widgets in their usual states on the display and saves what the
// screen shows, for a look by eye: widget_snapshots <output folder>.
#include "widgets/COnOffButton.h"
#include "widgets/CStatusUnit.h"
#include "widgets/CVolumeUnit.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Both the main strip and the disabled strip come from here, so their pictures differ only in
// volume, mute and enabled state. Each has mute and ticks, a range of -10 to 30, a fixed width of
// 120 and a minimum height of 300.
CVolumeUnit* windowStrip(QWidget* parent, int volume) {
    auto* strip = new CVolumeUnit(CVolumeUnit::HasMute | CVolumeUnit::HasTicks, parent);
    strip->setRange(-10, 30);
    strip->setSteps(1, 5);
    strip->setVolume(volume);
    strip->setFixedWidth(120);
    strip->setMinimumHeight(300);
    return strip;
}

QWidget* buttonGrid(QWidget* parent) {
    auto* grid = new QWidget(parent);
    auto* layout = new QGridLayout(grid);
    // Each entry pairs the name printed in the row labels with the on and off colours passed to
    // setColors.
    const struct {
        const char* name;
        int on, off;
    } colours[] = {{"Red/Green", COnOffButton::Red, COnOffButton::Green},
                   {"Yellow/Grey", COnOffButton::Yellow, COnOffButton::Grey}};
    int row = 0;
    for (const auto& colour : colours) {
        // Each colour gives two rows, enabled first, so the two colours fill rows 0 to 3 and the
        // held-down button lands on row 4.
        for (const bool enabled : {true, false}) {
            layout->addWidget(
                new QLabel(QString::fromLatin1(colour.name) +
                           (enabled ? QStringLiteral(" enabled") : QStringLiteral(" disabled"))),
                row, 0);
            // Columns 1 to 4 hold, in order: unchecked small (30x25), unchecked large (80x50),
            // checked small and checked large.
            int column = 1;
            for (const bool checked : {false, true}) {
                for (const QSize size : {QSize(30, 25), QSize(80, 50)}) {
                    // Created without a parent; adding it to the layout makes it a child of the
                    // grid widget.
                    auto* button = new COnOffButton;
                    button->setColors(colour.on, colour.off);
                    button->setTexts(QStringLiteral("ON"), QStringLiteral("off"));
                    button->setCheckable(true);
                    button->setChecked(checked);
                    button->setEnabled(enabled);
                    button->setFixedSize(size);
                    layout->addWidget(button, row, column++);
                }
            }
            ++row;
        }
    }
    // This button is not checkable and gets the same text for both arguments, so only its pressed
    // look from setDown shows in the picture.
    auto* down = new COnOffButton;
    down->setTexts(QStringLiteral("M"), QStringLiteral("M"));
    down->setFixedSize(80, 50);
    down->setDown(true);
    layout->addWidget(new QLabel(QStringLiteral("held down")), row, 0);
    layout->addWidget(down, row, 1);
    return grid;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The folder is not created here; if it does not exist the saves fail and the program exits
    // with 1.
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));

    QWidget window;
    window.setWindowTitle(QStringLiteral("widgets"));
    auto* row = new QHBoxLayout(&window);

    CVolumeUnit* main = windowStrip(&window, 12);
    row->addWidget(main);

    // The one strip with every flag set, with mute and solo both on and a volume of -3 in a range
    // of -5 to 12.
    auto* full = new CVolumeUnit(CVolumeUnit::HasMute | CVolumeUnit::HasSolo |
                                     CVolumeUnit::HasLabel | CVolumeUnit::HasTicks,
                                 &window);
    full->setRange(-5, 12);
    full->setVolume(-3);
    full->setLabel(QStringLiteral("Ch 1"));
    full->setMute(true);
    full->setSolo(true);
    row->addWidget(full);

    // Starts at -10, the bottom of the range set by windowStrip.
    CVolumeUnit* disabled = windowStrip(&window, -10);
    disabled->setMute(true);
    disabled->setEnabled(false);
    row->addWidget(disabled);

    auto* side = new QVBoxLayout;
    auto* status = new CStatusUnit(&window);
    status->setFixedWidth(120);
    status->setDaruStatus(true);
    status->setMicStatus(true);
    side->addWidget(status);
    side->addWidget(buttonGrid(&window));
    side->addStretch();
    row->addLayout(side);

    window.show();
    // The 800 ms delay lets the shown window be painted before grabbing. grabWindow copies what
    // the screen shows, while grab() renders the widget by itself. The reference capture holds
    // because window, main, status and out live until exec returns.
    QTimer::singleShot(800, &app, [&] {
        QScreen* screen = window.screen();
        const QPixmap shot = screen->grabWindow(window.winId());
        // The && chain stops at the first failed save, and any failure gives exit code 1.
        const bool saved = shot.save(out.filePath(QStringLiteral("widgets.png"))) &&
                           main->grab().save(out.filePath(QStringLiteral("strip.png"))) &&
                           status->grab().save(out.filePath(QStringLiteral("status.png")));
        app.exit(saved ? 0 : 1);
    });
    return app.exec();
}
