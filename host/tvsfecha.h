#pragma once
// The date-picker button: a calendar popup that opens on the date of its box (today when the
// box holds none); after the choice Fecha holds the date in the short date format, or
// "Unknown" when the popup was cancelled; then OnClick runs.
#include <QDate>
#include <QPointer>
#include <QToolButton>
#include <functional>
#include <optional>

class QLineEdit;

class TVsFecha : public QToolButton {
    Q_OBJECT
public:
    explicit TVsFecha(QWidget* Parent = nullptr);

    /// The chosen date as text, or "Unknown".
    QString Fecha() const { return FFecha; }
    /// Runs after every choice, also a cancelled one. An exception is shown as a message.
    std::function<void(QObject* Sender)> OnClick;
    /// Where the date comes from: the calendar popup by default; tests give their own.
    std::function<std::optional<QDate>(const QDate& Initial)> AskDate;

    /// The box whose date the calendar opens on. In the box Alt+Down or F4 opens the calendar,
    /// and entering the box selects its date, so typing replaces it.
    void SetEdit(QLineEdit* Edit);
    /// The date the calendar opens on: the box's date read in the short date format, else the
    /// last choice, else today.
    QDate FechaInicial() const;

    /// The click: ask, store the text, fire OnClick.
    void Execute();

protected:
    bool eventFilter(QObject* O, QEvent* E) override;

private:
    std::optional<QDate> Popup(const QDate& Initial);
    QString FFecha = QStringLiteral("Unknown");
    QDate FLast;
    QPointer<QLineEdit> FEdit;
};
