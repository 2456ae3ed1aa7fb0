#include "host/tvsfecha.h"

#include "host/application.h"
#include "rtl/convert.h"
#include "rtl/datetime.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QVBoxLayout>

TVsFecha::TVsFecha(QWidget* Parent) : QToolButton(Parent) {
    setAutoRaise(true);  // flat
    setCheckable(false);
    setText(QStringLiteral("..."));
    setToolTip(QStringLiteral("Seleccionar fecha"));
    connect(this, &QToolButton::clicked, this, [this] { Execute(); });
}

std::optional<QDate> TVsFecha::Popup(const QDate& Initial) {
    QDialog dlg(window());
    dlg.setWindowTitle(QStringLiteral("Fecha"));
    auto* cal = new QCalendarWidget(&dlg);
    cal->setSelectedDate(Initial);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    auto* lay = new QVBoxLayout(&dlg);
    lay->addWidget(cal);
    lay->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    connect(cal, &QCalendarWidget::activated, &dlg, &QDialog::accept);
    dlg.move(mapToGlobal(QPoint(0, height())));
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return cal->selectedDate();
}

void TVsFecha::Execute() {
    host::Application()->HandleEvent([this] {
        const QDate initial = FLast.isValid() ? FLast : QDate::currentDate();
        std::optional<QDate> d = AskDate ? AskDate(initial) : Popup(initial);
        if (d && d->isValid()) {
            FLast = *d;
            FFecha = rtl::DateToStr(rtl::EncodeDate(d->year(), d->month(), d->day()));
        } else {
            FFecha = QStringLiteral("Unknown");
        }
        if (OnClick) OnClick(this);
    });
}
