#ifndef ZELPHGAIN_WIDGETS_CONOFFBUTTON_H
#define ZELPHGAIN_WIDGETS_CONOFFBUTTON_H

#include <QLinearGradient>
#include <QPushButton>
#include <QString>

// A push button painted as a lit, rounded lamp whose colours and text tell
// whether it is checked and whether it is enabled.
class COnOffButton : public QPushButton {
    Q_OBJECT

public:
    enum ButtonColor { Red = 0, Green = 1, Yellow = 2, Grey = 3 };

    explicit COnOffButton(QWidget* parent = nullptr);
    ~COnOffButton() override;

    // An index outside ButtonColor leaves the pair it would set as it was.
    void setColors(int onColor, int offColor);
    void setTexts(const QString& onText, const QString& offText);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString textOn;
    QString textOff;
    QLinearGradient gradientOn;
    QLinearGradient gradientOnDisabled;
    QLinearGradient gradientOff;
    QLinearGradient gradientOffDisabled;
};

#endif
