#pragma once
// The gauge: a flat bar filled in its colour up to Progress out of MaxValue, with the
// percentage written in the middle. A maximum of 0 shows an empty bar at 0 % (a plain
// progress bar would show a busy indicator instead).
#include <QColor>
#include <QProgressBar>

class TGauge : public QProgressBar {
    Q_OBJECT
    Q_PROPERTY(QColor foreColor READ ForeColor WRITE setForeColor)
public:
    explicit TGauge(QWidget* Parent = nullptr);

    int MaxValue() const { return maximum(); }
    void SetMaxValue(int V) { setMaximum(V); }
    int Progress() const { return value(); }
    void SetProgress(int V) { setValue(V); }
    /// Percentage shown, 0 to 100.
    int PercentDone() const;
    QColor ForeColor() const { return FForeColor; }
    void setForeColor(const QColor& C);

protected:
    void paintEvent(QPaintEvent* E) override;

private:
    QColor FForeColor = Qt::black;
};
