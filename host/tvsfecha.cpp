#include "host/tvsfecha.h"

#include "host/application.h"
#include "host/iconos.h"
#include "host/idioma.h"
#include "rtl/convert.h"
#include "rtl/datetime.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

/// A small calendar sheet: a coloured header with two rings over a grid of days.
QIcon CalendarGlyph() {
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(Qt::white);
    p.drawRect(2, 3, 15, 15);
    p.fillRect(3, 4, 14, 4, QColor(0xC0, 0x30, 0x30));
    p.drawLine(6, 1, 6, 5);
    p.drawLine(13, 1, 13, 5);
    // Twelve squares of 2 by 2 pixels, three pixels apart: columns at x 4, 7, 10 and 13, rows at y
    // 10, 13 and 16, which keeps them inside the sheet's outline.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) p.fillRect(4 + c * 3, 10 + r * 3, 2, 2, QColor(0x60, 0x60, 0x60));
    return QIcon(pm);
}

} // namespace

TVsFecha::TVsFecha(QWidget* Parent) : QToolButton(Parent) {
    setAutoRaise(true);  // flat
    setCheckable(false);
    setIconSize(QSize(20, 20));
    // Disabled, the glyph is drawn greyed as the style greys icons, whatever the icon theme.
    QIcon glifo = host::IconoDelTema(QStringLiteral("x-office-calendar"), CalendarGlyph());
    QStyleOption opt;
    opt.initFrom(this);
    QIcon icono;
    icono.addPixmap(glifo.pixmap(iconSize()), QIcon::Normal);
    icono.addPixmap(style()->generatedIconPixmap(QIcon::Disabled, glifo.pixmap(iconSize()), &opt), QIcon::Disabled);
    setIcon(icono);
    setToolTip(QStringLiteral("Seleccionar fecha"));
    connect(this, &QToolButton::clicked, this, [this] { Execute(); });
}

std::optional<QDate> TVsFecha::Popup(const QDate& Initial) {
    // The dialog lives on the stack and owns the widgets created below, so the chosen date has to
    // be read before returning.
    QDialog dlg(window());
    dlg.setWindowTitle(QStringLiteral("Fecha"));
    auto* cal = new QCalendarWidget(&dlg);
    cal->setObjectName(QStringLiteral("Calendario"));
    // Month and day names of the workstation, whatever the application's default.
    cal->setLocale(host::LocaleDeLaEstacion());
    cal->setFirstDayOfWeek(cal->locale().firstDayOfWeek());
    cal->setSelectedDate(Initial);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    host::BotonesEnEspanol(buttons);
    auto* lay = new QVBoxLayout(&dlg);
    lay->addWidget(cal);
    lay->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // A double click or Enter on a day accepts at once, without the OK button.
    connect(cal, &QCalendarWidget::activated, &dlg, &QDialog::accept);
    dlg.move(mapToGlobal(QPoint(0, height())));
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return cal->selectedDate();
}

void TVsFecha::SetEdit(QLineEdit* Edit) {
    if (FEdit) FEdit->removeEventFilter(this);
    FEdit = Edit;
    if (FEdit) FEdit->installEventFilter(this);
}

bool TVsFecha::eventFilter(QObject* O, QEvent* E) {
    // The type first: a box being destroyed still sends events, and is no longer a line edit.
    const bool mine = E->type() == QEvent::KeyPress || E->type() == QEvent::FocusIn;
    if (!mine || O != FEdit || !isEnabled()) return QToolButton::eventFilter(O, E);
    if (E->type() == QEvent::KeyPress) {
        // As date boxes do: Alt+Down or F4 opens the calendar.
        const auto* k = static_cast<QKeyEvent*>(E);
        const bool abrir = (k->key() == Qt::Key_Down && k->modifiers() == Qt::AltModifier) ||
                           (k->key() == Qt::Key_F4 && k->modifiers() == Qt::NoModifier);
        if (abrir && FEdit->isEnabled()) {
            Execute();
            return true;
        }
    } else if (E->type() == QEvent::FocusIn) {
        // A date is typed whole: whatever way the box is entered, what is typed replaces it.
        QTimer::singleShot(0, FEdit, [e = FEdit] {
            if (e && e->hasFocus()) e->selectAll();
        });
    }
    return QToolButton::eventFilter(O, E);
}

QDate TVsFecha::FechaInicial() const {
    rtl::TDateTime d;
    // The box is held by a QPointer, so one already destroyed counts as no box. Blank or
    // unreadable text falls through to the last choice.
    if (FEdit && rtl::TryStrToDate(FEdit->text().trimmed(), d)) {
        uint16_t y, m, day;
        rtl::DecodeDate(d, y, m, day);
        return QDate(y, m, day);
    }
    return FLast.isValid() ? FLast : QDate::currentDate();
}

void TVsFecha::Execute() {
    host::Application()->HandleEvent([this] {
        const QDate initial = FechaInicial();
        std::optional<QDate> d = AskDate ? AskDate(initial) : Popup(initial);
        // An invalid date from AskDate is treated like a cancel: the text becomes "Unknown" and
        // FLast stays.
        if (d && d->isValid()) {
            FLast = *d;
            FFecha = rtl::DateToStr(rtl::EncodeDate(d->year(), d->month(), d->day()));
        } else {
            FFecha = QStringLiteral("Unknown");
        }
        // Fired last, so the handler already reads the new Fecha.
        if (OnClick) OnClick(this);
    });
}
