/*
 * Builds the main window around a gain strip and a fixed status dock, starts the device control
 * thread, and polls the strip on a timer so that changed gains reach the thread. Confirmations
 * from the thread come back through actOnMessage, which lights the status panel and enables or
 * disables the strip. A lost connection disables the strip and shows an error. Mute clicks go
 * straight to the thread, and while muted the poll sends nothing. lastGain holds the last value
 * sent, so each poll sends only a change.
 */
#include "app/CZelphutil.h"

#include "control/CDaruControl.h"
#include "widgets/CStatusUnit.h"
#include "widgets/CVolumeUnit.h"

#include <QAction>
#include <QDockWidget>
#include <QIcon>
#include <QMenuBar>
#include <QMessageBox>
#include <QThread>
#include <QTimerEvent>

namespace {
// The strip is read every 300 ms, so a drag sends a few values instead of every step it passes.
constexpr int PollPeriodMs = 300;
// Whole-number range and steps handed to the strip; its values are cast to float only when they go
// to the thread.
constexpr int MinGain = -10;
constexpr int MaxGain = 30;
constexpr int SingleStep = 1;
constexpr int PageStep = 5;
constexpr int StripMinimumHeight = 300;
constexpr int FixedWidth = 120;
} // namespace

CZelphutil::CZelphutil(QWidget* parent, Qt::WindowFlags flags, const std::string& boxPortName)
    : QMainWindow(parent, flags) {
    // The thread gets the window as parent and the port name to look for; it is started only at
    // the end of the constructor.
    controlThread = new CDaruControl(this, boxPortName);

    volumeUnit = new CVolumeUnit(CVolumeUnit::HasMute | CVolumeUnit::HasTicks, this);
    volumeUnit->setRange(MinGain, MaxGain);
    volumeUnit->setSteps(SingleStep, PageStep);
    volumeUnit->setMinimumHeight(StripMinimumHeight);
    volumeUnit->setFixedWidth(FixedWidth);
    // The strip starts at lastGain (0), so the first poll finds no change and sends nothing until
    // the strip moves.
    volumeUnit->setVolume(static_cast<int>(lastGain));

    statusUnit = new CStatusUnit(this);
    statusUnit->setFixedWidth(FixedWidth);

    // The top dock area spans the whole width of the window.
    setCorner(Qt::TopLeftCorner, Qt::TopDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::BottomDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::TopDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::BottomDockWidgetArea);

    setCentralWidget(volumeUnit);

    auto* statusDock = new QDockWidget(tr("Status"), this);
    statusDock->setAllowedAreas(Qt::TopDockWidgetArea);
    statusDock->setObjectName("Status");
    statusDock->setWidget(statusUnit);
    statusDock->setFloating(false);
    statusDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    addDockWidget(Qt::TopDockWidgetArea, statusDock);

    setFixedWidth(FixedWidth);

    aboutAction = new QAction("About", this);
    aboutAction->setStatusTip("About zelphgain");
    connect(aboutAction, SIGNAL(triggered()), this, SLOT(showAboutDialog()));
    menuBar()->addAction(aboutAction);

    version = "1.2.0";

    // String-based connections must match the declared signatures exactly, or Qt leaves them
    // unconnected at run time with only a warning.
    connect(controlThread, SIGNAL(msgConfirmed(int, int)), this, SLOT(actOnMessage(int, int)));
    connect(controlThread, SIGNAL(connectionProblems()), this, SLOT(actOnConnectionProblems()));
    connect(volumeUnit, SIGNAL(muteClicked(bool)), this, SLOT(updateMute(bool)));

    setWindowIcon(QIcon(":CZelphutil/Resources/tarvo.png"));
    setWindowTitle("vididavov");

    // Every connection exists before the thread runs, so no confirmation is missed.
    controlThread->start(QThread::LowPriority);
    // timerEvent does not check the timer id, so this one timer drives it.
    startTimer(PollPeriodMs);
}

CZelphutil::~CZelphutil() {
    // The thread must be stopped and its ports closed before the widgets go.
    delete controlThread;
    controlThread = nullptr;
}

void CZelphutil::timerEvent(QTimerEvent*) {
    // While muted nothing is sent, or a moved strip would make the array loud
    // under a lit mute button; releasing the button sends the strip's value.
    if (volumeUnit->isMuted()) {
        return;
    }
    const int gain = volumeUnit->volume();
    // Every int in the strip's range is exact as a float, so this equality compares whole numbers
    // reliably.
    if (static_cast<float>(gain) == lastGain) {
        return;
    }
    // Example: the strip moves from 0 to 5; lastGain becomes 5 and setGain(5, false) is sent once,
    // and later polls at 5 send nothing.
    lastGain = static_cast<float>(gain);
    (void)controlThread->setGain(lastGain, false);
}

// cmd is the address the thread confirms. For the mic and calibration addresses, a nonzero err
// lights the light and a zero err clears it.
void CZelphutil::actOnMessage(int cmd, int err) {
    switch (cmd) {
    case CDaruControl::AddrBoxStatus:
        statusUnit->setDaruStatus(true);
        break;
    // Once the mic is reported, the strip is enabled and its shown value is sent again with true,
    // so the array carries the gain on screen.
    case CDaruControl::AddrMicStatus:
        if (err != 0) {
            volumeUnit->setEnabled(true);
            statusUnit->setMicStatus(true);
            (void)controlThread->setGain(static_cast<float>(volumeUnit->volume()), true);
        } else {
            volumeUnit->setEnabled(false);
            statusUnit->setMicStatus(false);
        }
        break;
    // Once calibration is confirmed, the strip's value is sent again before the light goes on.
    case CDaruControl::AddrCalibration:
        if (err != 0) {
            (void)controlThread->setGain(static_cast<float>(volumeUnit->volume()), true);
            statusUnit->setCalStatus(true);
        } else {
            statusUnit->setCalStatus(false);
        }
        break;
    // Any other address is ignored.
    default:
        break;
    }
}

void CZelphutil::actOnConnectionProblems() {
    // With the strip disabled the user cannot move it, so later polls find no change to send.
    volumeUnit->setEnabled(false);
    QMessageBox::critical(this, tr("vididavov"),
                          tr("Connection to Sorvane (R) is lost.\n"
                             "Please check your connections and restart the application."),
                          QMessageBox::Ok, QMessageBox::NoButton);
}

// Unmuting sends the strip's value at once, but lastGain keeps its old value, so the next poll
// compares against that.
void CZelphutil::updateMute(bool mute) {
    if (mute) {
        (void)controlThread->mute();
    } else {
        (void)controlThread->setGain(static_cast<float>(volumeUnit->volume()), false);
    }
}

// Sends with true at once, without the poll and without touching lastGain.
void CZelphutil::updateVolume(int volume) {
    (void)controlThread->setGain(static_cast<float>(volume), true);
}

// The About text joins a fixed description with the version set in the constructor.
void CZelphutil::showAboutDialog() {
    QMessageBox::about(
        this, tr("About zelphgain"),
        QString("This little utility application\n sets the PGA gain for the zelph\n "
                "microphone array.\n\n") +
            "version: " + version);
}
