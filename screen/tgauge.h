#pragma once
// The gauge: a flat bar filled in its colour up to Progress out of MaxValue, with the
// percentage written in the middle. Progress stays within 0 and MaxValue (a lower maximum
// brings it down); a maximum of 0 shows an empty bar at 0 %.
#include <QColor>
#include <QProgressBar>

class TGauge : public QProgressBar {
    Q_OBJECT
    Q_PROPERTY(QColor foreColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(int maxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int progress READ Progress WRITE SetProgress)
public:
    explicit TGauge(QWidget* Parent = nullptr);

    int MaxValue() const { return FMax; }
    void SetMaxValue(int V);
    int Progress() const { return FProgress; }
    void SetProgress(int V);
    /// Percentage shown, 0 to 100.
    int PercentDone() const;
    QColor ForeColor() const { return FForeColor; }
    void setForeColor(const QColor& C);

protected:
    void paintEvent(QPaintEvent* E) override;

private:
    int FMax = 0;
    int FProgress = 0;
    QColor FForeColor = Qt::black;
};
