#pragma once

#include "control/box_port_match.h"

#include <QMainWindow>
#include <QString>
#include <string>

class CDaruControl;
class CStatusUnit;
class CVolumeUnit;
class QAction;
class QTimerEvent;

// The program's one window: the gain strip, the status dock and the About
// entry. It owns the device control thread, forwards the strip's gain to it by
// polling and turns its confirmations into lights and enable states.
class CZelphutil : public QMainWindow {
    Q_OBJECT

public:
    // `boxPortName`: the name the control thread looks for the box's ports
    // under (box_port::matches).
    explicit CZelphutil(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                        const std::string& boxPortName = box_port::default_name);
    ~CZelphutil() override;

public slots:
    void actOnMessage(int cmd, int err);
    void actOnConnectionProblems();
    void updateVolume(int volume);
    void updateMute(bool mute);

private slots:
    void showAboutDialog();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    CVolumeUnit* volumeUnit = nullptr;
    CDaruControl* controlThread = nullptr;
    CStatusUnit* statusUnit = nullptr;
    float lastGain = 0.0f;
    QAction* aboutAction = nullptr;
    QString version;
};
