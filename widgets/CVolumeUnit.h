#ifndef ZELPHGAIN_WIDGETS_CVOLUMEUNIT_H
#define ZELPHGAIN_WIDGETS_CVOLUMEUNIT_H

#include <QFrame>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <vector>

class COnOffButton;
class QIntValidator;
class QLabel;
class QLineEdit;
class QSlider;

// The gain strip: a vertical slider in whole dB with a painted scale, a
// numeric entry kept in step with it, optional mute and solo buttons and an
// optional channel label renamed through a small dialog.
class CVolumeUnit : public QFrame {
    Q_OBJECT

public:
    enum Options { HasMute = 1, HasSolo = 2, HasLabel = 4, HasTicks = 8 };

    // One label of the painted scale and the rectangle it is drawn in.
    struct ScaleMark {
        QString text;
        QRect rect;
    };

    explicit CVolumeUnit(int options, QWidget* parent = nullptr);
    ~CVolumeUnit() override;

    void setRange(int min, int max);
    void setSteps(int singleStep, int pageStep);
    [[nodiscard]] int volume() const;
    // The mute button's checked state, shown or not.
    [[nodiscard]] bool isMuted() const;

    // Where paintEvent draws the scale, bottom mark first.
    [[nodiscard]] QVector<ScaleMark> scaleMarks() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    void changeLabel();
    void labelChanged(const QString& label);
    void gainChanged(float gain);
    void volumeChanged(int volume);
    void muteClicked(bool status);
    void soloClicked(bool status);

public slots:
    void labelDialog();
    void setLabel(const QString& label);
    void setVolume(int volume);
    void setMute(bool mute);
    void setSolo(bool solo);

private slots:
    void sendGain(int gainStep);
    void updateVolume(int volume);
    void updateVolume(const QString& volumeStr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildLayout();
    [[nodiscard]] QFont scaleFont() const;

    QString labelText;
    int layoutOptions;
    int minimum;
    int maximum;
    QStringList scaleLabels;
    int markSpacing;
    QSlider* slider;
    COnOffButton* muteButton;
    COnOffButton* soloButton;
    QLineEdit* entry;
    QIntValidator* validator;
    QLabel* labelField;
    QLabel* separator;
    // Entry i is the linear amplitude factor of minimum + i dB.
    std::vector<float> gainTable;
};

#endif
