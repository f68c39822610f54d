#ifndef ZELPHGAIN_WIDGETS_CSTATUSUNIT_H
#define ZELPHGAIN_WIDGETS_CSTATUSUNIT_H

#include <QFont>
#include <QPixmap>
#include <QWidget>

class QLabel;
class QResizeEvent;

// Three independent lights: the DARU answers, the zelph is connected, its
// calibration is loaded.
class CStatusUnit : public QWidget {
    Q_OBJECT

public:
    explicit CStatusUnit(QWidget* parent = nullptr);
    ~CStatusUnit() override;

    // The states last given to the three slots.
    [[nodiscard]] bool daruConnected() const { return boxStatus; }
    [[nodiscard]] bool micConnected() const { return micStatus; }
    [[nodiscard]] bool calibrationLoaded() const { return calStatus; }

public slots:
    void setDaruStatus(bool status);
    void setMicStatus(bool status);
    void setCalStatus(bool status);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showStatus(QLabel* icon, bool status);
    void fitCaptions();

    bool boxStatus;
    bool micStatus;
    bool calStatus;
    QLabel* boxIcon;
    QLabel* micIcon;
    QLabel* calIcon;
    QPixmap okPixmap;
    QPixmap failPixmap;
    // The font asked for, and the three captions that show in it or, where
    // it is too wide for the panel, in a smaller size of it.
    QFont captionFont;
    QLabel* captions[3] = {nullptr, nullptr, nullptr};
};

#endif
